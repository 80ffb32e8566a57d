/*
 * Tests the page helpers: base64 decoding of the embedded page, the exit taken when the page does
 * not decode, content types chosen by file extension, and the mapping of request paths onto the
 * www tree. Decoding must leave its output untouched on failure. Path mapping must refuse anything
 * that would leave the root or name a Windows device or stream, and serving must answer 404 for
 * paths that are not UTF-8.
 */
#include "web/page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/fake/fake_os.h"

namespace varnok {

// Written at build time by the same rule that embeds the page.
extern const std::string_view kBytes256[];
// Each count is the number of lines in the array above it. The test joins that many lines and
// expects every line but the last to be 76 characters long.
extern const std::size_t kBytes256Lines;
extern const std::string_view kBytes257[];
extern const std::size_t kBytes257Lines;
extern const std::string_view kBytes258[];
extern const std::size_t kBytes258Lines;

namespace {

// Concatenates the first count lines with no separator. The embedded text decodes only if no line
// ends in a newline, since decodeBase64 refuses "QUJD\n".
std::string joined(const std::string_view* lines, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += lines[i];
  return text;
}

// Builds the bytes 0, 1, 2 and so on, wrapping after 255. For 258 bytes the sequence ends 254,
// 255, 0, 1, which is what the build's embedded files must hold.
std::string counting(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(i % 256);
  return s;
}

// Each case starts the output as "untouched". The exact comparison then shows that a successful
// decode replaces the output rather than appending to it. The empty text decodes to empty bytes.
TEST(Base64, DecodesTheStandardAlphabetWithPadding) {
  struct Case {
    std::string text, bytes;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA==", "ABCD"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAAA", std::string(3, '\0')},
      {"7ZWc6rWt", "\xed\x95\x9c\xea\xb5\xad"},  // 한국
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(decodeBase64(c.text, out), std::nullopt) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

// Covers missing, extra or misplaced padding, data after padding, spaces, a newline, characters
// outside the alphabet and the URL-safe alphabet. Each must give an error and leave the output as
// it was.
TEST(Base64, RefusesWhatIsNotStandardBase64) {
  for (std::string text : {"QQ=", "QQ", "Q===", "====", "QQ=A", "QQ==QUJD", "QU JD", "QUJD\n",
                           "QUJ*", "QU-_", "QUJD="}) {
    std::string out = "untouched";
    EXPECT_NE(decodeBase64(text, out), std::nullopt) << text;
    EXPECT_EQ(out, "untouched") << text;
  }
}

TEST(Base64, TheBuildEmbedsFilesOfEveryLengthExactly) {
  struct Case {
    const std::string_view* lines;
    size_t count;
    size_t size;
  };
  // The three lengths leave a remainder of 1, 2 and 0 when divided by 3. For example, 256 = 85 × 3
  // + 1, so its text ends with "==", 257 ends with one "=", and 258 needs no padding.
  for (const Case& c : {Case{kBytes256, kBytes256Lines, 256}, Case{kBytes257, kBytes257Lines, 257},
                        Case{kBytes258, kBytes258Lines, 258}}) {
    std::string text = joined(c.lines, c.count);
    std::string bytes;
    ASSERT_EQ(decodeBase64(text, bytes), std::nullopt) << c.size;
    EXPECT_EQ(bytes, counting(c.size)) << c.size;
    for (size_t i = 0; i + 1 < c.count; ++i) EXPECT_EQ(c.lines[i].size(), 76u);
  }
}

// A valid page comes back decoded. The fake OS turns the process exit into a FakeExit exception,
// so the test can read the status it was given.
TEST(Base64, AnInvalidPageEndsTheProcessWithStatusZero) {
  port::resetFakeOs();
  EXPECT_EQ(decodePageOrExit("PGh0bWw+"), "<html>");
  try {
    // A padding character after a complete group is refused, as "QUJD=" is in the decoder's own
    // test.
    decodePageOrExit("PGh0bWw+=");
    FAIL() << "the process went on";
  } catch (const port::FakeExit& e) {
    EXPECT_EQ(e.status, 0);
  }
}

// The type follows the extension after the last dot of the last path component, regardless of case
// ("INDEX.HTM"). A name with no extension, or with a dot only in a directory name ("dir.d/file"),
// gets application/octet-stream.
TEST(ContentTypes, FollowTheExtension) {
  struct Case {
    std::string name, type;
  };
  const std::vector<Case> cases = {
      {"www/jquery.js", "application/javascript"},
      {"www/spectre.min.css", "text/css; charset=utf-8"},
      {"index.html", "text/html; charset=utf-8"},
      {"INDEX.HTM", "text/html; charset=utf-8"},
      {"varnok.png", "image/png"},
      {"a.json", "application/json"},
      {"icon.svg", "image/svg+xml"},
      {"favicon.ico", "image/x-icon"},
      {"notes.txt", "text/plain; charset=utf-8"},
      {"archive.bin", "application/octet-stream"},
      {"no-extension", "application/octet-stream"},
      {"dir.d/file", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(contentTypeFor(c.name), c.type) << c.name;
}

// An empty path and "/" map to the root itself. Repeated slashes and "." components are dropped,
// and backslashes act as separators. Any ".." component, a component made only of dots or of dots
// and a space, a drive letter, a "::$DATA" stream suffix, a reserved device name (with or without
// an extension) or an embedded NUL yields nullopt.
TEST(WwwTree, KeepsEveryRequestPathInsideTheRoot) {
  struct Case {
    std::string path;
    std::optional<std::string> file;
  };
  const std::vector<Case> cases = {
      {"/", "www"},
      {"", "www"},
      {"/a/b.js", "www/a/b.js"},
      {"//a/./b/", "www/a/b"},
      {"/a\\b.css", "www/a/b.css"},
      {"/console.js", "www/console.js"},
      {"/.hidden", "www/.hidden"},
      {"/../secret.txt", std::nullopt},
      {"/a/../secret.txt", std::nullopt},
      {"/a\\..\\..\\secret.txt", std::nullopt},
      {"/...", std::nullopt},
      {"/. ./x", std::nullopt},
      {"/C:/Windows/win.ini", std::nullopt},
      {"/index.html::$DATA", std::nullopt},
      {"/CON", std::nullopt},
      {"/sub/nul.txt", std::nullopt},
      {"/COM1", std::nullopt},
      {std::string("/a\0b", 4), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pathUnder("www", c.path), c.file) << c.path;
}

// Request paths are percent-decoded bytes, not always UTF-8 ("/%c0%ae%c0%ae/config.json"). Such
// a path names no file: a 404, where Windows' path conversion used to throw and drop the
// connection without a reply.
TEST(WwwTree, APathThatIsNotUtf8IsNotFound) {
  // serveTree must return false and leave a 404 status in the reply for each of these byte
  // sequences.
  for (const char* path : {"/\xC0\xAE\xC0\xAE/config.json", "/\xFF.html", "/a/\xE2\x82"}) {
    webRequest req;
    req.path = path;
    webReply reply;
    EXPECT_FALSE(serveTree(reply, req, "www")) << path;
    EXPECT_EQ(reply.status, 404u) << path;
  }
}

}  // namespace
}  // namespace varnok
