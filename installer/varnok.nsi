; The VARNOK installer: a per-machine install into Program Files with a Start menu shortcut
; that carries the application identity of the notices ("VARNOK"), an Add/Remove Programs
; entry and an uninstaller.
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=<version> -DDIST=<dist folder> -DICON=<varnok.ico>
;            -DFIRSTCONFIG=<first config.json> -DOUTFILE=<setup.exe> varnok.nsi
;
; VERSION comes from the build (the project's VERSION in CMakeLists.txt), as does the program's.
; A first install gets FIRSTCONFIG as config.json (browser watching and notices on); an
; existing config.json is the user's and is never replaced.
;
; Uninstaller switches: /S runs it silently, starts the plug-ins that VARNOK kept stopped and
; keeps the user's settings and site profiles; /REMOVEPROFILES deletes them without asking
; (with or without /S). Every line it shows is in the installer's language.

!if ! /FileExists "${DIST}/www/jquery.js"
  !warning "${DIST}/www has no jquery.js: the admin page of this installer lacks its script"
!endif

Unicode true
; VARNOK is a 64-bit program: a 64-bit installer where this NSIS has the 64-bit stubs (Debian's
; does), else the usual 32-bit one, which then refuses 32-bit Windows.
!if /FileExists "${NSISDIR}/Stubs/lzma_solid-amd64-unicode"
  Target amd64-unicode
!else
  Target x86-unicode
!endif
ManifestSupportedOS Win7 Win8 Win8.1 Win10
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh
!include MUI2.nsh

!define APP_ID "VARNOK"
!define APP_EXE "VARNOK.exe"
!define PUBLISHER "Quillo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VARNOK"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SHORTCUT "$SMPROGRAMS\VARNOK.lnk"

Name "VARNOK"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\VARNOK"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Quillo's VARNOK ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "VARNOK"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "VARNOK Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used when the system's matches neither.
!insertmacro MUI_LANGUAGE "Korean"
!insertmacro MUI_LANGUAGE "English"

LangString AskRemoveProfiles ${LANG_KOREAN} \
  "VARNOK 설정(config.json)과 사이트 프로필(varnok.json)도 삭제할까요?$\r$\n$\r$\n\
'아니요'를 누르면 $INSTDIR 폴더에 남겨 두어 다시 설치할 때 그대로 쓸 수 있습니다."
LangString AskRemoveProfiles ${LANG_ENGLISH} \
  "Also delete the VARNOK settings (config.json) and site profiles (varnok.json)?$\r$\n$\r$\n\
Choose No to keep them in $INSTDIR for a later installation."
LangString FilesInUse ${LANG_KOREAN} \
  "$INSTDIR\${APP_EXE} 파일을 바꿀 수 없습니다. VARNOK를 종료한 뒤 다시 시도하십시오."
LangString FilesInUse ${LANG_ENGLISH} \
  "$INSTDIR\${APP_EXE} cannot be replaced. Close VARNOK and try again."

LangString AskGiveBackBoot ${LANG_KOREAN} \
  "VARNOK가 부팅 시 자동 실행을 막아 둔 플러그인 서비스와 시작 프로그램을 원래대로 되돌릴까요?$\r$\n$\r$\n\
'아니요'를 누르면 지금처럼 수동 시작으로 남습니다."
LangString AskGiveBackBoot ${LANG_ENGLISH} \
  "Give back the automatic start of the plug-in services and logon programs that VARNOK held back?$\r$\n$\r$\n\
'No' leaves them to start manually, as they do now."
LangString BootGivenBack ${LANG_KOREAN} "부팅 시 막아 둔 플러그인의 자동 실행을 되돌렸습니다."
LangString BootGivenBack ${LANG_ENGLISH} "The automatic start that VARNOK held back was given back."
LangString BootNotGivenBack ${LANG_KOREAN} \
  "부팅 시 막아 둔 플러그인의 자동 실행을 모두 되돌리지는 못했습니다(종료 코드 $0). 기록(varnok-held.json)은 남겨 둡니다."
LangString BootNotGivenBack ${LANG_ENGLISH} \
  "Not all of the automatic start that VARNOK held back could be given back (exit code $0); its record (varnok-held.json) stays."
LangString BootKeptHeld ${LANG_KOREAN} "부팅 시 자동 실행은 막아 둔 그대로 둡니다."
LangString BootKeptHeld ${LANG_ENGLISH} "The automatic start stays held back."
LangString AskStartPlugins ${LANG_KOREAN} \
  "VARNOK가 정지해 둔 보안 프로그램(플러그인)을 다시 시작할까요?$\r$\n$\r$\n\
'예'를 누르면 VARNOK를 지운 뒤에도 은행·공공 사이트를 그대로 쓸 수 있습니다. \
'아니요'를 누르면 정지된 그대로 둡니다."
LangString AskStartPlugins ${LANG_ENGLISH} \
  "Start the security plug-ins that VARNOK kept stopped again?$\r$\n$\r$\n\
Yes: banking and public sites work as before without VARNOK. No: they stay stopped."
LangString PluginsStarted ${LANG_KOREAN} "정지해 둔 보안 프로그램을 다시 시작했습니다."
LangString PluginsStarted ${LANG_ENGLISH} "The plug-ins that VARNOK kept stopped were started."
LangString PluginsLeftStopped ${LANG_KOREAN} "보안 프로그램은 정지된 그대로 둡니다."
LangString PluginsLeftStopped ${LANG_ENGLISH} "The plug-ins stay stopped."
LangString PluginsOtherCopy ${LANG_KOREAN} \
  "다른 폴더의 VARNOK가 실행 중이어서 보안 프로그램을 시작하지 않았습니다. 그 VARNOK의 관리페이지에서 '전체 시작'을 누르세요."
LangString PluginsOtherCopy ${LANG_ENGLISH} \
  "Another VARNOK runs, so no plug-in was started. Use 'Start all' on its admin page."
LangString PluginsFailed ${LANG_KOREAN} "보안 프로그램을 다시 시작하지 못했습니다(종료 코드 $0)."
LangString PluginsFailed ${LANG_ENGLISH} "The plug-ins could not be started (exit code $0)."
LangString CopyEnded ${LANG_KOREAN} "실행 중이던 VARNOK를 종료했습니다."
LangString CopyEnded ${LANG_ENGLISH} "The running VARNOK ended."
LangString CopyNotEnded ${LANG_KOREAN} "실행 중인 VARNOK가 제때 끝나지 않았습니다. 강제로 종료합니다."
LangString CopyNotEnded ${LANG_ENGLISH} "The running VARNOK did not end in time; it is ended by force."
LangString CopyKilled ${LANG_KOREAN} "VARNOK(프로세스 $7)를 강제로 종료했습니다."
LangString CopyKilled ${LANG_ENGLISH} "VARNOK (process $7) was ended by force."
LangString CopyNotKilled ${LANG_KOREAN} "VARNOK(프로세스 $7)를 종료하지 못했습니다."
LangString CopyNotKilled ${LANG_ENGLISH} "VARNOK (process $7) could not be ended."
LangString ShortcutId ${LANG_KOREAN} "시작 메뉴 바로가기에 알림 이름 VARNOK를 붙였습니다."
LangString ShortcutId ${LANG_ENGLISH} "The Start menu shortcut carries the notice name VARNOK."
LangString ShortcutNoId ${LANG_KOREAN} "시작 메뉴 바로가기에 알림 이름을 붙이지 못했습니다(결과 $3)."
LangString ShortcutNoId ${LANG_ENGLISH} "The Start menu shortcut has no notice name (result $3)."
LangString FirstConfig ${LANG_KOREAN} "처음 설정을 만들었습니다: 브라우저 감시와 알림창 사용이 켜져 있습니다."
LangString FirstConfig ${LANG_ENGLISH} "First settings written: browser watching and notices are on."
LangString ConfigKept ${LANG_KOREAN} "있던 설정(config.json)을 그대로 씁니다."
LangString ConfigKept ${LANG_ENGLISH} "The existing settings (config.json) are kept."
LangString ShortcutRemoved ${LANG_KOREAN} "시작 메뉴 바로가기를 지웠습니다."
LangString ShortcutRemoved ${LANG_ENGLISH} "The Start menu shortcut was removed."
LangString RunValueRemoved ${LANG_KOREAN} "윈도 시작 시 실행 등록(VARNOK)을 지웠습니다."
LangString RunValueRemoved ${LANG_ENGLISH} "The autostart value VARNOK was removed."
LangString TaskRemoved ${LANG_KOREAN} "로그온 작업 '$5'를 지웠습니다."
LangString TaskRemoved ${LANG_ENGLISH} "The logon task '$5' was removed."
LangString TaskNotRemoved ${LANG_KOREAN} "로그온 작업 '$5'를 지우지 못했습니다(schtasks 종료 코드 $0)."
LangString TaskNotRemoved ${LANG_ENGLISH} "The logon task '$5' could not be removed (schtasks exit code $0)."
LangString OldTaskRemoved ${LANG_KOREAN} "이전 버전의 로그온 작업 '${APP_ID}'를 지웠습니다."
LangString OldTaskRemoved ${LANG_ENGLISH} "The logon task '${APP_ID}' of an earlier version was removed."
LangString ProfilesRemoved ${LANG_KOREAN} "설정과 사이트 프로필을 지웠습니다."
LangString ProfilesRemoved ${LANG_ENGLISH} "The settings and site profiles were removed."
LangString ProfilesKept ${LANG_KOREAN} "설정과 사이트 프로필을 $INSTDIR 폴더에 남겨 두었습니다."
LangString ProfilesKept ${LANG_ENGLISH} "The settings and site profiles stay in $INSTDIR."

LangString Needs64Bit ${LANG_KOREAN} "VARNOK는 64비트 Windows에서만 실행됩니다."
LangString Needs64Bit ${LANG_ENGLISH} "VARNOK runs on 64-bit Windows only."

; The processes whose executable is $INSTDIR\VARNOK.exe, found by their executable's path
; (made long and compared ignoring case, as Windows compares paths), never by their name: a
; VARNOK.exe that runs from another folder is another copy and is left alone. $R9 says what to
; do with them: "count" counts into $R8 those in this program's session (where "--quit" can
; reach their tray windows); "end" ends each of them by force (TerminateProcess on the very
; process whose path was checked), waits a bounded time for its end and counts it into $R8.
!macro InstalledCopiesFunction UN
Function ${UN}InstalledCopies
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  StrCpy $R8 0
  StrCpy $0 "$INSTDIR\${APP_EXE}"
  System::Call 'kernel32::GetLongPathNameW(w r0, w .r1, i ${NSIS_MAX_STRLEN}) i .r2'
  ${If} $2 <> 0
    StrCpy $0 $1
  ${EndIf}
  System::Call 'kernel32::GetCurrentProcessId() i .r1'
  System::Call 'kernel32::ProcessIdToSessionId(i r1, *i .r1)'
  ${If} $R9 == "end"
    StrCpy $2 0x00101001  ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE
  ${Else}
    StrCpy $2 0x00001000  ; PROCESS_QUERY_LIMITED_INFORMATION
  ${EndIf}
  ; Room for 16,384 process ids.
  System::Alloc 65536
  Pop $3
  System::Call 'kernel32::K32EnumProcesses(p r3, i 65536, *i .r4) i .r5'
  ${If} $5 = 0
    StrCpy $4 0
  ${EndIf}
  IntOp $4 $4 / 4
  StrCpy $5 0
  ${DoWhile} $5 < $4
    IntOp $6 $5 * 4
    IntPtrOp $6 $3 + $6
    System::Call '*$6(i .r7)'
    System::Call 'kernel32::OpenProcess(i r2, i 0, i r7) p .R0'
    ${If} $R0 P<> 0
      System::Call 'kernel32::QueryFullProcessImageNameW(p R0, i 0, w .R1, *i ${NSIS_MAX_STRLEN}) i .R2'
      ${If} $R2 <> 0
        System::Call 'kernel32::GetLongPathNameW(w R1, w .R2, i ${NSIS_MAX_STRLEN}) i .R3'
        ${If} $R3 <> 0
          StrCpy $R1 $R2
        ${EndIf}
        ; CSTR_EQUAL (2): the same path, ignoring case as file names do.
        System::Call 'kernel32::CompareStringOrdinal(w R1, i -1, w r0, i -1, i 1) i .R2'
        ${If} $R2 = 2
          ${If} $R9 == "end"
            System::Call 'kernel32::TerminateProcess(p R0, i 1) i .R2'
            System::Call 'kernel32::WaitForSingleObject(p R0, i 5000) i .R3'
            ${If} $R2 <> 0
              DetailPrint "$(CopyKilled)"
            ${Else}
              DetailPrint "$(CopyNotKilled)"
            ${EndIf}
            IntOp $R8 $R8 + 1
          ${Else}
            System::Call 'kernel32::ProcessIdToSessionId(i r7, *i .R3) i .R2'
            ${If} $R2 <> 0
            ${AndIf} $R3 = $1
              IntOp $R8 $R8 + 1
            ${EndIf}
          ${EndIf}
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p R0)'
    ${EndIf}
    IntOp $5 $5 + 1
  ${Loop}
  System::Free $3
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro InstalledCopiesFunction ""
!insertmacro InstalledCopiesFunction "un."

