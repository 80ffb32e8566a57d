/*
 * Builds process and service lists with the fields WMI gives for them, using native calls.
 * Processes come from a Toolhelp snapshot walked by walkProcesses. For each one, a limited query
 * handle gives the image path and, through NtQueryInformationProcess, the command line, with a
 * read of the process's parameters block as the fallback. Services come from one
 * EnumServicesStatusExW list. enumerateServices adds configuration and description per service as
 * ServiceDetail asks: all of it for listServices, and only chosen paths for listServiceStates.
 */
#include <windows.h>

#include <shlwapi.h>
#include <tlhelp32.h>

#include <vector>

#include "port/system_inventory.h"
#include "port/win/text_win.h"

namespace varnok::port {

namespace {

// ---- processes

// The process's own command line (ProcessCommandLineInformation, Windows 8.1 and later): a
// UNICODE_STRING followed by its characters, for a handle with limited query access.
using NtQueryInformationProcessFn = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kProcessCommandLineInformation = 60;
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);

struct CountedText {  // UNICODE_STRING
  USHORT length;
  USHORT maximumLength;
  PWSTR buffer;
};

// Looked up once and kept. It is null where ntdll does not export it, and then both command-line
// readers give nothing.
NtQueryInformationProcessFn queryInformationProcess() {
  static const auto fn = reinterpret_cast<NtQueryInformationProcessFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return fn;
}

std::optional<std::string> commandLineOf(HANDLE h) {
  NtQueryInformationProcessFn query = queryInformationProcess();
  if (!query) return std::nullopt;
  // The buffer starts with room for the header plus 1024 bytes of text. Each size error grows it
  // to the needed size or, when that is no larger, doubles it, for at most three tries.
  std::vector<unsigned char> buf(sizeof(CountedText) + 1024);
  for (int attempt = 0; attempt < 3; ++attempt) {
    ULONG needed = 0;
    LONG status = query(h, kProcessCommandLineInformation, buf.data(),
                        static_cast<ULONG>(buf.size()), &needed);
    // Any non-negative status is success. length counts bytes, hence the division. A null text
    // pointer gives an empty line rather than none, so only nullopt means the line could not be
    // read.
    if (status >= 0) {
      const auto* text = reinterpret_cast<const CountedText*>(buf.data());
      if (!text->buffer) return std::string();
      return toUtf8(std::wstring_view(text->buffer, text->length / sizeof(wchar_t)));
    }
    if (status != kStatusInfoLengthMismatch && status != kStatusBufferTooSmall &&
        status != kStatusBufferOverflow)
      return std::nullopt;
    buf.resize(needed > buf.size() ? needed : buf.size() * 2);
  }
  return std::nullopt;
}

// The command line from the process's own parameters block, for systems that do not answer
// the query above (before Windows 8.1): PEB -> ProcessParameters -> CommandLine, read with
// PROCESS_QUERY_INFORMATION and PROCESS_VM_READ. The layout is that of a 64-bit process (a
// 32-bit process has a 64-bit block as well).
std::optional<std::string> commandLineFromPeb(DWORD pid) {
  NtQueryInformationProcessFn query = queryInformationProcess();
  if (!query) return std::nullopt;
  // This reader needs more access than listProcesses' limited handle, so it opens the process
  // again itself.
  HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!h) return std::nullopt;
  std::optional<std::string> out;
  struct {
    PVOID reserved1;
    PVOID pebBaseAddress;
    PVOID reserved2[2];
    ULONG_PTR uniqueProcessId;
    PVOID reserved3;
  } basic{};
  ULONG got = 0;
  constexpr ULONG kProcessBasicInformation = 0;
  constexpr SIZE_T kParametersInPeb = 0x20, kCommandLineInParameters = 0x70;
  PVOID parameters = nullptr;
  CountedText text{};
  SIZE_T read = 0;
  // Only a 64-bit build reads anything; a 32-bit build always returns nullopt. Each step runs only
  // if the one before it succeeded: the basic information gives the block's address, the block
  // gives the parameters' address, and the parameters give the command line's length and address.
  if (sizeof(void*) == 8 && query(h, kProcessBasicInformation, &basic, sizeof basic, &got) >= 0 &&
      basic.pebBaseAddress &&
      ReadProcessMemory(h, static_cast<char*>(basic.pebBaseAddress) + kParametersInPeb, &parameters,
                        sizeof parameters, &read) &&
      parameters &&
      ReadProcessMemory(h, static_cast<char*>(parameters) + kCommandLineInParameters, &text,
                        sizeof text, &read)) {
    std::wstring line(text.length / sizeof(wchar_t), L'\0');
    // An empty command line is returned as an empty string without a third read.
    if (line.empty() ||
        (text.buffer && ReadProcessMemory(h, text.buffer, line.data(), text.length, &read)))
      out = toUtf8(line);
  }
  CloseHandle(h);
  return out;
}

