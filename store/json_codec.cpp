// The JSON reader and writer of the shared records.
//
// Each record type is described once by a table of its fields (name, kind, where the field
// lives); the writer walks the table in order and the reader maps the events of Boost.JSON's
// push parser onto it. Reading the events directly (instead of building a document first)
// sees every occurrence of a repeated key in order, so the later one wins, and a wrongly typed
// earlier occurrence still makes the read fail.
#include "store/json_codec.h"

#include <array>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>
#include <charconv>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "store/boot_hold_view.h"
#include "store/config.h"

namespace varnok {

namespace {

// ---------------------------------------------------------------------------------------------
// Field tables

// Texts (a list of texts, always written) and the optional kinds (written only when present)
// are in records that are only written.
enum class FieldKind : uint8_t { U32, I32, Bool, Text, List, Texts, OptBool, OptText };

// Declared ahead because a list's operations name the record type of its elements, while record
// types hold fields that point back to list operations.
struct RecordType;

// Operations on an OptList<E> seen through a void pointer.
struct ListType {
  // The table of each element; the reader pushes it as the frame type when an object begins inside
  // the list.
  const RecordType* element;
  // Called when a JSON array begins, so the array's elements replace, not extend, whatever the
  // list held before.
  void (*makeEmpty)(void* list);  // present and empty
  // Called for a JSON null given in place of the whole list.
  void (*makeAbsent)(void* list);
  void* (*append)(void* list);  // appends a fresh element and returns it
  // Writes null for an absent list, otherwise an array with each element encoded through the
  // element table.
  void (*encode)(std::string& out, const void* list);
};

struct Field {
  std::string_view name;
  FieldKind kind;
  // Returns the address of this field inside the record passed in, erased to void*; kind says
  // which type to cast it back to.
  void* (*at)(void* record);
  // Set only for List fields: the operations on that list.
  const ListType* list = nullptr;
};

struct RecordType {
  const Field* fields;
  // The number of entries in fields, taken from the array size by recordType.
  size_t count;
};

// Splits a pointer-to-member type into its class and member type, so field<&C::m> needs no other
// template arguments.
template <typename>
struct MemberOf;
template <typename C, typename M>
struct MemberOf<M C::*> {
  using Class = C;
  using Type = M;
};

// One instantiation per member, so each accessor is a plain function pointer that fits in a
// constexpr table.
template <auto Member>
void* fieldAt(void* record) {
  using C = typename MemberOf<decltype(Member)>::Class;
  return &(static_cast<C*>(record)->*Member);
}

// Declared ahead because encodeList below encodes each element through it, while encodeRecord
// reaches lists through ListType::encode.
void encodeRecord(std::string& out, const void* record, const RecordType& type);

template <typename E>
void makeEmptyList(void* list) {
  // Clears a present list and creates an absent one, so after a JSON array begins the list is
  // present and empty either way.
  auto& l = *static_cast<OptList<E>*>(list);
  if (l) {
    l->clear();
  } else {
    l.emplace();
  }
}

template <typename E>
void makeAbsentList(void* list) {
  static_cast<OptList<E>*>(list)->reset();
}

template <typename E>
void* appendToList(void* list) {
  // The list must already be present, which on_array_begin ensures through makeEmpty; the new
  // element is default constructed and then filled by the events that follow.
  return &(*static_cast<OptList<E>*>(list))->emplace_back();
}

template <typename E, const RecordType* Element>
void encodeList(std::string& out, const void* list) {
  const auto& l = *static_cast<const OptList<E>*>(list);
  // An absent list is written as null, which the reader turns back into an absent list.
  if (!l) {
    out += "null";
    return;
  }
  out += '[';
  for (size_t i = 0; i < l->size(); ++i) {
    if (i) out += ',';
    encodeRecord(out, &(*l)[i], *Element);
  }
  out += ']';
}

// One constant per element type and element table, so every field of the same list type shares one
// set of operations.
template <typename E, const RecordType* Element>
constexpr ListType kListOf{Element, &makeEmptyList<E>, &makeAbsentList<E>, &appendToList<E>,
                           &encodeList<E, Element>};

// Picks the kind from the member's declared type at compile time; Element matters only for list
// members.
template <auto Member, const RecordType* Element = nullptr>
constexpr Field field(std::string_view name) {
  using T = typename MemberOf<decltype(Member)>::Type;
  if constexpr (std::is_same_v<T, uint32_t>) {
    return {name, FieldKind::U32, &fieldAt<Member>};
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return {name, FieldKind::I32, &fieldAt<Member>};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {name, FieldKind::Bool, &fieldAt<Member>};
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {name, FieldKind::Text, &fieldAt<Member>};
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return {name, FieldKind::Texts, &fieldAt<Member>};
  } else if constexpr (std::is_same_v<T, std::optional<bool>>) {
    return {name, FieldKind::OptBool, &fieldAt<Member>};
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return {name, FieldKind::OptText, &fieldAt<Member>};
  } else {
    using E = typename T::value_type::value_type;
    // Any other member type must be a list with an element table; the static_assert rejects
    // anything else at compile time.
    static_assert(std::is_same_v<T, OptList<E>> && Element != nullptr);
    return {name, FieldKind::List, &fieldAt<Member>, &kListOf<E, Element>};
  }
}

template <size_t N>
constexpr RecordType recordType(const Field (&fields)[N]) {
  // N comes from the array itself, so a table cannot carry a wrong count.
  return {fields, N};
}

// The order of each table is the order in which the writer emits keys; the reader looks keys up by
// name, so order does not matter when reading.
constexpr Field kProcessFields[] = {
    field<&Win32_Process::ProcessId>("ProcessId"),     field<&Win32_Process::Name>("Name"),
    field<&Win32_Process::CommandLine>("CommandLine"), field<&Win32_Process::Status>("Status"),
    field<&Win32_Process::Description>("Description"),
};
constexpr RecordType kProcessType = recordType(kProcessFields);

constexpr Field kServiceFields[] = {
    field<&Win32_Service::ProcessId>("ProcessId"),
    field<&Win32_Service::AcceptStop>("AcceptStop"),
    field<&Win32_Service::Name>("Name"),
    field<&Win32_Service::Caption>("Caption"),
    field<&Win32_Service::PathName>("PathName"),
    field<&Win32_Service::State>("State"),
    field<&Win32_Service::Description>("Description"),
};
constexpr RecordType kServiceType = recordType(kServiceFields);

// Process, Service and NsService are lists whose elements follow the tables above; Service and
// NsService share one element table.
constexpr Field kTargetFields[] = {
    field<&oneTarget::SiteName>("SiteName"),
    field<&oneTarget::Process, &kProcessType>("Process"),
    field<&oneTarget::Service, &kServiceType>("Service"),
    field<&oneTarget::NsService, &kServiceType>("NsService"),
};
constexpr RecordType kTargetType = recordType(kTargetFields);

constexpr Field kTargetDataFields[] = {
    field<&targetData::Targets, &kTargetType>("Targets"),
};
constexpr RecordType kTargetDataType = recordType(kTargetDataFields);

constexpr Field kCountFields[] = {
    field<&oneTargetCnt::SiteName>("SiteName"),
    field<&oneTargetCnt::Process>("Process"),
    field<&oneTargetCnt::Service>("Service"),
    field<&oneTargetCnt::NsService>("NsService"),
};
constexpr RecordType kCountType = recordType(kCountFields);

constexpr Field kTargetListFields[] = {
    field<&targetList::Targets, &kTargetType>("Targets"),
    field<&targetList::Count, &kCountType>("Count"),
};
constexpr RecordType kTargetListType = recordType(kTargetListFields);

constexpr Field kSnapshotFields[] = {
    field<&varnokProcess::Process, &kProcessType>("Process"),
    field<&varnokProcess::Service, &kServiceType>("Service"),
};
constexpr RecordType kSnapshotType = recordType(kSnapshotFields);

// One entry per setting listed by VARNOK_SETTINGS, keyed by the member's own name, so a setting
// added there joins the JSON form with no change here.
constexpr Field kConfigFields[] = {
#define VARNOK_SETTING_JSON(name, byDefault) field<&varnokConfig::name>(#name),
    VARNOK_SETTINGS(VARNOK_SETTING_JSON)
#undef VARNOK_SETTING_JSON
};
constexpr RecordType kConfigType = recordType(kConfigFields);

constexpr Field kHeldServiceFields[] = {
    field<&heldServiceView::Name>("Name"),
    field<&heldServiceView::Original>("Original"),
    field<&heldServiceView::Sites>("Sites"),
};
constexpr RecordType kHeldServiceType = recordType(kHeldServiceFields);

constexpr Field kHeldRunEntryFields[] = {
    field<&heldRunEntryView::Root>("Root"), field<&heldRunEntryView::View>("View"),
    field<&heldRunEntryView::Key>("Key"),   field<&heldRunEntryView::Name>("Name"),
    field<&heldRunEntryView::Data>("Data"), field<&heldRunEntryView::Sites>("Sites"),
};
constexpr RecordType kHeldRunEntryType = recordType(kHeldRunEntryFields);

constexpr Field kBootHoldFailureFields[] = {
    field<&bootHoldFailure::Kind>("Kind"),
    field<&bootHoldFailure::Name>("Name"),
    field<&bootHoldFailure::Action>("Action"),
    field<&bootHoldFailure::Error>("Error"),
};
constexpr RecordType kBootHoldFailureType = recordType(kBootHoldFailureFields);

// Only the writer uses this table: no decodeJson overload takes this record.
constexpr Field kBootHoldViewFields[] = {
    field<&bootHoldView::Unread>("Unread"),
    field<&bootHoldView::Damaged>("Damaged"),
    field<&bootHoldView::Path>("Path"),
    field<&bootHoldView::Services, &kHeldServiceType>("Services"),
    field<&bootHoldView::RunEntries, &kHeldRunEntryType>("RunEntries"),
    field<&bootHoldView::Failures, &kBootHoldFailureType>("Failures"),
};
constexpr RecordType kBootHoldViewType = recordType(kBootHoldViewFields);

// ---------------------------------------------------------------------------------------------
// Writing

void appendUnsigned(std::string& out, uint64_t v) {
  // 24 bytes hold the longest 64-bit value with its sign, so to_chars has room for any value
  // passed here.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void appendSigned(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void encodeRecord(std::string& out, const void* record, const RecordType& type) {
  // The table's accessors take a mutable record; writing only reads through them.
  void* rec = const_cast<void*>(record);
  out += '{';
  bool first = true;
  for (size_t i = 0; i < type.count; ++i) {
    const Field& f = type.fields[i];
    void* v = f.at(rec);
    // An absent optional leaves out its key, colon and comma entirely; first is set only by fields
    // actually written, so no stray comma appears.
    if (f.kind == FieldKind::OptBool && !*static_cast<std::optional<bool>*>(v)) continue;
    if (f.kind == FieldKind::OptText && !*static_cast<std::optional<std::string>*>(v)) continue;
    out += first ? "\"" : ",\"";
    first = false;
    out += f.name;
    out += "\":";
    switch (f.kind) {
      case FieldKind::U32:
        appendUnsigned(out, *static_cast<uint32_t*>(v));
        break;
      case FieldKind::I32:
        appendSigned(out, *static_cast<int32_t*>(v));
        break;
      case FieldKind::Bool:
        out += *static_cast<bool*>(v) ? "true" : "false";
        break;
      case FieldKind::Text:
        appendJsonString(out, *static_cast<std::string*>(v));
        break;
      case FieldKind::List:
        // The list writes null or its array itself, calling back into encodeRecord for each
        // element.
        f.list->encode(out, v);
        break;
      case FieldKind::Texts: {
        const auto& texts = *static_cast<std::vector<std::string>*>(v);
        out += '[';
        for (size_t k = 0; k < texts.size(); ++k) {
          if (k) out += ',';
          appendJsonString(out, texts[k]);
        }
        out += ']';
        break;
      }
      case FieldKind::OptBool:
        out += **static_cast<std::optional<bool>*>(v) ? "true" : "false";
        break;
      case FieldKind::OptText:
        appendJsonString(out, **static_cast<std::optional<std::string>*>(v));
        break;
    }
  }
  out += '}';
}

template <typename T>
std::string encodeAs(const T& v, const RecordType& type) {
  std::string out;
  // The reserve only spares early regrowth; the string still grows as far as needed.
  out.reserve(256);
  encodeRecord(out, &v, type);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reading

// Whether a key names a field, ignoring letter case. Field names are ASCII letters; besides
// their ASCII forms, the long s (U+017F) folds to s and the Kelvin sign (U+212A) to k.
bool keyMatches(std::string_view key, std::string_view name) {
  // Each name letter takes one byte of the key, or two or three for a folded form, so only keys
  // between one and three bytes per letter can match; for "Name" that is 4 to 12 bytes.
  if (key.size() < name.size() || key.size() > 3 * name.size()) return false;
  size_t k = 0;
  for (char n : name) {
    if (k == key.size()) return false;
    unsigned char c = static_cast<unsigned char>(key[k]);
    // Setting bit 0x20 lowers an ASCII letter; the key byte gets the same treatment, so "NAME",
    // "name" and "NaMe" all match "Name".
    char lower = static_cast<char>(n | 0x20);
    // An ASCII key byte must equal the name letter ignoring case; a non-ASCII byte matches only as
    // the start of one of the two folded forms, and only where the name has s or k.
    if (c < 0x80) {
      if ((c | 0x20) != static_cast<unsigned char>(lower)) return false;
      ++k;
    } else if (lower == 's' && key.substr(k, 2) == "\xC5\xBF") {
      k += 2;
    } else if (lower == 'k' && key.substr(k, 3) == "\xE2\x84\xAA") {
      k += 3;
    } else {
      return false;
    }
  }
  // Rejects a key with bytes left over, such as "Names" against "Name".
  return k == key.size();
}

const Field* findField(const RecordType& type, std::string_view key) {
  for (size_t i = 0; i < type.count; ++i) {
    // Returns null for an unknown key; the reader stores that as pending, which makes that key's
    // value be ignored.
    if (keyMatches(key, type.fields[i].name)) return &type.fields[i];
  }
  return nullptr;
}

// The handler of the push parser: maps events onto the records. Containers that map to
// nothing (unknown keys, wrongly typed values) are skipped by counting their depth.
class RecordReader {
 public:
  // These lift the parser's size limits, so no array, object, key or string is refused for its
  // length.
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);

  // root must point to a record of rootType; the top-level object is read into it.
  RecordReader(void* root, const RecordType* rootType) : root_(root), rootType_(rootType) {}

  const Error& typeError() const { return typeError_; }

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }

