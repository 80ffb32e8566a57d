#!/usr/bin/env bash
# End-to-end checks of the Windows installer under Wine with Xvfb: a silent install into
# Program Files with its Start menu shortcut and Add/Remove Programs entry; the installed
# program starts and registers its autostart value; the uninstaller ends it in order through
# "VARNOK.exe --quit" (a VARNOK.exe running from another folder keeps running, even with a tray
# window of the same class made after the installed one's), ends by force an installed copy
# that does not answer, and removes the program, the shortcut, the autostart value and the
# entry, and deletes the user's settings and profiles only when asked to (message box answered
# No by default, Yes, or the /REMOVEPROFILES switch). A first install ships the first settings
# (browser watching and notices on) and a reinstall keeps the user's; the uninstaller asks
# whether the plug-ins start again ("VARNOK.exe --start-all", answered both ways) and every
# line it shows is Korean; the installed copy started while a portable copy runs opens that
# copy's page and says which copy runs. Screenshots go to OUT_DIR. Prints one line per check
# and "N passed, M failed".
#   installer_e2e.sh SETUP_EXE DIST_DIR VERSION WINE_DIR OUT_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
setup=$(abs "$1") dist=$(abs "$2") version=$3 winedir=$(abs "$4") out=$(abs "$5")
wine_session "$winedir" || exit 1
# Shortcuts made in the prefix must not become menu entries of the Linux desktop.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
mkdir -p "$out"
work=$(mktemp -d /tmp/varnok-inst.XXXXXX)
nsi=$here/../../installer/varnok.nsi
# The user's browser: a recorder of the addresses it is asked to open (Wine's browser list).
browser_log=$work/browser-requests.log
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$browser_log" >"$work/test-browser.sh"
chmod +x "$work/test-browser.sh"
wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$work/test-browser.sh" /f \
  >/dev/null 2>&1 </dev/null

pf="$WINEPREFIX/drive_c/Program Files/VARNOK"
winpf='C:\Program Files\VARNOK'
lnk="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/VARNOK.lnk"
uninst_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VARNOK'
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
# Another copy of VARNOK, run from a folder of its own.
other_dir="$WINEPREFIX/drive_c/Portable/VARNOK"
win_other_dir='C:\Portable\VARNOK'
# A stand-in for another copy: a tray window of the program's class that records requests to
# end and ignores them (tests/app/tray_stand_in.cpp, built beside the dist folder).
stand_in=$dist/../tests/app/varnok_tray_stand_in.exe

# Leaves the prefix as if VARNOK had never been installed.
reset() {
  wine taskkill /F /IM VARNOK.exe >/dev/null 2>&1 </dev/null
  wine reg delete "$uninst_key" /f >/dev/null 2>&1 </dev/null
  wine reg delete "$run_key" /v VARNOK /f >/dev/null 2>&1 </dev/null
  rm -rf "$pf" "$lnk" "$other_dir"
}
trap 'reset; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
reset

# reg_value KEY NAME: prints the value's data; fails when it does not exist.
reg_value() {
  wine reg query "$1" /v "$2" >"$work/reg.out" 2>&1 </dev/null || return 1
  sed -n "s/^ *$2 *REG_[A-Z_]* *//p" "$work/reg.out" | tr -d '\r'
}
reg_is() { [ "$(reg_value "$1" "$2")" = "$3" ]; }
reg_missing() { ! reg_value "$1" "$2" >/dev/null; }
# The file of the user's logon task, "VARNOK (<the user's SID>)", in the system folder (Wine
# keeps only the task's name there).
logon_task_file() {
  find "$WINEPREFIX/drive_c/windows/system32" -maxdepth 2 -ipath '*/tasks/VARNOK (S-1-5-*)' |
    grep -q .
}
no_logon_task_file() { ! logon_task_file; }

install_silently() {
  wine "$setup" /S >"$work/setup.out" 2>&1 </dev/null
}

