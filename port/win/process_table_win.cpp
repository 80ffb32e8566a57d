#include <windows.h>

#include <tlhelp32.h>

#include "port/process_table.h"
#include "port/win/text_win.h"

namespace varnok::port {

namespace {

// Path and creation time of one process, asked with the least access that answers both, which
// Windows grants for most processes of other users and for protected ones.
void askProcess(ProcessEntry& e) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.pid);
  if (!h) return;
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(buf.size());
    if (QueryFullProcessImageNameW(h, 0, buf.data(), &size)) {
      e.path = toUtf8(std::wstring_view(buf.data(), size));
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buf.size() >= 32768) break;
    buf.resize(buf.size() * 2);
  }
  FILETIME created{}, exited{}, kernel{}, user{};
  if (GetProcessTimes(h, &created, &exited, &kernel, &user))
    e.created = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  CloseHandle(h);
}

}  // namespace

ProcessTable processTable(const std::function<bool(std::string_view image)>& askFor) {
  ProcessTable table;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) {
    table.err = "CreateToolhelp32Snapshot: " + errorText(GetLastError());
    return table;
  }
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  BOOL ok = Process32FirstW(snap, &pe);
  DWORD last = ok ? ERROR_SUCCESS : GetLastError();
  for (; ok; ok = Process32NextW(snap, &pe)) {
    ProcessEntry e;
    e.pid = pe.th32ProcessID;
    e.parentPid = pe.th32ParentProcessID;
    e.image = toUtf8(pe.szExeFile);
    // The idle process (0) cannot be opened; asking costs a failed call and nothing more.
    if (e.pid != 0 && (!askFor || askFor(e.image))) askProcess(e);
    table.rows.push_back(std::move(e));
  }
  if (table.rows.empty() && last != ERROR_NO_MORE_FILES)
    table.err = "Process32FirstW: " + errorText(last);
  CloseHandle(snap);
  return table;
}

}  // namespace varnok::port