  bool on_object_begin(boost::json::error_code&) {
    if (skip_) {
      ++skip_;
    } else if (frames_.empty()) {
      // The first object is the top-level record itself.
      frames_.push_back({root_, rootType_, nullptr, nullptr});
    } else if (Frame& f = frames_.back(); f.list) {
      // An object inside a list appends a new element and becomes the frame for that element's
      // fields.
      frames_.push_back({f.list->append(f.object), f.list->element, nullptr, nullptr});
    } else {
      // No field holds a single record: an object is always the wrong type here.
      if (f.pending) wrongType(f.pending->name);
      // An object under an unknown key is skipped with no error. The count starts at one here and
      // each nested container adds one until its end brings it back to zero.
      ++skip_;
    }
    return true;
  }

  bool on_object_end(std::size_t, boost::json::error_code&) {
    if (skip_) {
      --skip_;
    } else {
      // Only containers that pushed a frame reach here, as skipped ones are counted in skip_
      // instead.
      frames_.pop_back();
    }
    return true;
  }

  bool on_array_begin(boost::json::error_code&) {
    if (skip_) {
      ++skip_;
    } else if (frames_.empty()) {
      // Only an object can be the root record, so a top-level array is refused and skipped.
      wrongType("the top-level value");
      ++skip_;
    } else if (Frame& f = frames_.back(); f.list) {
      f.list->append(f.object);  // stays an empty record
      wrongType("a list element");
      ++skip_;
    } else if (f.pending && f.pending->kind == FieldKind::List) {
      void* list = f.pending->at(f.object);
      f.pending->list->makeEmpty(list);
      // The pushed frame has no record type because it holds a list; the element type comes from
      // list->element when each object begins.
      frames_.push_back({list, nullptr, f.pending->list, nullptr});
    } else {
      if (f.pending) wrongType(f.pending->name);
      ++skip_;
    }
    return true;
  }

