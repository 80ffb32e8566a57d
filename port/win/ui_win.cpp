#include <windows.h>

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "port/locking.h"
#include "port/ui.h"
#include "port/win/text_win.h"

namespace varnok::port {

int messageBox(uintptr_t owner, const std::string& text, const std::string& caption,
               uint32_t style) {
  return MessageBoxW(reinterpret_cast<HWND>(owner), toWide(text).c_str(), toWide(caption).c_str(),
                     style);
}

namespace {

// What the thread of one Yes/No box tells the thread that waits for it.
struct yesNoBox {
  mutex mu;
  condition cv;
  DWORD threadId VARNOK_GUARDED_BY(mu) = 0;
  bool done VARNOK_GUARDED_BY(mu) = false;
  int result VARNOK_GUARDED_BY(mu) = 0;
  DWORD error VARNOK_GUARDED_BY(mu) = 0;
};

// Waits until the box's thread is done or the time has passed; true when it is done.
bool waitDone(yesNoBox& box, std::chrono::milliseconds bound) VARNOK_REQUIRES(box.mu) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!box.done && box.cv.waitUntil(box.mu, until)) {
  }
  return box.done;
}

// The dialog that MessageBoxW made on the thread: the one top-level window of the dialog class
// ("#32770"); the thread may also own windows of the input method.
BOOL CALLBACK findDialog(HWND hwnd, LPARAM found) {
  wchar_t name[16] = {};
  if (GetClassNameW(hwnd, name, 16) && wcscmp(name, L"#32770") == 0) {
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

YesNoResult askYesNo(const std::string& text, const std::string& caption,
                     std::chrono::milliseconds timeout, bool defaultYes) {
  const UINT kind = defaultYes ? MB_ICONQUESTION | MB_DEFBUTTON1 : MB_ICONWARNING | MB_DEFBUTTON2;
  const int defaultButton = defaultYes ? IDYES : IDNO;
  auto box = std::make_shared<yesNoBox>();
  std::thread thread;
  try {
    thread = std::thread([box, kind, wtext = toWide(text), wcaption = toWide(caption)] {
      {
        mutexLock l(box->mu);
        box->threadId = GetCurrentThreadId();
      }
      // On top of every window: MB_TOPMOST, and MB_SYSTEMMODAL, which documents the same style
      // and which Wine honours too; without an owner it disables no window.
      int r = MessageBoxW(nullptr, wtext.c_str(), wcaption.c_str(),
                          MB_YESNO | kind | MB_SYSTEMMODAL | MB_TOPMOST | MB_SETFOREGROUND);
      DWORD error = r == 0 ? GetLastError() : 0;
      mutexLock l(box->mu);
      box->result = r;
      box->error = error;
      box->done = true;
      box->cv.notifyAll();
    });
  } catch (const std::system_error&) {
    return {YesNoAnswer::no, "no thread for the message box"};
  }
  uniqueLock l(box->mu);
  bool closedByUs = false;
  if (!waitDone(*box, timeout)) {
    // No answer in time: the box gets the command of its default button, as a click sends it. The
    // dialog may not exist yet (or the command be lost while it is made): tried until it ends.
    while (!box->done) {
      DWORD threadId = box->threadId;
      l.unlock();
      HWND dialog = nullptr;
      if (threadId) EnumThreadWindows(threadId, findDialog, reinterpret_cast<LPARAM>(&dialog));
      if (dialog) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(defaultButton, BN_CLICKED), 0,
                            SMTO_ABORTIFHUNG, 2000, &ignored);
        closedByUs = true;
      }
      l.lock();
      waitDone(*box, std::chrono::milliseconds(100));
    }
  }
  int result = box->result;
  DWORD error = box->error;
  l.unlock();
  thread.join();
  if (result == 0) return {YesNoAnswer::no, "MessageBoxW failed: " + errorText(error)};
  // The other button can only have been the user's; the default one was the time-out's when
  // the box was closed for it.
  if (result != defaultButton) return {result == IDYES ? YesNoAnswer::yes : YesNoAnswer::no, {}};
  if (closedByUs) return {YesNoAnswer::timedOut, std::nullopt};
  return {defaultYes ? YesNoAnswer::yes : YesNoAnswer::no, std::nullopt};
}

}  // namespace varnok::port
