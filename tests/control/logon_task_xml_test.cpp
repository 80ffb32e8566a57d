// The logon task's definition as the Task Scheduler reads it, and the user's own task that the
// autostart setting registers and removes.
#include "control/logon_task_xml.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control/autostart.h"
#include "port/fake/fake_desktop_user.h"
#include "port/fake/fake_logon_task.h"
#include "port/fake/fake_os.h"
#include "store/config.h"
#include "store/json_codec.h"
#include "control/notice_texts.h"
#include "tests/store/store_fixture.h"

namespace varnok {
namespace {

// The text of the element at path ("Triggers/LogonTrigger/UserId"), searched only inside the
// element before it; empty optional when it is missing or occurs twice at that place.
std::optional<std::string> element(const std::string& xml, const std::string& path) {
  // The search window [from, to) starts as the whole text and narrows, for each name in the path,
  // to the body of the element found. That is how "Task/Principals/Principal/UserId" never picks
  // the UserId that sits inside Triggers.
  size_t from = 0, to = xml.size();
  size_t start = 0;
  // Each pass takes the next name in the path; after the last one start becomes path.size() + 1,
  // which ends the loop.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string tag = path.substr(start, slash - start);
    const std::string open = "<" + tag, close = "</" + tag + ">";
    size_t at = xml.find(open, from);
    // A match counts only when '>' or a blank follows the name, so a search for "<Exec" passes
    // over any tag whose name merely begins with Exec.
    while (at != std::string::npos && at < to && xml[at + open.size()] != '>' &&
           xml[at + open.size()] != ' ')
      at = xml.find(open, at + 1);
    // A name found only past the end of the window belongs to another element, so it counts as
    // missing.
    if (at == std::string::npos || at >= to) return std::nullopt;
    // The body begins after the first '>' of the opening tag, so attributes such as
    // Context="Author" are stepped over.
    size_t body = xml.find('>', at) + 1;
    // The first closing tag after the body ends the element; elements of the same name nested
    // inside one another are not told apart.
    size_t end = xml.find(close, body);
    if (end == std::string::npos || end > to) return std::nullopt;
    size_t again = xml.find(open + ">", end);
    // Only the last name is checked for a second occurrence, and only in its bare "<Name>" form
    // inside the same window; a repeated parent is taken at its first occurrence.
    if (again != std::string::npos && again < to && slash == path.size()) return std::nullopt;
    // The next name is searched only inside this element's body.
    from = body;
    to = end;
    start = slash + 1;
  }
  // The window is now exactly the last element's text, returned as written with entities not
  // decoded, which is why expected values below hold "&amp;" and "&lt;".
  return xml.substr(from, to - from);
}

// Characters this check allows in element and attribute names; a leading digit is refused
// separately where the name is tested.
bool nameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
         c == ':';
}

