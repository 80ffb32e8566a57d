// The logon task's definition as the Task Scheduler reads it, and its registration with the
// autostart setting.
#include "store/logon_task_xml.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "port/fake/fake_logon_task.h"
#include "port/fake/fake_os.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "tests/store/store_fixture.h"

namespace varnok {
namespace {

// The text of the element at path ("Triggers/LogonTrigger/UserId"), searched only inside the
// element before it; empty optional when it is missing or occurs twice at that place.
std::optional<std::string> element(const std::string& xml, const std::string& path) {
  // from and to bound the text the next tag is searched in; each segment narrows them to the body
  // of the element just found, so UserId is looked up only inside LogonTrigger or only inside
  // Principal.
  size_t from = 0, to = xml.size();
  size_t start = 0;
  // One pass per path segment; after the last segment slash equals path.size(), start becomes
  // path.size() + 1 and the loop ends.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string tag = path.substr(start, slash - start);
    const std::string open = "<" + tag, close = "</" + tag + ">";
    size_t at = xml.find(open, from);
    // A match counts only when the tag name ends there, at '>' or before attributes, so "<Task"
    // does not stop at a longer name that begins with it; at the very end of the string the
    // character read is the terminator, which is neither.
    while (at != std::string::npos && at < to && xml[at + open.size()] != '>' &&
           xml[at + open.size()] != ' ')
      at = xml.find(open, at + 1);
    // Not found, or found only past the parent's closing tag: there is no such element at this
    // place.
    if (at == std::string::npos || at >= to) return std::nullopt;
    // body starts after the '>' of the opening tag, so attributes such as Context="Author" are
    // never part of the text returned.
    size_t body = xml.find('>', at) + 1;
    // The first closing tag after the body ends the element, and it has to lie within the parent.
    size_t end = xml.find(close, body);
    if (end == std::string::npos || end > to) return std::nullopt;
    size_t again = xml.find(open + ">", end);
    // Only for the last segment does a second "<tag>" after this one, still inside the parent,
    // make the answer empty, so a repeated value is not taken for the single one.
    if (again != std::string::npos && again < to && slash == path.size()) return std::nullopt;
    from = body;
    to = end;
    start = slash + 1;
  }
  // from and to now bound the last element's body, which is returned exactly, without trimming.
  return xml.substr(from, to - from);
}

TEST(LogonTaskXmlTest, DefinitionOfTheTask) {
  struct Case {
    std::string program, directory, user;
    std::string command, workingDirectory, userId;
  };
  // Each case gives the inputs and the text expected in the XML: the command in quotes, and &, <
  // and > escaped in every field, as the third case shows.
  const Case cases[] = {
      {"C:\\Apps\\VARNOK.exe", "C:\\Apps", "VARNOK-PC\\user", "\"C:\\Apps\\VARNOK.exe\"",
       "C:\\Apps", "VARNOK-PC\\user"},
      {"C:\\Program Files\\설치 폴더\\VARNOK.exe", "C:\\Program Files\\설치 폴더",
       "VARNOK-PC\\홍길동", "\"C:\\Program Files\\설치 폴더\\VARNOK.exe\"",
       "C:\\Program Files\\설치 폴더", "VARNOK-PC\\홍길동"},
      {"D:\\R&D <new>\\VARNOK.exe", "D:\\R&D <new>", "CORP\\a&b",
       "\"D:\\R&amp;D &lt;new&gt;\\VARNOK.exe\"", "D:\\R&amp;D &lt;new&gt;", "CORP\\a&amp;b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string xml = logonTaskXml(c.program, c.directory, c.user);
    // rfind with position 0 can only match at the start, so this checks that the document begins
    // with this declaration and Task opening tag.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\" "
                        "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">",
                        0),
              0u);
    EXPECT_EQ(element(xml, "Task/Actions/Exec/Command"), c.command);
    EXPECT_EQ(element(xml, "Task/Actions/Exec/WorkingDirectory"), c.workingDirectory);
    // No Arguments element: the command is the program alone.
    EXPECT_EQ(element(xml, "Task/Actions/Exec/Arguments"), std::nullopt);
    // The trigger and the principal each carry a UserId, and Enabled occurs both in the trigger
    // and under Settings; element tells them apart by their parent.
    EXPECT_EQ(element(xml, "Task/Triggers/LogonTrigger/UserId"), c.userId);
    EXPECT_EQ(element(xml, "Task/Triggers/LogonTrigger/Enabled"), "true");
    EXPECT_EQ(element(xml, "Task/Principals/Principal/UserId"), c.userId);
    EXPECT_EQ(element(xml, "Task/Principals/Principal/LogonType"), "InteractiveToken");
    EXPECT_EQ(element(xml, "Task/Principals/Principal/RunLevel"), "HighestAvailable");
    EXPECT_EQ(element(xml, "Task/Settings/ExecutionTimeLimit"), "PT0S");
    EXPECT_EQ(element(xml, "Task/Settings/DisallowStartIfOnBatteries"), "false");
    EXPECT_EQ(element(xml, "Task/Settings/StopIfGoingOnBatteries"), "false");
    EXPECT_EQ(element(xml, "Task/Settings/MultipleInstancesPolicy"), "IgnoreNew");
    EXPECT_EQ(element(xml, "Task/Settings/Enabled"), "true");
    // The action runs as the principal the trigger names.
    EXPECT_NE(xml.find("<Principal id=\"Author\">"), std::string::npos);
    EXPECT_NE(xml.find("<Actions Context=\"Author\">"), std::string::npos);
    // Only one trigger, and nothing but the three escapes after an ampersand.
    EXPECT_EQ(element(xml, "Task/Triggers/BootTrigger"), std::nullopt);
    // Every '&' must begin one of the three escapes, so no raw ampersand and no other entity such
    // as &quot; appears; near the end of the text substr takes fewer than five characters.
    for (size_t at = xml.find('&'); at != std::string::npos; at = xml.find('&', at + 1)) {
      const std::string rest = xml.substr(at, 5);
      EXPECT_TRUE(rest == "&amp;" || rest.rfind("&lt;", 0) == 0 || rest.rfind("&gt;", 0) == 0)
          << rest;
    }
  }
}

