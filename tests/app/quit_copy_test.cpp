#include "app/quit_copy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "app/tray_menu.h"

namespace varnok {
namespace {

TEST(QuitSwitchTest, OnlyTheSwitchAloneAsksAndItNeverStarts) {
  struct Case {
    std::vector<std::string> args;
    launchMode mode;
  };
  const Case cases[] = {
      {{"VARNOK.exe"}, launchMode::start},
      {{}, launchMode::start},
      {{"VARNOK.exe", "--dev-web"}, launchMode::start},
      {{"VARNOK.exe", "--quit"}, launchMode::quit},
      {{"VARNOK.exe", "--quit", "--dev-web"}, launchMode::refused},
      {{"VARNOK.exe", "--dev-web", "--quit"}, launchMode::refused},
      {{"VARNOK.exe", "--quit", "--quit"}, launchMode::refused},
      {{"VARNOK.exe", "--quit", "C:\\Portable\\VARNOK.exe"}, launchMode::refused},
      {{"VARNOK.exe", "--quit=C:\\Portable"}, launchMode::start},  // not the switch
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(launchModeOf(c.args), c.mode) << shown;
  }
}

// A desktop of tray windows and the processes behind them. A process handle is its pid + 1000.
struct Desk {
  struct Proc {
    std::string image;
    bool opens = true;  // false: the process cannot be opened (another user's, say)
    bool endsWhenAsked = true;
    uint32_t status = 0;
    bool asked = false;
  };
  std::string own = "C:\\Program Files\\VARNOK\\VARNOK.exe";
  std::vector<port::TrayWindow> windows;
  std::map<uint32_t, Proc> procs;
  std::map<uintptr_t, uint32_t> movedTo;  // windows that belong to another process once opened
  bool postFails = false;
  std::vector<std::pair<uintptr_t, uint32_t>> posted;
  std::vector<uint32_t> waits;
  int open = 0;