# The uninstaller copies itself to a temporary folder, starts that copy and returns; the copy
# removes its own entry last.
uninstall() {
  (wine "$winpf\\uninstall.exe" "$@" >"$work/uninstall.out" 2>&1 </dev/null &)
}
uninstalled() { reg_missing "$uninst_key" UninstallString && [ ! -e "$pf/uninstall.exe" ]; }

# The user's files as the program leaves them, plus two backups of an unreadable profile file.
profiles=(config.json varnok.json varnok.json.bak varnok.json.bak.1 config.json.bak)
plant_profiles() {
  printf '{"DetectWeb":true}' >"$pf/config.json"
  printf '{"Targets":null}' >"$pf/varnok.json"
  printf 'not json' >"$pf/varnok.json.bak"
  printf 'not json either' >"$pf/varnok.json.bak.1"
  printf '{"BootRun":true}' >"$pf/config.json.bak"
  mkdir -p "$work/saved"
  for f in "${profiles[@]}"; do cp "$pf/$f" "$work/saved/$f"; done
}
profiles_kept() {
  for f in "${profiles[@]}"; do cmp -s "$work/saved/$f" "$pf/$f" || return 1; done
}
profiles_gone() {
  for f in "${profiles[@]}"; do [ ! -e "$pf/$f" ] || return 1; done
}
program_gone() {
  [ ! -e "$pf/VARNOK.exe" ] && [ ! -e "$pf/ProcessEvent.dll" ] && [ ! -e "$pf/www" ] &&
    [ ! -e "$pf/uninstall.exe" ]
}

# The fields of a shell link (MS-SHLLINK) as name=value lines: target, working folder,
# description, icon, and the application identity when the link carries a property store.
lnk_fields() {
  python3 - "$1" <<'EOF'
import struct, sys
d = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", d, 20)[0]
unicode = flags & 0x80
pos = 0x4C
if flags & 0x01:  # HasLinkTargetIDList
    pos += 2 + struct.unpack_from("<H", d, pos)[0]
if flags & 0x02:  # HasLinkInfo: the local base path is the target
    size, header, lflags, volume, base = struct.unpack_from("<5I", d, pos)
    if lflags & 1:
        print("target=" + d[pos + base:d.index(b"\0", pos + base)].decode("latin-1"))
    pos += size
for bit, name in ((0x04, "description"), (0x08, "relative"), (0x10, "workdir"),
                  (0x20, "arguments"), (0x40, "icon")):
    if flags & bit:
        n = struct.unpack_from("<H", d, pos)[0]
        pos += 2
        width = 2 if unicode else 1
        raw = d[pos:pos + n * width]
        # Wine counts the terminating null as well.
        print(name + "=" + raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0"))
        pos += n * width
# Extra data blocks; 0xA0000009 holds serialized property stores.
appmodel = bytes.fromhex("55284c9f799f394ba8d0e1d42de1d5f3")
while pos + 8 <= len(d):
    size, sig = struct.unpack_from("<II", d, pos)
    if size < 8:
        break
    if sig == 0xA0000009:
        p, end = pos + 8, pos + size
        while p + 24 <= end:
            ssize = struct.unpack_from("<I", d, p)[0]
            if ssize == 0:
                break
            if d[p + 8:p + 24] == appmodel:
                q = p + 24
                while q + 4 <= p + ssize:
                    vsize, pid = struct.unpack_from("<II", d, q)
                    if vsize == 0:
                        break
                    vtype = struct.unpack_from("<H", d, q + 9)[0]
                    if pid == 5 and vtype == 0x1F:  # System.AppUserModel.ID, VT_LPWSTR
                        n = struct.unpack_from("<I", d, q + 13)[0]
                        s = d[q + 17:q + 17 + 2 * n].decode("utf-16-le").rstrip("\0")
                        print("appid=" + s)
                    q += vsize
            p += ssize
    pos += size
EOF
}

# Windows that show a title, as X window ids.
windows_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | sort; }
# new_window NAME BEFORE_FILE: one window with that title that was not listed before.
new_window() {
  windows_named "$1" >"$work/now"
  comm -13 "$2" "$work/now" | head -1 | grep .
}
press() {  # press WINDOW KEY: no window manager runs here, so focus the window first
  xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool key --window "$1" "$2"
}
shot() { import -window root "$out/$1.png" 2>/dev/null; }

