// The per-run secrets: the page's token and the component's proof, made from the system's
// cryptographic generator and compared in constant time.
#pragma once

#include <string>
#include <string_view>

namespace varnok {

// A fresh secret: 32 bytes of the system's cryptographic generator as 64 lower-case hex
// digits.
std::string makeSecret();

// True when the two texts are equal and not empty; the time taken does not depend on where
// they differ.
bool sameSecret(std::string_view given, std::string_view expected);

}  // namespace varnok
