// The record of what VARNOK holds back from Windows' start-up, and its file.
#include "store/boot_hold_record.h"

#include <boost/json.hpp>

#include <cstdio>

#include "port/files.h"
#include "port/registry.h"
#include "port/system.h"

namespace varnok {

namespace json = boost::json;

// Writes each list's fields in a fixed order, with Type as a JSON number and every other field as
// a string, which is the shape decodeBootHold accepts back.
std::string encodeBootHold(const bootHoldRecord& record) {
  json::array services, entries;
  for (const heldService& s : record.Services)
    services.push_back(json::object{{"Name", s.Name}, {"Original", s.Original}});
  for (const heldRunEntry& e : record.RunEntries)
    entries.push_back(json::object{{"Root", e.Root},
                                   {"View", e.View},
                                   {"Key", e.Key},
                                   {"Name", e.Name},
                                   {"Type", e.Type},
                                   {"Data", e.Data}});
  return json::serialize(json::object{{"Services", services}, {"RunEntries", entries}});
}

namespace {

// On a missing or non-string key, returns an error naming that key and leaves out untouched.
Error textOf(const json::object& o, const char* key, std::string& out) {
  const json::value* v = o.if_contains(key);
  if (!v || !v->is_string()) return std::string("no text ") + key;
  out = std::string(v->get_string());
  return std::nullopt;
}

// Null both when the key is absent and when its value is not an array; the caller treats the two
// alike.
const json::array* arrayOf(const json::object& o, const char* key) {
  const json::value* v = o.if_contains(key);
  return v && v->is_array() ? &v->get_array() : nullptr;
}

}  // namespace

Error decodeBootHold(std::string_view text, bootHoldRecord& record) {
  boost::system::error_code ec;
  json::value doc = json::parse(text, ec);
  if (ec) return "not JSON: " + ec.message();
  if (!doc.is_object()) return "not an object";
  const json::array* services = arrayOf(doc.get_object(), "Services");
  const json::array* entries = arrayOf(doc.get_object(), "RunEntries");
  if (!services || !entries) return "no Services or RunEntries list";
  // Everything is decoded into this local record and moved into the caller's only at the end, so
  // any early return leaves record exactly as it was.
  bootHoldRecord read;
  for (const json::value& v : *services) {
    if (!v.is_object()) return "a service that is not an object";
    heldService s;
    if (Error e = textOf(v.get_object(), "Name", s.Name)) return e;
    if (Error e = textOf(v.get_object(), "Original", s.Original)) return e;
    if (s.Original != "auto" && s.Original != "delayed-auto") return "Original " + s.Original;
    read.Services.push_back(std::move(s));
  }
  for (const json::value& v : *entries) {
    if (!v.is_object()) return "an entry that is not an object";
    const json::object& o = v.get_object();
    heldRunEntry e;
    // The five text fields are checked in this order, and the first one that is missing or not a
    // string gives the error.
    for (auto [key, field] :
         {std::pair{"Root", &e.Root}, std::pair{"View", &e.View}, std::pair{"Key", &e.Key},
          std::pair{"Name", &e.Name}, std::pair{"Data", &e.Data}})
      if (Error err = textOf(o, key, *field)) return err;
    const json::value* type = o.if_contains("Type");
    if (!type || !type->is_number()) return "no Type";
    boost::system::error_code typeEc;
    // A number that does not fit a uint32_t, such as -1 or 4294967296, sets typeEc instead of
    // being cut down.
    e.Type = type->to_number<uint32_t>(typeEc);
    if (typeEc) return "Type out of range";
    if (e.Type != port::kRegSz && e.Type != port::kRegExpandSz) return "Type not a text";
    if (e.View != "64" && e.View != "32") return "View " + e.View;
    read.RunEntries.push_back(std::move(e));
  }
  record = std::move(read);
  return std::nullopt;
}

bool loadBootHold(bootHoldFile& file) {
  // Only a clean earlier read is reused; a held or damaged file is read again on every call, so it
  // can recover.
  if (file.loaded && file.state == heldFileState::readable) return true;
  port::FileRead read = port::readFile(kBootHoldFileName);
  bootHoldRecord record;
  // Decoding is skipped when the read failed, so bad stays empty then.
  Error bad = read.err ? std::nullopt : decodeBootHold(read.bytes, record);
  file.loaded = true;
  // A read error other than a missing file means the file exists but could not be opened or read.
  // A missing file falls through to readable with an empty record.
  if (read.err && !read.missing) {
    file.state = heldFileState::held;
    file.problem = *read.err;
  } else if (bad) {
    file.state = heldFileState::damaged;
    file.problem = *bad;
  } else {
    file.state = heldFileState::readable;
    file.problem.clear();
  }
  // A held or damaged file leaves the record empty, so no stale entries survive from an earlier
  // load.
  file.record = file.state == heldFileState::readable ? std::move(record) : bootHoldRecord{};
  return file.state == heldFileState::readable;
}

saveOutcome saveBootHold(bootHoldFile& file) {
  // Refused before any write, so an unread file is never overwritten by a record built without it.
  if (!file.loaded || file.state != heldFileState::readable)
    return {saveState::refused,
            std::string(kBootHoldFileName) + " could not be read, so nothing replaces it"};
  if (Error e = port::replaceFile(kBootHoldFileName, encodeBootHold(file.record)))
    return {saveState::kept, e};
  // A default saveOutcome is the result of a successful write.
  return {};
}

std::string bootHoldFilePath(const std::string& name) {
  port::PathResult dir = port::currentDir();
  // When the current directory is unknown, the bare name is shown instead of a full path.
  return dir.err ? name : dir.path + "\\" + name;
}

namespace {

// "YYYYMMDD-HHMMSS" in UTC.
std::string stampOf(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // Takes whole seconds, then whole days; the remainder gives the time of day. For example, 3723
  // seconds past midnight becomes "010203".
  const auto secs = floor<seconds>(now);
  const auto day = floor<days>(secs);
  const year_month_day date{day};
  const hh_mm_ss time{secs - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// Bounds the tries to the bare stamped name plus "-2" through "-1000".
constexpr int kMaxAsideNames = 1000;

}  // namespace

setAsideOutcome setAsideBootHold(bootHoldFile& file, std::chrono::system_clock::time_point now) {
  // loadBootHold reads the file again first. A file that now reads, or is gone, is not set aside.
  if (loadBootHold(file)) return {"", std::string(kBootHoldFileName) + " is not damaged"};
  if (file.state == heldFileState::held) return {"", file.problem};
  const std::string base = std::string(kBootHoldFileName) + ".damaged-" + stampOf(now);
  for (int n = 1; n <= kMaxAsideNames; ++n) {
    const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
    // A taken name is skipped, so no existing file is ever moved over.
    if (port::fileExists(name)) continue;
    if (Error e = port::moveFile(kBootHoldFileName, name)) {
      // The move failed, but the name now exists: something else took it in the meantime, so the
      // next name is tried.
      if (port::fileExists(name)) continue;  // taken meanwhile
      return {"", e};
    }
    // Resetting to a loaded, readable, empty record lets the next save write a fresh file.
    file = {};
    file.loaded = true;
    return {name, std::nullopt};
  }
  return {"", "no free name beside " + std::string(kBootHoldFileName)};
}

}  // namespace varnok
