#include "control/installed.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "port/fake/fake_desktop_user.h"
#include "port/fake/fake_os.h"
#include "port/fake/fake_system_inventory.h"
#include "port/registry.h"

namespace varnok {
namespace {

using port::FakeRegValue;
using port::RegView;

const std::string kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// One Uninstall entry as stored: view, subkey and its string values.
struct entry {
  RegView view = RegView::Wow32;
  std::string subkey;
  std::map<std::string, FakeRegValue> values;
};

entry product(std::string name, std::string location, std::string publisher = "Vendor",
              RegView view = RegView::Wow32) {
  return {view,
          "{" + name + "}",
          {{"DisplayName", {port::kRegSz, name}},
           {"Publisher", {port::kRegSz, publisher}},
           {"InstallLocation", {port::kRegSz, location}}}};
}

entry withValue(entry e, const std::string& name, std::string value, uint32_t type = port::kRegSz) {
  e.values[name] = {type, std::move(value)};
  return e;
}

// A running program: the inventory's record and the process table's row, with its path.
struct program {
  uint32_t pid;
  std::string name;
  std::string path;                        // empty: the table cannot tell it
  std::optional<std::string> commandLine;  // none: the process does not tell it
};

port::ServiceRecord service(std::string name, std::string pathName, uint32_t pid = 0,
                            bool acceptStop = true) {
  port::ServiceRecord s;
  s.pid = pid;
  s.acceptStop = acceptStop;
  s.name = name;
  s.caption = name;
  s.pathName = std::move(pathName);
  s.state = pid ? "Running" : "Stopped";
  return s;
}

struct installedCase {
  const char* what;
  std::vector<entry> registry;
  std::vector<program> programs;
  std::vector<port::ServiceRecord> services;
  // One line per product in the reply's order ("name = folder (from): p:a.exe s:Svc"), then
  // "(no product): ..." when anything belongs to none.
  std::vector<std::string> expected;
};

std::string entries(const std::vector<Win32_Process>& p, const std::vector<Win32_Service>& s) {
  std::string out = ":";
  for (const Win32_Process& x : p) out += " p:" + x.Name;
  for (const Win32_Service& x : s) out += " s:" + x.Name;
  return out;
}

std::vector<std::string> summary(const installedView& v) {
  std::vector<std::string> out;
  for (const installedProduct& p : v.products)
    out.push_back(p.DisplayName + " = " + p.InstallLocation + " (" + folderSourceText(p.from) +
                  ")" + entries(p.Process, p.Service));
  if (!v.otherProcesses.empty() || !v.otherServices.empty())
    out.push_back("(no product)" + entries(v.otherProcesses, v.otherServices));
  return out;
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    port::resetFakeOs();
    port::resetFakeSystemInventory();
  }
  void TearDown() override {
    port::resetFakeSystemInventory();
    port::resetFakeOs();
  }