class LogonTaskTest : public testing::StoreTest {
 protected:
  // Besides the fixture's fresh directory, reset OS and emptied settings, the Run key is created
  // empty with operator[], so each test starts with the key present and no VARNOK value in it.
  void SetUp() override {
    StoreTest::SetUp();
    port::fakeOs().registry[kRunKey];
  }
  // In the literal each separator is four backslashes, so the key text holds two between names.
  static constexpr const char* kRunKey =
      "SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run";
  port::FakeTaskScheduler& scheduler() { return port::fakeTaskScheduler(); }
  // Decodes the settings text and then replaces the configuration with both the record and the
  // text; on a decoding error the ASSERT returns from this helper only, and the calling test goes
  // on.
  void replaceWith(const std::string& text) {
    varnokConfig record;
    ASSERT_FALSE(decodeJson(text, record));
    replaceConfig(record, text);
  }
};

TEST_F(LogonTaskTest, BootRunRegistersAndRemovesTheTaskBesideTheRunValue) {
  // The program path comes from this directory: the task's command and the Run value both name
  // VARNOK.exe inside it.
  port::fakeOs().currentDir = "C:\\Program Files\\VARNOK";
  replaceWith(R"({"BootRun":true,"UseWinNoti":true})");
  ASSERT_EQ(scheduler().tasks.count("VARNOK"), 1u);
  // The registered definition is exactly what logonTaskXml builds for that program, that directory
  // and the fake scheduler's user name.
  EXPECT_EQ(scheduler().tasks["VARNOK"],
            logonTaskXml("C:\\Program Files\\VARNOK\\VARNOK.exe", "C:\\Program Files\\VARNOK",
                         "VARNOK-PC\\user"));
  // The Run value is written beside the task: the quoted program followed by one space.
  EXPECT_EQ(port::fakeOs().registry[kRunKey]["VARNOK"],
            "\"C:\\Program Files\\VARNOK\\VARNOK.exe\" ");
  // Turning autostart on gives one notice; turning it off below gives a second.
  EXPECT_EQ(port::fakeOs().notices.size(), 1u);

  replaceWith(R"({"UseWinNoti":true})");
  EXPECT_TRUE(scheduler().tasks.empty());
  EXPECT_EQ(port::fakeOs().registry[kRunKey].count("VARNOK"), 0u);
  EXPECT_EQ(port::fakeOs().notices.size(), 2u);
}

TEST_F(LogonTaskTest, FailuresOfTheTask) {
  struct Case {
    const char* what;
    bool bootRunBefore;
    const char* text;
    std::function<void()> arrange;
    bool runValueAfter;
    size_t notices;
  };
  // A refused registration or a missing user name leaves no task but still writes the Run value,
  // with no notice; turning off removes a leftover task with a notice, and with nothing to remove
  // gives none.
  const Case cases[] = {
      {"registration refused: the Run value stays, no notice", false,
       R"({"BootRun":true,"UseWinNoti":true})",
       [] { port::fakeTaskScheduler().registerErr = "E_ACCESSDENIED"; }, true, 0},
      {"no user name: no task, no notice", false, R"({"BootRun":true,"UseWinNoti":true})",
       [] { port::fakeTaskScheduler().userId.reset(); }, true, 0},
      {"off with only the task left: removed, notice", true, R"({"UseWinNoti":true})",
       [] { port::fakeTaskScheduler().tasks["VARNOK"] = "<Task/>"; }, false, 1},
      {"off with neither: no notice", true, R"({"UseWinNoti":true})", [] {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's SetUp runs once for the whole test, so each case resets the fake OS and
    // recreates the Run key itself.
    port::resetFakeOs();
    port::fakeOs().registry[kRunKey];
    // Stores the previous setting, so that replaceWith is a change from BootRun on or off.
    storeConfig(varnokConfig{.BootRun = c.bootRunBefore});
    // arrange runs after the reset, so its fault or leftover task applies to this case only.
    c.arrange();
    replaceWith(c.text);
    // In every case no task is left registered.
    EXPECT_TRUE(port::fakeTaskScheduler().tasks.empty());
    EXPECT_EQ(port::fakeOs().registry[kRunKey].count("VARNOK"), c.runValueAfter ? 1u : 0u);
    EXPECT_EQ(port::fakeOs().notices.size(), c.notices);
  }
}

}  // namespace
}  // namespace varnok
