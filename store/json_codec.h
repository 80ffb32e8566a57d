// The JSON form of the shared records and of the settings.
//
// Writing: compact, keys in field order, every field written, null for an absent list,
// non-ASCII as raw UTF-8, and the escapes \u003c \u003e \u0026 \u2028 \u2029; bytes that are
// not valid UTF-8 become \ufffd.
//
// Reading (into a record that the caller made): the text must be exactly one JSON value plus
// white space (no byte-order mark); keys match field names ignoring letter case and a later
// key wins; unknown keys are skipped; null leaves a scalar unchanged and makes a list absent;
// a value of the wrong type leaves its field unchanged, a list element of the wrong type
// becomes an empty record, and the read goes on but returns an error at the end. Callers
// decide whether they use such a partially filled record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "port/error.h"
#include "services/json_text.h"
#include "store/records.h"

namespace varnok {

struct varnokConfig;
struct bootHoldView;

std::string encodeJson(const Win32_Process& v);
std::string encodeJson(const Win32_Service& v);
std::string encodeJson(const oneTarget& v);
std::string encodeJson(const targetData& v);
std::string encodeJson(const oneTargetCnt& v);
std::string encodeJson(const targetList& v);
std::string encodeJson(const varnokProcess& v);
std::string encodeJson(const varnokConfig& v);
// Written only (the page's view of the held-back record, store/boot_hold_view.h): a field
// that is an absent optional is left out, a list of texts is an array of strings.
std::string encodeJson(const bootHoldView& v);

// The same appended to out, for the records that the replies of store/json_writer.h carry.
void appendJson(std::string& out, const Win32_Process& v);
void appendJson(std::string& out, const Win32_Service& v);
void appendJson(std::string& out, const oneTarget& v);
void appendJson(std::string& out, const oneTargetCnt& v);

Error decodeJson(std::string_view text, Win32_Process& into);
Error decodeJson(std::string_view text, Win32_Service& into);
Error decodeJson(std::string_view text, oneTarget& into);
Error decodeJson(std::string_view text, targetData& into);
Error decodeJson(std::string_view text, oneTargetCnt& into);
Error decodeJson(std::string_view text, targetList& into);
Error decodeJson(std::string_view text, varnokProcess& into);
Error decodeJson(std::string_view text, varnokConfig& into);

// A JSON array of texts (the site names of a selection). The text must be exactly one JSON
// value plus white space; null gives an empty list; any other kind of value, or an element
// that is not a text, is an error, and into is then left as it was.
Error decodeJson(std::string_view text, std::vector<std::string>& into);

}  // namespace varnok
