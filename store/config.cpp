// The settings: defaults, the live copy, the settings file and the autostart value.
#include "store/config.h"

#include <string>

#include "app/shell.h"
#include "port/files.h"
#include "port/registry.h"
#include "port/system.h"
#include "store/json_codec.h"

namespace varnok {

atomicConfig appConfig;
std::mutex configMu;

namespace {

// The Run key as the program passes it to the registry: each separator is two backslashes.
constexpr const char* kRunKey = "SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run";
constexpr uint32_t kAllAccess = 0xF003F;
constexpr const char* kRunValueName = "VARNOK";

constexpr const char* kNoticeTitle = "설정 완료";
constexpr const char* kRegisteredText =
    "성공적으로 시작프로그램에 등록하였습니다. 윈도 시작시 자동으로 실행됩니다.";
constexpr const char* kUnregisteredText =
    "성공적으로 시작프로그램에서 제거하였습니다. 더이상 윈도 시작시 실행되지 않습니다.";

}  // namespace

varnokConfig defaultConfig() {
  varnokConfig c;
  c.ProbeIE = c.ProbeChrome = c.ProbeFirefox = c.ProbeOldEdge = c.ProbeWhale = true;
  return c;
}

void storeConfig(const varnokConfig& c) {
  appConfig.DetectWeb = c.DetectWeb;
  appConfig.BootOpenWeb = c.BootOpenWeb;
  appConfig.RunAllStop = c.RunAllStop;
  appConfig.RemoveNSSvc = c.RemoveNSSvc;
  appConfig.BootRun = c.BootRun;
  appConfig.UseWinNoti = c.UseWinNoti;
  appConfig.ProbeIE = c.ProbeIE;
  appConfig.ProbeChrome = c.ProbeChrome;
  appConfig.ProbeFirefox = c.ProbeFirefox;
  appConfig.ProbeOldEdge = c.ProbeOldEdge;
  appConfig.ProbeWhale = c.ProbeWhale;
}

varnokConfig snapshotConfig() {
  std::lock_guard<std::mutex> lock(configMu);
  varnokConfig c;
  c.DetectWeb = appConfig.DetectWeb;
  c.BootOpenWeb = appConfig.BootOpenWeb;
  c.RunAllStop = appConfig.RunAllStop;
  c.RemoveNSSvc = appConfig.RemoveNSSvc;
  c.BootRun = appConfig.BootRun;
  c.UseWinNoti = appConfig.UseWinNoti;
  c.ProbeIE = appConfig.ProbeIE;
  c.ProbeChrome = appConfig.ProbeChrome;
  c.ProbeFirefox = appConfig.ProbeFirefox;
  c.ProbeOldEdge = appConfig.ProbeOldEdge;
  c.ProbeWhale = appConfig.ProbeWhale;
  return c;
}

varnokConfig loadConfig() {
  varnokConfig c = defaultConfig();
  port::FileRead file = port::readFile(kConfigFileName);
  if (file.err) return c;
  // Whatever the read could take is used; an ill-formed text takes nothing.
  decodeJson(file.bytes, c);
  return c;
}

void replaceConfig(const varnokConfig& record, std::string_view text) {
  const bool newBootRun = record.BootRun;
  const bool oldBootRun = appConfig.BootRun;
  {
    std::lock_guard<std::mutex> lock(configMu);
    storeConfig(record);
    // The file keeps the received text as it is; a failed write leaves the old file.
    port::replaceFile(kConfigFileName, text);
  }
  if (newBootRun == oldBootRun) return;
  if (appConfig.BootRun) {
    registStartUp();
  } else {
    unregistStartUp();
  }
}

void registStartUp() {
  port::PathResult dir = port::currentDir();
  if (dir.err) return;
  const std::string data = "\"" + dir.path + "\\VARNOK.exe\" ";
  port::RegWrite w = port::regSetString(kRunKey, kAllAccess, kRunValueName, data);
  if (!w.err && appConfig.UseWinNoti) toastMessage(kNoticeTitle, kRegisteredText);
}

void unregistStartUp() {
  port::RegWrite w = port::regDeleteValue(kRunKey, kAllAccess, kRunValueName);
  if (!w.err && appConfig.UseWinNoti) toastMessage(kNoticeTitle, kUnregisteredText);
}

}  // namespace varnok
