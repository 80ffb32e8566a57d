// Which file a command line started as it stands runs, and the folder it runs in.
#include "control/plugin_launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/fake/fake_os.h"

namespace varnok {
namespace {

// Each case gives the command line, the files the fake OS reports as existing, and the path
// expected back, empty when nothing is found.
TEST(CommandLineProgram, FindsTheFileAsWindowsDoes) {
  struct Case {
    const char* what;
    std::string commandLine;
    std::vector<std::string> files;
    std::string expected;
  };
  // A path with blanks, so an unquoted command line can be split at several places.
  const std::string spaced = "C:\\Program Files\\Vendor\\unins000.exe";
  const Case cases[] = {
      {"quoted program", "\"" + spaced + "\"", {spaced}, spaced},
      {"quoted program with a switch", "\"" + spaced + "\" /SILENT", {spaced}, spaced},
      {"quoted program that is missing", "\"" + spaced + "\" /SILENT", {}, ""},
      {"quotes left open take the rest", "\"" + spaced, {spaced}, spaced},
      {"unquoted blanks: the shortest beginning that names a file",
       spaced + " /S",
       {spaced, "C:\\Program.exe"},
       "C:\\Program.exe"},
      {"unquoted blanks: later beginnings are tried in turn", spaced + " /S", {spaced}, spaced},
      {"\".exe\" is added to a name without an extension",
       "C:\\Tools\\agent /tray",
       {"C:\\Tools\\agent.exe"},
       "C:\\Tools\\agent.exe"},
      {"but not to a name that has one",
       "C:\\Tools\\agent.bin /tray",
       {"C:\\Tools\\agent.bin.exe"},
       ""},
      {"a folder's dot is no extension",
       "C:\\v1.2\\agent /tray",
       {"C:\\v1.2\\agent.exe"},
       "C:\\v1.2\\agent.exe"},
      {"a name without a folder is looked up along the search path",
       "MsiExec.exe /X{12345678-ABCD}",
       {},
       "C:\\Windows\\system32\\msiexec.exe"},
      {"leading blanks are skipped", "  C:\\A\\a.exe -x", {"C:\\A\\a.exe"}, "C:\\A\\a.exe"},
      {"a tab ends a word", "C:\\A\\a.exe\t-x", {"C:\\A\\a.exe"}, "C:\\A\\a.exe"},
      {"nothing that exists", "C:\\A\\a.exe -x", {}, ""},
      {"empty", "", {}, ""},
  };
  // Each case starts from a reset fake OS whose only search-path entry maps "MsiExec.exe" to the
  // system32 file; the result for it is that mapped path, not the name as typed.
  for (const Case& c : cases) {
    port::resetFakeOs();
    {
      recursiveLock held(port::fakeOs().mu);
      port::fakeOs().existingFiles = c.files;
      port::fakeOs().searchPath["MsiExec.exe"] = "C:\\Windows\\system32\\msiexec.exe";
    }
    EXPECT_EQ(commandLineProgram(c.commandLine), c.expected) << c.what;
  }
  // Reset again so later tests do not see this test's files.
  port::resetFakeOs();
}

// A drive root keeps its backslash, a share path ends at the share, forward slashes are handled
// the same way, and a bare file name has no folder.
TEST(FolderOf, TheFolderAFileRunsIn) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Program Files\\Vendor\\unins000.exe", "C:\\Program Files\\Vendor"},
      {"C:\\agent.exe", "C:\\"},
      {"\\\\server\\share\\a.exe", "\\\\server\\share"},
      {"C:/Tools/a.exe", "C:/Tools"},
      {"a.exe", ""},
  };
  for (const auto& [path, folder] : cases) EXPECT_EQ(folderOf(path), folder) << path;
}

}  // namespace
}  // namespace varnok
