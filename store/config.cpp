// The settings: defaults, the live copy, the settings file and the autostart value.
#include "store/config.h"

#include <string>

#include "port/desktop_user.h"
#include "port/files.h"
#include "port/logon_task.h"
#include "port/registry.h"
#include "port/system.h"
#include "services/shell.h"
#include "store/json_codec.h"
#include "store/logon_task_xml.h"
#include "store/notice_texts.h"

namespace varnok {

atomicConfig appConfig;
mutex configMu;
fileGuard pendingConfigBackup;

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

}  // namespace

varnokConfig defaultConfig() {
  varnokConfig c;
#define VARNOK_SETTING_DEFAULT(name, byDefault) c.name = byDefault;
  VARNOK_SETTINGS(VARNOK_SETTING_DEFAULT)
#undef VARNOK_SETTING_DEFAULT
  return c;
}

void storeConfig(const varnokConfig& c) {
#define VARNOK_SETTING_STORE(name, byDefault) appConfig.name = c.name;
  VARNOK_SETTINGS(VARNOK_SETTING_STORE)
#undef VARNOK_SETTING_STORE
}

varnokConfig snapshotConfig() {
  mutexLock lock(configMu);
  varnokConfig c;
#define VARNOK_SETTING_READ(name, byDefault) c.name = appConfig.name;
  VARNOK_SETTINGS(VARNOK_SETTING_READ)
#undef VARNOK_SETTING_READ
  return c;
}

varnokConfig loadConfig() {
  varnokConfig c = defaultConfig();
  port::FileRead file = port::readFile(kConfigFileName);
  {
    mutexLock lock(configMu);
    pendingConfigBackup = guardAfterRead(file, false);
  }
  if (file.err) return c;
  // Whatever the read could take is used; an ill-formed text takes nothing.
  decodeJson(file.bytes, c);
  return c;
}

namespace {

// catchUpConfig with configMu held.
bool catchUpConfigLocked() VARNOK_REQUIRES(configMu) {
  if (!pendingConfigBackup.unread) return true;
  port::FileRead file = port::readFile(kConfigFileName);
  if (!readableAgain(file)) return false;
  pendingConfigBackup = guardAfterRead(file, false);
  varnokConfig c = defaultConfig();
  if (!file.err) decodeJson(file.bytes, c);
  storeConfig(c);
  return true;
}

}  // namespace

bool catchUpConfig() {
  mutexLock lock(configMu);
  return catchUpConfigLocked();
}

saveOutcome replaceConfig(const varnokConfig& record, std::string_view text) {
  saveOutcome outcome;
  bool oldBootRun = false;
  {
    mutexLock lock(configMu);
    if (!catchUpConfigLocked()) {
      outcome = {saveState::refused, "config.json cannot be read"};
    } else {
      oldBootRun = appConfig.BootRun;
      storeConfig(record);
      // The file keeps the received text as it is; a failed write leaves the old file.
      outcome = saveGuarded(kConfigFileName, pendingConfigBackup, text);
    }
  }
  noticeNotSaved(kConfigFileName, outcome);
  if (outcome.state == saveState::refused || record.BootRun == oldBootRun) return outcome;
  if (appConfig.BootRun) {
    registStartUp();
  } else {
    unregistStartUp();
  }
  return outcome;
}

namespace {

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

void registStartUp() {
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
    if (appConfig.UseWinNoti)
      toastMessage(texts::kAutostartNotSetTitle, texts::kAutostartOtherUserBefore + task.otherUser +
                                                     texts::kAutostartOtherUserAfter);
  } else if (appConfig.UseWinNoti) {
    toastMessage(texts::kAutostartTitle, texts::kAutostartOnText);
  }
}

void unregistStartUp() {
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
  if (appConfig.UseWinNoti) toastMessage(texts::kAutostartTitle, texts::kAutostartOffText);
}

}  // namespace varnok