std::string imagePathOf(HANDLE h) {
  // The buffer grows from MAX_PATH by doubling while the name does not fit, until it holds at
  // least 32768 characters. Any other failure, or one past that size, gives an empty path.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(buf.size());
    if (QueryFullProcessImageNameW(h, 0, buf.data(), &size))
      return toUtf8(std::wstring_view(buf.data(), size));
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buf.size() >= 32768) return "";
    buf.resize(buf.size() * 2);
  }
}

// Walks the process snapshot; each entry goes to visit.
template <typename Visit>
Error walkProcesses(Visit visit) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return "CreateToolhelp32Snapshot: " + errorText(GetLastError());
  PROCESSENTRY32W pe{};
  pe.dwSize = sizeof pe;
  Error err;
  // A first call that finds no entries is an empty walk, not an error. Otherwise every entry, the
  // first included, goes to visit.
  if (!Process32FirstW(snap, &pe)) {
    DWORD last = GetLastError();
    if (last != ERROR_NO_MORE_FILES) err = "Process32FirstW: " + errorText(last);
  } else {
    do visit(pe);
    while (Process32NextW(snap, &pe));
  }
  CloseHandle(snap);
  return err;
}

// ---- services

std::string stateText(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED:
      return "Stopped";
    case SERVICE_START_PENDING:
      return "Start Pending";
    case SERVICE_STOP_PENDING:
      return "Stop Pending";
    case SERVICE_RUNNING:
      return "Running";
    case SERVICE_CONTINUE_PENDING:
      return "Continue Pending";
    case SERVICE_PAUSE_PENDING:
      return "Pause Pending";
    case SERVICE_PAUSED:
      return "Paused";
  }
  // A state outside the seven listed gives "Unknown".
  return "Unknown";
}

std::string startModeText(DWORD startType) {
  switch (startType) {
    case SERVICE_BOOT_START:
      return "Boot";
    case SERVICE_SYSTEM_START:
      return "System";
    case SERVICE_AUTO_START:
      return "Auto";
    case SERVICE_DEMAND_START:
      return "Manual";
    case SERVICE_DISABLED:
      return "Disabled";
  }
  // An unknown start type gives an empty mode.
  return "";
}

// A text that names a resource ("@file.dll,-100") is given as the resource's text, as WMI
// gives it; one that cannot be loaded stays as it is.
std::string resolved(const wchar_t* text) {
  if (!text) return "";
  if (text[0] == L'@') {
    wchar_t out[2048];
    // The resource text must fit in 2048 characters. If loading fails, the text is returned as it
    // came.
    if (SUCCEEDED(SHLoadIndirectString(text, out, ARRAYSIZE(out), nullptr))) return toUtf8(out);
  }
  return toUtf8(text);
}

// Configuration query into a growing buffer: query(buffer, size, &needed).
template <typename Query>
bool askConfig(std::vector<unsigned char>& buf, Query query) {
  DWORD needed = 0;
  // There is one retry only, after resizing to the reported size. Each answer overwrites the last,
  // so a caller copies what it needs before the next query.
  if (query(buf.data(), static_cast<DWORD>(buf.size()), &needed)) return true;
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  buf.resize(needed);
  return query(buf.data(), static_cast<DWORD>(buf.size()), &needed);
}

// The configured command line and start mode, and with description the service's description.
void askService(SC_HANDLE scm, ServiceRecord& s, const wchar_t* name,
                std::vector<unsigned char>& buf, bool description) {
  // A service that cannot be opened keeps only the fields taken from the status list.
  SC_HANDLE svc = OpenServiceW(scm, name, SERVICE_QUERY_CONFIG);
  if (!svc) return;
  if (askConfig(buf, [&](unsigned char* p, DWORD size, DWORD* needed) {
        return QueryServiceConfigW(svc, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(p), size, needed);
      })) {
    const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buf.data());
    // The path and mode are copied out before the description query reuses buf.
    if (config->lpBinaryPathName) s.pathName = toUtf8(config->lpBinaryPathName);
    s.startMode = startModeText(config->dwStartType);
  }
  if (description && askConfig(buf, [&](unsigned char* p, DWORD size, DWORD* needed) {
        return QueryServiceConfig2W(svc, SERVICE_CONFIG_DESCRIPTION, p, size, needed);
      }))
    s.description =
        resolved(reinterpret_cast<const SERVICE_DESCRIPTIONW*>(buf.data())->lpDescription);
  CloseServiceHandle(svc);
}

