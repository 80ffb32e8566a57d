// In-memory stand-in for the windows whose titles the detection loop reads. Tests script the
// title of each handle and inspect which handles were read. Every member is guarded by mu.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace varnok::port {

struct FakeWindows {
  std::mutex mu;
  std::map<uint32_t, std::string> titles;  // the windows that exist, with their UTF-8 titles
  std::vector<uint32_t> reads;             // every handle whose title was read, in order
};

FakeWindows& fakeWindows();
void resetFakeWindows();

// Shorthand: sets (or creates) the window's title under the lock.
void setFakeTitle(uint32_t hwnd, std::string title);

}  // namespace varnok::port
