#include "services/trace.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "port/files.h"
#include "port/system.h"
#include "services/json_text.h"

namespace varnok {

namespace {

// The trace file named by VARNOK_TRACE, opened once; null when tracing is off.
struct TraceSink {
  std::mutex mu;  // one line at a time from any task
  FILE* file = nullptr;
};

TraceSink& sink() {
  static TraceSink* s = [] {
    auto* t = new TraceSink;  // never destroyed: tasks may trace while the process ends
    if (auto path = port::getEnv("VARNOK_TRACE"); path && !path->empty())
      t->file = port::openAppend(*path);
    return t;
  }();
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
  std::lock_guard<std::mutex> l(s.mu);
  std::fwrite(line.data(), 1, line.size(), s.file);
  std::fflush(s.file);
}

}  // namespace varnok
