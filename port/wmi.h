// WMI queries on the local computer's default namespace, with the caller's credentials.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "port/error.h"

namespace varnok::port {

struct WmiValue {
  enum Kind { Null, Text, Integer, Boolean, Other } kind = Null;
  std::string text;     // Text
  int64_t integer = 0;  // Integer
  bool boolean = false; // Boolean
};

// The rows of the query, one value per requested property in that order. A property that a
// result object does not have at all comes back as Null (some WMI providers leave properties
// out). Any other failure returns no rows and the error.
struct WmiRows {
  std::vector<std::vector<WmiValue>> rows;
  Error err;
};
WmiRows wmiQuery(const std::string& wql, const std::vector<std::string>& properties);

}  // namespace varnok::port
