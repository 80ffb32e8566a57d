/*
 * Checks that quoteArgument quotes an element only when it is empty or holds a blank or tab,
 * escapes each quote with a backslash, and doubles a run of backslashes only where a quote or the
 * closing quote follows it. It also checks that buildCommandLine quotes the program and each
 * argument by the same rules and joins them with single blanks.
 */
#include "services/command_line.h"

#include <gtest/gtest.h>

namespace varnok {
namespace {

struct QuoteCase {
  const char* element;
  const char* quoted;
};

TEST(QuoteArgument, FollowsTheRuntimeParsersRules) {
  const QuoteCase cases[] = {
      {"", "\"\""},
      {"plain", "plain"},
      {"C:\\Program Files\\Foo\\foo.exe", "\"C:\\Program Files\\Foo\\foo.exe\""},
      {"tab\there", "\"tab\there\""},
      {"say\"hi\"", "say\\\"hi\\\""},
      {"a b\"c", "\"a b\\\"c\""},
      {"back\\\\\"quote", "back\\\\\\\\\\\"quote"},  // two backslashes before a quote: doubled + 1
      {"dir with space\\", "\"dir with space\\\\\""},  // run before the closing quote doubled
      {"C:\\no\\space\\", "C:\\no\\space\\"},          // no quoting, backslashes untouched
      {"http://a/?x=1^&y=2", "http://a/?x=1^&y=2"},
      {"서비스 이름", "\"서비스 이름\""},
  };
  // Streaming the element names the failing entry, which the loop would otherwise hide.
  for (const auto& c : cases) EXPECT_EQ(quoteArgument(c.element), c.quoted) << c.element;
}

TEST(BuildCommandLine, JoinsQuotedElementsWithSingleBlanks) {
  EXPECT_EQ(buildCommandLine("C:\\Windows\\system32\\net.exe", {"stop", "My Service"}),
            "C:\\Windows\\system32\\net.exe stop \"My Service\"");
  EXPECT_EQ(buildCommandLine("C:\\Program Files\\x.exe", {}), "\"C:\\Program Files\\x.exe\"");
  // An empty argument still becomes "", so it keeps its place among the arguments.
  EXPECT_EQ(buildCommandLine("tool.exe", {"", "a"}), "tool.exe \"\" a");
}

}  // namespace
}  // namespace varnok
