// The inventory over the in-memory WMI: query texts, field mapping, quote cleaning, whole lists
// or none, the running-process question and the process-wide serialisation of queries.
#include "control/inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <thread>

#include "port/fake/fake_os.h"
#include "port/fake/fake_wmi.h"

namespace varnok {
namespace {

using port::fakeWmi;
using port::wmiBoolean;
using port::wmiInteger;
using port::wmiNull;
using port::wmiOther;
using port::WmiRows;
using port::wmiText;
using port::WmiValue;
using Row = std::vector<WmiValue>;

const char kProcessQuery[] =
    "SELECT ProcessId, Name, CommandLine, Status, Description FROM Win32_Process";
const char kServiceQuery[] =
    "SELECT ProcessId, AcceptStop, Name, Caption, PathName, State, Description FROM Win32_Service";

class Inventory : public ::testing::Test {
 protected:
  void SetUp() override { port::resetFakeWmi(); }
  void TearDown() override { port::resetFakeWmi(); }

  static void answer(const std::string& wql, std::vector<Row> rows) {
    std::lock_guard<std::mutex> l(fakeWmi().mu);
    fakeWmi().answers[wql] = WmiRows{std::move(rows), std::nullopt};
  }
  static std::vector<std::string> queries() {
    std::lock_guard<std::mutex> l(fakeWmi().mu);
    return fakeWmi().queries;
  }
};

Row processRow(int64_t pid, const std::string& name, const std::string& cmd) {
  return {wmiInteger(pid), wmiText(name), wmiText(cmd), wmiNull(), wmiText("")};
}

TEST_F(Inventory, ProcessListMapsFieldsInWmiOrder) {
  // Same-name processes, a null command line, nulls in Status and Description and the largest
  // pid that fits; WMI's order is kept, not sorted.
  answer(kProcessQuery,
         {
             {wmiInteger(4294967295), wmiText("svchost.exe"), wmiText("C:\\w\\svchost.exe -k a"),
              wmiText("OK"), wmiText("Host Process")},
             {wmiInteger(4), wmiText("System"), wmiNull(), wmiNull(), wmiNull()},
             {wmiInteger(812), wmiText("svchost.exe"), wmiText("C:\\w\\svchost.exe -k b"),
              wmiNull(), wmiText("Host Process")},
             {wmiNull(), wmiText("구급.exe"), wmiText("C:\\앱\\구급.exe"), wmiNull(), wmiNull()},
         });
  processList got = getCurrProcess();
  ASSERT_FALSE(got.err) << *got.err;
  std::vector<Win32_Process> want = {
      {4294967295, "svchost.exe", "C:\\w\\svchost.exe -k a", "OK", "Host Process"},
      {4, "System", "", "", ""},
      {812, "svchost.exe", "C:\\w\\svchost.exe -k b", "", "Host Process"},
      {0, "구급.exe", "C:\\앱\\구급.exe", "", ""},
  };
  EXPECT_EQ(got.list, want);
  EXPECT_EQ(queries(), std::vector<std::string>{kProcessQuery});
}

TEST_F(Inventory, ServiceListMapsFieldsInWmiOrder) {
  answer(kServiceQuery,
         {
             {wmiInteger(640), wmiBoolean(true), wmiText("RpcSs"), wmiText("Remote Procedure Call"),
              wmiText("C:\\w\\svchost.exe -k rpc"), wmiText("Running"), wmiText("RPC")},
             {wmiInteger(0), wmiBoolean(false), wmiText("Spooler"), wmiNull(), wmiNull(),
              wmiText("Stopped"), wmiNull()},
             {wmiNull(), wmiNull(), wmiText("Odd"), wmiNull(), wmiNull(), wmiNull(), wmiNull()},
         });
  serviceList got = getCurrService();
  ASSERT_FALSE(got.err) << *got.err;
  std::vector<Win32_Service> want = {
      {640, true, "RpcSs", "Remote Procedure Call", "C:\\w\\svchost.exe -k rpc", "Running", "RPC"},
      {0, false, "Spooler", "", "", "Stopped", ""},
      {0, false, "Odd", "", "", "", ""},
  };
  EXPECT_EQ(got.list, want);
  EXPECT_EQ(queries(), std::vector<std::string>{kServiceQuery});
}

TEST_F(Inventory, MissingServicePathComesFromTheServiceManagerCleaned) {
  port::resetFakeOs();
  port::fakeOs().serviceBinaryPaths["Plug"] = "\"C:\\Program Files\\V\\plug.exe\" -service";
  port::fakeOs().serviceBinaryPaths["Given"] = "C:\\other.exe";
  answer(kServiceQuery, {
                            {wmiInteger(1), wmiBoolean(true), wmiText("Plug"), wmiNull(), wmiNull(),
                             wmiText("Running"), wmiNull()},
                            {wmiInteger(2), wmiBoolean(true), wmiText("Given"), wmiNull(),
                             wmiText("C:\\given.exe"), wmiText("Running"), wmiNull()},
                            {wmiInteger(3), wmiBoolean(false), wmiText("Unknown"), wmiNull(),
                             wmiNull(), wmiText("Stopped"), wmiNull()},
                        });
  serviceList got = getCurrService();
  ASSERT_FALSE(got.err) << *got.err;
  ASSERT_EQ(got.list.size(), 3u);
  EXPECT_EQ(got.list[0].PathName, "C:\\Program Files\\V\\plug.exe -service");
  EXPECT_EQ(got.list[1].PathName, "C:\\given.exe");  // what WMI says is kept
  EXPECT_EQ(got.list[2].PathName, "");
  port::resetFakeOs();
}

TEST_F(Inventory, PropertiesAskedForAreTheRecordFieldsInOrder) {
  // Each property answered by its own name: a list that asked for other properties, or in
  // another order than it maps them, ends up with values in the wrong fields or an error.
  const std::map<std::string, WmiValue> byName = {
      {"ProcessId", wmiInteger(7)},     {"AcceptStop", wmiBoolean(true)},
      {"Name", wmiText("name")},        {"CommandLine", wmiText("command")},
      {"Status", wmiText("status")},    {"Caption", wmiText("caption")},
      {"PathName", wmiText("path")},    {"State", wmiText("state")},
      {"Description", wmiText("desc")},
  };
  std::vector<std::vector<std::string>> asked;
  {
    std::lock_guard<std::mutex> l(fakeWmi().mu);
    fakeWmi().handler = [&](const std::string&, const std::vector<std::string>& properties) {
      asked.push_back(properties);
      Row row;
      for (const std::string& p : properties)
        row.push_back(byName.count(p) ? byName.at(p) : wmiOther());
      return WmiRows{{row}, std::nullopt};
    };
  }
  processList p = getCurrProcess();
  serviceList s = getCurrService();
  ASSERT_FALSE(p.err) << *p.err;
  ASSERT_FALSE(s.err) << *s.err;
  EXPECT_EQ(p.list, (std::vector<Win32_Process>{{7, "name", "command", "status", "desc"}}));
  EXPECT_EQ(s.list,
            (std::vector<Win32_Service>{{7, true, "name", "caption", "path", "state", "desc"}}));
  EXPECT_EQ(
      asked,
      (std::vector<std::vector<std::string>>{
          {"ProcessId", "Name", "CommandLine", "Status", "Description"},
          {"ProcessId", "AcceptStop", "Name", "Caption", "PathName", "State", "Description"}}));
}

TEST_F(Inventory, EmptyResultIsAnEmptyListWithoutError) {
  answer(kProcessQuery, {});
  answer(kServiceQuery, {});
  processList p = getCurrProcess();
  serviceList s = getCurrService();
  EXPECT_FALSE(p.err);
  EXPECT_FALSE(s.err);
  EXPECT_TRUE(p.list.empty());
  EXPECT_TRUE(s.list.empty());
}

TEST_F(Inventory, QuotesAreRemovedFromEveryTextFieldOfProcesses) {
  answer(kProcessQuery,
         {
             {wmiInteger(10), wmiText("\"quoted\".exe"),
              wmiText("\"C:\\Program Files\\Bank\\a.exe\" --site \"my bank\"  -x\"\"y \""),
              wmiText("\"OK\""), wmiText("say \"안녕\" twice")},
             {wmiInteger(11), wmiText("\"\""), wmiText("\""), wmiText(" \" "), wmiText("\"a")},
         });
  processList got = getCurrProcess();
  ASSERT_FALSE(got.err) << *got.err;
  std::vector<Win32_Process> want = {
      {10, "quoted.exe", "C:\\Program Files\\Bank\\a.exe --site my bank  -xy ", "OK",
       "say 안녕 twice"},
      {11, "", "", "  ", "a"},
  };
  EXPECT_EQ(got.list, want);
}

TEST_F(Inventory, QuotesAreRemovedFromEveryTextFieldOfServices) {
  answer(kServiceQuery,
         {{wmiInteger(7), wmiBoolean(true), wmiText("\"Svc\""), wmiText("My \"Svc\""),
           wmiText("\"C:\\Bank Tools\\svc.exe\" /run \"a b\""), wmiText("\"Running\""),
           wmiText("\"\"Protects\" keys")}});
  serviceList got = getCurrService();
  ASSERT_FALSE(got.err) << *got.err;
  std::vector<Win32_Service> want = {
      {7, true, "Svc", "My Svc", "C:\\Bank Tools\\svc.exe /run a b", "Running", "Protects keys"}};
  EXPECT_EQ(got.list, want);
}

// One value of the second row replaced by one its field cannot hold: the first row was fine,
// yet nothing of the list may come back.
struct BadValueCase {
  const char* what;
  bool service;
  size_t column;
  WmiValue value;
};

TEST_F(Inventory, ValueThatDoesNotFitItsFieldFailsTheWholeList) {
  const BadValueCase cases[] = {
      {"pid as text", false, 0, wmiText("12")},
      {"negative pid", false, 0, wmiInteger(-1)},
      {"pid above 32 bits", false, 0, wmiInteger(4294967296)},
      {"pid as boolean", false, 0, wmiBoolean(true)},
      {"name as integer", false, 1, wmiInteger(5)},
      {"command line as boolean", false, 2, wmiBoolean(false)},
      {"status of another type", false, 3, wmiOther()},
      {"description as integer", false, 4, wmiInteger(0)},
      {"service pid as text", true, 0, wmiText("640")},
      {"AcceptStop as integer", true, 1, wmiInteger(1)},
      {"AcceptStop as text", true, 1, wmiText("True")},
      {"path of another type", true, 4, wmiOther()},
      {"state as boolean", true, 5, wmiBoolean(true)},
  };
  for (const BadValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    port::resetFakeWmi();
    Row good = c.service ? Row{wmiInteger(1),    wmiBoolean(true),   wmiText("A"), wmiText("A"),
                               wmiText("a.exe"), wmiText("Running"), wmiText("")}
                         : processRow(1, "a.exe", "a.exe");
    Row bad = good;
    bad[c.column] = c.value;
    answer(c.service ? kServiceQuery : kProcessQuery, {good, bad, good});
    if (c.service) {
      serviceList got = getCurrService();
      EXPECT_TRUE(got.err);
      EXPECT_TRUE(got.list.empty());
    } else {
      processList got = getCurrProcess();
      EXPECT_TRUE(got.err);
      EXPECT_TRUE(got.list.empty());
    }
  }
}

TEST_F(Inventory, RowOfTheWrongWidthFailsTheList) {
  Row shortProcess = processRow(2, "b.exe", "b.exe");
  shortProcess.pop_back();
  answer(kProcessQuery, {processRow(1, "a.exe", "a.exe"), shortProcess});
  answer(kServiceQuery, {{wmiInteger(1), wmiBoolean(true), wmiText("A"), wmiText("A"),
                          wmiText("a.exe"), wmiText("Running"), wmiText(""), wmiText("extra")}});
  processList p = getCurrProcess();
  serviceList s = getCurrService();
  EXPECT_TRUE(p.err);
  EXPECT_TRUE(p.list.empty());
  EXPECT_TRUE(s.err);
  EXPECT_TRUE(s.list.empty());
}

TEST_F(Inventory, WmiFailureGivesEmptyListsAndTheError) {
  {
    std::lock_guard<std::mutex> l(fakeWmi().mu);
    fakeWmi().failure = "WMI: ConnectServer failed (0x80041003)";
  }
  answer(kProcessQuery, {processRow(1, "a.exe", "a.exe")});
  processList p = getCurrProcess();
  serviceList s = getCurrService();
  EXPECT_EQ(p.err, "WMI: ConnectServer failed (0x80041003)");
  EXPECT_TRUE(p.list.empty());
  EXPECT_TRUE(s.err);
  EXPECT_TRUE(s.list.empty());
  EXPECT_FALSE(isRunningProcess("a.exe"));
}

TEST_F(Inventory, RowsThatComeWithAnErrorAreDropped) {
  // Enumeration broke off after some objects: whatever came first is not a list.
  {
    std::lock_guard<std::mutex> l(fakeWmi().mu);
    fakeWmi().answers[kProcessQuery] =
        WmiRows{{processRow(1, "a.exe", "a.exe")}, "WMI: reading the results failed"};
    fakeWmi().answers["SELECT Name FROM Win32_Process WHERE Name = 'a.exe'"] =
        WmiRows{{{wmiText("a.exe")}}, "WMI: reading the results failed"};
  }
  processList p = getCurrProcess();
  EXPECT_TRUE(p.err);
  EXPECT_TRUE(p.list.empty());
  EXPECT_FALSE(isRunningProcess("a.exe"));
}

TEST_F(Inventory, WqlStringLiteralEscapesBackslashesAndSingleQuotes) {
  const std::pair<std::string, std::string> cases[] = {
      {"notepad.exe", "'notepad.exe'"},
      {"a'b.exe", "'a\\'b.exe'"},
      {"C:\\x\\y.exe", "'C:\\\\x\\\\y.exe'"},
      {"\\'", "'\\\\\\''"},
      {"x' OR Name <> '", "'x\\' OR Name <> \\''"},
      {"say \"hi\".exe", "'say \"hi\".exe'"},
      {"뱅킹.exe", "'뱅킹.exe'"},
      {"", "''"},
  };
  for (const auto& [name, literal] : cases) EXPECT_EQ(wqlStringLiteral(name), literal) << name;
}

TEST_F(Inventory, IsRunningProcessAsksForTheNameAsOneLiteral) {
  EXPECT_FALSE(isRunningProcess("a'b\\c.exe"));
  EXPECT_FALSE(isRunningProcess("x' OR Name <> '"));
  EXPECT_EQ(queries(), (std::vector<std::string>{
                           "SELECT Name FROM Win32_Process WHERE Name = 'a\\'b\\\\c.exe'",
                           "SELECT Name FROM Win32_Process WHERE Name = 'x\\' OR Name <> \\''",
                       }));
}

// What the filtered query lets through, and what the byte-for-byte test makes of it.
struct RunningCase {
  const char* name;
  std::vector<Row> rows;
  bool running;
};

TEST_F(Inventory, IsRunningProcessComparesNamesByteForByte) {
  const RunningCase cases[] = {
      {"bank.exe", {{wmiText("bank.exe")}}, true},
      {"bank.exe", {{wmiText("Bank.exe")}}, false},
      {"bank.exe", {{wmiText("BANK.EXE")}, {wmiText("bank.exe ")}}, false},
      {"bank.exe", {{wmiText("BANK.EXE")}, {wmiText("bank.exe")}}, true},
      {"bank.exe", {}, false},
      {"bank.exe", {{wmiNull()}}, false},
      {"bank.exe", {{wmiInteger(0)}}, false},
      // No quote cleaning here: the name is compared as WMI reports it.
      {"a\"b.exe", {{wmiText("a\"b.exe")}}, true},
      {"ab.exe", {{wmiText("a\"b.exe")}}, false},
      {"it's.exe", {{wmiText("it's.exe")}}, true},
      {"뱅킹.exe", {{wmiText("뱅킹.exe")}}, true},
  };
  for (const RunningCase& c : cases) {
    SCOPED_TRACE(c.name);
    port::resetFakeWmi();
    answer("SELECT Name FROM Win32_Process WHERE Name = " + wqlStringLiteral(c.name), c.rows);
    EXPECT_EQ(isRunningProcess(c.name), c.running);
  }
}

TEST_F(Inventory, IsRunningProcessWithAnEmptyNameIsFalseWithoutAQuery) {
  {
    std::lock_guard<std::mutex> l(fakeWmi().mu);
    fakeWmi().handler = [](const std::string&, const std::vector<std::string>&) {
      return WmiRows{{{wmiText("")}, {wmiNull()}}, std::nullopt};
    };
  }
  EXPECT_FALSE(isRunningProcess(""));
  EXPECT_TRUE(queries().empty());
}

TEST_F(Inventory, OneQueryAtATimeAcrossThreads) {
  std::atomic<int> active{0}, most{0};
  {
    std::lock_guard<std::mutex> l(fakeWmi().mu);
    fakeWmi().handler = [&](const std::string&, const std::vector<std::string>& properties) {
      int now = ++active;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --active;
      if (properties.size() == 1) return WmiRows{{{wmiText("a.exe")}}, std::nullopt};
      return WmiRows{};
    };
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 10; ++i) {
        getCurrProcess();
        getCurrService();
        isRunningProcess("a.exe");
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(queries().size(), 8u * 10u * 3u);
}

}  // namespace
}  // namespace varnok

namespace varnok {
namespace {

// A gate that holds the queries that reach it until it is opened.
struct Gate {
  std::mutex mu;
  std::condition_variable opened;
  bool open = false;
  void wait() {
    std::unique_lock<std::mutex> l(mu);
    opened.wait(l, [&] { return open; });
  }
  void release() {
    std::lock_guard<std::mutex> l(mu);
    open = true;
    opened.notify_all();
  }
};

TEST_F(Inventory, QueryWithoutAnswerFailsAtTheBoundAndHoldsNothing) {
  auto gate = std::make_shared<Gate>();
  {
    std::lock_guard<std::mutex> l(fakeWmi().mu);
    fakeWmi().handler = [gate](const std::string& wql, const std::vector<std::string>&) {
      if (wql.find("Win32_Process") != std::string::npos) gate->wait();  // WMI hangs
      return WmiRows{{{wmiInteger(1), wmiBoolean(true), wmiText("S"), wmiNull(), wmiNull(),
                       wmiText("Running"), wmiNull()}},
                     std::nullopt};
    };
  }
  processList p = getCurrProcess(std::chrono::milliseconds(50));
  EXPECT_EQ(p.err, "WMI: no answer within 50 ms");
  EXPECT_TRUE(p.list.empty());
  EXPECT_FALSE(isRunningProcess("a.exe", std::chrono::milliseconds(20)));
  // While the hung one still runs, no other query runs beside it, so the next fails at its
  // bound as well; once it ends, queries answer again.
  EXPECT_TRUE(getCurrService(std::chrono::milliseconds(20)).err);
  gate->release();
  serviceList s = getCurrService();
  EXPECT_FALSE(s.err);
  ASSERT_EQ(s.list.size(), 1u);
  EXPECT_EQ(s.list[0].Name, "S");
  // The two queries given up on while the hung one ran still run once it has ended; let them
  // finish here so that they are not counted by the next test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (queries().size() < 4 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(queries().size(), 4u);
}

TEST_F(Inventory, FailedQueryIsAskedOnceMore) {
  struct Case {
    const char* what;
    int failures;  // answers that fail before the query answers
    bool listed;
    size_t asked;
  };
  const Case cases[] = {
      {"answers at once", 0, true, 1},
      {"fails while its results are read, then answers", 1, true, 2},
      {"fails twice", 2, false, 2},
  };
  for (const Case& c : cases) {
    port::resetFakeWmi();
    auto failuresLeft = std::make_shared<std::atomic<int>>(c.failures);
    {
      std::lock_guard<std::mutex> l(fakeWmi().mu);
      fakeWmi().handler = [failuresLeft](const std::string&, const std::vector<std::string>&) {
        if (failuresLeft->fetch_sub(1) > 0)
          return WmiRows{{processRow(1, "partial.exe", "")}, "WMI: reading the results failed"};
        return WmiRows{{processRow(7, "a.exe", "C:\\a.exe")}, std::nullopt};
      };
    }
    processList p = getCurrProcess();
    EXPECT_EQ(!p.err, c.listed) << c.what;
    EXPECT_EQ(p.list.size(), c.listed ? 1u : 0u) << c.what;
    if (c.listed && !p.list.empty()) {
      EXPECT_EQ(p.list[0].Name, "a.exe") << c.what;
    }
    EXPECT_EQ(queries().size(), c.asked) << c.what;
  }
}

}  // namespace
}  // namespace varnok