// How much of each service is asked beyond the status list: all of it (the inventory's list),
// or only the configuration of the services pathFor takes (a pass's).
struct ServiceDetail {
  // all defaults to true, so a default-built detail, as listServices passes, asks for everything.
  bool all = true;
  std::function<bool(std::string_view name)> pathFor;
};

ServiceRecords enumerateServices(const ServiceDetail& detail) {
  SC_HANDLE scm =
      OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
  if (!scm) return {{}, "OpenSCManagerW: " + errorText(GetLastError())};
  ServiceRecords out;
  std::vector<unsigned char> list;
  DWORD needed = 0, count = 0, resume = 0;
  // The list may grow between the size question and the answer: asked again while it does.
  for (;;) {
    // On ERROR_MORE_DATA, resume is reset to 0 and the buffer grows by the reported need plus 4096
    // bytes, so the next call reads the whole list again from the start. Example: the first call,
    // with an empty buffer, reports needed 30000, and the second gets 34096 bytes.
    BOOL ok = EnumServicesStatusExW(scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                    list.data(), static_cast<DWORD>(list.size()), &needed, &count,
                                    &resume, nullptr);
    if (ok) break;
    DWORD e = GetLastError();
    if (e != ERROR_MORE_DATA || needed == 0) {
      CloseServiceHandle(scm);
      return {{}, "EnumServicesStatusExW: " + errorText(e)};
    }
    resume = 0;
    list.resize(list.size() + needed + 4096);
  }
  // The entries and their name strings live in list, which stays alive until the function returns.
  const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(list.data());
  // One config buffer, starting at 8192 bytes, is shared by every askService call.
  std::vector<unsigned char> config(8192);
  out.rows.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    const ENUM_SERVICE_STATUS_PROCESSW& e = entries[i];
    ServiceRecord s;
    s.pid = e.ServiceStatusProcess.dwProcessId;
    s.acceptStop = (e.ServiceStatusProcess.dwControlsAccepted & SERVICE_ACCEPT_STOP) != 0;
    s.name = toUtf8(e.lpServiceName);
    s.state = stateText(e.ServiceStatusProcess.dwCurrentState);
    if (detail.all) {
      s.caption = resolved(e.lpDisplayName);
      askService(scm, s, e.lpServiceName, config, true);
    } else if (detail.pathFor && detail.pathFor(s.name)) {
      askService(scm, s, e.lpServiceName, config, false);
      s.startMode.clear();
    }
    out.rows.push_back(std::move(s));
  }
  CloseServiceHandle(scm);
  return out;
}

}  // namespace

ProcessRecords listProcesses() {
  ProcessRecords out;
  Error err = walkProcesses([&](const PROCESSENTRY32W& pe) {
    ProcessRecord r;
    r.pid = pe.th32ProcessID;
    // The snapshot calls process 0 "[System Process]"; WMI calls it by what it is.
    r.name = r.pid == 0 ? "System Idle Process" : toUtf8(pe.szExeFile);
    r.description = r.name;
    // Process 0 is never opened. Other processes that cannot be opened keep only their name and
    // identifier.
    if (r.pid != 0)
      if (HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, r.pid)) {
        r.path = imagePathOf(h);
        r.commandLine = commandLineOf(h);
        CloseHandle(h);
        // The limited handle is closed before the fallback, which opens the process again with
        // more access.
        if (!r.commandLine) r.commandLine = commandLineFromPeb(r.pid);
      }
    out.rows.push_back(std::move(r));
  });
  // A failed walk discards the rows already gathered.
  if (err) return {{}, err};
  return out;
}

bool processRuns(std::string_view name) {
  if (name.empty()) return false;
  bool found = false;
  Error err = walkProcesses([&](const PROCESSENTRY32W& pe) {
    // The comparison is exact and case-sensitive on the UTF-8 name, and process 0 never counts.
    if (!found && pe.th32ProcessID != 0 && toUtf8(pe.szExeFile) == name) found = true;
  });
  // A failed snapshot answers false even when a match was seen.
  return !err && found;
}

ServiceRecords listServices() {
  return enumerateServices({});
}

ServiceRecords listServiceStates(const std::function<bool(std::string_view name)>& pathFor) {
  return enumerateServices({false, pathFor});
}

}  // namespace varnok::port