// Whether xml is well-formed XML as far as such a definition goes: the declaration, then one
// root element whose elements nest and close in order, attribute values in double quotes,
// and in text no "<" and no "&" but the predefined entities. An empty text when it is; else
// what is wrong and where.
std::string notWellFormed(const std::string& xml) {
  // rfind from position 0 can only match at the very start, so nothing, not even a blank, may come
  // before the declaration.
  if (xml.rfind("<?xml ", 0) != 0) return "no declaration";
  // The first "?>" closes the declaration, and the scan for elements begins right after it.
  size_t i = xml.find("?>");
  if (i == std::string::npos) return "declaration not closed";
  i += 2;
  // Names of the elements opened and not yet closed; when it is empty the scan is outside the
  // root.
  std::vector<std::string> open;
  bool rootSeen = false;
  while (i < xml.size()) {
    const char c = xml[i];
    // Only '&' in text is checked here, because tags are skipped whole at the jump past '>'; an
    // ampersand inside an attribute value is judged by the attribute rule instead.
    if (c == '&') {
      static const char* entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
      bool known = false;
      // The text at i must equal one entity in full: "&amp;" passes, while "&am" or "&copy;" does
      // not.
      for (const char* e : entities) known = known || xml.compare(i, strlen(e), e) == 0;
      if (!known) return "bare & at " + std::to_string(i);
    }
    if (c != '<') {
      // Blanks may stand before and after the root, as the newline after the declaration needs;
      // any other character there is reported.
      if (open.empty() && !std::isspace(static_cast<unsigned char>(c)))
        return "text outside the root at " + std::to_string(i);
      ++i;
      continue;
    }
    // A tag runs up to the next '>'; a '<' found before it means a tag was left open, as in "<A
    // <B>".
    const size_t end = xml.find('>', i);
    if (end == std::string::npos) return "tag not closed at " + std::to_string(i);
    std::string tag = xml.substr(i + 1, end - i - 1);
    if (tag.find('<') != std::string::npos) return "< inside a tag at " + std::to_string(i);
    i = end + 1;
    // A closing tag must name exactly the innermost open element, so "</Exec>" while Command is
    // still open is reported as unopened.
    if (!tag.empty() && tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) return "</" + tag.substr(1) + "> unopened";
      open.pop_back();
      continue;
    }
    // A trailing '/' marks an empty element such as "<Task/>". Its name is checked, but it is
    // never pushed, so it needs no closing tag.
    const bool empty = !tag.empty() && tag.back() == '/';
    if (empty) tag.pop_back();
    size_t n = 0;
    while (n < tag.size() && nameChar(tag[n])) ++n;
    // The name is the longest run of name characters. It must be nonempty and must not start with
    // a digit, so "<1a>" and "< a>" both fail.
    if (n == 0 || std::isdigit(static_cast<unsigned char>(tag[0]))) return "bad name: " + tag;
    // Attributes: blank, name, '=', a double-quoted value without '<', '&' or '"'.
    for (size_t a = n; a < tag.size();) {
      // Blanks between attributes are skipped one at a time; a tab or newline there is not skipped
      // and fails as a bad attribute.
      if (tag[a] == ' ') {
        ++a;
        continue;
      }
      // An attribute is a run of name characters followed directly by '="', with no blanks around
      // the '='.
      size_t eq = a;
      while (eq < tag.size() && nameChar(tag[eq])) ++eq;
      if (eq == a || eq + 1 >= tag.size() || tag[eq] != '=' || tag[eq + 1] != '"')
        return "bad attribute in " + tag;
      // The value ends at the next double quote; single-quoted values were already refused by the
      // test before.
      const size_t q = tag.find('"', eq + 2);
      if (q == std::string::npos) return "attribute not closed in " + tag;
      // The value may hold no '<' and no '&' at all, so even an entity written in an attribute
      // value is reported.
      if (tag.substr(eq + 2, q - eq - 2).find_first_of("<&") != std::string::npos)
        return "bad attribute value in " + tag;
      // Scanning continues after the closing quote until the tag text is used up.
      a = q + 1;
    }
    // An opening tag met with nothing open, after a root was already seen, is a second top-level
    // element.
    if (open.empty() && rootSeen) return "a second root: " + tag;
    rootSeen = true;
    // Only the name part is stacked, so "<Task version=\"1.2\">" is closed by a plain "</Task>".
    if (!empty) open.push_back(tag.substr(0, n));
  }
  // If no element follows the declaration, there is no root; an element still on the stack at the
  // end is reported by its innermost name.
  if (!rootSeen) return "no root";
  if (!open.empty()) return "<" + open.back() + "> not closed";
  return "";
}

