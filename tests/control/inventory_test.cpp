// The inventory over the in-memory enumeration: records as Windows lists them become the
// Win32_Process and Win32_Service records through the cleaning rules, a process without a
// readable command line keeps its quoted path, lists come whole or not at all, and calls never
// wait for one another.
#include "control/inventory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "control/plugin_launch.h"
#include "port/fake/fake_os.h"
#include "port/fake/fake_system_inventory.h"

namespace varnok {
namespace {

using port::fakeSystemInventory;
using port::ProcessRecord;
using port::ServiceRecord;

class Inventory : public ::testing::Test {
 protected:
  void SetUp() override { port::resetFakeOs(); }
  void TearDown() override { port::resetFakeOs(); }

  static void processes(std::vector<ProcessRecord> rows) {
    mutexLock l(fakeSystemInventory().mu);
    fakeSystemInventory().processes = std::move(rows);
  }
  static void services(std::vector<ServiceRecord> rows) {
    mutexLock l(fakeSystemInventory().mu);
    fakeSystemInventory().services = std::move(rows);
  }
};

ProcessRecord process(uint32_t pid, std::string name, std::optional<std::string> commandLine,
                      std::string path = "") {
  ProcessRecord r;
  r.pid = pid;
  r.name = name;
  r.commandLine = std::move(commandLine);
  r.path = std::move(path);
  r.description = std::move(name);
  return r;
}

TEST_F(Inventory, ProcessRecordsAreCleanedAndKeepTheirOrder) {
  struct Case {
    const char* what;
    ProcessRecord given;
    Win32_Process listed;
  };
  ProcessRecord quotedDescription = process(9, "a.exe", "C:\\a.exe");
  quotedDescription.description = "\"키보드\" 보안";
  quotedDescription.status = "\"OK\"";
  const std::vector<Case> cases = {
      {"quotes anywhere go, blanks stay",
       process(4294967295, "svchost.exe",
               "\"C:\\Program Files\\V\\v.exe\" -k \"two  words\" mid\"dle\"x \"\" end"),
       {4294967295, "svchost.exe", "C:\\Program Files\\V\\v.exe -k two  words middlex  end", "",
        "svchost.exe"}},
      {"unreadable command line: the path, quoted",
       process(10, "x.exe", std::nullopt, "C:\\Program Files\\X\\x.exe"),
       {10, "x.exe", "\"C:\\Program Files\\X\\x.exe\"", "", "x.exe"}},
      {"a command line read as nothing: the path, quoted",
       process(11, "y.exe", "", "C:\\Y\\y.exe"),
       {11, "y.exe", "\"C:\\Y\\y.exe\"", "", "y.exe"}},
      {"neither command line nor path",
       process(4, "System", std::nullopt),
       {4, "System", "", "", "System"}},
      {"Korean names",
       process(12, "구급.exe", "C:\\앱\\구급.exe /s", "C:\\앱\\구급.exe"),
       {12, "구급.exe", "C:\\앱\\구급.exe /s", "", "구급.exe"}},
      {"Status and Description cleaned too",
       quotedDescription,
       {9, "a.exe", "C:\\a.exe", "OK", "키보드 보안"}},
  };
  std::vector<ProcessRecord> rows;
  for (const Case& c : cases) rows.push_back(c.given);
  // Same-name processes are all listed, in the enumeration's order.
  rows.push_back(process(812, "svchost.exe", "C:\\w\\svchost.exe -k b"));
  processes(rows);

  processList got = getCurrProcess();
  ASSERT_FALSE(got.err) << *got.err;
  ASSERT_EQ(got.list.size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(got.list[i], cases[i].listed) << cases[i].what;
  EXPECT_EQ(got.list.back(),
            (Win32_Process{812, "svchost.exe", "C:\\w\\svchost.exe -k b", "", "svchost.exe"}));
}

TEST_F(Inventory, ServiceRecordsAreCleanedAndKeepTheirOrder) {
  ServiceRecord plug{1234,
                     true,
                     "Plug\"X\"",
                     "\"Plug\" Service",
                     "\"C:\\Program Files\\V\\plug.exe\" -service",
                     "Running",
                     "Auto",
                     "Keeps \"keys\" safe"};
  ServiceRecord stopped{0,         false,    "Spooler", "Print Spooler", "C:\\w\\spoolsv.exe",
                        "Stopped", "Manual", ""};
  ServiceRecord refusing{
      640,       false,  "RpcSs", "Remote Procedure Call", "C:\\w\\svchost.exe -k rpcss",
      "Running", "Auto", "RPC"};
  services({plug, stopped, refusing});
  serviceList got = getCurrService();
  ASSERT_FALSE(got.err) << *got.err;
  std::vector<Win32_Service> want = {
      {1234, true, "PlugX", "Plug Service", "C:\\Program Files\\V\\plug.exe -service", "Running",
       "Keeps keys safe"},
      {0, false, "Spooler", "Print Spooler", "C:\\w\\spoolsv.exe", "Stopped", ""},
      {640, false, "RpcSs", "Remote Procedure Call", "C:\\w\\svchost.exe -k rpcss", "Running",
       "RPC"},
  };
  EXPECT_EQ(got.list, want);
}

TEST_F(Inventory, FailedEnumerationGivesAnEmptyListAndTheError) {
  processes({process(1, "a.exe", "C:\\a.exe")});
  services({ServiceRecord{1, true, "s", "", "", "Running", "", ""}});
  {
    mutexLock l(fakeSystemInventory().mu);
    fakeSystemInventory().processErr = "snapshot failed";
  }
  processList p = getCurrProcess();
  EXPECT_EQ(p.err, "snapshot failed");
  EXPECT_TRUE(p.list.empty());
  EXPECT_FALSE(isRunningProcess("a.exe"));
  EXPECT_FALSE(getCurrService().err);  // the other list is not touched
  {
    mutexLock l(fakeSystemInventory().mu);
    fakeSystemInventory().processErr.reset();
    fakeSystemInventory().serviceErr = "service manager unavailable";
  }
  serviceList s = getCurrService();
  EXPECT_EQ(s.err, "service manager unavailable");
  EXPECT_TRUE(s.list.empty());
  EXPECT_TRUE(isRunningProcess("a.exe"));
}

TEST_F(Inventory, EmptyMachineIsAnEmptyListWithoutError) {
  processes({});
  services({});
  processList p = getCurrProcess();
  serviceList s = getCurrService();
  EXPECT_FALSE(p.err);
  EXPECT_FALSE(s.err);
  EXPECT_TRUE(p.list.empty());
  EXPECT_TRUE(s.list.empty());
}

TEST_F(Inventory, IsRunningProcessComparesNamesByteForByte) {
  processes({process(0, "System Idle Process", std::nullopt),
             process(7, "Plug.exe", "C:\\Plug.exe"), process(8, "a'b\\c.exe", std::nullopt),
             process(9, "구급.exe", std::nullopt)});
  struct Case {
    const char* name;
    bool running;
  };
  for (const Case& c : std::vector<Case>{{"Plug.exe", true},
                                         {"plug.exe", false},
                                         {"PLUG.EXE", false},
                                         {"Plug", false},
                                         {"Plug.exe ", false},
                                         {"a'b\\c.exe", true},
                                         {"a'b\\\\c.exe", false},
                                         {"x' OR Name <> '", false},
                                         {"구급.exe", true},
                                         {"", false}})
    EXPECT_EQ(isRunningProcess(c.name), c.running) << c.name;
}

TEST_F(Inventory, ProcessListedWithoutItsCommandLineIsStartedAgainFromItsPath) {
  // A process that would not tell its command line is captured with its quoted path; a start
  // pass's launch runs that path, blanks and all, from its own folder.
  const std::string exe = "C:\\Program Files\\Plug Vendor\\plug agent.exe";
  processes({process(31, "plug agent.exe", std::nullopt, exe)});
  {
    recursiveLock held(port::fakeOs().mu);
    port::fakeOs().existingFiles = {exe};
  }
  processList got = getCurrProcess();
  ASSERT_FALSE(got.err);
  ASSERT_EQ(got.list.size(), 1u);
  pluginStart started = startStoredCommand(got.list[0].CommandLine, false, false, startAs::varnok);
  EXPECT_TRUE(started.started()) << started.err.value_or("");
  recursiveLock l(port::fakeOs().mu);
  ASSERT_EQ(port::fakeOs().launches.size(), 1u);
  EXPECT_EQ(port::fakeOs().launches[0].commandLine, "\"" + exe + "\"");
  EXPECT_EQ(port::fakeOs().launches[0].workingDir, "C:\\Program Files\\Plug Vendor");
}

TEST_F(Inventory, CallsRunSideBySide) {
  // A list that takes its time holds no other call: nothing serialises the calls any more.
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  {
    mutexLock l(fakeSystemInventory().mu);
    fakeSystemInventory().onRead = [&entered, released](port::FakeInventoryRead read) {
      if (read != port::FakeInventoryRead::processes) return;
      entered.set_value();
      released.wait();
    };
  }
  auto slow = std::async(std::launch::async, [] { return getCurrProcess(); });
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto other = std::async(std::launch::async, [] {
    getCurrService();
    getServiceStates({});
    return isRunningProcess("a.exe");
  });
  EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  release.set_value();
  EXPECT_FALSE(slow.get().err);
  EXPECT_FALSE(other.get());
}

// A pass's lighter look: the status list with the configured program of the named services
// only, and the process table's names, both through the same cleaning rules.
TEST_F(Inventory, ServiceStatesCarryThePathsOfTheNamedServicesOnly) {
  ServiceRecord plug{
      1234,      true,   "Plug\"X\"",      "Plug Service", "\"C:\\V\\plug.exe\" -service",
      "Running", "Auto", "Keeps keys safe"};
  ServiceRecord other{
      640,       false,  "RpcSs", "Remote Procedure Call", "C:\\w\\svchost.exe -k rpcss",
      "Running", "Auto", "RPC"};
  ServiceRecord stopped{0, false, "Down", "Down", "C:\\D\\down.exe", "Stopped", "Manual", "d"};
  services({plug, other, stopped});
  // Named as profiles keep them: cleaned.
  serviceList got = getServiceStates({"PlugX", "Down", "Missing"});
  ASSERT_FALSE(got.err) << *got.err;
  EXPECT_EQ(got.list, (std::vector<Win32_Service>{
                          {1234, true, "PlugX", "", "C:\\V\\plug.exe -service", "Running", ""},
                          {640, false, "RpcSs", "", "", "Running", ""},
                          {0, false, "Down", "", "C:\\D\\down.exe", "Stopped", ""},
                      }));
  {
    mutexLock l(fakeSystemInventory().mu);
    EXPECT_EQ(fakeSystemInventory().serviceConfigsAsked,
              (std::vector<std::string>{"Plug\"X\"", "Down"}));
    fakeSystemInventory().serviceErr = "service manager unavailable";
  }
  got = getServiceStates({"PlugX"});
  EXPECT_EQ(got.err, "service manager unavailable");
  EXPECT_TRUE(got.list.empty());
}

TEST_F(Inventory, ProcessesOfTheTableAreNamedAsTheListNamesThem) {
  port::ProcessTable table;
  table.rows = {{0, 0, "[System Process]", "", 0},
                {4, 0, "System", "", 0},
                {77, 4, "plug.exe", "C:\\P\\plug.exe", 5},
                {78, 4, "plug.exe", "", 0}};
  EXPECT_EQ(processesOf(table), (std::vector<Win32_Process>{{0, "System Idle Process", "", "", ""},
                                                            {4, "System", "", "", ""},
                                                            {77, "plug.exe", "", "", ""},
                                                            {78, "plug.exe", "", "", ""}}));
  table.err = "snapshot failed";
  EXPECT_TRUE(processesOf(table).empty());
}

}  // namespace
}  // namespace varnok
