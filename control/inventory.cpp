// The process and service inventory over the system's own enumeration. Lists come whole or
// not at all, and their text fields are stored with every double quote removed, the form in
// which profiles keep command lines and service paths.
#include "control/inventory.h"

#include <algorithm>

#include "port/system_inventory.h"

namespace varnok {

namespace {

void removeQuotes(std::string& s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
}

Win32_Process toRecord(port::ProcessRecord&& r) {
  Win32_Process p{r.pid, std::move(r.name), r.commandLine.value_or(""), std::move(r.status),
                  std::move(r.description)};
  removeQuotes(p.CommandLine);
  removeQuotes(p.Name);
  removeQuotes(p.Description);
  removeQuotes(p.Status);
  // What the process itself does not tell (or tells as nothing), its file does: quoted after the
  // cleaning, so that a start pass runs the whole path even where it holds blanks.
  if (p.CommandLine.empty() && !r.path.empty()) p.CommandLine = "\"" + r.path + "\"";
  return p;
}

Win32_Service toRecord(port::ServiceRecord&& r) {
  Win32_Service s{r.pid,
                  r.acceptStop,
                  std::move(r.name),
                  std::move(r.caption),
                  std::move(r.pathName),
                  std::move(r.state),
                  std::move(r.description)};
  removeQuotes(s.PathName);
  removeQuotes(s.Name);
  removeQuotes(s.Caption);
  removeQuotes(s.State);
  removeQuotes(s.Description);
  return s;
}

}  // namespace

processList getCurrProcess() {
  port::ProcessRecords r = port::listProcesses();
  if (r.err) return {{}, r.err};
  processList out;
  out.list.reserve(r.rows.size());
  for (port::ProcessRecord& row : r.rows) out.list.push_back(toRecord(std::move(row)));
  return out;
}

serviceList getCurrService() {
  port::ServiceRecords r = port::listServices();
  if (r.err) return {{}, r.err};
  serviceList out;
  out.list.reserve(r.rows.size());
  for (port::ServiceRecord& row : r.rows) out.list.push_back(toRecord(std::move(row)));
  return out;
}

std::vector<Win32_Process> processesOf(const port::ProcessTable& table) {
  std::vector<Win32_Process> out;
  if (table.err) return out;
  out.reserve(table.rows.size());
  for (const port::ProcessEntry& row : table.rows) {
    Win32_Process p;
    p.ProcessId = row.pid;
    // The table calls process 0 "[System Process]"; the list calls it by what it is.
    p.Name = row.pid == 0 ? "System Idle Process" : row.image;
    removeQuotes(p.Name);
    out.push_back(std::move(p));
  }
  return out;
}

serviceList getServiceStates(const std::unordered_set<std::string>& withPath) {
  port::ServiceRecords r = port::listServiceStates([&](std::string_view name) {
    std::string cleaned(name);
    removeQuotes(cleaned);
    return withPath.count(cleaned) != 0;
  });
  if (r.err) return {{}, r.err};
  serviceList out;
  out.list.reserve(r.rows.size());
  for (port::ServiceRecord& row : r.rows) out.list.push_back(toRecord(std::move(row)));
  return out;
}

bool isRunningProcess(std::string_view name) {
  return !name.empty() && port::processRuns(name);
}

}  // namespace varnok
