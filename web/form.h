// The request's form: the fields of the query string and, for a POST with a URL-encoded body,
// of the body. Body fields come before query fields; of a name given several times the first
// value counts; a missing name reads as empty text. Names are case-sensitive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/http.h"

namespace varnok {

struct formField {
  std::string name;
  std::string value;
};
using webForm = std::vector<formField>;

// Appends the fields of an application/x-www-form-urlencoded text ("+" stands for a space).
// A field with an invalid percent escape is skipped; the others are kept.
void appendFormFields(webForm& form, std::string_view encoded);

// True for the media type application/x-www-form-urlencoded, whatever its parameters.
bool isFormContentType(std::string_view contentType);

webForm parseForm(const webRequest& req);

// A number of the component's reports ("p", "wh"): one or more decimal digits that fit in 32
// bits give their value; anything else gives 0.
uint32_t atoUint32(std::string_view text);

// The first value given for name, or empty text.
std::string formValue(const webForm& form, std::string_view name);

}  // namespace varnok