# --- 1. Silent install.
WINEDEBUG=fixme+shell install_silently
check "silent install ends with status 0" test $? = 0
check "program installed in Program Files" \
  bash -c "cmp -s '$dist/VARNOK.exe' '$pf/VARNOK.exe' && cmp -s '$dist/ProcessEvent.dll' '$pf/ProcessEvent.dll'"
check "with the whole www folder" diff -r "$dist/www" "$pf/www"
check "and its uninstaller" test -f "$pf/uninstall.exe"
check "and the first settings: browser watching and notices on" \
  bash -c "grep -q '\"DetectWeb\":true' '$pf/config.json' && grep -q '\"UseWinNoti\":true' '$pf/config.json'"

# Every line that the uninstaller shows (its details and its questions) is one of the script's
# texts of the installer's language, and the Korean ones are Korean: none is written out in
# English in the script itself.
uninstaller_texts_korean() {
  python3 - "$nsi" <<'EOF'
import re, sys
src = open(sys.argv[1], encoding="utf-8").read()
bad = [l.strip() for l in src.splitlines()
       if re.match(r"\s*(DetailPrint|MessageBox)\b", l) and not re.search(r'"\$\(\w+\)"', l)]
names = set(re.findall(r'(?:DetailPrint|MessageBox)[^"\n]*"\$\((\w+)\)"', src))
korean = dict(re.findall(r'LangString (\w+) \$\{LANG_KOREAN\} \\?\s*"([^"]*)"', src))
for n in sorted(names):
    if not re.search("[\uac00-\ud7a3]", korean.get(n, "")):
        bad.append(n + ": no Korean text")
for b in bad:
    print("not Korean: " + b)
sys.exit(1 if bad else 0)
EOF
}
check "every line the installer and uninstaller show has its Korean text" uninstaller_texts_korean

check "Start menu shortcut made" test -f "$lnk"
lnk_fields "$lnk" >"$work/lnk.txt" 2>&1
check "shortcut starts the installed program" grep -qxF "target=$winpf\\VARNOK.exe" "$work/lnk.txt"
check "in its own folder" grep -qxF "workdir=$winpf" "$work/lnk.txt"
if grep -q '^appid=' "$work/lnk.txt"; then
  check "shortcut carries the notices' identity" grep -qx 'appid=VARNOK' "$work/lnk.txt"
else
  # Wine's shell links accept properties but do not save them, so the identity cannot be
  # read back here; check that the installer got as far as handing it over.
  echo "note: this Wine does not save shortcut properties; identity not read back"
  check "identity handed to the shortcut's property store" \
    bash -c "grep -q propertystore_SetValue '$work/setup.out' && grep -q propertystore_Commit '$work/setup.out'"
fi

check "Add/Remove entry named VARNOK" reg_is "$uninst_key" DisplayName VARNOK
check "with the version" reg_is "$uninst_key" DisplayVersion "$version"
check "and the uninstaller" reg_is "$uninst_key" UninstallString "\"$winpf\\uninstall.exe\""
check "and a silent form of it" reg_is "$uninst_key" QuietUninstallString "\"$winpf\\uninstall.exe\" /S"
check "and the install folder" reg_is "$uninst_key" InstallLocation "$winpf"

