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

namespace {

// What another program's open handle makes a rename or an open fail with.
bool heldCode(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
         code == ERROR_LOCK_VIOLATION;
}

// ReplaceFileW's own failures that leave the file where it was (it renames the replaced file
// aside, needing delete access that a holder without FILE_SHARE_DELETE refuses).
bool replaceHeldCode(DWORD code) {
  return heldCode(code) || code == ERROR_UNABLE_TO_REMOVE_REPLACED ||
         code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2;
}

// Renames tmp over target. MoveFileExW refuses a target that any other handle has open, even
// one that allows deletion; ReplaceFileW then replaces a target whose holders allow deletion
// (it opens it with delete access and full sharing). Its earlier content goes to aside first,
// so that no failure of ReplaceFileW can leave the target missing: without a backup name
// ERROR_UNABLE_TO_MOVE_REPLACEMENT means the replaced file is gone and the new content still
// under the temporary name.
FileReplace renameOver(const std::wstring& tmp, const std::wstring& target,
                       const std::string& path) {
  if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  DWORD code = GetLastError();
  if (!heldCode(code)) return {"cannot replace " + path + ": " + errorText(code), false};
  const std::wstring aside = target + L".replaced";
  if (ReplaceFileW(target.c_str(), tmp.c_str(), aside.c_str(),
                   REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                   nullptr)) {
    DeleteFileW(aside.c_str());
    return {};
  }
  DWORD replaceCode = GetLastError();
  if (replaceCode == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The earlier file is under the aside name now and the name is free: take it, or put the
    // earlier file back.
    if (MoveFileExW(tmp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      DeleteFileW(aside.c_str());
      return {};
    }
    MoveFileExW(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  return {"cannot replace " + path + ": " + errorText(code) + "; " + errorText(replaceCode),
          replaceHeldCode(replaceCode)};
}

}  // namespace

FileReplace replaceFileOnce(const std::string& path, std::string_view bytes) {
  std::wstring target = toWide(path);
  std::wstring tmp = target + L".tmp";
  // The earlier content that an earlier ReplaceFileW put aside stays while the program that
  // held it keeps it open (deletion waits for its last handle): gone by now, or it goes here.
  DeleteFileW((target + L".replaced").c_str());
  HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A scanner may still hold the temporary file of the previous attempt.
    DWORD code = GetLastError();
    return {"cannot create " + path + ".tmp: " + errorText(code), heldCode(code)};
  }
  size_t done = 0;
  FileReplace result;
  while (done < bytes.size() && !result.err) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    DWORD wrote = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr))
      result.err = "cannot write " + path + ".tmp: " + errorText(GetLastError());
    done += wrote;
  }
  if (!result.err && !FlushFileBuffers(h))
    result.err = "cannot flush " + path + ".tmp: " + errorText(GetLastError());
  CloseHandle(h);
  if (!result.err) result = renameOver(tmp, target, path);
  if (result.err) DeleteFileW(tmp.c_str());
  return result;
}

void pauseBeforeRetry(int ms) {
  Sleep(static_cast<DWORD>(ms));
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
