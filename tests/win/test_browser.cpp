// A stand-in for a web browser in the process-event tests, copied under a browser's file name
// (or another one) at test time. It opens a visible top-level window with the title given by
// --title and, like real browsers, windows that are not its main window: a hidden top-level
// window and a visible tool window before it, an owned popup after it.
//
//   test_browser.exe --title TEXT [--control FILE] [--log FILE] [--show-later] [--stay]
//
// --show-later creates the main window hidden and shows it 300 ms later without activating it,
// so that neither its creation nor a change of focus comes with a visible window.
// --stay keeps the process running when its windows are all closed, as browsers that run on
// in the background do; otherwise it ends when its main window is closed.
//
// It follows commands appended to the control file, one line each (UTF-8). The main window is
// named "main"; other windows get the names their commands give them:
//   title TEXT         sets the main window's title
//   window TEXT        opens another window with that title
//   open NAME TEXT     opens another window named NAME with that title
//   retitle NAME TEXT  sets that window's title
//   close NAME         destroys that window
//   exit               ends at once; the windows go with the process
// With --log, each named window appends "opened NAME HANDLE" or "closed NAME HANDLE" (the
// handle as a decimal number) to the log file once it is done. Windows have the class
// "VarnokTestBrowser".
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "port/win/text_win.h"

namespace {

constexpr wchar_t kClass[] = L"VarnokTestBrowser";
constexpr UINT_PTR kShowTimer = 2;

// The program's own state: it is a test fixture with one thread.
HWND mainWindow = nullptr;
bool stay = false;
std::wstring controlFile, logFile;
size_t handled = 0;  // bytes of the control file already acted on
std::map<std::string, HWND> named;

void log(const std::string& what, const std::string& name, HWND w) {
  if (logFile.empty()) return;
  std::ofstream out(std::filesystem::path(logFile), std::ios::binary | std::ios::app);
  out << what << " " << name << " " << static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w))
      << "\n";
}

HWND open(const std::wstring& title, DWORD exStyle = 0, HWND owner = nullptr, bool show = true) {
  HWND w = CreateWindowExW(exStyle, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                           owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (w && show) ShowWindow(w, SW_SHOWNORMAL);
  return w;
}

// "NAME REST" split at the first space.
std::pair<std::string, std::string> nameAndText(const std::string& rest) {
  size_t space = rest.find(' ');
  if (space == std::string::npos) return {rest, ""};
  return {rest.substr(0, space), rest.substr(space + 1)};
}

void command(const std::string& line) {
  if (line.rfind("title ", 0) == 0) {
    SetWindowTextW(mainWindow, varnok::port::toWide(line.substr(6)).c_str());
  } else if (line.rfind("window ", 0) == 0) {
    open(varnok::port::toWide(line.substr(7)));
  } else if (line.rfind("open ", 0) == 0) {
    auto [name, text] = nameAndText(line.substr(5));
    HWND w = open(varnok::port::toWide(text));
    named[name] = w;
    log("opened", name, w);
  } else if (line.rfind("retitle ", 0) == 0) {
    auto [name, text] = nameAndText(line.substr(8));
    if (named.count(name)) SetWindowTextW(named[name], varnok::port::toWide(text).c_str());
  } else if (line.rfind("close ", 0) == 0) {
    std::string name = line.substr(6);
    auto it = named.find(name);
    if (it == named.end()) return;
    HWND w = it->second;
    named.erase(it);
    DestroyWindow(w);
    log("closed", name, w);
  } else if (line == "exit") {
    // Not through DestroyWindow: under Wine without a window manager that takes seconds.
    PostQuitMessage(0);
  }
}

// Acts on the complete lines that were added since the last look.
void CALLBACK poll(HWND, UINT, UINT_PTR, DWORD) {
  std::ifstream in(std::filesystem::path(controlFile), std::ios::binary);
  if (!in) return;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  for (size_t end;
       handled < text.size() && (end = text.find('\n', handled)) != std::string::npos;) {
    std::string line = text.substr(handled, end - handled);
    handled = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    command(line);
  }
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER && wp == kShowTimer) {
    KillTimer(hwnd, kShowTimer);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return 0;
  }
  if (msg == WM_DESTROY && hwnd == mainWindow && !stay) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring title = L"test browser";
  bool showLater = false;
  for (int i = 1; argv && i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--title" && i + 1 < argc) title = argv[++i];
    if (a == L"--control" && i + 1 < argc) controlFile = argv[++i];
    if (a == L"--log" && i + 1 < argc) logFile = argv[++i];
    if (a == L"--show-later") showLater = true;
    if (a == L"--stay") stay = true;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kClass;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  if (!RegisterClassW(&wc)) return 1;

  open(L"hidden helper", 0, nullptr, false);
  open(L"tool window", WS_EX_TOOLWINDOW);
  mainWindow = open(title, 0, nullptr, !showLater);
  if (!mainWindow) return 1;
  named["main"] = mainWindow;
  log("opened", "main", mainWindow);
  if (showLater) SetTimer(mainWindow, kShowTimer, 300, nullptr);
  open(L"owned popup", 0, mainWindow);
  // A thread timer, so that commands are followed when no window is left.
  if (!controlFile.empty()) SetTimer(nullptr, 0, 50, poll);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
