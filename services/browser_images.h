// The executable names of the web browsers that VARNOK knows. Their windows are watched for
// sites; they themselves are never a site's plug-in, so no capture lists them and no pass ends
// them. Header only: the process-event component shares the list.
#pragma once

#include <string_view>

namespace varnok {

inline constexpr std::string_view kBrowserImages[] = {
    "iexplore.exe", "chrome.exe", "firefox.exe", "msedge.exe",  "microsoftedge.exe",
    "whale.exe",    "opera.exe",  "brave.exe",   "vivaldi.exe", "naverwhale.exe"};

// Equal ignoring the letter case of ASCII letters, as Windows compares these names.
inline bool sameImageName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// True when name (a bare executable name, any letter case) is one of the browsers.
inline bool isBrowserImage(std::string_view name) {
  for (std::string_view b : kBrowserImages)
    if (sameImageName(name, b)) return true;
  return false;
}

}  // namespace varnok
