#include "detect/browser_filter.h"

#include <atomic>

#include "services/browser_images.h"
#include "store/config.h"
#include "store/site_name.h"

namespace varnok {

namespace {

// Per setting: the executables of its browser and the markers of their window titles. Chrome
// ends its titles in "- Google Chrome", Firefox in "— Mozilla Firefox" (an em dash), Edge in
// "- Microsoft​ Edge" (a zero-width space before the blank); the shorter forms are kept for
// older versions and other builds.
struct BrowserKind {
  std::atomic<bool> atomicConfig::*probe;
  std::string_view images[2];
  std::string_view markers[2];
};

const BrowserKind kKinds[] = {
    {&atomicConfig::ProbeIE, {"iexplore.exe", {}}, {"- Internet Explorer", {}}},
    {&atomicConfig::ProbeChrome, {"chrome.exe", {}}, {"- Chrome", "- Google Chrome"}},
    {&atomicConfig::ProbeFirefox,
     {"firefox.exe", {}},
     {"- Mozilla Firefox", "\xE2\x80\x94 Mozilla Firefox"}},
    {&atomicConfig::ProbeOldEdge,
     {"msedge.exe", "microsoftedge.exe"},
     {"- Microsoft\xE2\x80\x8B Edge", {}}},
    {&atomicConfig::ProbeWhale, {"whale.exe", "naverwhale.exe"}, {"- Whale", {}}},
};

bool isKind(const BrowserKind& k, std::string_view image, std::string_view title) {
  for (std::string_view i : k.images)
    if (!i.empty() && sameImageName(image, i)) return true;
  for (std::string_view m : k.markers)
    if (!m.empty() && title.find(m) != std::string_view::npos) return true;
  return false;
}

}  // namespace

bool skippedByBrowserFilter(const browserProcess& entry, std::string_view title) {
  for (const BrowserKind& k : kKinds)
    if (!(appConfig.*k.probe) && isKind(k, entry.ImageName, title)) return true;
  return false;
}

bool windowShowsSite(const browserProcess& entry, std::string_view title, std::string_view site) {
  if (blankSiteName(site) || title.find(site) == std::string_view::npos) return false;
  return !skippedByBrowserFilter(entry, title);
}

}  // namespace varnok
