// Form decoding with Boost.URL. This file also compiles Boost.URL's library sources, which the
// program uses header-only.
#include "web/form.h"

#include <boost/url/pct_string_view.hpp>
#include <boost/url/src.hpp>

#include <cctype>
#include <cstdint>

namespace varnok {

namespace {

// Percent-decodes text with "+" as a space; false when an escape is invalid.
bool decodeFormText(std::string_view text, std::string& out) {
  // A "%" without two hex digits after it, as in "a%zz", fails here and drops the whole field.
  auto valid = boost::urls::make_pct_string_view({text.data(), text.size()});
  if (!valid) return false;
  boost::urls::encoding_opts opt;
  // "a+b" decodes to "a b"; a literal plus has to come as "%2B".
  opt.space_as_plus = true;
  out = valid->decode(opt);
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

void appendFormFields(webForm& form, std::string_view encoded) {
  while (!encoded.empty()) {
    size_t amp = encoded.find('&');
    std::string_view piece = encoded.substr(0, amp);
    encoded = amp == std::string_view::npos ? std::string_view() : encoded.substr(amp + 1);
    // Empty pieces, from "&&" or a trailing "&", are skipped.
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    // A piece without "=" is a name with an empty value: "flag" gives the name "flag" and empty
    // text.
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    formField f;
    if (!decodeFormText(name, f.name) || !decodeFormText(value, f.value)) continue;
    form.push_back(std::move(f));
  }
}

bool isFormContentType(std::string_view contentType) {
  // Parameters and blanks around the type are dropped, so " Application/X-WWW-Form-Urlencoded;
  // charset=UTF-8" matches.
  std::string_view type = trim(contentType.substr(0, contentType.find(';')));
  constexpr std::string_view kForm = "application/x-www-form-urlencoded";
  if (type.size() != kForm.size()) return false;
  for (size_t i = 0; i < type.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(type[i])) != kForm[i]) return false;
  return true;
}

webForm parseForm(const webRequest& req) {
  webForm form;
  // A body is read only for a POST; other methods get the query's fields alone.
  if (req.method == "POST" && isFormContentType(req.contentType)) appendFormFields(form, req.body);
  appendFormFields(form, req.query);
  return form;
}

std::string formValue(const webForm& form, std::string_view name) {
  for (const formField& f : form)
    if (f.name == name) return f.value;
  return "";
}

uint32_t atoUint32(std::string_view text) {
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after every digit in 64 bits: "4294967295" is kept, "4294967296" gives 0. Signs and
    // blanks are not digits, so "+5" also gives 0.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace varnok