; Ends the VARNOK that runs from $INSTDIR, and only that copy: first in order, as its tray
; menu's "종료" does ("VARNOK.exe --quit" asks the copy of its own file on this desktop and
; waits for it), then by force whatever still runs from this folder (a copy that did not
; answer, or one in another user's session). Then waits, a bounded time, until the executable
; can be replaced or removed. "--quit" runs only when a copy runs in this session: an older
; VARNOK.exe without the switch would otherwise start.
!macro EndRunningVarnok UN
  StrCpy $R9 "count"
  Call ${UN}InstalledCopies
  ${If} $R8 > 0
    nsExec::Exec '"$INSTDIR\${APP_EXE}" --quit'
    Pop $0
    ${If} $0 == 0
      DetailPrint "$(CopyEnded)"
    ${Else}
      DetailPrint "$(CopyNotEnded)"
    ${EndIf}
  ${EndIf}
  StrCpy $R9 "end"
  Call ${UN}InstalledCopies
  StrCpy $1 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\${APP_EXE}"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $2 "$INSTDIR\${APP_EXE}" a
    ${IfNot} ${Errors}
      FileClose $2
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${IfThen} $1 >= 50 ${|} ${Break} ${|}
    Sleep 100
  ${Loop}
!macroend

; Gives the shortcut at $0 the property System.AppUserModel.ID = APP_ID, so that Windows
; shows the program's notices under that name. CreateShortcut has no way to set it, so the
; saved link is loaded through IShellLink, changed through IPropertyStore and saved again.
Function SetShortcutAppId
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r1 ""
  ${If} $1 P<> 0
    ${IUnknown::QueryInterface} $1 '("${IID_IPersistFile}",.r2)'
    ${If} $2 P<> 0
      ${IPersistFile::Load} $2 '("$0",${STGM_READWRITE}).r3'
      ${If} $3 = 0
        ${IUnknown::QueryInterface} $1 '("${IID_IPropertyStore}",.r4)'
        ${If} $4 P<> 0
          System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r5'
          System::Call '*(&w${NSIS_MAX_STRLEN} "${APP_ID}")p.r6'
          ; PROPVARIANT: vt = VT_LPWSTR, three reserved words, the string pointer.
          System::Call '*(&i2 ${VT_LPWSTR},&i2 0,&i4 0,p r6,p 0)p.r7'
          ${IPropertyStore::SetValue} $4 '(r5,r7).r3'
          ${If} $3 = 0
            ${IPropertyStore::Commit} $4 '().r3'
          ${EndIf}
          ${If} $3 = 0
            ${IPersistFile::Save} $2 '("$0",1).r3'
          ${EndIf}
          System::Free $5
          System::Free $6
          System::Free $7
          ${IUnknown::Release} $4 ""
        ${EndIf}
      ${EndIf}
      ${IUnknown::Release} $2 ""
    ${EndIf}
    ${IUnknown::Release} $1 ""
  ${EndIf}
  ${If} $3 = 0
    DetailPrint "$(ShortcutId)"
  ${Else}
    DetailPrint "$(ShortcutNoId)"
  ${EndIf}
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "$(Needs64Bit)" /SD IDOK
    Abort
  ${EndIf}
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "VARNOK" SecMain
  SectionIn RO
  ${If} ${FileExists} "$INSTDIR\${APP_EXE}"
    !insertmacro EndRunningVarnok ""
  ${EndIf}

  SetOutPath "$INSTDIR"
  ClearErrors
  File "${DIST}/${APP_EXE}"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "$(FilesInUse)" /SD IDOK
    Abort
  ${EndIf}
  File "${DIST}/ProcessEvent.dll"
  ; The www folder belongs to the program: replace it whole, whatever it holds.
  RMDir /r "$INSTDIR\www"
  File /r "${DIST}/www"
  ; The first settings, for a first install only: a config.json there is the user's own.
  ${If} ${FileExists} "$INSTDIR\config.json"
    DetailPrint "$(ConfigKept)"
  ${Else}
    File "/oname=config.json" "${FIRSTCONFIG}"
    DetailPrint "$(FirstConfig)"
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut's working folder is the output folder.
  SetOutPath "$INSTDIR"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0 \
    SW_SHOWNORMAL "" "Quillo's VARNOK"
  StrCpy $0 "${SHORTCUT}"
  Call SetShortcutAppId

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "VARNOK"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Whether the plug-ins that VARNOK kept stopped start again before it goes: asked, "예" the
; default and the answer under /S. The copy of this folder ends in order first ("--quit"),
; then "--start-all" runs one start pass over this folder's profiles and ends; it refuses while
; another VARNOK runs (status 1), whose passes are its own. Without profiles nothing is asked.
Function un.StartPluginsAgain
  ${IfNot} ${FileExists} "$INSTDIR\${APP_EXE}"
  ${OrIfNot} ${FileExists} "$INSTDIR\varnok.json"
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON1 "$(AskStartPlugins)" /SD IDYES IDYES start
  DetailPrint "$(PluginsLeftStopped)"
  Return
  start:
  StrCpy $R9 "count"
  Call un.InstalledCopies
  ${If} $R8 > 0
    nsExec::Exec '"$INSTDIR\${APP_EXE}" --quit'
    Pop $0
  ${EndIf}
  nsExec::Exec '"$INSTDIR\${APP_EXE}" --start-all'
  Pop $0
  ${If} $0 == 0
    DetailPrint "$(PluginsStarted)"
  ${ElseIf} $0 == 1
    DetailPrint "$(PluginsOtherCopy)"
  ${Else}
    DetailPrint "$(PluginsFailed)"
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Uninstall"
  Call un.StartPluginsAgain
  !insertmacro EndRunningVarnok "un."

  ; What VARNOK held back from Windows' start-up (services set to demand start, logon entries
  ; taken out) goes back while the program is still there to do it: asked, default yes, and
  ; given back under /S. "--give-back-boot" gives back what the record beside it holds and
  ; ends. An empty record asks nothing. $R6 says whether nothing is held back any more, so that
  ; the record may go with the profiles; one that still holds originals is never deleted.
  StrCpy $R6 "given"
  ClearErrors
  FileOpen $0 "$INSTDIR\varnok-held.json" r
  ${IfNot} ${Errors}
    FileRead $0 $1 64
    FileClose $0
    ${If} $1 != '{"Services":[],"RunEntries":[]}'
      StrCpy $R6 ""
      MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON1 "$(AskGiveBackBoot)" /SD IDYES IDNO boot_kept
      nsExec::ExecToLog '"$INSTDIR\${APP_EXE}" --give-back-boot'
      Pop $0
      ${If} $0 == 0
        StrCpy $R6 "given"
        DetailPrint "$(BootGivenBack)"
      ${Else}
        DetailPrint "$(BootNotGivenBack)"
      ${EndIf}
      Goto boot_done
      boot_kept:
      DetailPrint "$(BootKeptHeld)"
      boot_done:
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\${APP_EXE}"
  Delete "$INSTDIR\ProcessEvent.dll"
  RMDir /r "$INSTDIR\www"
  ${If} ${FileExists} "${SHORTCUT}"
    Delete "${SHORTCUT}"
    DetailPrint "$(ShortcutRemoved)"
  ${EndIf}

  ; The autostart value, when it starts this copy (a portable copy elsewhere keeps its own).
  ClearErrors
  ReadRegStr $0 HKLM "${RUN_KEY}" "VARNOK"
  ${IfNot} ${Errors}
    ${If} $0 == '"$INSTDIR\${APP_EXE}" '
    ${OrIf} $0 == '"$INSTDIR\${APP_EXE}"'
    ${OrIf} $0 == '$INSTDIR\${APP_EXE}'
      DeleteRegValue HKLM "${RUN_KEY}" "VARNOK"
      DetailPrint "$(RunValueRemoved)"
    ${EndIf}
  ${EndIf}
  ; The logon tasks that start this copy: each user who turned autostart on has a task of their
  ; own, which the program notes in its entry as "LogonTask <name>" = the program's path. A
  ; task that starts another copy is left alone. The task of earlier versions had one name.
  StrCpy $1 0
  ${Do}
    ClearErrors
    EnumRegValue $2 HKLM "${UNINSTALL_KEY}" $1
    ${If} ${Errors}
    ${OrIf} $2 == ""
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    StrCpy $3 $2 10
    ${If} $3 == "LogonTask "
      ReadRegStr $4 HKLM "${UNINSTALL_KEY}" $2
      ${If} $4 == "$INSTDIR\${APP_EXE}"
        StrCpy $5 $2 "" 10
        nsExec::Exec '"$SYSDIR\schtasks.exe" /Delete /TN "$5" /F'
        Pop $0
        ${If} $0 == 0
          DetailPrint "$(TaskRemoved)"
        ${Else}
          DetailPrint "$(TaskNotRemoved)"
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${Loop}
  ; An earlier version's task, when there is one (most PCs have none: nothing to say then).
  nsExec::Exec '"$SYSDIR\schtasks.exe" /Delete /TN "${APP_ID}" /F'
  Pop $0
  ${If} $0 == 0
    DetailPrint "$(OldTaskRemoved)"
  ${EndIf}
  ; The notice identity that the program registers for the user who ran it.
  DeleteRegKey HKCU "Software\Classes\AppUserModelId\${APP_ID}"

  ; The user's settings and site profiles: only when asked for.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEPROFILES" $1
  ${If} ${Errors}
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(AskRemoveProfiles)" /SD IDNO IDYES remove
    DetailPrint "$(ProfilesKept)"
    Goto kept
  ${EndIf}
  remove:
    DetailPrint "$(ProfilesRemoved)"
    Delete "$INSTDIR\config.json"
    Delete "$INSTDIR\varnok.json"
    Delete "$INSTDIR\varnok.json.bak"
    Delete "$INSTDIR\varnok.json.bak.*"
    Delete "$INSTDIR\config.json.bak"
    Delete "$INSTDIR\config.json.bak.*"
    ${If} $R6 == "given"
      Delete "$INSTDIR\varnok-held.json"
      Delete "$INSTDIR\varnok-held.json.bak"
      Delete "$INSTDIR\varnok-held.json.bak.*"
    ${EndIf}
  kept:

  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
