// A command line is taken apart on its last element only: the text after the last path
// separator. A blank inside that element's extension starts the one argument.
#include "control/split_command.h"

namespace varnok {

namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

bool isAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the leading volume name: "C:" (a drive letter and its colon), or the "\\server\share"
// prefix of a UNC path (server and share both non-empty, either separator); 0 for none.
size_t volumeLength(std::string_view s) {
  if (s.size() >= 2 && s[1] == ':' && isAsciiLetter(s[0])) return 2;
  if (s.size() < 2 || !isSeparator(s[0]) || !isSeparator(s[1])) return 0;
  size_t server = 2;
  size_t serverEnd = server;
  while (serverEnd < s.size() && !isSeparator(s[serverEnd])) ++serverEnd;
  if (serverEnd == server || serverEnd == s.size()) return 0;
  size_t share = serverEnd + 1;
  size_t shareEnd = share;
  while (shareEnd < s.size() && !isSeparator(s[shareEnd])) ++shareEnd;
  if (shareEnd == share) return 0;
  return shareEnd;
}

std::string removeAll(std::string_view text, std::string_view what) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
    out.append(text.substr(from, at - from));
    from = at + what.size();
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::pair<std::string, std::string> splitCmdArgument(std::string_view s) {
  // The directory part runs up to and including the last separator after the volume name, or
  // is the volume name alone (which may be empty).
  size_t volume = volumeLength(s);
  size_t split = volume;
  for (size_t i = s.size(); i > volume; --i) {
    if (isSeparator(s[i - 1])) {
      split = i;
      break;
    }
  }
  std::string_view dir = s.substr(0, split);
  std::string_view last = s.substr(split);
  if (dir.empty() || last.empty()) return {};

  size_t dot = last.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? "" : last.substr(dot);
  size_t blank = extension.find(' ');
  if (blank == std::string_view::npos) return {std::string(s), ""};

  std::string argument(extension.substr(blank + 1));
  return {std::string(dir) + removeAll(last, " " + argument), argument};
}

}  // namespace varnok
