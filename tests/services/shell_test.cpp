/*
 * Drives openWeb, execCommandRun, execCommandStart, toastMessage and winMsgBox against the fake OS
 * of the AppTest fixture, then reads back the launches, printed errors, notices and message boxes
 * it recorded. Each read or change of fake state holds the fake's recursive mutex, in a scope that
 * closes before the call under test and is taken again to check the result. Fake state is set up
 * first, then the call runs, then the record is inspected.
 */
#include "services/shell.h"

#include <mutex>

#include "port/fake/fake_desktop_user.h"
#include "tests/app/app_fixture.h"

namespace varnok {
namespace {

using ShellTest = AppTest;

TEST_F(ShellTest, OpenWebEscapesAmpersandsForTheInterpreter) {
  struct Case {
    const char* url;
    const char* commandLine;
  };
  // Each & becomes ^&, because the URL reaches cmd.exe's start, where a bare & would end the
  // command.
  const Case cases[] = {
      {"http://127.0.0.1:30111", "C:\\Windows\\system32\\cmd.exe /C start http://127.0.0.1:30111"},
      {"http://h/?a=1&b=2", "C:\\Windows\\system32\\cmd.exe /C start http://h/?a=1^&b=2"},
  };
  for (const auto& c : cases) {
    {
      recursiveLock held(port::fakeOs().mu);
      // Cleared for each case, so launches[0] is always the launch of this case.
      port::fakeOs().launches.clear();
    }
    openWeb(c.url);
    recursiveLock held(port::fakeOs().mu);
    ASSERT_EQ(port::fakeOs().launches.size(), 1u);
    const port::FakeLaunch l = port::fakeOs().launches[0];
    // The interpreter is taken from the system directory, never from the search path.
    EXPECT_EQ(l.programPath, "C:\\Windows\\system32\\cmd.exe");
    EXPECT_EQ(l.commandLine, c.commandLine);
    // openWeb starts the browser and returns without waiting for it to exit.
    EXPECT_FALSE(l.wait);
    // The browser it opens is the user's: never started with VARNOK's elevated token.
    EXPECT_TRUE(l.asDesktopUser);
  }
}

// Who each launch runs as: the browser as the user at the desktop, and without a shell to take
// the user's token from, not at all (the error is only printed); the tools that the passes run
// and wait for, and every plain start, as VARNOK.
TEST_F(ShellTest, OpenWebRunsAsTheDesktopUserAndNotWithoutAShell) {
  auto& os = port::fakeOs();
  {
    recursiveLock held(os.mu);
    os.existingFiles.push_back("C:\\t\\tool.exe");
  }
  // Both calls run before the desktop account is given an error, so each succeeds as VARNOK.
  EXPECT_FALSE(execCommandRun("C:\\t\\tool.exe", {}).has_value());
  EXPECT_FALSE(execCommandStart("C:\\t\\tool.exe", {}).has_value());
  {
    mutexLock l(port::fakeAccounts().mu);
    // The desktop account now carries only an error text, which is later expected among the
    // printed lines.
    port::fakeAccounts().desktop = {"", "", std::string("no shell runs in this session")};
  }
  openWeb("http://127.0.0.1:30111");
  EXPECT_FALSE(execCommandRun("C:\\t\\tool.exe", {}).has_value()) << "VARNOK's needs no shell";
  recursiveLock held(os.mu);
  // Index 0 and 1 are the two earlier launches, 2 is the browser attempt, recorded but never
  // started, and 3 is the run after it.
  ASSERT_EQ(os.launches.size(), 4u);
  EXPECT_FALSE(os.launches[0].asDesktopUser);
  EXPECT_FALSE(os.launches[1].asDesktopUser);
  EXPECT_TRUE(os.launches[2].asDesktopUser);
  EXPECT_FALSE(os.launches[2].started);
  EXPECT_FALSE(os.launches[3].asDesktopUser);
  EXPECT_TRUE(os.launches[3].started);
  ASSERT_EQ(os.printed.size(), 1u);
  EXPECT_NE(os.printed[0].find("no shell"), std::string::npos);
}

TEST_F(ShellTest, OpenWebFailureIsOnlyPrinted) {
  {
    recursiveLock held(port::fakeOs().mu);
    // With no files present cmd.exe is not found, so nothing is launched and the error is only
    // printed.
    port::fakeOs().existingFiles.clear();  // no cmd.exe
  }
  openWeb("http://x");
  recursiveLock held(port::fakeOs().mu);
  EXPECT_TRUE(port::fakeOs().launches.empty());
  EXPECT_EQ(port::fakeOs().printed.size(), 1u);
}

TEST_F(ShellTest, RunReportsNonZeroExitStartDoesNot) {
  auto& os = port::fakeOs();
  {
    recursiveLock held(os.mu);
    os.existingFiles.push_back("C:\\t\\fail.exe");
    // A non-zero exit is seen only by Run, which waits; Start returns before the exit is known.
    os.launchExitCode = 1;
  }
  EXPECT_TRUE(execCommandRun("C:\\t\\fail.exe", {}).has_value());
  EXPECT_FALSE(execCommandStart("C:\\t\\fail.exe", {}).has_value());
  {
    recursiveLock held(os.mu);
    ASSERT_EQ(os.launches.size(), 2u);
    EXPECT_TRUE(os.launches[0].wait);
    EXPECT_FALSE(os.launches[1].wait);

    // With the exit code back at 0 the same Run reports nothing.
    os.launchExitCode = 0;
  }
  EXPECT_FALSE(execCommandRun("C:\\t\\fail.exe", {}).has_value());
}

TEST_F(ShellTest, LaunchErrors) {
  auto& os = port::fakeOs();
  // A missing full path and an unknown bare name both fail before any launch is recorded.
  EXPECT_TRUE(execCommandStart("C:\\missing\\x.exe", {}).has_value());
  EXPECT_TRUE(execCommandRun("unknown.exe", {}).has_value());
  {
    recursiveLock held(os.mu);
    EXPECT_TRUE(os.launches.empty());

    os.searchPath["known.exe"] = "C:\\bin\\known.exe";
    // launchErr makes the launch itself fail after the lookup, so one launch is still recorded.
    os.launchErr = "cannot create";
  }
  EXPECT_TRUE(execCommandStart("known.exe", {"a b"}).has_value());
  recursiveLock held(os.mu);
  ASSERT_EQ(os.launches.size(), 1u);
  // A bare name is looked up; the command line keeps the name as given.
  EXPECT_EQ(os.launches[0].programPath, "C:\\bin\\known.exe");
  EXPECT_EQ(os.launches[0].commandLine, "known.exe \"a b\"");
}

TEST_F(ShellTest, ToastCarriesTheFieldsOfTheNotice) {
  {
    recursiveLock held(port::fakeOs().mu);
    port::fakeOs().currentDir = "D:\\VARNOK";
  }
  toastMessage("제목", "내용");
  recursiveLock held(port::fakeOs().mu);
  ASSERT_EQ(port::fakeOs().notices.size(), 1u);
  const port::Notice n = port::fakeOs().notices[0];
  EXPECT_EQ(n.appId, "VARNOK");
  EXPECT_EQ(n.title, "제목");
  EXPECT_EQ(n.message, "내용");
  // The icon path is the current directory joined with www\varnok.png.
  EXPECT_EQ(n.iconPath, "D:\\VARNOK\\www\\varnok.png");
  EXPECT_EQ(n.duration, "short");
}

TEST_F(ShellTest, ToastWithoutCurrentDirectoryShowsNothing) {
  {
    recursiveLock held(port::fakeOs().mu);
    // With no current directory toastMessage records no notice.
    port::fakeOs().currentDir.reset();
  }
  toastMessage("a", "b");
  recursiveLock held(port::fakeOs().mu);
  EXPECT_TRUE(port::fakeOs().notices.empty());
}

TEST_F(ShellTest, MessageBoxPassesEverythingThrough) {
  {
    recursiveLock held(port::fakeOs().mu);
    port::fakeOs().messageBoxResult = 7;
  }
  // The result comes from the fake, and text, caption and style are recorded unchanged.
  EXPECT_EQ(winMsgBox(0, "텍스트", "::알림::", 0x30), 7);
  recursiveLock held(port::fakeOs().mu);
  ASSERT_EQ(port::fakeOs().messageBoxes.size(), 1u);
  EXPECT_EQ(port::fakeOs().messageBoxes[0].text, "텍스트");
  EXPECT_EQ(port::fakeOs().messageBoxes[0].caption, "::알림::");
  EXPECT_EQ(port::fakeOs().messageBoxes[0].style, 0x30u);
}

}  // namespace
}  // namespace varnok
