// The shell is the process that owns the shell's desktop window (GetShellWindow); its token
// names its account. Both tokens are only queried (TOKEN_QUERY).
#include <windows.h>

#include <sddl.h>

#include <memory>
#include <string>

#include "port/desktop_user.h"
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

}  // namespace

AccountResult desktopUser() {
  HWND shell = GetShellWindow();
  if (!shell) return {"", "", std::string("no shell runs in this session")};
  DWORD pid = 0;
  GetWindowThreadProcessId(shell, &pid);
  if (pid == 0) return {"", "", lastError("GetWindowThreadProcessId")};
  Handle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
  if (!process.h) return {"", "", lastError("OpenProcess")};
  Handle token;
  if (!OpenProcessToken(process.h, TOKEN_QUERY, &token.h))
    return {"", "", lastError("OpenProcessToken")};
  return accountOf(token.h);
}

AccountResult processUser() {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.h))
    return {"", "", lastError("OpenProcessToken")};
  return accountOf(token.h);
}

}  // namespace varnok::port
