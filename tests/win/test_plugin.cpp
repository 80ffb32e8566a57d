// A plug-in program for the plug-in control tests. Every run appends its arguments to
// "<its own name>.runs" beside it, and its working directory and the window state it was asked
// to show to "<its own name>.start". Named like an uninstaller (…unins…) it then exits. Named
// like an uninstaller that hands over to a copy of itself (…handoff…) it starts itself with
// "--stay" and exits; that copy stays up. Otherwise it stays up, like a plug-in's tray program
// or an uninstall wizard that waits for the user, until it is ended.
#include <windows.h>

#include <string>

#include "port/win/text_win.h"

namespace {

// Several copies may start at once: a handle opened for appending only writes each line at the
// end of the file in one step, where the C runtime's "ab" seeks first and lets two copies write
// over each other.
void append(const std::wstring& path, const std::string& line) {
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  std::wstring base = path.substr(0, path.size() - 4);

  std::string line = "run";
  for (int i = 1; i < argc; ++i) line += " [" + varnok::port::toUtf8(argv[i]) + "]";
  append(base + L".runs", line);

  wchar_t cwd[MAX_PATH];
  DWORD c = GetCurrentDirectoryW(MAX_PATH, cwd);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  GetStartupInfoW(&si);
  int show = (si.dwFlags & STARTF_USESHOWWINDOW) ? si.wShowWindow : -1;
  append(base + L".start",
         "in " + varnok::port::toUtf8(std::wstring(cwd, c)) + " show " + std::to_string(show));

  bool stay = argc > 1 && std::wstring(argv[1]) == L"--stay";
  if (!stay && path.find(L"handoff") != std::wstring::npos) {
    std::wstring copyLine = L"\"" + path + L"\" --stay";
    STARTUPINFOW csi{};
    csi.cb = sizeof csi;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(path.c_str(), copyLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &csi, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    return 0;
  }
  if (!stay && path.find(L"unins") != std::wstring::npos) return 0;
  for (;;) Sleep(60000);
}
