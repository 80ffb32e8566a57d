// A writer for the kill test: it rewrites "varnok.json" and "config.json" in its current
// directory through the program's own store code (addTarget, removeTarget, replaceConfig over
// the real Windows file layer) as fast as it can, until it is killed or has done its ops.
//
//   store_writer.exe JOURNAL FIRST LAST CONFIG_SEQ [OPS]
//
// The profile file holds a profile "pad" followed by the profiles k<FIRST> ... k<LAST> (none
// when FIRST > LAST). Each target op adds k<LAST+1> while fewer than kWindow of them exist,
// otherwise removes k<FIRST>. Each config op writes config text number CONFIG_SEQ+1. Before
// every op one line goes to JOURNAL (appended, so it is on its way to disk before the op
// starts): "T F L F' L'" for a target op from range F..L to F'..L', "C S S'" for a config op.
// After a kill the file must hold the content of either side of the journal's last line.
//
// At start the profiles loaded by the store must be exactly pad, k<FIRST> ... k<LAST>;
// otherwise it prints what it found and exits with 3.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/autostart.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "store/target_store.h"

namespace {

constexpr long kWindow = 4;
constexpr size_t kConfigPad = 64 * 1024;

// The settings text number seq; the kill test builds the same text.
std::string configText(long seq) {
  std::string text =
      "{\"DetectWeb\":false,\"BootOpenWeb\":false,\"RunAllStop\":false,"
      "\"RemoveNSSvc\":false,\"BootRun\":false,\"UseWinNoti\":false,\"ProbeIE\":";
  text += seq % 2 == 0 ? "true" : "false";
  text +=
      ",\"ProbeChrome\":true,\"ProbeFirefox\":true,\"ProbeOldEdge\":true,\"ProbeWhale\":true,"
      "\"Pad\":\"";
  text += std::to_string(seq) + ":" + std::string(kConfigPad, 'c') + "\"}";
  return text;
}

std::string siteName(long n) {
  std::string name = "k";
  name += std::to_string(n);
  return name;
}

void journal(HANDLE h, const std::string& line) {
  std::string text = line + "\n";
  DWORD wrote = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
}

bool loadedAsExpected(varnok::profileStore& profiles, long first, long last) {
  const varnok::OptList<varnok::oneTarget> targets = profiles.peek().targets;
  if (!targets || targets->empty() || (*targets)[0].SiteName != "pad") return false;
  const size_t count = first > last ? 0 : static_cast<size_t>(last - first + 1);
  if (targets->size() != count + 1) return false;
  for (size_t i = 0; i < count; ++i)
    if ((*targets)[i + 1].SiteName != siteName(first + static_cast<long>(i))) return false;
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: store_writer JOURNAL FIRST LAST CONFIG_SEQ [OPS]\n");
    return 2;
  }
  long first = std::wcstol(argv[2], nullptr, 10);
  long last = std::wcstol(argv[3], nullptr, 10);
  long seq = std::wcstol(argv[4], nullptr, 10);
  const long ops = argc > 5 ? std::wcstol(argv[5], nullptr, 10) : 100000;

  varnok::profileStore profiles;
  profiles.load();
  varnok::appConfig.loadAtStart();
  if (!loadedAsExpected(profiles, first, last)) {
    std::printf(
        "loaded profiles differ from pad, k%ld..k%ld:\n%s\n", first, last,
        varnok::encodeJson(varnok::targetData{profiles.peek().targets}).substr(0, 400).c_str());
    return 3;
  }
  HANDLE log = CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return 2;

  for (long op = 0; op < ops; ++op) {
    if (op % 2 == 0) {
      const long count = first > last ? 0 : last - first + 1;
      if (count < kWindow) {
        journal(log, "T " + std::to_string(first) + " " + std::to_string(last) + " " +
                         std::to_string(first) + " " + std::to_string(last + 1));
        ++last;
        profiles.addTarget("{\"SiteName\":\"" + siteName(last) +
                           "\",\"Process\":[],\"Service\":[],\"NsService\":[]}");
      } else {
        journal(log, "T " + std::to_string(first) + " " + std::to_string(last) + " " +
                         std::to_string(first + 1) + " " + std::to_string(last));
        profiles.removeTarget(siteName(first));
        ++first;
      }
    } else {
      journal(log, "C " + std::to_string(seq) + " " + std::to_string(seq + 1));
      ++seq;
      const std::string text = configText(seq);
      varnok::varnokConfig record;
      if (varnok::decodeJson(text, record)) return 4;
      varnok::replaceConfig(varnok::appConfig, record, text);
    }
  }
  CloseHandle(log);
  return 0;
}
