// Holds files open the way a backup or virus scanner may: hold_file.exe SHARE FLAG FILE...
// opens every FILE for reading with the share mode SHARE ("none": no sharing at all;
// "delete": others may only rename or delete it; "read": others may only read it;
// "read+delete": others may read, rename or delete it), creates FLAG.ready, and lets go once
// FLAG exists. Exit status 1 when a file could not be opened.
#include <windows.h>

#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const std::wstring share = argv[1];
  DWORD mode = 0;
  if (share == L"delete") mode = FILE_SHARE_DELETE;
  if (share == L"read") mode = FILE_SHARE_READ;
  if (share == L"read+delete") mode = FILE_SHARE_READ | FILE_SHARE_DELETE;
  const std::wstring flag = argv[2];
  std::vector<HANDLE> held;
  for (int i = 3; i < argc; ++i) {
    HANDLE h = CreateFileW(argv[i], GENERIC_READ, mode, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    held.push_back(h);
  }
  HANDLE ready = CreateFileW((flag + L".ready").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  while (GetFileAttributesW(flag.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(100);
  for (HANDLE h : held) CloseHandle(h);
  return 0;
}
