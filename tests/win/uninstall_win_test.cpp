// The uninstaller lookup against the real registry under Wine: entries written into both
// registry views are read back, and paths compare as the system resolves them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/split_command.h"
#include "control/uninstall.h"
#include "port/paths.h"
#include "port/registry.h"
#include "port/win/text_win.h"

namespace varnok {
namespace {

using namespace std::string_literals;
using port::RegView;

const wchar_t kUninstallKeyW[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kEntryPrefix[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr uint32_t kKeyRead = 0x20019;

REGSAM viewFlag(RegView view) {
  return view == RegView::Wow32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

struct StoredValue {
  std::wstring name;
  DWORD type;
  std::wstring text;  // REG_SZ / REG_EXPAND_SZ data, written with one terminating NUL
  DWORD number = 0;   // REG_DWORD data
};

// Uninstall entries written for one test, with names unique to this process, and deleted again
// at its end.
class TestEntries {
 public:
  ~TestEntries() {
    for (const auto& [name, view] : made_)
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallKeyW) + L"\\" + name).c_str(),
                      viewFlag(view), 0);
  }
  static std::string name(const std::string& tail) {
    return "VarnokTest-" + std::to_string(GetCurrentProcessId()) + "-" + tail;
  }
  // Creates the entry as `reg add` would, in the view's own place.
  bool add(RegView view, const std::string& tail, const std::vector<StoredValue>& values) {
    std::wstring name = port::toWide(TestEntries::name(tail));
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kUninstallKeyW) + L"\\" + name).c_str(),
                        0, nullptr, 0, KEY_ALL_ACCESS | viewFlag(view), nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return false;
    made_.emplace_back(name, view);
    bool ok = true;
    for (const StoredValue& v : values) {
      const BYTE* data = reinterpret_cast<const BYTE*>(v.text.c_str());
      DWORD size = static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t));
      if (v.type == REG_DWORD) {
        data = reinterpret_cast<const BYTE*>(&v.number);
        size = sizeof v.number;
      }
      ok = ok && RegSetValueExW(key, v.name.c_str(), 0, v.type, data, size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return ok;
  }

 private:
  std::vector<std::pair<std::wstring, RegView>> made_;
};

std::vector<StoredValue> strings(const std::wstring& display, const std::wstring& location,
                                 const std::wstring& uninstall) {
  return {{L"DisplayName", REG_SZ, display},
          {L"InstallLocation", REG_SZ, location},
          {L"UninstallString", REG_SZ, uninstall}};
}

// Where each of the names occurs in the list, in order of the names; -1 when absent, -2 when it
// occurs more than once.
std::vector<int> positions(const std::vector<uninstRegistData>& list,
                           const std::vector<std::string>& names) {
  std::vector<int> out;
  for (const std::string& n : names) {
    int at = -1;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].GUID == n) at = at == -1 ? static_cast<int>(i) : -2;
    out.push_back(at);
  }
  return out;
}

TEST(WinUninstall, ThirtyTwoBitViewIsTheWow6432NodeKey) {
  TestEntries entries;
  ASSERT_TRUE(entries.add(RegView::Wow32, "Node", strings(L"Node", L"", L"")));
  std::wstring nodePath =
      L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
      port::toWide(TestEntries::name("Node"));
  HKEY key = nullptr;
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, nodePath.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key),
      ERROR_SUCCESS);
  RegCloseKey(key);

  port::RegSubkeys view32 = port::regEnumSubkeys(kUninstallKey, kKeyRead, RegView::Wow32);
  port::RegSubkeys view64 = port::regEnumSubkeys(kUninstallKey, kKeyRead, RegView::Wow64);
  ASSERT_FALSE(view32.err);
  ASSERT_FALSE(view64.err);
  auto count = [](const std::vector<std::string>& names, const std::string& n) {
    return std::count(names.begin(), names.end(), n);
  };
  EXPECT_EQ(count(view32.names, TestEntries::name("Node")), 1);
  EXPECT_EQ(count(view64.names, TestEntries::name("Node")), 0);
}