  bool on_array_end(std::size_t, boost::json::error_code&) {
    if (skip_) {
      --skip_;
    } else {
      // Pops the list frame pushed at on_array_begin.
      frames_.pop_back();
    }
    return true;
  }

  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    // Keys and strings may arrive in pieces; the pieces gather in part_ until on_key or on_string
    // delivers the last one.
    if (!skip_) part_.append(s.data(), s.size());
    return true;
  }

  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    if (skip_) return true;
    Frame& f = frames_.back();
    // A key that arrived whole is matched without copying.
    if (part_.empty()) {
      // A repeated key just sets pending again, so the later value overwrites the earlier one.
      f.pending = findField(*f.type, {s.data(), s.size()});
    } else {
      part_.append(s.data(), s.size());
      f.pending = findField(*f.type, part_);
      part_.clear();
    }
    return true;
  }

  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    if (!skip_) part_.append(s.data(), s.size());
    return true;
  }

  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    if (skip_) return true;
    if (Slot slot = scalarSlot(FieldKind::Text); slot.value) {
      auto& text = *static_cast<std::string*>(slot.value);
      if (part_.empty()) {
        text.assign(s.data(), s.size());
      } else {
        part_.append(s.data(), s.size());
        text = part_;
      }
    }
    // Cleared even when the value went nowhere, so pieces of an ignored string do not join the
    // next key or string.
    part_.clear();
    return true;
  }

  bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
    // Numbers may also arrive in pieces, and on_int64 gets only the last piece as text, so the
    // sign is taken from the first.
    if (!numberStarted_ && !s.empty()) {
      numberStarted_ = true;
      negative_ = s[0] == '-';
    }
    return true;
  }

  bool on_int64(int64_t i, boost::json::string_view s, boost::json::error_code&) {
    // The sign comes from the text, not from i, so "-0" counts as negative and a U32 field refuses
    // it.
    bool negative = numberStarted_ ? negative_ : (!s.empty() && s[0] == '-');
    numberStarted_ = false;
    if (skip_) return true;
    Slot slot = scalarSlot(FieldKind::U32, FieldKind::I32);
    if (!slot.value) return true;
    if (slot.kind == FieldKind::U32) {
      // For example 4294967296 is above the U32 range and -1 is negative; both leave the field
      // unchanged and set the error.
      if (negative || i > int64_t{std::numeric_limits<uint32_t>::max()}) {
        wrongType(slot.name);
      } else {
        *static_cast<uint32_t*>(slot.value) = static_cast<uint32_t>(i);
      }
    } else if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max()) {
      // A value outside the I32 range, such as 2147483648, likewise leaves the field unchanged.
      wrongType(slot.name);
    } else {
      *static_cast<int32_t*>(slot.value) = static_cast<int32_t>(i);
    }
    return true;
  }

  // Integers above the signed 64-bit range, and every number with a fraction or an exponent,
  // fit no integer field.
  bool on_uint64(uint64_t, boost::json::string_view, boost::json::error_code&) {
    return wrongNumber();
  }
  bool on_double(double, boost::json::string_view, boost::json::error_code&) {
    return wrongNumber();
  }

  bool on_bool(bool b, boost::json::error_code&) {
    if (skip_) return true;
    if (Slot slot = scalarSlot(FieldKind::Bool); slot.value) *static_cast<bool*>(slot.value) = b;
    return true;
  }

  // null leaves a scalar as it is, makes a list absent and, as a list element, gives an
  // empty record.
  bool on_null(boost::json::error_code&) {
    // A null at the top level or inside a skipped container has no effect.
    if (skip_ || frames_.empty()) return true;
    Frame& f = frames_.back();
    // A null list element still takes its place, as an empty record; a null under any other field
    // kind or an unknown key changes nothing.
    if (f.list) {
      f.list->append(f.object);
    } else if (f.pending && f.pending->kind == FieldKind::List) {
      f.pending->list->makeAbsent(f.pending->at(f.object));
    }
    return true;
  }

  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

 private:
  // One open object or list; the back frame is where the next key or value lands.
  struct Frame {
    void* object;            // the record, or the OptList when list is set
    const RecordType* type;  // of the record
    const ListType* list;    // set for a list
    const Field* pending;    // the field named by the last key; null for an unknown key
  };

  // Where a scalar value goes: the field when its kind is one of those accepted.
  struct Slot {
    // Stays null when the value goes nowhere: no frame, a list element, an unknown key or a wrong
    // kind.
    void* value = nullptr;
    FieldKind kind = FieldKind::Text;
    std::string_view name;
  };

  // Callers store only when value is set; every refusal except an unknown key also records a type
  // error.
  Slot scalarSlot(FieldKind accepted, FieldKind alsoAccepted) {
    if (frames_.empty()) {
      wrongType("the top-level value");
      return {};
    }
    Frame& f = frames_.back();
    if (f.list) {
      f.list->append(f.object);  // stays an empty record
      wrongType("a list element");
      return {};
    }
    // A value under an unknown key is ignored without error.
    if (!f.pending) return {};
    if (f.pending->kind != accepted && f.pending->kind != alsoAccepted) {
      wrongType(f.pending->name);
      return {};
    }
    // kind tells on_int64 which of the two accepted kinds the field has.
    return {f.pending->at(f.object), f.pending->kind, f.pending->name};
  }
  Slot scalarSlot(FieldKind accepted) { return scalarSlot(accepted, accepted); }

  bool wrongNumber() {
    numberStarted_ = false;
    if (skip_) return true;
    // A number that is not a fitting integer is an error for every known field: scalarSlot reports
    // it for non-integer fields, this line for integer ones.
    if (Slot slot = scalarSlot(FieldKind::U32, FieldKind::I32); slot.value) wrongType(slot.name);
    return true;
  }

  void wrongType(std::string_view what) {
    // Only the first error is kept, so the message names the earliest value that failed.
    if (!typeError_) typeError_ = "wrong type of value for " + std::string(what);
  }

  void* root_;
  const RecordType* rootType_;
  std::vector<Frame> frames_;
  size_t skip_ = 0;   // depth inside a container that maps to nothing
  std::string part_;  // the pieces of a key or string that arrives in parts
  // Carry the sign of a number arriving in pieces until on_int64, on_uint64 or on_double ends it.
  bool numberStarted_ = false;
  bool negative_ = false;
  Error typeError_;
};

