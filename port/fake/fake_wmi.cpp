// In-memory implementation of port::wmiQuery (see fake_wmi.h).
#include "port/fake/fake_wmi.h"

#include <utility>

#include "port/fake/fake_system_inventory.h"

namespace varnok::port {

namespace {
using Lock = std::lock_guard<std::mutex>;

FakeWmi* instance = new FakeWmi;  // never destroyed: tasks may still use it at exit
}  // namespace

FakeWmi& fakeWmi() {
  return *instance;
}

void resetFakeWmi() {
  // The enumeration's stand-in lists this machine unless a test scripted its own records.
  resetFakeSystemInventory();
  Lock l(instance->mu);
  instance->failure.reset();
  instance->answers.clear();
  instance->handler = nullptr;
  instance->queries.clear();
}

WmiRows wmiQuery(const std::string& wql, const std::vector<std::string>& properties,
                 std::chrono::steady_clock::time_point) {
  FakeWmiHandler handler;
  {
    Lock l(instance->mu);
    instance->queries.push_back(wql);
    if (instance->failure) return WmiRows{{}, instance->failure};
    auto it = instance->answers.find(wql);
    if (it != instance->answers.end()) return it->second;
    handler = instance->handler;
  }
  if (handler) return handler(wql, properties);
  return {};
}

WmiValue wmiNull() {
  return {};
}

WmiValue wmiText(std::string text) {
  WmiValue v;
  v.kind = WmiValue::Text;
  v.text = std::move(text);
  return v;
}

WmiValue wmiInteger(int64_t n) {
  WmiValue v;
  v.kind = WmiValue::Integer;
  v.integer = n;
  return v;
}

WmiValue wmiBoolean(bool b) {
  WmiValue v;
  v.kind = WmiValue::Boolean;
  v.boolean = b;
  return v;
}

WmiValue wmiOther() {
  WmiValue v;
  v.kind = WmiValue::Other;
  return v;
}

}  // namespace varnok::port
