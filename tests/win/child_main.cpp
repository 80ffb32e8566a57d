// A child process for the launch tests: writes what it was given (its arguments as the C
// runtime parsed them, its show-window request and whether its standard handles are the null
// device) to the file named by VARNOK_CHILD_OUT, then exits with VARNOK_CHILD_EXIT. With
// "--out=FILE" as its first argument it writes to FILE instead (a child started with another
// environment than its parent's), and a second line tells what it runs as: its token's
// elevation and integrity level, whether its parent's VARNOK_CHILD_OUT reached it, and its
// profile folder. With "--breakaway=FILE" it writes to FILE the limits of the job it runs in,
// starts a copy of itself with CREATE_BREAKAWAY_FROM_JOB ("--left-job=FILE") and one without
// ("--stayed=FILE"), writes the outcomes and exits; each copy writes its process id and
// whether it is in a job, and stays up for up to 20 s.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "port/win/text_win.h"

namespace {

void describeToken(FILE* f) {
  HANDLE token = nullptr;
  DWORD elevated = 0, integrity = 0;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
      elevated = elevation.TokenIsElevated;
    unsigned char buf[256];
    if (GetTokenInformation(token, TokenIntegrityLevel, buf, sizeof buf, &size)) {
      PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buf)->Label.Sid;
      integrity = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
    }
    CloseHandle(token);
  }
  wchar_t profile[MAX_PATH] = L"";
  GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
  bool parentEnv = GetEnvironmentVariableW(L"VARNOK_CHILD_OUT", nullptr, 0) > 0;
  std::fprintf(f, "elevated=%lu integrity=0x%lx parentEnv=%d profile=%s\n", elevated, integrity,
               parentEnv ? 1 : 0, varnok::port::toUtf8(profile).c_str());
}

void appendLine(const std::wstring& path, const std::string& line) {
  if (FILE* f = _wfopen(path.c_str(), L"ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

int breakAway(const std::wstring& out) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  BOOL inJob = FALSE;
  IsProcessInJob(GetCurrentProcess(), nullptr, &inJob);
  // A null job handle asks for the job of the calling process.
  if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                nullptr)) {
    char text[64];
    std::snprintf(text, sizeof text, "in-job=%d limits=0x%lx", inJob ? 1 : 0,
                  limits.BasicLimitInformation.LimitFlags);
    appendLine(out, text);
  } else {
    appendLine(out, "in-job=" + std::to_string(inJob ? 1 : 0) + " limits=error " +
                        std::to_string(GetLastError()));
  }
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  int failed = 0;
  for (const auto& [mode, flags] :
       {std::pair<const wchar_t*, DWORD>{L"--left-job=", CREATE_BREAKAWAY_FROM_JOB},
        std::pair<const wchar_t*, DWORD>{L"--stayed=", 0}}) {
    std::wstring line = L"\"" + std::wstring(self, n) + L"\" \"" + mode + out + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const std::string what = flags ? "breakaway=" : "stay=";
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si,
                        &pi)) {
      appendLine(out, what + "error " + std::to_string(GetLastError()));
      ++failed;
      continue;
    }
    appendLine(out, what + "ok");
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  return failed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t out[1024] = L"";
  std::wstring first = argc > 1 ? argv[1] : L"";
  if (first.rfind(L"--breakaway=", 0) == 0) return breakAway(first.substr(12));
  for (const auto& [mode, name] : {std::pair<std::wstring, std::string>{L"--left-job=", "left"},
                                   std::pair<std::wstring, std::string>{L"--stayed=", "stayed"}}) {
    if (first.rfind(mode, 0) != 0) continue;
    BOOL inJob = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &inJob);
    appendLine(first.substr(mode.size()), name + " pid=" + std::to_string(GetCurrentProcessId()) +
                                              " in-job=" + std::to_string(inJob ? 1 : 0));
    Sleep(20000);
    return 0;
  }
  bool given = first.rfind(L"--out=", 0) == 0;
  if (given) wcsncpy(out, first.c_str() + 6, 1023);
  if (given || GetEnvironmentVariableW(L"VARNOK_CHILD_OUT", out, 1024) > 0) {
    if (FILE* f = _wfopen(out, L"ab")) {
      STARTUPINFOW si{};
      si.cb = sizeof(si);
      GetStartupInfoW(&si);
      bool hidden = (si.dwFlags & STARTF_USESHOWWINDOW) && si.wShowWindow == SW_HIDE;
      bool nulIn = GetFileType(GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_CHAR;
      std::fprintf(f, "hidden=%d nul=%d argc=%d\n", hidden ? 1 : 0, nulIn ? 1 : 0, argc - 1);
      for (int i = 1; i < argc; ++i)
        std::fprintf(f, "[%s]\n", varnok::port::toUtf8(argv[i]).c_str());
      if (given) describeToken(f);
      std::fclose(f);
    }
  }
  wchar_t code[16];
  if (GetEnvironmentVariableW(L"VARNOK_CHILD_EXIT", code, 16) > 0) return _wtoi(code);
  return 0;
}