// Replaces each \u escape of an unpaired surrogate with \ufffd, which has the same length.
// The parser refuses unpaired surrogates, although they are well-formed JSON. Returns whether
// anything was replaced.
bool replaceLoneSurrogates(std::string& text) {
  // Reads the escape at position at into unit; false unless there are six characters, a backslash,
  // a u and four hex digits.
  auto hexUnit = [&](size_t at, unsigned& unit) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    auto r = std::from_chars(text.data() + at + 2, text.data() + at + 6, unit, 16);
    return r.ec == std::errc() && r.ptr == text.data() + at + 6;
  };
  bool changed = false;
  size_t i = 0;
  while ((i = text.find('\\', i)) != std::string::npos) {
    unsigned unit = 0;
    if (!hexUnit(i, unit)) {
      // Stepping two characters passes the escaped character, so the second backslash of an
      // escaped backslash is never taken for the start of an escape.
      i += 2;  // any other escape, including "\\"
      continue;
    }
    unsigned next = 0;
    if (unit >= 0xD800 && unit <= 0xDBFF && hexUnit(i + 6, next) && next >= 0xDC00 &&
        next <= 0xDFFF) {
      i += 12;
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      text.replace(i + 2, 4, "fffd");
      changed = true;
    }
    i += 6;
  }
  return changed;
}