  quitSystem sys() {
    quitSystem s;
    s.exePath = [this] { return port::PathResult{own, std::nullopt}; };
    s.trayWindows = [this] { return windows; };
    s.windowProcessId = [this](uintptr_t w) -> uint32_t {
      if (auto m = movedTo.find(w); m != movedTo.end()) return m->second;
      for (const auto& tw : windows)
        if (tw.window == w) return tw.pid;
      return 0;
    };
    s.openProcess = [this](uint32_t pid) {
      auto p = procs.find(pid);
      if (p == procs.end() || !p->second.opens) return port::OpenedProcess{0, "access denied"};
      ++open;
      return port::OpenedProcess{pid + 1000u, std::nullopt};
    };
    s.closeProcess = [this](uintptr_t) { --open; };
    s.processImagePath = [this](uintptr_t h) {
      return port::PathResult{procs.at(static_cast<uint32_t>(h - 1000)).image, std::nullopt};
    };
    s.postTrayCommand = [this](uintptr_t w, uint32_t id) -> Error {
      if (postFails) return "access denied";
      posted.emplace_back(w, id);
      for (const auto& tw : windows)
        if (tw.window == w) procs.at(tw.pid).asked = true;
      return std::nullopt;
    };
    s.waitForProcess = [this](uintptr_t h, uint32_t ms) {
      waits.push_back(ms);
      const Proc& p = procs.at(static_cast<uint32_t>(h - 1000));
      if (p.asked && p.endsWhenAsked) return port::ProcessEnd{true, p.status, std::nullopt};
      return port::ProcessEnd{false, 0, std::nullopt};
    };
    s.samePath = [](const std::string& a, const std::string& b) { return a == b; };
    return s;
  }
};

const char* kPortable = "C:\\Portable\\VARNOK\\VARNOK.exe";

TEST(QuitOwnCopyTest, AsksOnlyTheWindowOfThisExecutable) {
  Desk d;
  // The portable copy's window comes first, as the newest window does.
  d.windows = {{11, 20}, {12, 30}};
  d.procs[20].image = kPortable;
  d.procs[30].image = d.own;
  quitOutcome out = quitOwnCopy(d.sys(), 10000);
  EXPECT_EQ(d.posted, (std::vector<std::pair<uintptr_t, uint32_t>>{{12, kQuitNowCommandId}}));
  EXPECT_FALSE(d.procs[20].asked);
  EXPECT_EQ(out.asked, 1);
  EXPECT_EQ(out.endedInOrder, 1);
  EXPECT_EQ(out.status, kQuitNoneRuns);
  EXPECT_EQ(d.open, 0) << "every opened process is closed again";
}

TEST(QuitOwnCopyTest, WhatCannotBeVerifiedIsNotAsked) {
  struct Case {
    const char* what;
    bool opens;
    bool moved;
  };
  const Case cases[] = {
      {"process cannot be opened", false, false},
      {"window changed hands", true, true},
  };
  for (const auto& c : cases) {
    Desk d;
    d.windows = {{12, 30}};
    d.procs[30].image = d.own;
    d.procs[30].opens = c.opens;
    if (c.moved) d.movedTo[12] = 31;
    quitOutcome out = quitOwnCopy(d.sys(), 10000);
    EXPECT_TRUE(d.posted.empty()) << c.what;
    EXPECT_EQ(out.asked, 0) << c.what;
    EXPECT_EQ(out.status, kQuitNoneRuns) << c.what;
    EXPECT_EQ(d.open, 0) << c.what;
  }
}

TEST(QuitOwnCopyTest, StatusSaysWhetherTheCopyEnded) {
  struct Case {
    const char* what;
    bool hasWindow, endsWhenAsked, postFails;
    uint32_t exitStatus;
    int status, inOrder, otherwise, still;
  };
  const Case cases[] = {
      {"none runs", false, true, false, 0, kQuitNoneRuns, 0, 0, 0},
      {"ends in order", true, true, false, 0, kQuitNoneRuns, 1, 0, 0},
      {"ends otherwise", true, true, false, 1, kQuitNoneRuns, 0, 1, 0},
      {"does not end in time", true, false, false, 0, kQuitStillRuns, 0, 0, 1},
      {"cannot be asked", true, true, true, 0, kQuitStillRuns, 0, 0, 1},
  };
  for (const auto& c : cases) {
    Desk d;
    if (c.hasWindow) d.windows = {{12, 30}};
    d.procs[30].image = d.own;
    d.procs[30].endsWhenAsked = c.endsWhenAsked;
    d.procs[30].status = c.exitStatus;
    d.postFails = c.postFails;
    quitOutcome out = quitOwnCopy(d.sys(), 10000);
    EXPECT_EQ(out.status, c.status) << c.what;
    EXPECT_EQ(out.endedInOrder, c.inOrder) << c.what;
    EXPECT_EQ(out.endedOtherwise, c.otherwise) << c.what;
    EXPECT_EQ(out.stillRunning, c.still) << c.what;
    EXPECT_EQ(d.open, 0) << c.what;
    EXPECT_NE(out.summary.find(d.own), std::string::npos) << c.what;
  }
}

TEST(QuitOwnCopyTest, UnknownOwnPathAsksNothing) {
  Desk d;
  d.windows = {{12, 30}};
  d.procs[30].image = "";
  quitSystem s = d.sys();
  s.exePath = [] { return port::PathResult{"", "no path"}; };
  quitOutcome out = quitOwnCopy(s, 10000);
  EXPECT_TRUE(d.posted.empty());
  EXPECT_EQ(out.status, kQuitStillRuns);
}

// Two copies of this file (another user's beside the user's): both are asked, and the wait
// for both together stays within the bound.
TEST(QuitOwnCopyTest, OneBoundForEveryCopyAsked) {
  Desk d;
  d.windows = {{12, 30}, {13, 40}};
  d.procs[30].image = d.own;
  d.procs[40].image = d.own;
  d.procs[30].endsWhenAsked = false;
  quitSystem s = d.sys();
  auto wait = s.waitForProcess;
  s.waitForProcess = [&](uintptr_t h, uint32_t ms) {
    if (h == 1030) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return wait(h, ms);
  };
  quitOutcome out = quitOwnCopy(s, 200);
  EXPECT_EQ(out.asked, 2);
  EXPECT_EQ(out.stillRunning, 1);
  EXPECT_EQ(out.endedInOrder, 1);
  ASSERT_EQ(d.waits.size(), 2u);
  EXPECT_LE(d.waits[0], 200u);
  EXPECT_LE(d.waits[1], 5u) << "the first copy's wait used up the bound";
}

}  // namespace
}  // namespace varnok