// The cases cover a plain path, non-ASCII folder and user names, names holding '&', '<' and '>'
// that must come out as entities, and an empty author that falls back to the SID.
TEST(LogonTaskXmlTest, DefinitionForTheUsersSid) {
  struct Case {
    std::string program, directory, sid, author;
    std::string command, workingDirectory, shownAuthor;
  };
  const Case cases[] = {
      {"C:\\Apps\\VARNOK.exe", "C:\\Apps", "S-1-5-21-1000-1000-1000-1001", "VARNOK-PC\\user",
       "\"C:\\Apps\\VARNOK.exe\"", "C:\\Apps", "VARNOK-PC\\user"},
      {"C:\\Program Files\\설치 폴더\\VARNOK.exe", "C:\\Program Files\\설치 폴더",
       "S-1-5-21-3623811015-3361044348-30300820-1013", "VARNOK-PC\\홍길동",
       "\"C:\\Program Files\\설치 폴더\\VARNOK.exe\"", "C:\\Program Files\\설치 폴더",
       "VARNOK-PC\\홍길동"},
      {"D:\\R&D <new>\\varnok-copy.exe", "D:\\R&D <new>", "S-1-12-1-1-2-3-4", "CORP\\a&b<c>",
       "\"D:\\R&amp;D &lt;new&gt;\\varnok-copy.exe\"", "D:\\R&amp;D &lt;new&gt;",
       "CORP\\a&amp;b&lt;c&gt;"},
      // A user whose name could not be looked up is shown by the SID.
      {"C:\\VARNOK.exe", "C:\\", "S-1-5-21-7-8-9-500", "", "\"C:\\VARNOK.exe\"", "C:\\",
       "S-1-5-21-7-8-9-500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // Each definition is built from the program, its folder, the user's SID and the name shown as
    // author.
    const std::string xml = logonTaskXml(c.program, c.directory, c.sid, c.author);
    EXPECT_EQ(notWellFormed(xml), "");
    // The definition must begin with exactly this declaration and root element, namespace
    // included, so the rfind at position 0 returns 0.
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\" "
                        "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">",
                        0),
              0u);
    // The command is the program path in double quotes, the working directory is written bare, and
    // no Arguments element is expected.
    EXPECT_EQ(element(xml, "Task/Actions/Exec/Command"), c.command);
    EXPECT_EQ(element(xml, "Task/Actions/Exec/WorkingDirectory"), c.workingDirectory);
    EXPECT_EQ(element(xml, "Task/Actions/Exec/Arguments"), std::nullopt);
    // Started at this user's logon, run as this user, both named by the SID.
    EXPECT_EQ(element(xml, "Task/Triggers/LogonTrigger/UserId"), c.sid);
    EXPECT_EQ(element(xml, "Task/Triggers/LogonTrigger/Enabled"), "true");
    EXPECT_EQ(element(xml, "Task/Principals/Principal/UserId"), c.sid);
    // The principal names one user by SID and no group.
    EXPECT_EQ(element(xml, "Task/Principals/Principal/GroupId"), std::nullopt);
    // InteractiveToken runs the task in the user's logged-on session, and HighestAvailable gives
    // it the user's highest rights.
    EXPECT_EQ(element(xml, "Task/Principals/Principal/LogonType"), "InteractiveToken");
    EXPECT_EQ(element(xml, "Task/Principals/Principal/RunLevel"), "HighestAvailable");
    EXPECT_EQ(element(xml, "Task/RegistrationInfo/Author"), c.shownAuthor);
    // PT0S is a duration of zero, which Task Scheduler reads as no time limit.
    EXPECT_EQ(element(xml, "Task/Settings/ExecutionTimeLimit"), "PT0S");
    EXPECT_EQ(element(xml, "Task/Settings/DisallowStartIfOnBatteries"), "false");
    EXPECT_EQ(element(xml, "Task/Settings/StopIfGoingOnBatteries"), "false");
    // IgnoreNew leaves a running instance alone when the trigger fires again.
    EXPECT_EQ(element(xml, "Task/Settings/MultipleInstancesPolicy"), "IgnoreNew");
    EXPECT_EQ(element(xml, "Task/Settings/Enabled"), "true");
    // The action runs as the principal the trigger names.
    EXPECT_NE(xml.find("<Principal id=\"Author\">"), std::string::npos);
    EXPECT_NE(xml.find("<Actions Context=\"Author\">"), std::string::npos);
    // Only the logon trigger may start the task.
    EXPECT_EQ(element(xml, "Task/Triggers/BootTrigger"), std::nullopt);
  }
  // The check above sees an unescaped text for what it is.
  std::string raw = logonTaskXml("D:\\R&D\\VARNOK.exe", "D:\\R&D", "S-1-5-21-1-2-3-4", "");
  EXPECT_EQ(notWellFormed(raw), "");
  // The first "&amp;" in the definition, in whichever element it stands, becomes a bare '&' again:
  // five characters replaced by one.
  raw.replace(raw.find("&amp;"), 5, "&");
  // The checker must now report it; otherwise its empty answers above would prove nothing.
  EXPECT_NE(notWellFormed(raw), "");
}