boost::json::parse_options readerOptions() {
  boost::json::parse_options opt;
  opt.max_depth = 10000;
  // Text that is not valid UTF-8 is read as it is, not refused; the record reader and the list
  // decoder share these options.
  opt.allow_invalid_utf8 = true;
  return opt;
}

struct ParseResult {
  Error syntax;  // the text is not one well-formed JSON value
  boost::json::error_code code;
  Error typeError;  // some value did not fit its field
};

ParseResult parseInto(std::string_view text, void* record, const RecordType& type) {
  ParseResult r;
  boost::json::basic_parser<RecordReader> parser(readerOptions(), record, &type);
  // The whole text goes in one call with more set to false, so the parser treats it as complete;
  // used counts the bytes it consumed.
  size_t used = parser.write_some(false, text.data(), text.size(), r.code);
  // A valid value followed by more text, such as "{} {}", leaves bytes unused, which counts as
  // ill-formed too.
  if (!r.code && used != text.size()) r.code = boost::json::error::extra_data;
  if (r.code) {
    r.syntax = "ill-formed JSON at offset " + std::to_string(used) + ": " + r.code.message();
  } else {
    // Type errors count only when the syntax is sound; an ill-formed text reports its syntax error
    // instead.
    r.typeError = parser.handler().typeError();
  }
  return r;
}

