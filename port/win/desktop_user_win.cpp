// The shell is the process that owns the shell's desktop window (GetShellWindow), or the
// program Winlogon starts as the shell, running in this session; its token names its account.
// The accounts' tokens are only queried (TOKEN_QUERY).
#include <windows.h>

#include <sddl.h>

#include <memory>
#include <string>

#include "port/desktop_user.h"
#include "port/process_table.h"
#include "port/tcp_owner.h"
#include "port/win/shell_win.h"
#include "port/win/text_win.h"

namespace varnok::port {

namespace {

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

std::string lastError(const char* what) {
  return std::string(what) + " failed: " + errorText(GetLastError());
}

AccountResult accountOf(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {"", "", lastError("GetTokenInformation")};
  auto buffer = std::make_unique<unsigned char[]>(size);
  if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size))
    return {"", "", lastError("GetTokenInformation")};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return {"", "", lastError("ConvertSidToStringSidW")};
  AccountResult out{toUtf8(text), "", std::nullopt};
  LocalFree(text);
  wchar_t name[257], domain[256];
  DWORD nameSize = 257, domainSize = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
    out.userId = toUtf8(domain) + "\\" + toUtf8(name);
  return out;
}

bool sameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The program of Winlogon's Shell value: its first comma-separated entry, unquoted.
std::wstring shellProgram() {
  wchar_t value[1024];
  DWORD size = sizeof value;
  std::wstring program = L"explorer.exe";
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                   L"Shell", RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS) {
    std::wstring v(value);
    v = v.substr(0, v.find(L','));
    size_t begin = v.find_first_not_of(L" \t\"");
    size_t end = v.find_last_not_of(L" \t\"");
    if (begin != std::wstring::npos) program = v.substr(begin, end - begin + 1);
  }
  return program;
}

// The folder's file name, when it exists.
std::wstring fileIn(UINT(WINAPI* folder)(LPWSTR, UINT), const std::wstring& name) {
  wchar_t dir[MAX_PATH];
  UINT n = folder(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"";
  std::wstring path = std::wstring(dir, n) + L"\\" + name;
  DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) ? path : L"";
}

// The program of Winlogon's Shell value running in VARNOK's session, the earliest created. A
// name without a folder is the system's own program: the system directory's, otherwise the
// Windows folder's (where Windows keeps explorer.exe).
ShellProcess shellBySessionProcess() {
  std::wstring program = shellProgram();
  size_t slash = program.find_last_of(L"\\/");
  std::wstring image = slash == std::wstring::npos ? program : program.substr(slash + 1);
  std::wstring path = program;
  if (slash == std::wstring::npos) {
    path = fileIn(GetSystemDirectoryW, program);
    if (path.empty()) path = fileIn(GetWindowsDirectoryW, program);
    if (path.empty()) return {0, std::string("no shell runs in this session")};
  }
  SessionId own = processSession(GetCurrentProcessId());
  if (own.err) return {0, own.err};
  // Only the processes of the shell's image name are asked for their path and creation time.
  ProcessTable table =
      processTable([&](std::string_view name) { return sameText(toWide(name), image); });
  if (table.err) return {0, table.err};
  ShellProcess found{0, std::string("no shell runs in this session")};
  uint64_t earliest = ~0ULL;
  for (const ProcessEntry& row : table.rows) {
    if (row.path.empty() || row.created == 0 || !sameText(toWide(row.path), path)) continue;
    SessionId session = processSession(row.pid);
    if (session.err || session.session != own.session) continue;
    if (row.created < earliest) {
      earliest = row.created;
      found = {row.pid, std::nullopt};
    }
  }
  return found;
}

}  // namespace

ShellProcess shellProcess() {
  if (HWND shell = GetShellWindow()) {
    DWORD pid = 0;
    GetWindowThreadProcessId(shell, &pid);
    if (pid == 0) return {0, lastError("GetWindowThreadProcessId")};
    return {pid, std::nullopt};
  }
  return shellBySessionProcess();
}

ShellToken shellToken(DWORD access) {
  ShellProcess shell = shellProcess();
  if (shell.err) return {nullptr, shell.err};
  Handle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shell.pid)};
  if (!process.h) return {nullptr, lastError("OpenProcess")};
  HANDLE token = nullptr;
  if (!OpenProcessToken(process.h, access, &token)) return {nullptr, lastError("OpenProcessToken")};
  return {token, std::nullopt};
}

AccountResult desktopUser() {
  ShellToken shell = shellToken(TOKEN_QUERY);
  if (shell.err) return {"", "", shell.err};
  Handle token{shell.token};
  return accountOf(token.h);
}

AccountResult processUser() {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.h))
    return {"", "", lastError("OpenProcessToken")};
  return accountOf(token.h);
}

}  // namespace varnok::port
