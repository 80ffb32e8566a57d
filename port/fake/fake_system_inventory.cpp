// In-memory implementation of system_inventory.h (see fake_system_inventory.h).
#include "port/fake/fake_system_inventory.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "port/fake/fake_os.h"
#include "port/wmi.h"

namespace varnok::port {

namespace {
using Lock = std::lock_guard<std::mutex>;

FakeSystemInventory* instance = new FakeSystemInventory;  // never destroyed: tasks may use it

// ---- the machine as the WMI stand-in describes it

Error text(const WmiValue& v, std::string& out, bool& present) {
  present = v.kind != WmiValue::Null;
  if (v.kind == WmiValue::Null) return std::nullopt;
  if (v.kind != WmiValue::Text) return "a text property holds another type";
  out = v.text;
  return std::nullopt;
}

Error text(const WmiValue& v, std::string& out) {
  bool present = false;
  return text(v, out, present);
}

Error number(const WmiValue& v, uint32_t& out) {
  if (v.kind == WmiValue::Null) return std::nullopt;
  if (v.kind != WmiValue::Integer || v.integer < 0 ||
      v.integer > std::numeric_limits<uint32_t>::max())
    return "ProcessId is not an unsigned 32-bit integer";
  out = static_cast<uint32_t>(v.integer);
  return std::nullopt;
}

ProcessRecords processesFromWmi() {
  WmiRows r =
      wmiQuery("SELECT ProcessId, Name, CommandLine, Status, Description FROM Win32_Process",
               {"ProcessId", "Name", "CommandLine", "Status", "Description"});
  if (r.err) return {{}, r.err};
  ProcessRecords out;
  for (const auto& row : r.rows) {
    if (row.size() != 5) return {{}, "a process row of the wrong width"};
    ProcessRecord p;
    std::string commandLine;
    bool hasCommandLine = false;
    Error e = number(row[0], p.pid);
    if (!e) e = text(row[1], p.name);
    if (!e) e = text(row[2], commandLine, hasCommandLine);
    if (!e) e = text(row[3], p.status);
    if (!e) e = text(row[4], p.description);
    if (e) return {{}, e};
    if (hasCommandLine) p.commandLine = commandLine;
    out.rows.push_back(std::move(p));
  }
  return out;
}

ServiceRecords servicesFromWmi() {
  WmiRows r = wmiQuery(
      "SELECT ProcessId, AcceptStop, Name, Caption, PathName, State, Description FROM "
      "Win32_Service",
      {"ProcessId", "AcceptStop", "Name", "Caption", "PathName", "State", "Description"});
  if (r.err) return {{}, r.err};
  ServiceRecords out;
  for (const auto& row : r.rows) {
    if (row.size() != 7) return {{}, "a service row of the wrong width"};
    ServiceRecord s;
    Error e = number(row[0], s.pid);
    if (!e && row[1].kind == WmiValue::Boolean) s.acceptStop = row[1].boolean;
    if (!e && row[1].kind != WmiValue::Boolean && row[1].kind != WmiValue::Null)
      e = "AcceptStop is not a boolean";
    if (!e) e = text(row[2], s.name);
    if (!e) e = text(row[3], s.caption);
    if (!e) e = text(row[4], s.pathName);
    if (!e) e = text(row[5], s.state);
    if (!e) e = text(row[6], s.description);
    if (e) return {{}, e};
    out.rows.push_back(std::move(s));
  }
  // The service manager always knows the configured path.
  std::lock_guard<std::recursive_mutex> l(fakeOs().mu);
  for (ServiceRecord& s : out.rows)
    if (s.pathName.empty())
      if (auto it = fakeOs().serviceBinaryPaths.find(s.name);
          it != fakeOs().serviceBinaryPaths.end())
        s.pathName = it->second;
  return out;
}

std::string wqlLiteral(std::string_view name) {
  std::string out = "'";
  for (char c : name) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

bool runsByWmi(std::string_view name) {
  WmiRows r = wmiQuery("SELECT Name FROM Win32_Process WHERE Name = " + wqlLiteral(name), {"Name"});
  if (r.err) return false;
  return std::any_of(r.rows.begin(), r.rows.end(), [&](const std::vector<WmiValue>& row) {
    return row.size() == 1 && row[0].kind == WmiValue::Text && row[0].text == name;
  });
}

}  // namespace

FakeSystemInventory& fakeSystemInventory() {
  return *instance;
}

void resetFakeSystemInventory() {
  Lock l(instance->mu);
  instance->processes.reset();
  instance->services.reset();
  instance->processErr.reset();
  instance->serviceErr.reset();
  instance->processReads = instance->serviceReads = instance->runQuestions = 0;
}

ProcessRecords listProcesses() {
  {
    Lock l(instance->mu);
    ++instance->processReads;
    if (instance->processErr) return {{}, instance->processErr};
    if (instance->processes) return {*instance->processes, std::nullopt};
  }
  return processesFromWmi();
}

ServiceRecords listServices() {
  {
    Lock l(instance->mu);
    ++instance->serviceReads;
    if (instance->serviceErr) return {{}, instance->serviceErr};
    if (instance->services) return {*instance->services, std::nullopt};
  }
  return servicesFromWmi();
}

bool processRuns(std::string_view name) {
  if (name.empty()) return false;
  {
    Lock l(instance->mu);
    ++instance->runQuestions;
    if (instance->processErr) return false;
    if (instance->processes)
      return std::any_of(instance->processes->begin(), instance->processes->end(),
                         [&](const ProcessRecord& p) { return p.pid != 0 && p.name == name; });
  }
  return runsByWmi(name);
}

}  // namespace varnok::port
