// The process and service inventory over port::wmiQuery. Lists come whole or not at all, and
// their text fields are stored with every double quote removed, the form in which profiles
// keep command lines and service paths.
#include "control/inventory.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>

#include "port/service_config.h"
#include "port/wmi.h"
#include "services/locking.h"
#include "services/task.h"

namespace varnok {

namespace {

// Admits one WMI query at a time, process-wide: wmiMu among callers, wmiRunMu among the
// threads that run the queries, so that one given up on still keeps the next from running
// beside it until it ends (Wine's WMI provider does not take concurrent queries).
mutex wmiMu;
std::mutex wmiRunMu;

// One query on a thread of its own, which the caller stops waiting for at the deadline: a WMI
// service that never answers must not hold the caller (and the locks it holds) for ever. A
// query given up on finishes, or hangs, on its own thread, which then drops its answer.
struct pendingQuery {
  std::mutex mu;
  std::condition_variable done;
  bool answered = false;
  port::WmiRows rows;
};

port::WmiRows askWithin(const std::string& wql, const std::vector<std::string>& properties,
                        std::chrono::steady_clock::time_point deadline,
                        std::chrono::milliseconds bound) {
  auto pending = std::make_shared<pendingQuery>();
  Error noTask = startTask([pending, wql, properties, deadline] {
    port::WmiRows rows;
    {
      std::lock_guard<std::mutex> running(wmiRunMu);
      rows = port::wmiQuery(wql, properties, deadline);
    }
    std::lock_guard<std::mutex> l(pending->mu);
    pending->rows = std::move(rows);
    pending->answered = true;
    pending->done.notify_all();
  });
  if (noTask) return {{}, "WMI: cannot start the query: " + *noTask};
  std::unique_lock<std::mutex> l(pending->mu);
  if (!pending->done.wait_until(l, deadline, [&] { return pending->answered; }))
    return {{}, "WMI: no answer within " + std::to_string(bound.count()) + " ms"};
  return std::move(pending->rows);
}

// The query, bounded as a whole (results included) by bound. A failed query is asked once
// more while time is left: WMI now and then fails a query while processes come and go, at its
// execution or while its results are read, and answers the same query asked again.
port::WmiRows query(const std::string& wql, const std::vector<std::string>& properties,
                    std::chrono::milliseconds bound) {
  mutexLock l(wmiMu);
  auto deadline = std::chrono::steady_clock::now() + bound;
  port::WmiRows r = askWithin(wql, properties, deadline, bound);
  if (r.err && std::chrono::steady_clock::now() < deadline)
    r = askWithin(wql, properties, deadline, bound);
  return r;
}

// The records' field names in field order.
constexpr std::array<std::string_view, 5> kProcessProperties = {"ProcessId", "Name", "CommandLine",
                                                                "Status", "Description"};
constexpr std::array<std::string_view, 7> kServiceProperties = {
    "ProcessId", "AcceptStop", "Name", "Caption", "PathName", "State", "Description"};

// "SELECT a, b FROM Class"
template <size_t N>
std::string selectText(const std::array<std::string_view, N>& properties,
                       std::string_view className) {
  std::string wql = "SELECT ";
  for (size_t i = 0; i < N; ++i) {
    if (i) wql += ", ";
    wql += properties[i];
  }
  return wql + " FROM " + std::string(className);
}

const char* kindName(port::WmiValue::Kind k) {
  switch (k) {
    case port::WmiValue::Null:
      return "null";
    case port::WmiValue::Text:
      return "text";
    case port::WmiValue::Integer:
      return "an integer";
    case port::WmiValue::Boolean:
      return "a boolean";
    case port::WmiValue::Other:
      break;
  }
  return "a value of another type";
}

std::string mismatch(std::string_view property, const port::WmiValue& v, const char* wanted) {
  return "WMI: " + std::string(property) + " is " + kindName(v.kind) + " where " + wanted +
         " is expected";
}

// Null leaves the field at its empty value.
Error store(const port::WmiValue& v, std::string_view property, uint32_t& field) {
  if (v.kind == port::WmiValue::Null) return std::nullopt;
  if (v.kind != port::WmiValue::Integer) return mismatch(property, v, "an integer");
  if (v.integer < 0 || v.integer > std::numeric_limits<uint32_t>::max())
    return "WMI: " + std::string(property) + " " + std::to_string(v.integer) + " is out of range";
  field = static_cast<uint32_t>(v.integer);
  return std::nullopt;
}

Error store(const port::WmiValue& v, std::string_view property, bool& field) {
  if (v.kind == port::WmiValue::Null) return std::nullopt;
  if (v.kind != port::WmiValue::Boolean) return mismatch(property, v, "a boolean");
  field = v.boolean;
  return std::nullopt;
}

Error store(const port::WmiValue& v, std::string_view property, std::string& field) {
  if (v.kind == port::WmiValue::Null) return std::nullopt;
  if (v.kind != port::WmiValue::Text) return mismatch(property, v, "text");
  field = v.text;
  return std::nullopt;
}

using Row = std::vector<port::WmiValue>;

Error checkWidth(const Row& row, size_t width) {
  if (row.size() == width) return std::nullopt;
  return "WMI: a result row has " + std::to_string(row.size()) + " values for " +
         std::to_string(width) + " properties";
}

Error toRecord(const Row& row, Win32_Process& p) {
  const auto& n = kProcessProperties;
  Error e = checkWidth(row, n.size());
  if (!e) e = store(row[0], n[0], p.ProcessId);
  if (!e) e = store(row[1], n[1], p.Name);
  if (!e) e = store(row[2], n[2], p.CommandLine);
  if (!e) e = store(row[3], n[3], p.Status);
  if (!e) e = store(row[4], n[4], p.Description);
  return e;
}

Error toRecord(const Row& row, Win32_Service& s) {
  const auto& n = kServiceProperties;
  Error e = checkWidth(row, n.size());
  if (!e) e = store(row[0], n[0], s.ProcessId);
  if (!e) e = store(row[1], n[1], s.AcceptStop);
  if (!e) e = store(row[2], n[2], s.Name);
  if (!e) e = store(row[3], n[3], s.Caption);
  if (!e) e = store(row[4], n[4], s.PathName);
  if (!e) e = store(row[5], n[5], s.State);
  if (!e) e = store(row[6], n[6], s.Description);
  return e;
}

void removeQuotes(std::string& s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
}

void clean(Win32_Process& p) {
  removeQuotes(p.CommandLine);
  removeQuotes(p.Name);
  removeQuotes(p.Description);
  removeQuotes(p.Status);
}

void clean(Win32_Service& s) {
  removeQuotes(s.PathName);
  removeQuotes(s.Name);
  removeQuotes(s.Caption);
  removeQuotes(s.State);
  removeQuotes(s.Description);
}

// Some WMI providers (Wine's) leave PathName out; the service manager knows it. Windows always
// reports it, so there this costs nothing.
void fillMissingPaths(std::vector<Win32_Service>& list) {
  for (Win32_Service& s : list)
    if (s.PathName.empty())
      if (auto path = port::serviceBinaryPath(s.Name)) s.PathName = *path;
}

// The whole list or, on any failure, an empty list and the error.
template <typename Record, size_t N>
Error readList(const std::array<std::string_view, N>& properties, std::string_view className,
               std::chrono::milliseconds bound, std::vector<Record>& out) {
  port::WmiRows r =
      query(selectText(properties, className), {properties.begin(), properties.end()}, bound);
  if (r.err) return r.err;
  std::vector<Record> list(r.rows.size());
  for (size_t i = 0; i < r.rows.size(); ++i)
    if (Error e = toRecord(r.rows[i], list[i])) return e;
  if constexpr (std::is_same_v<Record, Win32_Service>) fillMissingPaths(list);
  for (Record& rec : list) clean(rec);
  out = std::move(list);
  return std::nullopt;
}

}  // namespace

processList getCurrProcess(std::chrono::milliseconds bound) {
  processList out;
  out.err = readList(kProcessProperties, "Win32_Process", bound, out.list);
  return out;
}

serviceList getCurrService(std::chrono::milliseconds bound) {
  serviceList out;
  out.err = readList(kServiceProperties, "Win32_Service", bound, out.list);
  return out;
}

std::string wqlStringLiteral(std::string_view name) {
  std::string out = "'";
  for (char c : name) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

bool isRunningProcess(std::string_view name, std::chrono::milliseconds bound) {
  // No process has an empty name; answering without a query also keeps a process whose Name
  // WMI reports as null or empty from counting.
  if (name.empty()) return false;
  constexpr std::array<std::string_view, 1> properties = {"Name"};
  port::WmiRows r =
      query(selectText(properties, "Win32_Process") + " WHERE Name = " + wqlStringLiteral(name),
            {properties.begin(), properties.end()}, bound);
  if (r.err) return false;
  return std::any_of(r.rows.begin(), r.rows.end(), [&](const Row& row) {
    return row.size() == 1 && row[0].kind == port::WmiValue::Text && row[0].text == name;
  });
}

}  // namespace varnok
