// Reading the title of a top-level window.
#pragma once

#include <cstdint>
#include <string>

namespace varnok::port {

// The window's whole text in UTF-8; empty when the window no longer exists.
std::string windowTitle(uint32_t hwnd);

}  // namespace varnok::port
