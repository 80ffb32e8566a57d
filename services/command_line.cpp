#include "services/command_line.h"

namespace varnok {

std::string quoteArgument(std::string_view s) {
  if (s.empty()) return "\"\"";
  bool blank = s.find_first_of(" \t") != std::string_view::npos;
  if (!blank && s.find('"') == std::string_view::npos) return std::string(s);

  std::string out;
  out.reserve(s.size() + 8);
  if (blank) out.push_back('"');
  size_t backslashes = 0;
  for (char c : s) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      out.append(backslashes + 1, '\\');  // double the run, then escape the quote
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    out.push_back(c);
  }
  if (blank) {
    out.append(backslashes, '\\');  // the run before the closing quote is doubled
    out.push_back('"');
  }
  return out;
}

std::string buildCommandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quoteArgument(program);
  for (const std::string& a : args) {
    line.push_back(' ');
    line += quoteArgument(a);
  }
  return line;
}

}  // namespace varnok
