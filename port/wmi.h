// WMI queries on the local computer's default namespace, with the caller's credentials.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "port/error.h"

namespace varnok::port {

// One property value of a result object. Integers of every width come as Integer (an unsigned
// 64-bit value above the int64_t range comes as Other); UTF-16 text comes as UTF-8.
struct WmiValue {
  enum Kind { Null, Text, Integer, Boolean, Other } kind = Null;
  std::string text;      // Text
  int64_t integer = 0;   // Integer
  bool boolean = false;  // Boolean
};

// The rows of the query in the order WMI enumerates them, one value per requested property in
// that order. A property that a result object does not have at all comes back as Null (some
// WMI providers leave properties out). Any other failure returns no rows and the error.
struct WmiRows {
  std::vector<std::vector<WmiValue>> rows;
  Error err;
};

// Runs wql and reads properties from every result object. The call keeps to the calling
// thread: COM is initialised there for the multithreaded apartment for the duration of the
// call, so a thread already in the multithreaded apartment is fine and a thread in another
// apartment gets an error. Results that have not all come by the deadline fail the query.
// Callers serialise queries themselves; the deadline does not cut short a call that hangs
// before results come (callers bound that by waiting on another thread).
WmiRows wmiQuery(
    const std::string& wql, const std::vector<std::string>& properties,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace varnok::port
