// The timed Yes/No box of the Windows layer against the real message box: its look (topmost,
// "No" as the default button), an answer given in it, and a time-out that ends it as "No".
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "port/ui.h"

namespace varnok {
namespace {

using namespace std::chrono_literals;

struct seenBox {
  std::atomic<bool> found{false};
  std::atomic<bool> topmost{false};
  std::atomic<int> defaultButton{0};
};

// Waits for the box with this caption, notes how it looks and, unless press is 0, presses that
// button as a click does.
std::thread watchBox(const wchar_t* caption, seenBox& seen, WPARAM press) {
  return std::thread([caption, &seen, press] {
    for (int i = 0; i < 200; ++i) {
      HWND box = FindWindowW(L"#32770", caption);
      // Looked at once the dialog has been set up and shown, as the user sees it.
      if (box && IsWindowVisible(box)) {
        Sleep(100);
        seen.topmost = (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        for (int id : {IDYES, IDNO})
          if ((GetWindowLongW(GetDlgItem(box, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            seen.defaultButton = id;
        seen.found = true;
        if (press) PostMessageW(box, WM_COMMAND, press, 0);
        return;
      }
      Sleep(25);
    }
  });
}

TEST(WinYesNoBox, AnAnswerInTheBoxIsReturned) {
  for (WPARAM button : {WPARAM(IDYES), WPARAM(IDNO)}) {
    seenBox seen;
    std::thread user = watchBox(L"VARNOK 확인", seen, button);
    port::YesNoResult r = port::askYesNo("사이트: bank\n  프로그램 1개", "VARNOK 확인", 60s);
    user.join();
    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.topmost);
    EXPECT_EQ(seen.defaultButton, IDNO);
    EXPECT_FALSE(r.err.has_value()) << r.err.value_or("");
    EXPECT_EQ(r.answer, button == IDYES ? port::YesNoAnswer::yes : port::YesNoAnswer::no);
  }
}

TEST(WinYesNoBox, NoAnswerWithinTheTimeOutEndsTheBoxAsNo) {
  seenBox seen;
  std::thread look = watchBox(L"VARNOK 확인", seen, 0);
  const auto began = std::chrono::steady_clock::now();
  port::YesNoResult r = port::askYesNo("아무도 답하지 않습니다.", "VARNOK 확인", 1500ms);
  const auto took = std::chrono::steady_clock::now() - began;
  look.join();
  EXPECT_TRUE(seen.found);
  EXPECT_FALSE(r.err.has_value()) << r.err.value_or("");
  EXPECT_EQ(r.answer, port::YesNoAnswer::timedOut);
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 10s);
  EXPECT_EQ(FindWindowW(L"#32770", L"VARNOK 확인"), nullptr) << "the box is gone";
}

}  // namespace
}  // namespace varnok
