// The uninstaller lookup over any registry content: both views' Uninstall keys present,
// missing, failing to open or to enumerate; entries missing or failing to open; values of any
// type holding any bytes; then any service path. The list must hold exactly the entries of the
// views that could be read (an entry whose name makes no valid key path keeps only its name),
// with only string values taken up to their first NUL, and the lookup must give the uninstall
// string of the first entry whose install location is a folder of the path, as Windows
// compares paths ("/" as "\\", repeated and closing separators aside, letter case ignored).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "control/uninstall.h"
#include "fuzz/fuzz_check.h"
#include "port/fake/fake_os.h"

namespace {

using varnok::uninstRegistData;
using varnok::fuzz::check;
namespace port = varnok::port;

const std::string kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char* const kValueNames[] = {"DisplayName", "InstallLocation", "UninstallString"};
const uint32_t kTypes[] = {port::kRegSz,     port::kRegExpandSz, port::kRegMultiSz,
                           port::kRegBinary, port::kRegDword,    port::kRegNone};

std::string takenValue(const port::FakeRegKey& key, const char* name) {
  auto v = key.values.find(name);
  if (v == key.values.end()) return "";
  if (v->second.type != port::kRegSz && v->second.type != port::kRegExpandSz) return "";
  return v->second.data.substr(0, v->second.data.find('\0'));
}

// Fills one view from the input; the entries the lookup must report for it, or false when
// its Uninstall key cannot be read.
bool makeView(FuzzedDataProvider& in, port::RegView view, std::vector<uninstRegistData>& out) {
  varnok::recursiveLock held(port::fakeOs().mu);
  auto& keys = port::fakeOs().registryViews[view];
  const int state = in.ConsumeIntegralInRange(0, 7);  // 0 missing, 1 not opened, 2 enum fails
  if (state == 0) return false;
  port::FakeRegKey& root = keys[kUninstallKey];
  if (state == 1) root.openErr = "access denied";
  if (state == 2) root.enumErr = "enumeration failed";
  const size_t entries = in.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t i = 0; i < entries; ++i) {
    std::string name = in.ConsumeRandomLengthString(24);
    root.subkeys.push_back(name);
    const std::string path = kUninstallKey + "\\" + name;
    const int entryState = in.ConsumeIntegralInRange(0, 5);  // 0 missing, 1 not opened
    if (entryState == 0 || keys.count(path)) continue;
    port::FakeRegKey& entry = keys[path];
    if (entryState == 1) entry.openErr = "access denied";
    for (const char* value : kValueNames) {
      const size_t type = in.ConsumeIntegralInRange<size_t>(0, 6);
      if (type == 6) continue;  // no such value
      entry.values[value] = {kTypes[type], in.ConsumeRandomLengthString(40)};
    }
  }
  if (state == 1 || state == 2) return false;
  for (const std::string& name : root.subkeys) {
    uninstRegistData e{name, "", "", ""};
    auto key = keys.find(kUninstallKey + "\\" + name);
    // The entry's path names no empty key: the name neither empty nor beginning or ending
    // with a separator, nor holding two in a row.
    const bool validName = !name.empty() && name.front() != '\\' && name.back() != '\\' &&
                           name.find("\\\\") == std::string::npos;
    if (validName && key != keys.end() && !key->second.openErr) {
      e.DisplayName = takenValue(key->second, kValueNames[0]);
      e.InstallLocation = takenValue(key->second, kValueNames[1]);
      e.UninstallString = takenValue(key->second, kValueNames[2]);
    }
    out.push_back(e);
  }
  return true;
}

// A path's leading separators and the rest in one form: "/" as "\\", runs of separators as
// one, no closing one, ASCII letters in upper case.
struct Normal {
  size_t lead = 0;
  std::string body;
};
Normal normal(std::string text) {
  Normal n;
  for (char& c : text) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  while (n.lead < text.size() && text[n.lead] == '\\') ++n.lead;
  for (size_t i = n.lead; i < text.size(); ++i)
    if (text[i] != '\\' || (!n.body.empty() && n.body.back() != '\\')) n.body += text[i];
  if (!n.body.empty() && n.body.back() == '\\') n.body.pop_back();
  return n;
}

// The location is the path itself or a folder of it: the same leading separators, then the
// path's rest equal to the location's or going on after it with a separator. A location of
// separators alone holds every path that begins with at least as many.
bool holds(const std::string& location, const std::string& path) {
  const Normal l = normal(location), p = normal(path);
  if (l.body.empty()) return l.lead > 0 && p.lead >= l.lead;
  if (p.lead != l.lead) return false;
  return p.body == l.body || p.body.starts_with(l.body + "\\");
}

std::string expectedLookup(const std::vector<uninstRegistData>& list, const std::string& path) {
  if (path.empty()) return "";
  for (const auto& e : list)
    if (!e.InstallLocation.empty() && holds(e.InstallLocation, path)) return e.UninstallString;
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  port::resetFakeOs();
  FuzzedDataProvider in(data, size);
  std::vector<uninstRegistData> expected;
  const bool view32 = makeView(in, port::RegView::Wow32, expected);
  const bool view64 = makeView(in, port::RegView::Wow64, expected);
  const std::string path = in.ConsumeRemainingBytesAsString();

  varnok::uninstallList got = varnok::getUninstallList();
  check(got.err.has_value() == (!view32 && !view64), "the list fails exactly when no view reads");
  check(got.list == expected, "the list is not the entries of the readable views");
  // The lookup over a list that could not be read is empty, as the engine uses it.
  check(varnok::getUninstallString(got.list, path) == expectedLookup(expected, path),
        "the lookup is not the first entry whose location holds the path", path);
  return 0;
}