TEST(WinUninstall, PortReadsValuesAsStored) {
  TestEntries entries;
  ASSERT_TRUE(entries.add(RegView::Wow64, "Values",
                          {{L"Expand", REG_EXPAND_SZ, L"%SystemRoot%\\un.exe"},
                           {L"Korean", REG_SZ, L"보안 모듈"},
                           {L"Nul", REG_SZ, L"C:\\Foo"s + L'\0' + L"rest"},
                           {L"Empty", REG_SZ, L""},
                           {L"Number", REG_DWORD, L"", 7}}));
  port::RegValues r =
      port::regReadValues(kEntryPrefix + TestEntries::name("Values"), kKeyRead, RegView::Wow64,
                          {"Expand", "Korean", "Nul", "Empty", "Number", "Absent"});
  ASSERT_FALSE(r.openErr);
  ASSERT_EQ(r.values.size(), 6u);
  struct Expected {
    uint32_t type;
    std::string text;
    bool err;
  };
  const std::vector<Expected> expected = {
      {port::kRegExpandSz, "%SystemRoot%\\un.exe\0"s, false},
      {port::kRegSz, "보안 모듈\0"s, false},
      {port::kRegSz, "C:\\Foo\0rest\0"s, false},
      {port::kRegSz, "\0"s, false},
      {port::kRegDword, "", false},
      {port::kRegNone, "", true},
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(r.values[i].type, expected[i].type) << i;
    EXPECT_EQ(r.values[i].text, expected[i].text) << i;
    EXPECT_EQ(r.values[i].err.has_value(), expected[i].err) << i;
  }

  // The entry exists only in the 64-bit view.
  EXPECT_TRUE(port::regReadValues(kEntryPrefix + TestEntries::name("Values"), kKeyRead,
                                  RegView::Wow32, {"Expand"})
                  .openErr);
  EXPECT_TRUE(
      port::regEnumSubkeys("SOFTWARE\\NoSuchVendor\\NoSuchKey", kKeyRead, RegView::Wow64).err);
  // A doubled separator is refused, though Wine would open the key.
  EXPECT_TRUE(
      port::regEnumSubkeys("SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall",
                           kKeyRead, RegView::Wow64)
          .err);
}

TEST(WinUninstall, ListHasBothViewsAndFindsTheServicesUninstaller) {
  TestEntries entries;
  const std::wstring dir32 =
      L"C:\\Program Files (x86)\\VarnokTest " + std::to_wstring(GetCurrentProcessId()) + L"\\";
  const std::wstring dir64 =
      L"C:\\Program Files\\VarnokTest " + std::to_wstring(GetCurrentProcessId()) + L"\\";
  ASSERT_TRUE(
      entries.add(RegView::Wow32, "A",
                  {{L"DisplayName", REG_SZ, L"키보드 보안"},
                   {L"InstallLocation", REG_SZ, dir32},
                   {L"UninstallString", REG_EXPAND_SZ, L"%ProgramFiles%\\Key\\un.exe /S"}}));
  ASSERT_TRUE(entries.add(RegView::Wow32, "B",
                          {{L"DisplayName", REG_SZ, L"Dword location"},
                           {L"InstallLocation", REG_DWORD, L"", 1},
                           {L"UninstallString", REG_SZ, L"C:\\B\\un.exe"}}));
  ASSERT_TRUE(entries.add(RegView::Wow32, "Same", strings(L"Same 32", L"", L"")));
  ASSERT_TRUE(entries.add(RegView::Wow64, "C",
                          strings(L"Firewall", dir64, dir64 + L"uninstall.exe -remove")));
  ASSERT_TRUE(entries.add(RegView::Wow64, "Same", strings(L"Same 64", L"", L"")));
  // Installed in a folder whose name begins another product's folder, without the separator.
  const std::wstring stem = dir64.substr(0, dir64.size() - 1);
  ASSERT_TRUE(entries.add(RegView::Wow64, "D", strings(L"Stem", stem, stem + L"\\un.exe")));

  uninstallList r = getUninstallList();
  ASSERT_FALSE(r.err);
  const std::string a = TestEntries::name("A"), b = TestEntries::name("B"),
                    c = TestEntries::name("C"), same = TestEntries::name("Same");
  std::vector<int> at = positions(r.list, {a, b, c});
  ASSERT_GE(at[0], 0);
  ASSERT_GE(at[1], 0);
  ASSERT_GE(at[2], 0);
  EXPECT_LT(at[0], at[1]);
  EXPECT_LT(at[1], at[2]);  // every 32-bit entry before the 64-bit ones

  // The REG_EXPAND_SZ uninstall string comes expanded, as the engine starts it.
  const std::string programFiles = port::expandEnvironment("%ProgramFiles%").path;
  ASSERT_NE(programFiles, "%ProgramFiles%");
  const std::string keyUninstall = programFiles + "\\Key\\un.exe /S";
  EXPECT_EQ(r.list[at[0]], (uninstRegistData{a, "키보드 보안", port::toUtf8(dir32), keyUninstall}));
  EXPECT_EQ(r.list[at[1]], (uninstRegistData{b, "Dword location", "", "C:\\B\\un.exe"}));
  std::vector<std::string> sameNames;
  for (const auto& e : r.list)
    if (e.GUID == same) sameNames.push_back(e.DisplayName);
  EXPECT_EQ(sameNames, (std::vector<std::string>{"Same 32", "Same 64"}));

  const std::string uninstall =
      getUninstallString(r.list, port::toUtf8(dir64) + "bin\\guard service.exe");
  EXPECT_EQ(uninstall, port::toUtf8(dir64) + "uninstall.exe -remove");
  EXPECT_EQ(splitCmdArgument(uninstall),
            std::pair(port::toUtf8(dir64) + "uninstall.exe", "-remove"s));
  EXPECT_EQ(getUninstallString(r.list, port::toUtf8(dir32) + "svc.exe"), keyUninstall);
  // Only at a folder boundary: the stem's entry is no uninstaller for "<stem> Tools".
  EXPECT_EQ(getUninstallString(r.list, port::toUtf8(stem) + " Tools\\svc.exe"), "");
  EXPECT_EQ(getUninstallString(r.list, port::toUtf8(stem) + " Tools"), "");

  EXPECT_EQ(getUninstallDetail(c, RegView::Wow64).DisplayName, "Firewall");
  EXPECT_EQ(getUninstallDetail(c, RegView::Wow32), uninstallDetail{});
}

