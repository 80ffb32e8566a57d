// Files on Windows: wide-character paths, flushed temporary file renamed over the target.
#include <windows.h>

#include "port/files.h"
#include "port/win/text_win.h"

namespace varnok::port {

FileRead readFile(const std::string& path) {
  FileRead r;
  HANDLE h = CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    r.missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    r.err = "cannot open " + path + ": " + errorText(code);
    return r;
  }
  char buf[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      r.err = "cannot read " + path + ": " + errorText(GetLastError());
      r.bytes.clear();
      break;
    }
    if (got == 0) break;
    r.bytes.append(buf, got);
  }
  CloseHandle(h);
  return r;
}

Error replaceFile(const std::string& path, std::string_view bytes) {
  std::wstring target = toWide(path);
  std::wstring tmp = target + L".tmp";
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return "cannot create " + path + ".tmp: " + errorText(GetLastError());
  size_t done = 0;
  Error err;
  while (done < bytes.size() && !err) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    DWORD wrote = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr))
      err = "cannot write " + path + ".tmp: " + errorText(GetLastError());
    done += wrote;
  }
  if (!err && !FlushFileBuffers(h))
    err = "cannot flush " + path + ".tmp: " + errorText(GetLastError());
  CloseHandle(h);
  if (!err &&
      !MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    err = "cannot replace " + path + ": " + errorText(GetLastError());
  if (err) DeleteFileW(tmp.c_str());
  return err;
}

bool fileExists(const std::string& path) {
  return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

PathKind pathKind(const std::string& path) {
  DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DEVICE))
    return PathKind::none;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::directory : PathKind::file;
}

Error moveFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_WRITE_THROUGH))
    return "cannot move " + from + " to " + to + ": " + errorText(GetLastError());
  return std::nullopt;
}

FILE* openAppend(const std::string& path) {
  return _wfopen(toWide(path).c_str(), L"ab");
}

}  // namespace varnok::port