// Reads text into a copy of into and keeps the copy only when the text is well-formed, so an
// ill-formed text takes nothing at all.
template <typename T>
Error decodeAs(std::string_view text, T& into, const RecordType& type) {
  // The copy starts from into's current values, so fields the text does not mention keep them.
  T work = into;
  ParseResult r = parseInto(text, &work, type);
  if (r.syntax && text.find("\\u") != std::string_view::npos) {
    std::string mended(text);
    if (replaceLoneSurrogates(mended)) {
      // The first attempt may have partly filled work, so the retry starts again from into.
      work = into;
      r = parseInto(mended, &work, type);
    }
  }
  if (r.syntax) return r.syntax;
  // Kept even with a type error: the record holds every value that fit, and the error is still
  // returned.
  into = std::move(work);
  return r.typeError;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string encodeJson(const Win32_Process& v) {
  return encodeAs(v, kProcessType);
}
std::string encodeJson(const Win32_Service& v) {
  return encodeAs(v, kServiceType);
}
std::string encodeJson(const oneTarget& v) {
  return encodeAs(v, kTargetType);
}
std::string encodeJson(const targetData& v) {
  return encodeAs(v, kTargetDataType);
}
std::string encodeJson(const oneTargetCnt& v) {
  return encodeAs(v, kCountType);
}
std::string encodeJson(const targetList& v) {
  return encodeAs(v, kTargetListType);
}
std::string encodeJson(const varnokProcess& v) {
  return encodeAs(v, kSnapshotType);
}
std::string encodeJson(const varnokConfig& v) {
  return encodeAs(v, kConfigType);
}
std::string encodeJson(const bootHoldView& v) {
  return encodeAs(v, kBootHoldViewType);
}

void appendJson(std::string& out, const Win32_Process& v) {
  encodeRecord(out, &v, kProcessType);
}
void appendJson(std::string& out, const Win32_Service& v) {
  encodeRecord(out, &v, kServiceType);
}
void appendJson(std::string& out, const oneTarget& v) {
  encodeRecord(out, &v, kTargetType);
}
void appendJson(std::string& out, const oneTargetCnt& v) {
  encodeRecord(out, &v, kCountType);
}

Error decodeJson(std::string_view text, Win32_Process& into) {
  return decodeAs(text, into, kProcessType);
}
Error decodeJson(std::string_view text, Win32_Service& into) {
  return decodeAs(text, into, kServiceType);
}
Error decodeJson(std::string_view text, oneTarget& into) {
  return decodeAs(text, into, kTargetType);
}
Error decodeJson(std::string_view text, targetData& into) {
  return decodeAs(text, into, kTargetDataType);
}
Error decodeJson(std::string_view text, oneTargetCnt& into) {
  return decodeAs(text, into, kCountType);
}
Error decodeJson(std::string_view text, targetList& into) {
  return decodeAs(text, into, kTargetListType);
}
Error decodeJson(std::string_view text, varnokProcess& into) {
  return decodeAs(text, into, kSnapshotType);
}
Error decodeJson(std::string_view text, varnokConfig& into) {
  return decodeAs(text, into, kConfigType);
}

Error decodeJson(std::string_view text, std::vector<std::string>& into) {
  // Uses the library's document parser instead of the record reader, because the value is a bare
  // array of strings with no field table.
  auto parse = [](std::string_view t, boost::json::error_code& ec) {
    return boost::json::parse({t.data(), t.size()}, ec, {}, readerOptions());
  };
  boost::json::error_code ec;
  boost::json::value v = parse(text, ec);
  if (ec && text.find("\\u") != std::string_view::npos) {
    std::string mended(text);
    // Reparsed only when mending changed the text; otherwise the first error stands.
    if (replaceLoneSurrogates(mended)) v = parse(mended, ec);
  }
  if (ec) return "ill-formed JSON: " + ec.message();
  // A null empties the list and is not an error.
  if (v.is_null()) {
    into.clear();
    return std::nullopt;
  }
  if (!v.is_array()) return std::string("a list of texts is expected");
  // Elements go into a separate vector that replaces into only after every one proved to be a
  // string.
  std::vector<std::string> texts;
  texts.reserve(v.as_array().size());
  for (const boost::json::value& e : v.as_array()) {
    if (!e.is_string()) return std::string("a list element is not a text");
    texts.emplace_back(e.as_string().data(), e.as_string().size());
  }
  into = std::move(texts);
  return std::nullopt;
}

}  // namespace varnok
