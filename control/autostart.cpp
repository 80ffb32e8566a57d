// The autostart value and the user's logon task (see autostart.h).
#include "control/autostart.h"

#include <string>

#include "control/logon_task_xml.h"
#include "port/desktop_user.h"
#include "port/logon_task.h"
#include "port/registry.h"
#include "port/system.h"
#include "control/notice_texts.h"
#include "services/shell.h"

namespace varnok {

namespace {

// The machine-wide Run key: the programs that Windows starts at logon.
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The installed program's own entry in the Uninstall list (made by its installer; a copy that
// was never installed has none). Each logon task registered from a program path is noted
// there as "LogonTask <task name>" = that path, so that the uninstaller removes the tasks that
// start the copy it removes, and no other copy's.
constexpr const char* kInstalledKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VARNOK";
constexpr uint32_t kAllAccess = 0xF003F;
constexpr const char* kRunValueName = "VARNOK";

// The logon task: Windows does not start a program that needs elevation from the Run key at
// logon, so a task of the user's own starts it with the user's highest run level. The user
// is the one at the desktop, who asked for it; without a shell in the session, the account
// VARNOK runs as.
port::AccountResult logonUser() {
  port::AccountResult desktop = port::desktopUser();
  if (!desktop.err) return desktop;
  return port::processUser();
}

std::string accountName(const port::AccountResult& a) {
  return a.userId.empty() ? a.sid : a.userId;
}

struct TaskRegistration {
  bool registered = false;
  // Set instead when the user at the desktop is not the account VARNOK runs as: the task
  // would have to start VARNOK elevated as that user, and a standard user's logon cannot do
  // that without a prompt, so there is none.
  std::string otherUser;
  Error err;
};

TaskRegistration registerUserTask(const std::string& exe) {
  port::AccountResult process = port::processUser();
  if (process.err) return {false, "", process.err};
  port::AccountResult user = logonUser();
  if (user.err) return {false, "", user.err};
  if (user.sid.empty() || process.sid.empty()) return {false, "", "no SID for the user"};
  if (user.sid != process.sid) return {false, accountName(user), std::nullopt};
  const size_t slash = exe.find_last_of('\\');
  if (slash == std::string::npos) return {false, "", "no folder in " + exe};
  std::string folder = exe.substr(0, slash);
  if (folder.back() == ':') folder += '\\';  // "C:" alone is the drive's current folder
  const std::string name = logonTaskName(user.sid);
  Error err = port::registerLogonTask(name, logonTaskXml(exe, folder, user.sid, user.userId));
  if (!err) port::regSetString(kInstalledKey, kAllAccess, "LogonTask " + name, exe);
  return {!err, "", err};
}

}  // namespace

saveOutcome replaceConfig(liveSettings& settings, const varnokConfig& record,
                          std::string_view text) {
  liveSettings::replaced out = settings.replace(record, text);
  if (out.saved.state == saveState::refused || record.BootRun == out.bootRunBefore)
    return out.saved;
  // As the flags stand now: a replacement that came in meanwhile has the last word.
  if (settings.BootRun) {
    registStartUp(settings.UseWinNoti);
  } else {
    unregistStartUp(settings.UseWinNoti);
  }
  return out.saved;
}

void registStartUp(bool notices) {
  // The executable's own path, quoted: a renamed or moved copy registers itself. Without it
  // nothing is registered, neither the value nor the task.
  port::PathResult exe = port::exePath();
  if (exe.err) {
    port::printLine("autostart not registered: " + *exe.err);
    return;
  }
  // The machine-wide value, whoever asks; what starts the program at logon is the task.
  port::regSetString(kRunKey, kAllAccess, kRunValueName, "\"" + exe.path + "\" ");
  TaskRegistration task = registerUserTask(exe.path);
  if (task.err) {
    port::printLine("logon task not registered: " + *task.err);
  } else if (!task.registered) {
    port::printLine("logon task not registered: the user at the desktop, " + task.otherUser +
                    ", is not the account VARNOK runs as");
    if (notices)
      toastMessage(texts::kAutostartNotSetTitle, texts::kAutostartOtherUserBefore + task.otherUser +
                                                     texts::kAutostartOtherUserAfter);
  } else if (notices) {
    toastMessage(texts::kAutostartTitle, texts::kAutostartOnText);
  }
}

void unregistStartUp(bool notices) {
  port::regDeleteValue(kRunKey, kAllAccess, kRunValueName);
  // Only this user's task; a task that was never there starts nothing either.
  port::AccountResult user = logonUser();
  if (!user.err && user.sid.empty()) user.err = "no SID for the user";
  if (user.err) {
    port::printLine("logon task not removed: " + *user.err);
    return;
  }
  const std::string name = logonTaskName(user.sid);
  port::TaskDeletion task = port::deleteLogonTask(name);
  if (!task.err) port::regDeleteValue(kInstalledKey, kAllAccess, "LogonTask " + name);
  if (task.err) {
    port::printLine("logon task not removed: " + *task.err);
    return;
  }
  if (notices) toastMessage(texts::kAutostartTitle, texts::kAutostartOffText);
}

}  // namespace varnok
