#include "control/split_command.h"

#include <gtest/gtest.h>

#include <string>

namespace varnok {
namespace {

struct SplitCase {
  std::string input;
  std::string program;
  std::string argument;
};

void expectSplits(const std::vector<SplitCase>& cases) {
  for (const SplitCase& c : cases) {
    auto [program, argument] = splitCmdArgument(c.input);
    EXPECT_EQ(program, c.program) << "input: [" << c.input << "]";
    EXPECT_EQ(argument, c.argument) << "input: [" << c.input << "]";
  }
}

TEST(SplitCmdArgument, TypicalCommandLines) {
  const std::string msiRemove =
      "C:\\Windows\\System32\\MsiExec.exe /X{2F5E3C1A-9B77-4D0E-8E1A-6C1F0B2D3E4F}";
  expectSplits({
      {"C:\\Program Files\\Foo\\foo.exe -startup", "C:\\Program Files\\Foo\\foo.exe", "-startup"},
      {"C:\\Foo\\foo.exe -a -b", "C:\\Foo\\foo.exe", "-a -b"},
      {"C:\\Foo\\foo.exe", "C:\\Foo\\foo.exe", ""},
      {"C:\\My Tools\\tool.exe -x", "C:\\My Tools\\tool.exe", "-x"},
      // The slash of a switch is the last separator; "S" has no extension.
      {"C:\\Foo\\uninst.exe /S", "C:\\Foo\\uninst.exe /S", ""},
      {msiRemove, msiRemove, ""},
      {"MsiExec.exe /I{2F5E3C1A-9B77-4D0E-8E1A-6C1F0B2D3E4F}",
       "MsiExec.exe /I{2F5E3C1A-9B77-4D0E-8E1A-6C1F0B2D3E4F}", ""},
      // The extension is ".5", which has no blank.
      {"C:\\Foo\\foo.exe -x 1.5", "C:\\Foo\\foo.exe -x 1.5", ""},
      // The extension is ".b x": only what follows its blank is the argument.
      {"C:\\Foo\\tool.exe -c a.b x", "C:\\Foo\\tool.exe -c a.b", "x"},
      // An empty argument removes every blank of the last element.
      {"C:\\Foo\\foo.exe ", "C:\\Foo\\foo.exe", ""},
      {"C:\\Foo\\my tool.exe ", "C:\\Foo\\mytool.exe", ""},
      {"foo.exe -x", "", ""},
      {"C:\\Foo\\", "", ""},
      {"", "", ""},
      // Quotes are ordinary characters.
      {"\"C:\\Program Files\\Foo\\foo.exe\"", "\"C:\\Program Files\\Foo\\foo.exe\"", ""},
      {"\"C:\\Foo\\foo.exe\" -x", "\"C:\\Foo\\foo.exe\"", "-x"},
  });
}

TEST(SplitCmdArgument, ArgumentIsRemovedWhereverItFollowsABlank) {
  expectSplits({
      {"C:\\Foo\\run -x.exe -x", "C:\\Foo\\run.exe", "-x"},
      {"C:\\Foo\\a -v b.exe -v", "C:\\Foo\\a b.exe", "-v"},
      // The directory part is kept as it is.
      {"C:\\Tools -x\\run.exe -x", "C:\\Tools -x\\run.exe", "-x"},
      // The argument starts right after the first blank, so it may begin with one.
      {"C:\\Foo\\foo.exe  -x", "C:\\Foo\\foo.exe", " -x"},
  });
}

TEST(SplitCmdArgument, ForwardSlashesSeparateToo) {
  expectSplits({
      {"C:/Foo/foo.exe -x", "C:/Foo/foo.exe", "-x"},
      {"C:\\Foo/bar\\foo.exe -x", "C:\\Foo/bar\\foo.exe", "-x"},
      {"C:/Foo/", "", ""},
      {"/usr/foo.exe -x", "/usr/foo.exe", "-x"},
  });
}

TEST(SplitCmdArgument, VolumeNameBelongsToTheDirectoryPart) {
  expectSplits({
      // A drive letter alone is a directory part.
      {"C:foo.exe", "C:foo.exe", ""},
      {"c:foo.exe -x", "c:foo.exe", "-x"},
      {"C:", "", ""},
      // Not a drive letter: no directory part.
      {"1:foo.exe -x", "", ""},
      // The server-and-share prefix is never split.
      {"\\\\server\\share", "", ""},
      {"\\\\server\\share.exe -x", "", ""},
      {"\\\\server\\share\\x.exe -a", "\\\\server\\share\\x.exe", "-a"},
      {"//server/share/x.exe -a", "//server/share/x.exe", "-a"},
      {"\\\\server\\share\\", "", ""},
      // Without a share there is no volume name; the separators split as usual.
      {"\\\\server.exe -a", "\\\\server.exe", "-a"},
      {"\\\\server\\\\x.exe -a", "\\\\server\\\\x.exe", "-a"},
  });
}

}  // namespace
}  // namespace varnok
