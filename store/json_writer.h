// The codec's writer for records that describe their own fields (the API's replies), in the
// form of json_codec.h: compact, keys in the order described, null for an absent value, texts
// escaped as appendJsonString writes them.
//
// A record is described by a function found by argument-dependent lookup,
//   constexpr auto jsonFields(const R*) { return std::tuple{jsonMember("Key", &R::Key), ...}; }
// Members are texts, bools, integers, std::optional (null when absent), std::vector, jsonText
// (already JSON), the codec's own records and described records; an omittable member
// (jsonMemberOrNone) is left out of its object when absent instead of written as null.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "services/json_text.h"

namespace varnok {

// Text that is JSON already (one value, as the codec wrote it), written as it is.
struct jsonText {
  std::string text;
};

template <typename Record, typename Member>
struct jsonMemberOf {
  std::string_view name;
  Member Record::*at;
  bool omitWhenAbsent = false;
};

template <typename Record, typename Member>
constexpr jsonMemberOf<Record, Member> jsonMember(std::string_view name, Member Record::*at) {
  return {name, at, false};
}

template <typename Record, typename Member>
constexpr jsonMemberOf<Record, std::optional<Member>> jsonMemberOrNone(
    std::string_view name, std::optional<Member> Record::*at) {
  return {name, at, true};
}

inline void appendJson(std::string& out, std::string_view s) {
  appendJsonString(out, s);
}
inline void appendJson(std::string& out, const std::string& s) {
  appendJsonString(out, s);
}
inline void appendJson(std::string& out, const char* s) {
  appendJsonString(out, s);
}
inline void appendJson(std::string& out, const jsonText& v) {
  out += v.text;
}

template <typename T>
requires std::is_same_v<T, bool>
void appendJson(std::string& out, T v) {
  out += v ? "true" : "false";
}

template <typename T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) void appendJson(std::string& out, T v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

template <typename T>
void appendJson(std::string& out, const std::optional<T>& v);
template <typename T>
void appendJson(std::string& out, const std::vector<T>& v);

template <typename T>
concept jsonDescribed = requires {
  jsonFields(static_cast<const T*>(nullptr));
};

template <jsonDescribed T>
void appendJson(std::string& out, const T& v) {
  out += '{';
  bool first = true;
  auto member = [&](const auto& m) {
    const auto& value = v.*(m.at);
    if constexpr (requires { value.has_value(); })
      if (m.omitWhenAbsent && !value) return;
    out += first ? "\"" : ",\"";
    first = false;
    out += m.name;
    out += "\":";
    appendJson(out, value);
  };
  std::apply([&](const auto&... m) { (member(m), ...); },
             jsonFields(static_cast<const T*>(nullptr)));
  out += '}';
}

template <typename T>
void appendJson(std::string& out, const std::optional<T>& v) {
  if (v) {
    appendJson(out, *v);
  } else {
    out += "null";
  }
}

template <typename T>
void appendJson(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    if constexpr (std::is_same_v<T, bool>) {
      appendJson(out, static_cast<bool>(v[i]));
    } else {
      appendJson(out, v[i]);
    }
  }
  out += ']';
}

// The JSON form of any value that the writer takes (a described record, a list, ...).
template <typename T>
std::string toJson(const T& v) {
  std::string out;
  out.reserve(256);
  appendJson(out, v);
  return out;
}

}  // namespace varnok
