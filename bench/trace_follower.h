// What the Windows benchmarks that time VARNOK from outside share: this process's clock in
// milliseconds, percentiles of a list of figures, and a follower of VARNOK's trace file that
// counts the lines holding each of a few texts (the titles of notices, say) as they come.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::bench {

// "실시간 감지 - 사이트 감지" and "실시간 감지 - 사이트 종료" as the trace writes them.
inline constexpr char kSiteDetectedTitle[] =
    "\"title\":\"\xEC\x8B\xA4\xEC\x8B\x9C\xEA\xB0\x84 \xEA\xB0\x90\xEC\xA7\x80 - "
    "\xEC\x82\xAC\xEC\x9D\xB4\xED\x8A\xB8 \xEA\xB0\x90\xEC\xA7\x80\"";
inline constexpr char kSiteEndedTitle[] =
    "\"title\":\"\xEC\x8B\xA4\xEC\x8B\x9C\xEA\xB0\x84 \xEA\xB0\x90\xEC\xA7\x80 - "
    "\xEC\x82\xAC\xEC\x9D\xB4\xED\x8A\xB8 \xEC\xA2\x85\xEB\xA3\x8C\"";

inline double nowMs() {
  static const double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / perMs;
}

// The p-th percentile (0 to 100) of v, which must not be empty.
inline double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

struct TraceFollower {
  std::wstring path;
  std::vector<std::string> needles;  // the texts to count
  std::vector<int> seen;             // lines holding each, so far
  std::string pending;
  long long offset = 0;

  TraceFollower(std::wstring file, std::vector<std::string> texts)
      : path(std::move(file)), needles(std::move(texts)), seen(needles.size(), 0) {}

  // Reads what the trace gained since the last poll.
  void poll() {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER at;
    at.QuadPart = offset;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    char buf[8192];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) {
      offset += got;
      pending.append(buf, got);
    }
    CloseHandle(h);
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
      std::string_view line(pending.data(), nl);
      for (size_t k = 0; k < needles.size(); ++k)
        if (line.find(needles[k]) != std::string_view::npos) ++seen[k];
    }
  }

  // Waits until the count of needle k reaches count; false after timeoutMs. With pumpMessages
  // the thread's window messages are handled meanwhile.
  bool waitFor(size_t k, int count, double timeoutMs, bool pumpMessages = false) {
    double until = nowMs() + timeoutMs;
    for (;;) {
      poll();
      if (seen[k] >= count) return true;
      if (nowMs() > until) return false;
      if (pumpMessages) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      }
      Sleep(1);
    }
  }
};

}  // namespace varnok::bench
