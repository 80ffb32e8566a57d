// A child process for the launch tests: writes what it was given (its arguments as the C
// runtime parsed them, its show-window request and whether its standard handles are the null
// device) to the file named by VARNOK_CHILD_OUT, then exits with VARNOK_CHILD_EXIT.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "port/win/text_win.h"

int wmain(int argc, wchar_t** argv) {
  wchar_t out[1024];
  if (GetEnvironmentVariableW(L"VARNOK_CHILD_OUT", out, 1024) > 0) {
    if (FILE* f = _wfopen(out, L"ab")) {
      STARTUPINFOW si{};
      si.cb = sizeof(si);
      GetStartupInfoW(&si);
      bool hidden = (si.dwFlags & STARTF_USESHOWWINDOW) && si.wShowWindow == SW_HIDE;
      bool nulIn = GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR;
      std::fprintf(f, "hidden=%d nul=%d argc=%d\n", hidden ? 1 : 0, nulIn ? 1 : 0, argc - 1);
      for (int i = 1; i < argc; ++i)
        std::fprintf(f, "[%s]\n", varnok::port::toUtf8(argv[i]).c_str());
      std::fclose(f);
    }
  }
  wchar_t code[16];
  if (GetEnvironmentVariableW(L"VARNOK_CHILD_EXIT", code, 16) > 0) return _wtoi(code);
  return 0;
}
