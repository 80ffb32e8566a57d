// What VARNOK did in this run: one entry per stop or start pass (when, over which sites, who
// asked for it, what it counted and, for a stop, the memory it freed), the latest kActivityBound
// of them, kept in memory only and lost when VARNOK ends. Start-up makes the program's one log;
// each log has its lock, and passes of several tasks record side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/locking.h"

namespace varnok {

// Who asked for a pass: a browser window that showed a site or went away, the admin page (or a
// client of its API), the start-up stop pass, the tray menu (its stop and start rows, and the
// start that its "종료" offers).
enum class passTrigger { browser, page, startup, tray };
enum class passKind { stop, start };

// "browser", "page", "startup", "tray"; "stop", "start": the texts of the API's replies.
const char* passTriggerText(passTrigger t);
const char* passKindText(passKind k);

inline constexpr size_t kActivityBound = 200;
// A pass over many profiles keeps this many of their names, and their number.
inline constexpr size_t kActivitySiteNames = 10;

struct passRecord {
  int64_t time = 0;  // when the pass ended, in milliseconds since 1970 (UTC)
  passKind kind = passKind::stop;
  passTrigger trigger = passTrigger::page;
  std::vector<std::string> sites;  // the first kActivitySiteNames, in profile order, each once
  size_t siteCount = 0;            // how many different site names the pass was over
  int programs = 0, services = 0, removals = 0;  // as the pass's notice counts them
  // A stop pass: the working sets of what it ended or stopped, as read just before, summed over
  // the processes that could be read; freedUnread processes could not be. None for a start.
  std::optional<uint64_t> freedBytes;
  int freedUnread = 0;
};

struct activityView {
  std::vector<passRecord> passes;  // newest first
  uint64_t recorded = 0;
};

// One activity list: the latest entries up to its bound, under its own lock.
class activityLog {
 public:
  explicit activityLog(size_t bound = kActivityBound) : bound(bound) {}
  const size_t bound;

  // Adds the entry, dropping the oldest beyond the bound.
  void record(passRecord entry) VARNOK_EXCLUDES(mu_);
  activityView recent() VARNOK_EXCLUDES(mu_);

 private:
  mutex mu_;
  std::deque<passRecord> passes_ VARNOK_GUARDED_BY(mu_);  // oldest first, at most bound
  uint64_t recorded_ VARNOK_GUARDED_BY(mu_) = 0;          // since start, dropped ones included
};

// The same as free functions.
inline void recordPass(activityLog& log, passRecord entry) {
  log.record(std::move(entry));
}
inline activityView recentPasses(activityLog& log) {
  return log.recent();
}

// The site names of a pass, each once in first-seen order, the first kActivitySiteNames kept.
void setPassSites(passRecord& entry, const std::vector<std::string>& names);

}  // namespace varnok