# start_installed NAME: runs the installed program from another folder; its trace is
# $work/NAME.trace, its exit status lands in $work/NAME.status.
start_installed() {
  (cd "$work" && VARNOK_TRACE=$work/$1.trace wine "$winpf\\VARNOK.exe" >"$work/$1.out" 2>&1 \
     </dev/null; echo $? >"$work/$1.status") &
}
shown() { grep -qs '"event":"tray-shown"' "$work/$1.trace"; }
# Ended as its tray menu's "종료" ends it: status 0 after the shutdown sequence.
ended_in_order() {
  [ "$(cat "$work/$1.status" 2>/dev/null)" = 0 ] && grep -qs '"event":"shutdown"' "$work/$1.trace"
}
running() { [ ! -e "$work/$1.status" ]; }
status_is() { [ "$(cat "$work/$1.status" 2>/dev/null)" = "$2" ]; }

# start_stand_in NAME EXE_WINDOWS_PATH: the stand-in, from a copy already at that path; its
# log is $work/NAME.log, its exit status lands in $work/NAME.status.
start_stand_in() {
  (wine "$2" "$(winpath "$work/$1.log")" >/dev/null 2>&1 </dev/null; echo $? >"$work/$1.status") &
}
stand_in_up() { grep -qs '^pid ' "$work/$1.log"; }
stand_in_unasked() { stand_in_up "$1" && ! grep -qv '^pid ' "$work/$1.log"; }
end_stand_in() {
  wine taskkill /F /PID "$(sed -n 's/^pid //p' "$work/$1.log" | tr -d '\r')" >/dev/null 2>&1 </dev/null
  wait_for 10 test -f "$work/$1.status"
}
# quit_copy EXE_WINDOWS_PATH [ARGS...]: runs "EXE --quit" (or EXE ARGS) as the uninstaller does
# and prints its exit status.
quit_copy() {
  local exe=$1
  shift
  [ $# -gt 0 ] || set -- --quit
  wine "$exe" "$@" >"$work/quit.out" 2>&1 </dev/null
  echo $?
}

# --- 2. Installing again while the program runs ends it and replaces its files.
start_installed first
check "installed program starts" wait_for 60 shown first
check "its first start opens the admin page" wait_for 20 \
  grep -q "^http://127.0.0.1:$(trace_port "$work/first.trace")/\?\$" "$browser_log"
echo stale >>"$pf/www/varnok.png"
install_silently
check "install over a running copy ends with status 0" test $? = 0
check "and ended that copy" wait_for 10 test -f "$work/first.status"
check "in order" ended_in_order first
check "and replaced its files" bash -c "cmp -s '$dist/VARNOK.exe' '$pf/VARNOK.exe' && diff -r '$dist/www' '$pf/www'"

# --- 3. The installed program registers its autostart value through the admin API.
start_installed varnok
trace=$work/varnok.trace
check "installed program starts again" wait_for 60 shown varnok
port=$(trace_port "$trace")
base=http://127.0.0.1:$port
tok=$(page_token "$base")
cfg='{"DetectWeb":false,"BootOpenWeb":false,"RunAllStop":false,"RemoveNSSvc":false,"BootRun":true,"UseWinNoti":false,"ProbeIE":true,"ProbeChrome":true,"ProbeFirefox":true,"ProbeOldEdge":true,"ProbeWhale":true}'
curl -s -H "X-Varnok-Token: $tok" -G --data-urlencode "cfgjson=$cfg" "$base/saveConfig" >/dev/null
check "its settings file in the install folder" test "$(cat "$pf/config.json" 2>/dev/null)" = "$cfg"
check "its autostart value starts the installed program" \
  reg_is "$run_key" VARNOK "\"$winpf\\VARNOK.exe\" "
check "and its logon task is registered" logon_task_file
# The task's note in the program's entry: "LogonTask VARNOK (<SID>)" = the program's path.
task_noted() {
  wine reg query "$uninst_key" >"$work/entry.out" 2>&1 </dev/null || return 1
  tr -d '\r' <"$work/entry.out" | grep -qF "LogonTask VARNOK (S-1-5-" &&
    tr -d '\r' <"$work/entry.out" | grep -F "LogonTask VARNOK (S-1-5-" | grep -qF "REG_SZ    $winpf\VARNOK.exe"
}
check "and noted in the program's entry for its uninstaller" task_noted
plant_profiles

# --- 4. Silent uninstall while the program runs, and a VARNOK.exe from another folder with a
#        tray window of the same class, newer than the installed one's.
mkdir -p "$other_dir"
cp "$stand_in" "$other_dir/VARNOK.exe"
start_stand_in other "$win_other_dir\VARNOK.exe"
check "another copy runs from another folder" wait_for 20 stand_in_up other
check "--quit beside another argument is refused" test "$(quit_copy "$winpf\VARNOK.exe" --quit --dev-web)" = 2
check "and does nothing" bash -c "sleep 1; [ ! -e '$work/varnok.status' ] && ! grep -qv '^pid ' '$work/other.log'"
# A logon entry that VARNOK holds back (taken out of the Run key, its value in the record beside
# the profiles): the silent uninstaller gives it back, through "VARNOK.exe --give-back-boot".
printf '%s' '{"Services":[],"RunEntries":[{"Root":"HKLM","View":"64","Key":"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run","Name":"VarnokHeldPlug","Type":1,"Data":"\"C:\\Plug\\plug.exe\" /tray\u0000"}]}' >"$pf/varnok-held.json"
VARNOK_TRACE=$work/uninstall-silent.trace uninstall /S
check "silent uninstall finishes" wait_for 60 uninstalled
check "and started the plug-ins again, its default" \
  grep -qs '"event":"start-all"' "$work/uninstall-silent.trace"
check "running program ended" wait_for 10 test -f "$work/varnok.status"
check "in order, as its menu's 종료 ends it" ended_in_order varnok
check "the copy from another folder runs on" running other
check "and was asked nothing" stand_in_unasked other
end_stand_in other
check "program files removed" program_gone
check "shortcut removed" test ! -e "$lnk"
check "autostart value removed" reg_missing "$run_key" VARNOK
check "logon task removed" no_logon_task_file
check "Add/Remove entry removed" reg_missing "$uninst_key" DisplayName
check "settings and profiles kept" profiles_kept
check "a logon entry held back is given back" reg_is "$run_key" VarnokHeldPlug '"C:\Plug\plug.exe" /tray'
check "and its record emptied" grep -qF '{"Services":[],"RunEntries":[]}' "$pf/varnok-held.json"
wine reg delete "$run_key" /v VarnokHeldPlug /f >/dev/null 2>&1 </dev/null
rm -f "$pf/varnok-held.json"

# --- 5. Installing again keeps them. The uninstaller, run with its pages, asks before
#        deleting them and answers No by default. An autostart value of a copy elsewhere stays.
install_silently
check "reinstall over kept profiles" bash -c "test -f '$pf/VARNOK.exe'"
check "leaves them as they were" profiles_kept
portable='"C:\Portable\VARNOK\VARNOK.exe" '
wine reg add "$run_key" /v VARNOK /t REG_SZ /d "$portable" /f >/dev/null 2>&1 </dev/null

# ask_and_answer START_KEY PROFILES_KEY: runs the uninstaller with its pages, confirms, answers
# its two questions (start the plug-ins again? delete the profiles?) with the two keys and
# closes the last page. A key press that comes too early is lost, so presses repeat until the
# next window shows (or the last one goes). The uninstaller's trace is $work/ask-START_KEY.trace.
ask_and_answer() {
  windows_named VARNOK >"$work/before"
  VARNOK_TRACE=$work/ask-$1.trace uninstall
  local page box i
  page=$(wait_for 30 new_window VARNOK "$work/before") || return 1
  windows_named VARNOK >"$work/pages"
  for i in 1 2 3 4 5; do
    sleep 0.5
    box=$(new_window VARNOK "$work/pages") && break
    press "$page" Return  # the confirm page's default button: uninstall
    box=$(wait_for 5 new_window VARNOK "$work/pages") && break
  done
  [ -n "$box" ] || return 1
  sleep 0.3
  shot "uninstall-start-question-$1"
  windows_named VARNOK >"$work/pages"
  press "$box" "$1"
  box=$(wait_for 30 new_window VARNOK "$work/pages") || return 1
  sleep 0.3
  shot "uninstall-question-$2"
  press "$box" "$2"
  wait_for 30 uninstalled || return 1
  for i in 1 2 3 4 5; do
    sleep 0.5
    press "$page" Return  # "Close" on the finished page
    wait_for 5 bash -c "! xdotool search --onlyvisible --name VARNOK >/dev/null 2>&1" && return 0
  done
  return 1
}
check "uninstaller with pages asks about the plug-ins and the profiles" ask_and_answer n Return
check "answered No, the plug-ins stay stopped" bash -c "! grep -qs '\"event\":\"start-all\"' '$work/ask-n.trace'"
check "default answer keeps them" profiles_kept
check "program removed all the same" program_gone
check "autostart value of another copy kept" reg_is "$run_key" VARNOK "$portable"
wine reg delete "$run_key" /v VARNOK /f >/dev/null 2>&1 </dev/null

# --- 6. Answering Yes deletes them, and with them the install folder.
install_silently
check "answering Yes" ask_and_answer y y
check "starts the plug-ins again" grep -qs '"event":"start-all"' "$work/ask-y.trace"
check "deletes settings and profiles" profiles_gone
check "and the install folder" test ! -e "$pf"

# --- 7. The /REMOVEPROFILES switch deletes them without asking. The program itself runs from
#        another folder meanwhile; the installed program's "--quit" leaves it alone. An
#        installed copy that does not end when asked (the stand-in, as a VARNOK.exe from before
#        "--quit") is ended by force, and only that one.
install_silently
plant_profiles
cp -r "$dist/." "$other_dir/"
(cd "$work" && VARNOK_TRACE=$work/portable.trace wine "$win_other_dir\VARNOK.exe" \
   >"$work/portable.out" 2>&1 </dev/null; echo $? >"$work/portable.status") &
check "the program runs from another folder" wait_for 60 shown portable
check "the installed program's --quit, none of its own running, ends with status 0" \
  test "$(quit_copy "$winpf\VARNOK.exe")" = 0
check "and leaves the other copy running" bash -c "sleep 1; [ ! -e '$work/portable.status' ]"
# The installed copy started now opens the running copy's page and says which copy runs.
portable_port=$(trace_port "$work/portable.trace")
windows_named '^VARNOK$' >"$work/before-second"
start_installed second
other_copy_box() {
  local box
  box=$(wait_for 20 new_window '^VARNOK$' "$work/before-second") || return 1
  sleep 0.3
  shot second-start-other-copy
  press "$box" Return
}
check "the installed copy started beside it names the copy that runs" other_copy_box
check "and ends with status 0" wait_for 20 status_is second 0
check "having asked the running copy to open its page" wait_for 20 \
  grep -q "^http://127.0.0.1:$portable_port/\?\$" "$browser_log"
check "which runs on" running portable
cp "$stand_in" "$pf/VARNOK.exe"
start_stand_in stuck "$winpf\VARNOK.exe"
check "an installed copy that does not answer runs" wait_for 20 stand_in_up stuck
uninstall /S /REMOVEPROFILES
check "silent uninstall with /REMOVEPROFILES finishes" wait_for 60 uninstalled
check "ends the copy that did not answer by force" wait_for 10 status_is stuck 1
check "deletes settings and profiles" profiles_gone
check "and the install folder" test ! -e "$pf"
check "the copy from another folder runs on" running portable
check "its own --quit ends it with status 0" test "$(quit_copy "$win_other_dir\VARNOK.exe")" = 0
check "in order" wait_for 10 ended_in_order portable

finish