  static void script(const installedCase& c) {
    {
      recursiveLock l(port::fakeOs().mu);
      auto& os = port::fakeOs();
      {
        recursiveLock held(os.mu);
        os.registryViews[RegView::Wow32][kUninstallKey];
        os.registryViews[RegView::Wow64][kUninstallKey];
      }
      for (const entry& e : c.registry) {
        recursiveLock held(os.mu);
        os.registryViews[e.view][kUninstallKey].subkeys.push_back(e.subkey);
        os.registryViews[e.view][kUninstallKey + "\\" + e.subkey].values = e.values;
      }
      recursiveLock held(os.mu);
      os.env["ProgramFiles"] = "C:\\Program Files";
      os.longNames["C:\\PROGRA~1"] = "C:\\Program Files";
      for (const program& p : c.programs) os.processRows.push_back({p.pid, 4, p.name, p.path, 0});
    }
    std::vector<port::ProcessRecord> rows;
    for (const program& p : c.programs) {
      port::ProcessRecord r;
      r.pid = p.pid;
      r.name = p.name;
      r.commandLine = p.commandLine;
      r.path = p.path;
      r.description = p.name;
      rows.push_back(std::move(r));
    }
    mutexLock l(port::fakeSystemInventory().mu);
    port::fakeSystemInventory().processes = std::move(rows);
    port::fakeSystemInventory().services = c.services;
  }
};

TEST_F(Installed, EntriesGoToTheProductWhoseFolderHoldsTheirProgram) {
  const std::vector<installedCase> cases = {
      {"a folder holds its own files by whole names, never a folder that only begins alike",
       {product("Foo", "C:\\Foo"), product("FooBar", "C:\\FooBar")},
       {{10, "foo.exe", "C:\\Foo\\foo.exe", "C:\\Foo\\foo.exe -tray"},
        {11, "bar.exe", "C:\\FooBar\\bar.exe", "C:\\FooBar\\bar.exe"}},
       {service("FooSvc", "C:\\Foo\\bin\\svc.exe", 20), service("BarSvc", "C:\\FooBar\\b.exe")},
       {"Foo = C:\\Foo (InstallLocation): p:foo.exe s:FooSvc",
        "FooBar = C:\\FooBar (InstallLocation): p:bar.exe s:BarSvc"}},
      {"without a product of its own the look-alike folder belongs to none",
       {product("Foo", "C:\\Foo")},
       {{11, "bar.exe", "C:\\FooBar\\bar.exe", "C:\\FooBar\\bar.exe"}},
       {service("BarSvc", "C:\\FooBar\\b.exe")},
       {"Foo = C:\\Foo (InstallLocation):", "(no product): p:bar.exe s:BarSvc"}},
      {"letter case, forward slashes and a closing separator do not count",
       {product("Foo", "c:\\program files/FOO\\")},
       {{10, "foo.exe", "C:\\Program Files\\Foo\\foo.exe", "x"}},
       {},
       {"Foo = c:\\program files/FOO\\ (InstallLocation): p:foo.exe"}},
      {"a quoted service path with switches and blanks in its folder",
       {product("Foo Bar", "C:\\Program Files\\Foo Bar")},
       {},
       {service("FbSvc", "\"C:\\Program Files\\Foo Bar\\svc.exe\" -run /x", 0, false)},
       {"Foo Bar = C:\\Program Files\\Foo Bar (InstallLocation): s:FbSvc"}},
      {"an unquoted service path with blanks, as Windows still starts it",
       {product("Foo Bar", "C:\\Program Files\\Foo Bar")},
       {},
       {service("FbSvc", "C:\\Program Files\\Foo Bar\\svc.exe -run")},
       {"Foo Bar = C:\\Program Files\\Foo Bar (InstallLocation): s:FbSvc"}},
      {"short names and environment references of either side are resolved",
       {withValue(product("Foo", ""), "InstallLocation", "%ProgramFiles%\\Foo", port::kRegExpandSz),
        product("Bar", "C:\\PROGRA~1\\Bar")},
       {{10, "bar.exe", "C:\\Program Files\\Bar\\bar.exe", "x"}},
       {service("FooSvc", "C:\\PROGRA~1\\Foo\\svc.exe")},
       {"Bar = C:\\PROGRA~1\\Bar (InstallLocation): p:bar.exe",
        "Foo = C:\\Program Files\\Foo (InstallLocation): s:FooSvc"}},
      {"the deepest folder wins over a vendor's folder that holds it",
       {product("Vendor Tools", "C:\\Vendor"), product("Vendor Guard", "C:\\Vendor\\Guard")},
       {{10, "tool.exe", "C:\\Vendor\\tool.exe", "x"}},
       {service("GuardSvc", "C:\\Vendor\\Guard\\g.exe")},
       {"Vendor Guard = C:\\Vendor\\Guard (InstallLocation): s:GuardSvc",
        "Vendor Tools = C:\\Vendor (InstallLocation): p:tool.exe"}},
      {"without InstallLocation: the DisplayIcon's folder, else the uninstaller's; a product "
       "removed by MsiExec has no folder and claims nothing",
       {withValue(product("Bank", ""), "DisplayIcon", "\"C:\\Bank\\bank.exe\",0"),
        withValue(product("Sec", ""), "UninstallString", "C:\\Sec\\uninst.exe /S"),
        withValue(product("Msi", ""), "UninstallString",
                  "MsiExec.exe /X{11111111-2222-3333-4444-555555555555}"),
        withValue(withValue(product("Sys", ""), "UninstallString",
                            "C:\\Windows\\system32\\MsiExec.exe /X{1}"),
                  "DisplayIcon", "C:\\Windows\\Installer\\{1}\\icon.ico")},
       {{10, "bank.exe", "C:\\Bank\\bank.exe", "x"}},
       {service("SecSvc", "C:\\Sec\\svc.exe"), service("Loose", "D:\\Tools\\loose.exe")},
       {"Bank = C:\\Bank (DisplayIcon): p:bank.exe", "Sec = C:\\Sec (UninstallString): s:SecSvc",
        "Msi =  ():", "Sys =  ():", "(no product): s:Loose"}},
      {"a drive's root is no product's folder",
       {product("Root", "C:\\")},
       {{10, "a.exe", "C:\\a.exe", "x"}},
       {},
       {"Root =  ():", "(no product): p:a.exe"}},
      {"Microsoft's products and what they claim are left out, not listed as of no product",
       {product("Microsoft OneDrive", "C:\\Users\\u\\AppData\\Local\\Microsoft\\OneDrive",
                "Microsoft Corporation"),
        product("Edge", "C:\\Program Files (x86)\\Microsoft\\Edge", "microsoft corp.")},
       {{10, "OneDrive.exe", "C:\\Users\\u\\AppData\\Local\\Microsoft\\OneDrive\\OneDrive.exe",
         "x"}},
       {service("edgeupdate", "C:\\Program Files (x86)\\Microsoft\\Edge\\update.exe")},
       {}},
      {"what lies in the Windows folder is Windows' own, and so is a product there",
       {product("Win Tool", "C:\\Windows\\Tool")},
       {{10, "svchost.exe", "C:\\Windows\\system32\\svchost.exe", "x"},
        {11, "tool.exe", "C:\\Windows\\Tool\\tool.exe", "x"}},
       {service("Dhcp", "C:\\Windows\\system32\\svchost.exe -k LocalService", 10),
        service("Spooler", "C:\\WINDOWS\\System32\\spoolsv.exe")},
       {}},
      {"VARNOK's own product and process are left out, its browsers too",
       {product("VARNOK", "C:\\Apps", "Quillo"),
        product("Google Chrome", "C:\\Program Files\\Google\\Chrome\\Application", "Google LLC")},
       {{4242, "VARNOK.exe", "C:\\Apps\\VARNOK.exe", "C:\\Apps\\VARNOK.exe"},
        {10, "chrome.exe", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", "x"}},
       {},
       {"Google Chrome = C:\\Program Files\\Google\\Chrome\\Application (InstallLocation):"}},
      {"a product in both registry views is listed once; entries without a name not at all",
       {product("Foo", "C:\\Foo"), product("Foo", "c:\\foo", "Vendor", RegView::Wow64),
        product("", "C:\\Nameless")},
       {{10, "n.exe", "C:\\Nameless\\n.exe", "x"}},
       {service("FooSvc", "C:\\Foo\\svc.exe")},
       {"Foo = C:\\Foo (InstallLocation): s:FooSvc", "(no product): p:n.exe"}},
      {"a service's process is listed as that service only; a program whose path the table "
       "does not tell goes by its command line",
       {product("Foo", "C:\\Foo")},
       {{20, "svc.exe", "C:\\Foo\\svc.exe", "C:\\Foo\\svc.exe"},
        {21, "agent.exe", "", "C:\\Foo\\agent.exe /bg"}},
       {service("FooSvc", "C:\\Foo\\svc.exe", 20)},
       {"Foo = C:\\Foo (InstallLocation): p:agent.exe s:FooSvc"}},
  };
  for (const installedCase& c : cases) {
    SCOPED_TRACE(c.what);
    port::resetFakeOs();
    port::resetFakeSystemInventory();
    script(c);
    installedView v = currentInstalled();
    EXPECT_FALSE(v.err);
    EXPECT_EQ(summary(v), c.expected);
  }
}

TEST_F(Installed, RecordsAreTheInventorysAsACaptureStoresThem) {
  script({"",
          {product("Foo", "C:\\Foo")},
          {{10, "foo.exe", "C:\\Foo\\foo.exe", std::nullopt}},
          {service("FooSvc", "\"C:\\Foo\\svc.exe\" -k", 0, false)},
          {}});
  installedView v = currentInstalled();
  ASSERT_EQ(v.products.size(), 1u);
  ASSERT_EQ(v.products[0].Process.size(), 1u);
  ASSERT_EQ(v.products[0].Service.size(), 1u);
  const Win32_Process& p = v.products[0].Process[0];
  EXPECT_EQ(p.ProcessId, 10u);
  // No command line from the process: its quoted path, which the page marks.
  EXPECT_EQ(p.CommandLine, "\"C:\\Foo\\foo.exe\"");
  EXPECT_TRUE(commandLineUnknown(p));
  EXPECT_FALSE(commandLineUnknown({1, "a.exe", "C:\\a.exe -x", "", ""}));
  const Win32_Service& s = v.products[0].Service[0];
  EXPECT_EQ(s.PathName, "C:\\Foo\\svc.exe -k");  // quotes removed, as the inventory stores it
  EXPECT_FALSE(s.AcceptStop);
  EXPECT_EQ(s.State, "Stopped");
}

// Products installed for one user live in that user's own Uninstall key. The user at the
// desktop and the account VARNOK runs as are asked (the same account here, once); another
// user's products are not listed.
TEST_F(Installed, ProductsOfTheUserAtTheDesktopAreListedToo) {
  script({"",
          {product("Machine", "C:\\Program Files\\Machine")},
          {{10, "user.exe", "C:\\Users\\u\\AppData\\Local\\Vendor\\user.exe", "x"},
           {11, "other.exe", "C:\\Users\\o\\AppData\\Local\\Other\\other.exe", "y"}},
          {},
          {}});
  const std::string kDesktop = "S-1-5-21-1000-1000-1000-1001";
  {
    recursiveLock l(port::fakeOs().mu);
    auto add = [&](const std::string& sid, const entry& e) VARNOK_REQUIRES(port::fakeOs().mu) {
      auto& users = port::fakeOs().userRegistry;
      users[sid + "\\" + kUninstallKey].subkeys.push_back(e.subkey);
      users[sid + "\\" + kUninstallKey + "\\" + e.subkey].values = e.values;
    };
    add(kDesktop, product("PerUser", "C:\\Users\\u\\AppData\\Local\\Vendor"));
    add("S-1-5-21-1000-1000-1000-1002", product("Other", "C:\\Users\\o\\AppData\\Local\\Other"));
  }
  {
    mutexLock l(port::fakeAccounts().mu);
    ASSERT_EQ(port::fakeAccounts().desktop.sid, kDesktop);
  }
  EXPECT_EQ(summary(currentInstalled()),
            (std::vector<std::string>{"PerUser = C:\\Users\\u\\AppData\\Local\\Vendor "
                                      "(InstallLocation): p:user.exe",
                                      "Machine = C:\\Program Files\\Machine (InstallLocation):",
                                      "(no product): p:other.exe"}));
  // A user without a key of their own is no error.
  {
    recursiveLock l(port::fakeOs().mu);
    port::fakeOs().userRegistry.clear();
  }
  installedView v = currentInstalled();
  EXPECT_FALSE(v.err);
  EXPECT_EQ(v.products.size(), 1u);
}

TEST_F(Installed, AnUnreadableUninstallListStillListsWhatRuns) {
  script({"", {}, {{10, "a.exe", "D:\\A\\a.exe", "x"}}, {}, {}});
  {
    recursiveLock l(port::fakeOs().mu);
    port::fakeOs().registryViews.clear();
  }
  installedView v = currentInstalled();
  EXPECT_TRUE(v.err);
  EXPECT_TRUE(v.products.empty());
  EXPECT_EQ(summary(v), std::vector<std::string>{"(no product): p:a.exe"});
}

}  // namespace
}  // namespace varnok
