// The record of what VARNOK holds back from Windows' start-up, and its file.
#include "store/boot_hold_record.h"

#include <boost/json.hpp>

#include "port/files.h"

namespace varnok {

namespace json = boost::json;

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

Error textOf(const json::object& o, const char* key, std::string& out) {
  const json::value* v = o.if_contains(key);
  if (!v || !v->is_string()) return std::string("no text ") + key;
  out = std::string(v->get_string());
  return std::nullopt;
}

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
  bootHoldRecord read;
  for (const json::value& v : *services) {
    if (!v.is_object()) return "a service that is not an object";
    heldService s;
    if (Error e = textOf(v.get_object(), "Name", s.Name)) return e;
    if (Error e = textOf(v.get_object(), "Original", s.Original)) return e;
    read.Services.push_back(std::move(s));
  }
  for (const json::value& v : *entries) {
    if (!v.is_object()) return "an entry that is not an object";
    const json::object& o = v.get_object();
    heldRunEntry e;
    for (auto [key, field] :
         {std::pair{"Root", &e.Root}, std::pair{"View", &e.View}, std::pair{"Key", &e.Key},
          std::pair{"Name", &e.Name}, std::pair{"Data", &e.Data}})
      if (Error err = textOf(o, key, *field)) return err;
    const json::value* type = o.if_contains("Type");
    if (!type || !type->is_number()) return "no Type";
    boost::system::error_code typeEc;
    e.Type = type->to_number<uint32_t>(typeEc);
    if (typeEc) return "Type out of range";
    read.RunEntries.push_back(std::move(e));
  }
  record = std::move(read);
  return std::nullopt;
}

bool loadBootHold(bootHoldFile& file) {
  if (file.loaded && !file.guard.unread) return true;
  port::FileRead read = port::readFile(kBootHoldFileName);
  if (file.loaded && !readableAgain(read)) return false;
  // A text that does not read cleanly is kept beside the file before the first rewrite.
  bootHoldRecord record;
  const bool clean = !read.err && !decodeBootHold(read.bytes, record);
  file.guard = guardAfterRead(read, !read.err && !clean);
  file.loaded = true;
  if (file.guard.unread) return false;
  file.record = clean ? std::move(record) : bootHoldRecord{};
  return true;
}

saveOutcome saveBootHold(bootHoldFile& file) {
  return saveGuarded(kBootHoldFileName, file.guard, encodeBootHold(file.record));
}

}  // namespace varnok