// A folder found by its 8.3 short name, by its long name in other letter case, and through an
// environment reference of a REG_EXPAND_SZ location; never its sibling with the same beginning.
TEST(WinUninstall, FolderMatchesInTheFormsWindowsGivesIt) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  const std::wstring dir = std::wstring(temp) + L"VarnokTest Long Folder " + pid;
  const std::wstring sibling = dir + L" Two";
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(sibling.c_str(), nullptr));
  wchar_t shortDir[MAX_PATH];
  const DWORD n = GetShortPathNameW(dir.c_str(), shortDir, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  const std::string shortPath = port::toUtf8(std::wstring_view(shortDir, n));
  const std::string longPath = port::longPathName(port::toUtf8(dir));
  // A volume where 8.3 names are turned off gives the long name back: nothing to resolve.
  if (port::equalIgnoringCase(shortPath, longPath)) {
    RemoveDirectoryW(sibling.c_str());
    RemoveDirectoryW(dir.c_str());
    GTEST_SKIP() << "no 8.3 short name for " << longPath;
  }
  // The part that does not exist is kept as it is.
  EXPECT_TRUE(port::equalIgnoringCase(port::longPathName(shortPath + "\\bin\\svc.exe -k x"),
                                      longPath + "\\bin\\svc.exe -k x"))
      << port::longPathName(shortPath + "\\bin\\svc.exe -k x");
  SetEnvironmentVariableW(L"VARNOK_TEST_ROOT", temp);

  TestEntries entries;
  ASSERT_TRUE(entries.add(RegView::Wow64, "Short",
                          {{L"InstallLocation", REG_SZ, port::toWide(shortPath)},
                           {L"UninstallString", REG_SZ, L"un-short"}}));
  ASSERT_TRUE(entries.add(RegView::Wow64, "Expand",
                          {{L"InstallLocation", REG_EXPAND_SZ,
                            L"%VARNOK_TEST_ROOT%VarnokTest Long Folder " + pid + L" Two\\"},
                           {L"UninstallString", REG_EXPAND_SZ, L"%VARNOK_TEST_ROOT%un-two.exe"}}));
  uninstallList r = getUninstallList();
  ASSERT_FALSE(r.err);
  std::vector<uninstRegistData> ours;
  for (const uninstRegistData& e : r.list)
    if (e.GUID.rfind(TestEntries::name(""), 0) == 0) ours.push_back(e);
  ASSERT_EQ(ours.size(), 2u);

  std::wstring upperWide = port::toWide(longPath);
  CharUpperBuffW(upperWide.data(), static_cast<DWORD>(upperWide.size()));
  const std::string upper = port::toUtf8(upperWide);
  EXPECT_EQ(getUninstallString(ours, port::toUtf8(dir) + "\\bin\\svc.exe"), "un-short");
  EXPECT_EQ(getUninstallString(ours, upper + "\\svc.exe"), "un-short");
  EXPECT_EQ(getUninstallString(ours, longPath + "/bin/svc.exe"), "un-short");
  EXPECT_EQ(getUninstallString(ours, port::toUtf8(sibling) + "\\svc.exe"),
            port::toUtf8(temp) + "un-two.exe");
  EXPECT_EQ(getUninstallString(ours, port::toUtf8(dir) + " Three\\svc.exe"), "");

  SetEnvironmentVariableW(L"VARNOK_TEST_ROOT", nullptr);
  RemoveDirectoryW(sibling.c_str());
  RemoveDirectoryW(dir.c_str());
}

}  // namespace
}  // namespace varnok