TEST(LogonTaskXmlTest, OneTaskNamePerUser) {
  // The task name is VARNOK followed by the SID in parentheses, so each user's task has a name of
  // its own.
  EXPECT_EQ(logonTaskName("S-1-5-21-1000-1000-1000-1001"), "VARNOK (S-1-5-21-1000-1000-1000-1001)");
  // SIDs that differ only in their last part still give distinct names.
  EXPECT_NE(logonTaskName("S-1-5-21-1-2-3-1001"), logonTaskName("S-1-5-21-1-2-3-1002"));
}

// Registry path whose "VARNOK" value the autostart setting writes and removes; runValue reads it
// back.
constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Accounts as the fake reports them: SID, the user's name, and an error that is empty when the
// lookup worked.
const port::AccountResult kAdmin{"S-1-5-21-1000-1000-1000-500", "VARNOK-PC\\관리자", std::nullopt};
const port::AccountResult kStandard{"S-1-5-21-1000-1000-1000-1002", "VARNOK-PC\\학생",
                                    std::nullopt};
const port::AccountResult kSecondAdmin{"S-1-5-21-1000-1000-1000-1003", "CORP\\kim", std::nullopt};
// A failed lookup: no SID and no name, only the error text.
const port::AccountResult kNoShell{"", "", "no shell runs in this session"};

