#include "services/trace.h"

#include <cstdio>
#include <string>

#include "port/files.h"
#include "port/system.h"
#include "services/json_text.h"
#include "services/locking.h"

namespace varnok {

namespace {

// The trace file named by VARNOK_TRACE, opened once; null when tracing is off. The pointer
// never changes; writing to the file takes mu, one line at a time from any task.
struct TraceSink {
  explicit TraceSink(FILE* f) : file(f) {}
  mutex mu;
  FILE* const file;
};

FILE* openTraceFile() {
  if (auto path = port::getEnv("VARNOK_TRACE"); path && !path->empty())
    return port::openAppend(*path);
  return nullptr;
}

TraceSink& sink() {
  // never destroyed: tasks may trace while the process ends
  static TraceSink* s = new TraceSink(openTraceFile());
  return *s;
}

}  // namespace

bool traceOn() {
  return sink().file != nullptr;
}

void traceEvent(std::string_view kind, std::initializer_list<TraceField> fields) {
  TraceSink& s = sink();
  if (!s.file) return;
  std::string line = "{\"event\":";
  appendJsonString(line, kind);
  for (const auto& [key, value] : fields) {
    line.push_back(',');
    appendJsonString(line, key);
    line.push_back(':');
    appendJsonString(line, value);
  }
  line += "}\n";
  mutexLock l(s.mu);
  std::fwrite(line.data(), 1, line.size(), s.file);
  std::fflush(s.file);
}

}  // namespace varnok
