// The registry of HKEY_LOCAL_MACHINE: set and delete string values, enumerate subkeys and read
// string values. Key paths and names are UTF-8 and passed to the system as given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/error.h"

namespace varnok::port {

// Opens HKLM\keyPath with the access mask, sets valueName to data as REG_SZ, closes the key.
// openErr tells apart a key that could not be opened from a value that could not be set.
struct RegWrite {
  Error openErr;
  Error err;  // set when opening or writing failed
};
RegWrite regSetString(const std::string& keyPath, uint32_t access, const std::string& valueName,
                      const std::string& data);
RegWrite regDeleteValue(const std::string& keyPath, uint32_t access, const std::string& valueName);

}  // namespace varnok::port
