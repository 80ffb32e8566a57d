// The settings: defaults, the live copy, the settings file and the autostart value.
#include "store/config.h"

#include <string>

#include "port/files.h"
#include "port/logon_task.h"
#include "port/registry.h"
#include "port/system.h"
#include "services/notice_texts.h"
#include "services/shell.h"
#include "store/json_codec.h"
#include "store/logon_task_xml.h"

namespace varnok {

atomicConfig appConfig;
mutex configMu;
fileGuard pendingConfigBackup;

namespace {

// The Run key as the program passes it to the registry: each separator is two backslashes.
constexpr const char* kRunKey = "SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run";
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

void replaceConfig(const varnokConfig& record, std::string_view text) {
  const bool newBootRun = record.BootRun;
  const bool oldBootRun = appConfig.BootRun;
  Error notSaved;
  {
    mutexLock lock(configMu);
    storeConfig(record);
    // The file keeps the received text as it is; a failed write leaves the old file, and so
    // does an earlier file that is not safe yet.
    notSaved = makeFileSafe(kConfigFileName, pendingConfigBackup);
    if (!notSaved) port::replaceFile(kConfigFileName, text);
  }
  if (notSaved) noticeFileNotSaved(kConfigFileName, *notSaved);
  if (newBootRun == oldBootRun) return;
  if (appConfig.BootRun) {
    registStartUp();
  } else {
    unregistStartUp();
  }
}

namespace {

// The logon task: Windows does not start a program that needs elevation from the Run key at
// logon, so the task starts the same program with the user's highest run level.
Error registerTask(const std::string& dir) {
  port::UserResult user = port::currentUserId();
  if (user.err) return user.err;
  const std::string program = dir + "\\VARNOK.exe";
  return port::registerLogonTask(kLogonTaskName, logonTaskXml(program, dir, user.userId));
}

}  // namespace

void registStartUp() {
  port::PathResult dir = port::currentDir();
  if (dir.err) return;
  const std::string data = "\"" + dir.path + "\\VARNOK.exe\" ";
  port::RegWrite w = port::regSetString(kRunKey, kAllAccess, kRunValueName, data);
  Error task = registerTask(dir.path);
  if (task) port::printLine("logon task not registered: " + *task);
  // The program starts at logon only with both in place.
  if (!w.err && !task && appConfig.UseWinNoti)
    toastMessage(texts::kAutostartTitle, texts::kAutostartOnText);
}

void unregistStartUp() {
  port::RegWrite w = port::regDeleteValue(kRunKey, kAllAccess, kRunValueName);
  Error task = port::deleteLogonTask(kLogonTaskName);
  if ((!w.err || !task) && appConfig.UseWinNoti)
    toastMessage(texts::kAutostartTitle, texts::kAutostartOffText);
}

}  // namespace varnok
