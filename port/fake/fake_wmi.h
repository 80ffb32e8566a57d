// In-memory stand-in for WMI, used by the host build and the unit tests. Tests script the
// answer to each query text (or answer every query with a handler) and inspect the texts the
// program asked for. Every member is guarded by mu.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "port/error.h"
#include "port/wmi.h"

namespace varnok::port {

using FakeWmiHandler =
    std::function<WmiRows(const std::string& wql, const std::vector<std::string>& properties)>;

struct FakeWmi {
  std::mutex mu;

  // A query is answered, in this order: with failure when it is set (no rows); with the
  // scripted answer of its exact text; by the handler when there is one; with no rows.
  Error failure;
  std::map<std::string, WmiRows> answers;
  // Called without mu held, so concurrent queries reach it concurrently.
  FakeWmiHandler handler;

  std::vector<std::string> queries;  // every WQL text asked, in order
};

FakeWmi& fakeWmi();
// Also drops the records scripted for the enumeration's stand-in (fake_system_inventory.h).
void resetFakeWmi();

// Shorthands for scripting rows.
WmiValue wmiNull();
WmiValue wmiText(std::string text);
WmiValue wmiInteger(int64_t n);
WmiValue wmiBoolean(bool b);
WmiValue wmiOther();

}  // namespace varnok::port
