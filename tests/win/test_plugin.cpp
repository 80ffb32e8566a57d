// A plug-in program for the plug-in control tests. Every run appends its arguments to
// "<its own name>.runs" beside it. Named like an uninstaller (…uninstall…) it then exits;
// otherwise it stays up, like a plug-in's tray program, until it is ended.
#include <windows.h>

#include <cstdio>
#include <string>

#include "port/win/text_win.h"

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  std::wstring runs = path.substr(0, path.size() - 4) + L".runs";
  if (FILE* f = _wfopen(runs.c_str(), L"ab")) {
    std::string line = "run";
    for (int i = 1; i < argc; ++i) line += " [" + varnok::port::toUtf8(argv[i]) + "]";
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
  if (path.find(L"uninstall") != std::wstring::npos) return 0;
  for (;;) Sleep(60000);
}