class LogonTaskTest : public testing::StoreTest {
 protected:
  // Each test starts with an administrator at their own desktop whose process runs as the same
  // account.
  void SetUp() override {
    StoreTest::SetUp();
    arrange(kAdmin, kAdmin);
  }
  // A fresh in-memory OS whose desktop and process are these accounts, with the Run key.
  static void arrange(const port::AccountResult& desktop, const port::AccountResult& process) {
    // Resetting clears the tasks, notices and printed lines a previous case left, as the per-case
    // expectations below require.
    port::resetFakeOs();
    {
      recursiveLock held(port::fakeOs().mu);
      // operator[] creates the Run key empty, so each case starts with the key present and no
      // "VARNOK" value.
      port::fakeOs().registry[kRunKey];
    }
    setAccounts(desktop, process);
  }
  // desktop is the account the session's shell runs as; process is the account VARNOK itself runs
  // as.
  static void setAccounts(const port::AccountResult& desktop, const port::AccountResult& process) {
    mutexLock l(port::fakeAccounts().mu);
    port::fakeAccounts().desktop = desktop;
    port::fakeAccounts().process = process;
  }
  // Task name to XML definition, as registered with the fake scheduler; tests read and edit it
  // directly.
  static std::map<std::string, std::string>& tasks() { return port::fakeTaskScheduler().tasks; }
  // Each notice is rendered as "title|message", the same form kOn, kOff and notSetFor build.
  static std::vector<std::string> noticeTexts() {
    std::vector<std::string> out;
    {
      recursiveLock held(port::fakeOs().mu);
      for (const auto& n : port::fakeOs().notices) out.push_back(n.title + "|" + n.message);
    }
    return out;
  }
  // count is checked first so a missing value reads as "(none)" and operator[] inserts no empty
  // one.
  static std::string runValue() {
    recursiveLock held(port::fakeOs().mu);
    auto& key = port::fakeOs().registry[kRunKey];
    return key.count("VARNOK") ? key["VARNOK"] : "(none)";
  }
  static void switchBootRun(bool on) {
    // The opposite value is stored first, so the replacement below always changes BootRun; that is
    // why two switches off in a row give two off notices in TwoAdministratorsTasksStandSideBySide.
    appConfig.store(varnokConfig{.BootRun = !on});
    const std::string text =
        on ? R"({"BootRun":true,"UseWinNoti":true})" : R"({"UseWinNoti":true})";
    varnokConfig record;
    // decodeJson returns false when decoding succeeded; an ASSERT failure here leaves only this
    // helper, not the test.
    ASSERT_FALSE(decodeJson(text, record));
    // Both the decoded record and the text it came from are handed to replaceConfig.
    replaceConfig(appConfig, record, text);
  }
  // True when any printed line contains part.
  static bool printedLineWith(const std::string& part) {
    {
      recursiveLock held(port::fakeOs().mu);
      for (const std::string& line : port::fakeOs().printed)
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

// Expected notices in the "title|message" form that noticeTexts builds.
const std::string kOn = std::string(texts::kAutostartTitle) + "|" + texts::kAutostartOnText;
const std::string kOff = std::string(texts::kAutostartTitle) + "|" + texts::kAutostartOffText;
// The not-set notice puts the desktop user's name, or the SID when the name is empty, between two
// fixed texts.
std::string notSetFor(const std::string& account) {
  return std::string(texts::kAutostartNotSetTitle) + "|" + texts::kAutostartOtherUserBefore +
         account + texts::kAutostartOtherUserAfter;
}

TEST_F(LogonTaskTest, SwitchingOnRegistersTheTaskOfTheUserAtTheDesktop) {
  struct Case {
    const char* what;
    port::AccountResult desktop, process;
    std::function<void()> arrange;
    std::map<std::string, std::string> tasksAfter;
    std::vector<std::string> notices;
    std::string printed;  // a part of the line written, empty for none
  };
  // Cases that leave the executable path alone expect it at C:\Apps\VARNOK.exe with C:\Apps as
  // working directory.
  const std::string adminTask = logonTaskName(kAdmin.sid);
  const std::string adminXml =
      logonTaskXml("C:\\Apps\\VARNOK.exe", "C:\\Apps", kAdmin.sid, kAdmin.userId);
  const Case cases[] = {
      {"an administrator at their own desktop",
       kAdmin,
       kAdmin,
       [] {},
       {{adminTask, adminXml}},
       {kOn},
       ""},
      // A standard user who gave the administrator's password: VARNOK runs as the
      // administrator, whose task would never start at this user's logon, and a task of the
      // user's own could not start VARNOK elevated.
      {"a standard user elevated with an administrator's password",
       kStandard,
       kAdmin,
       [] {},
       {},
       {notSetFor("VARNOK-PC\\학생")},
       "VARNOK-PC\\학생"},
      {"another administrator's password",
       kSecondAdmin,
       kAdmin,
       [] {},
       {},
       {notSetFor("CORP\\kim")},
       "CORP\\kim"},
      {"the user's name unknown: the SID names the account",
       port::AccountResult{kStandard.sid, "", std::nullopt},
       kAdmin,
       [] {},
       {},
       {notSetFor(kStandard.sid)},
       kStandard.sid},
      {"no shell in the session: the process's own account",
       kNoShell,
       kAdmin,
       [] {},
       {{adminTask, adminXml}},
       {kOn},
       ""},
      {"no shell and the process's account unknown",
       kNoShell,
       port::AccountResult{"", "", "OpenProcessToken failed"},
       [] {},
       {},
       {},
       "OpenProcessToken failed"},
      {"the registration refused",
       kAdmin,
       kAdmin,
       [] {
         recursiveLock held(port::fakeTaskScheduler().mu);
         // The fake scheduler refuses the registration with this error, which the printed line
         // must carry.
         port::fakeTaskScheduler().registerErr = "RegisterTask failed: E_ACCESSDENIED";
       },
       {},
       {},
       "E_ACCESSDENIED"},
      {"no executable path",
       kAdmin,
       kAdmin,
       [] {
         recursiveLock held(port::fakeOs().mu);
         // The fake then has no executable path to give.
         port::fakeOs().exePath.reset();
       },
       {},
       {},
       "no executable path"},
      // The task starts the program that registered it, under its own name.
      {"a renamed copy elsewhere",
       kAdmin,
       kAdmin,
       [] {
         recursiveLock held(port::fakeOs().mu);
         // The working directory follows the path too, here D:\Tools.
         port::fakeOs().exePath = "D:\\Tools\\varnok-2.exe";
       },
       {{adminTask,
         logonTaskXml("D:\\Tools\\varnok-2.exe", "D:\\Tools", kAdmin.sid, kAdmin.userId)}},
       {kOn},
       ""},
      {"a copy in a drive's root",
       kAdmin,
       kAdmin,
       [] {
         recursiveLock held(port::fakeOs().mu);
         // In a drive root the working directory keeps its backslash, E:\.
         port::fakeOs().exePath = "E:\\VARNOK.exe";
       },
       {{adminTask, logonTaskXml("E:\\VARNOK.exe", "E:\\", kAdmin.sid, kAdmin.userId)}},
       {kOn},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Arrange first and apply the case's own tweaks after, since arranging resets the fake OS and
    // would undo them.
    arrange(c.desktop, c.process);
    c.arrange();
    switchBootRun(true);
    EXPECT_EQ(tasks(), c.tasksAfter);
    EXPECT_EQ(noticeTexts(), c.notices);
    // The Run value names the executable whoever asks and whatever became of the task; without
    // the executable's path neither is registered.
    std::optional<std::string> exe;
    {
      recursiveLock held(port::fakeOs().mu);
      exe = port::fakeOs().exePath;
    }
    // The Run value is the quoted path followed by one blank, such as "C:\Apps\VARNOK.exe" and a
    // space.
    EXPECT_EQ(runValue(), exe ? "\"" + *exe + "\" " : "(none)");
    // When nothing is expected to be printed, not a single line may be printed.
    if (c.printed.empty()) {
      recursiveLock held(port::fakeOs().mu);
      EXPECT_TRUE(port::fakeOs().printed.empty());
    } else {
      // The line says "logon task not registered" when only the task failed and "autostart not
      // registered" when the path is missing; it must also carry the reason or account from
      // c.printed.
      EXPECT_TRUE(printedLineWith(exe ? "logon task not registered" : "autostart not registered"))
          << c.printed;
      EXPECT_TRUE(printedLineWith(c.printed)) << c.printed;
    }
  }
}

TEST_F(LogonTaskTest, TwoAdministratorsTasksStandSideBySide) {
  switchBootRun(true);  // the first administrator, at their desktop
  // Accounts change without arrange, so the first administrator's task stays registered.
  setAccounts(kSecondAdmin, kSecondAdmin);
  switchBootRun(true);
  ASSERT_EQ(tasks().size(), 2u);
  const std::string first = logonTaskName(kAdmin.sid), second = logonTaskName(kSecondAdmin.sid);
  EXPECT_EQ(element(tasks()[first], "Task/Principals/Principal/UserId"), kAdmin.sid);
  EXPECT_EQ(element(tasks()[second], "Task/Principals/Principal/UserId"), kSecondAdmin.sid);
  // A copy is kept so the definition can be compared after the other user switches off.
  const std::string firstXml = tasks()[first];

  // The second one turns it off, twice: the first one's task stays as it was.
  switchBootRun(false);
  // This second switch off finds no task of this user and still shows the off notice.
  switchBootRun(false);
  EXPECT_EQ(tasks(), (std::map<std::string, std::string>{{first, firstXml}}));
  // One notice per switch: two on, then two off.
  EXPECT_EQ(noticeTexts(), (std::vector<std::string>{kOn, kOn, kOff, kOff}));

  // Turning it on again replaces only the first one's own definition.
  setAccounts(kAdmin, kAdmin);
  {
    recursiveLock held(port::fakeOs().mu);
    port::fakeOs().exePath = "C:\\New\\VARNOK.exe";
  }
  switchBootRun(true);
  // Size one: the second user's task is gone, and registering again under the same name adds no
  // entry.
  EXPECT_EQ(tasks().size(), 1u);
  EXPECT_EQ(element(tasks()[first], "Task/Actions/Exec/Command"), "\"C:\\New\\VARNOK.exe\"");
}

// Both administrators' tasks exist before each switch off; the case decides which of them survive.
TEST_F(LogonTaskTest, SwitchingOffDeletesOnlyTheUsersTask) {
  struct Case {
    const char* what;
    port::AccountResult desktop, process;
    std::function<void()> arrange;
    std::set<std::string> tasksLeft;
    std::vector<std::string> notices;
    std::string printed;
  };
  const Case cases[] = {
      {"the user's task deleted",
       kAdmin,
       kAdmin,
       [] {},
       {logonTaskName(kSecondAdmin.sid)},
       {kOff},
       ""},
      {"no task of this user: nothing starts it either",
       kAdmin,
       kAdmin,
       [] { tasks().erase(logonTaskName(kAdmin.sid)); },
       {logonTaskName(kSecondAdmin.sid)},
       {kOff},
       ""},
      // The user at the desktop is the one whose logon no longer starts VARNOK.
      {"elevated with another administrator's password",
       kSecondAdmin,
       kAdmin,
       [] {},
       {logonTaskName(kAdmin.sid)},
       {kOff},
       ""},
      {"no shell: the process's own account",
       kNoShell,
       kAdmin,
       [] {},
       {logonTaskName(kSecondAdmin.sid)},
       {kOff},
       ""},
      {"the deletion refused",
       kAdmin,
       kAdmin,
       [] {
         recursiveLock held(port::fakeTaskScheduler().mu);
         port::fakeTaskScheduler().deleteErr = "DeleteTask failed: E_ACCESSDENIED";
       },
       {logonTaskName(kAdmin.sid), logonTaskName(kSecondAdmin.sid)},
       {},
       "E_ACCESSDENIED"},
      {"no account to ask",
       kNoShell,
       port::AccountResult{"", "", "OpenProcessToken failed"},
       [] {},
       {logonTaskName(kAdmin.sid), logonTaskName(kSecondAdmin.sid)},
       {},
       "OpenProcessToken failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arrange(c.desktop, c.process);
    {
      recursiveLock held(port::fakeOs().mu);
      // The Run value is set first, so each case shows it removed, even when the task deletion
      // failed or no account was found.
      port::fakeOs().registry[kRunKey]["VARNOK"] = "\"C:\\Apps\\VARNOK.exe\" ";
    }
    // Placeholder definitions; only the task names matter in this test.
    tasks()[logonTaskName(kAdmin.sid)] = "<Task/>";
    tasks()[logonTaskName(kSecondAdmin.sid)] = "<Task/>";
    // The case's tweaks run after the tasks exist, so "no task of this user" can erase one of
    // them.
    c.arrange();
    switchBootRun(false);
    std::set<std::string> left;
    // Only the names of the remaining tasks are compared.
    for (const auto& [name, xml] : tasks()) left.insert(name);
    EXPECT_EQ(left, c.tasksLeft);
    EXPECT_EQ(noticeTexts(), c.notices);
    EXPECT_EQ(runValue(), "(none)");
    if (c.printed.empty()) {
      recursiveLock held(port::fakeOs().mu);
      EXPECT_TRUE(port::fakeOs().printed.empty());
    } else {
      // A failed removal prints "logon task not removed" together with the reason.
      EXPECT_TRUE(printedLineWith("logon task not removed")) << c.printed;
      EXPECT_TRUE(printedLineWith(c.printed)) << c.printed;
    }
  }
}

}  // namespace
}  // namespace varnok
