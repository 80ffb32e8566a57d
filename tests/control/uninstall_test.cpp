/*
 * Tests finding a program's uninstall string and reading the registry's Uninstall entries, both
 * against the fake OS. getUninstallString is run on hand-built lists: it returns the uninstall
 * string of the first entry whose install location is the program's folder or a parent of it.
 * Paths are compared after environment expansion, short-name resolution, separator handling and
 * case folding. getUninstallList and getUninstallDetail read the Uninstall key of both registry
 * views from the in-memory registry. The tests check the order of the entries, how value types and
 * embedded nul bytes are read, which keys are opened, and how unreadable keys and views are
 * reported.
 */
#include "control/uninstall.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "port/fake/fake_os.h"
#include "port/paths.h"
#include "port/registry.h"

namespace varnok {
namespace {

using namespace std::string_literals;
using port::FakeRegKey;
using port::FakeRegValue;
using port::RegView;

// Path of the Uninstall key in the fake registry; each entry's key is this path, a backslash and
// the entry name, so expectations on opened paths must use exactly this spelling.
const std::string kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Keeps only each entry's GUID, in list order, so a case can check which entries were read and in
// what order without spelling out every value.
std::vector<std::string> guids(const std::vector<uninstRegistData>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.GUID);
  return out;
}

// ---- the lookup

struct LookupCase {
  // Label printed with a failed expectation; the list is searched front to back and expected is
  // the uninstall string returned, empty when no entry matches.
  const char* what;
  std::vector<uninstRegistData> list;
  std::string path;
  std::string expected;
};

// A location matches only as a whole folder: "C:\Foo" against "C:\Foobar\bin\svc.exe" is followed
// by 'b', not a separator, so it fails, while "C:\Foobar" is followed by '\' and matches.
TEST(GetUninstallString, FirstEntryWhoseLocationHoldsThePath) {
  const uninstRegistData foo{"{A}", "Foo", "C:\\Foo", "C:\\Foo\\uninst.exe"};
  const uninstRegistData fooBar{"{B}", "Foobar", "C:\\Foobar", "C:\\Foobar\\remove.exe"};
  const uninstRegistData noLocation{"{C}", "No location", "", "C:\\Any\\uninst.exe"};
  const uninstRegistData fooNoString{"{D}", "Foo, no uninstaller", "C:\\Foo", ""};
  const uninstRegistData fooSlash{"{G}", "Foo, closing separator", "C:\\Foo\\", "C:\\Foo\\u.exe"};
  const uninstRegistData vendor{"{H}", "Vendor", "C:\\Vendor", "C:\\Vendor\\u.exe"};
  const std::string service = "C:\\Foobar\\bin\\svc.exe";
  // The first matching entry decides even when its uninstall string is empty, so fooNoString
  // placed before foo yields "" rather than foo's string.
  const std::vector<LookupCase> cases = {
      {"a location that is only a name prefix of the folder does not match",
       {foo, fooBar},
       service,
       "C:\\Foobar\\remove.exe"},
      {"nor when it is the only entry", {foo}, service, ""},
      {"a location followed by a separator matches",
       {foo, fooBar},
       "C:\\Foo\\svc.exe",
       "C:\\Foo\\uninst.exe"},
      {"so does one followed by a forward slash", {foo}, "C:\\Foo/svc.exe", "C:\\Foo\\uninst.exe"},
      {"a parent folder of the program's folder matches",
       {fooBar},
       service,
       "C:\\Foobar\\remove.exe"},
      {"a location ending in a separator matches what follows it",
       {fooSlash},
       "C:\\Foo\\svc.exe",
       "C:\\Foo\\u.exe"},
      {"a location ending in a separator is no prefix of another folder",
       {fooSlash},
       "C:\\Foobar\\svc.exe",
       ""},
      {"a location of blank-separated words stops at its end",
       {vendor},
       "C:\\Vendor Two\\s.exe",
       ""},
      {"list order decides", {fooBar, foo}, service, "C:\\Foobar\\remove.exe"},
      {"the path equal to the location matches", {fooBar}, "C:\\Foobar", "C:\\Foobar\\remove.exe"},
      {"a path shorter than the location does not", {fooBar}, "C:\\Foo", ""},
      {"letter case does not count", {{"{E}", "", "c:\\FOOBAR", "x"}}, service, "x"},
      {"a quoted location does not match",
       {{"{F}", "", "\"C:\\Foobar\"", "x"}},
       "C:\\Foobar\\svc.exe",
       ""},
      {"an empty location never matches", {noLocation, fooBar}, service, "C:\\Foobar\\remove.exe"},
      {"an empty location never matches, even an empty path", {noLocation}, "", ""},
      {"a match with an empty uninstall string ends the search",
       {fooNoString, foo},
       "C:\\Foo\\svc.exe",
       ""},
      {"no match", {foo, fooBar}, "D:\\Foo\\svc.exe", ""},
      {"an empty path finds nothing", {foo}, "", ""},
      {"an empty list finds nothing", {}, service, ""},
  };
  // Clears environment and short-name tables left by other tests so that these paths are compared
  // only by case and separators.
  port::resetFakeOs();
  for (const LookupCase& c : cases)
    EXPECT_EQ(getUninstallString(c.list, c.path), c.expected) << c.what;
}

// Paths written the ways Windows takes them: environment references in the service's path,
// 8.3 short names on either side, forward slashes, repeated and closing separators, other
// letter case; never across a folder boundary.
TEST(GetUninstallString, ComparesPathsAsWindowsResolvesThem) {
  port::resetFakeOs();
  recursiveLock held(port::fakeOs().mu);  // the paths are compared on this thread
  port::fakeOs().env = {{"ProgramFiles", "C:\\Program Files"}, {"SystemRoot", "C:\\Windows"}};
  // MYTOOL~1 and MYTOOL~2 resolve to sibling folders whose names share the beginning "My Tool",
  // which lets the cases show that a short name is resolved to its own folder and never taken as a
  // prefix of the other.
  port::fakeOs().longNames = {{"C:\\PROGRA~1", "C:\\Program Files"},
                              {"C:\\Program Files\\MYTOOL~1", "C:\\Program Files\\My Tools"},
                              {"C:\\Program Files\\MYTOOL~2", "C:\\Program Files\\My Toolset"}};
  const uninstRegistData tools{"{T}", "My Tools", "C:\\Program Files\\My Tools", "un-tools"};
  // Same folder as tools, with its location written in short names, so it must match a path
  // written in long names.
  const uninstRegistData toolsShort{"{S}", "My Tools", "C:\\PROGRA~1\\MYTOOL~1", "un-short"};
  const uninstRegistData toolset{"{U}", "My Toolset", "C:\\Program Files\\My Toolset", "un-set"};
  // A location of "D:\" ends in a separator, so it matches any path on that drive in either letter
  // case; "%NoSuchVar%" has no definition and stays literal, so no location can hold it.
  const std::vector<LookupCase> cases = {
      {"the location in short names",
       {toolsShort},
       "C:\\Program Files\\My Tools\\s.exe",
       "un-short"},
      {"the service's path in short names", {tools}, "C:\\PROGRA~1\\MYTOOL~1\\s.exe", "un-tools"},
      {"short names in another letter case", {tools}, "c:\\progra~1\\mytool~1\\s.exe", "un-tools"},
      {"a sibling folder's short name is not the folder",
       {tools},
       "C:\\PROGRA~1\\MYTOOL~2\\s.exe",
       ""},
      {"a sibling with the same beginning",
       {tools, toolset},
       "C:\\Program Files\\My Toolset\\s.exe",
       "un-set"},
      {"the service's path with an environment reference",
       {tools},
       "%ProgramFiles%\\My Tools\\s.exe",
       "un-tools"},
      {"an undefined reference stays as written", {tools}, "%NoSuchVar%\\My Tools\\s.exe", ""},
      {"forward slashes",
       {{"{F}", "", "C:/Program Files/My Tools/", "un-fwd"}},
       "C:\\Program Files\\My Tools\\s.exe",
       "un-fwd"},
      {"closing separators on the location",
       {{"{C}", "", "C:\\Program Files\\My Tools\\\\", "un-close"}},
       "C:\\Program Files\\My Tools\\s.exe",
       "un-close"},
      {"a closing separator is no prefix of a sibling",
       {{"{C}", "", "C:\\Program Files\\My Tools\\", "un-close"}},
       "C:\\Program Files\\My Toolset\\s.exe",
       ""},
      {"repeated separators inside the path",
       {tools},
       "C:\\\\Program Files\\\\My Tools\\s.exe",
       "un-tools"},
      {"letter case of the location",
       {{"{L}", "", "C:\\PROGRAM FILES\\my tools", "un-case"}},
       "C:\\Program Files\\My Tools\\s.exe",
       "un-case"},
      {"the service's arguments after its program",
       {tools},
       "C:\\PROGRA~1\\MYTOOL~1\\s.exe -service",
       "un-tools"},
      {"a drive's root holds its programs",
       {{"{R}", "", "D:\\", "un-root"}},
       "d:\\x\\s.exe",
       "un-root"},
      {"another drive's root does not", {{"{R}", "", "D:\\", "un-root"}}, "C:\\x\\s.exe", ""},
      {"a UNC share is not the same path on a drive",
       {{"{N}", "", "\\\\server\\share", "un-unc"}},
       "\\server\\share\\s.exe",
       ""},
  };
  for (const LookupCase& c : cases)
    EXPECT_EQ(getUninstallString(c.list, c.path), c.expected) << c.what;
}

// ---- the list over the in-memory registry

class UninstallListTest : public ::testing::Test {
 protected:
  // Reset on both sides so registry contents, errors and the environment never leak into the next
  // test, even when an assertion ends a test early.
  void SetUp() override { port::resetFakeOs(); }
  void TearDown() override { port::resetFakeOs(); }

  port::FakeOs& os() { return port::fakeOs(); }
  // The view's Uninstall key in the fake registry; tests set its subkey list, openErr or enumErr
  // through it, with the fake OS's mutex held.
  FakeRegKey& uninstallKey(RegView view) VARNOK_REQUIRES(os().mu) {
    return os().registryViews[view][kUninstallKey];
  }
  // Lists the subkey under the Uninstall key of the view and creates it with the values.
  FakeRegKey& addEntry(RegView view, const std::string& name,
                       std::map<std::string, FakeRegValue> values = {}) VARNOK_REQUIRES(os().mu) {
    // The listed name and the key behind it are kept apart, so a name can be listed with no key,
    // and the order of these calls is the enumeration order.
    uninstallKey(view).subkeys.push_back(name);
    FakeRegKey& key = os().registryViews[view][kUninstallKey + "\\" + name];
    key.values = std::move(values);
    return key;
  }
  // The three values read for each entry, all stored as plain strings.
  static std::map<std::string, FakeRegValue> strings(const std::string& display,
                                                     const std::string& location,
                                                     const std::string& uninstall) {
    return {{"DisplayName", {port::kRegSz, display}},
            {"InstallLocation", {port::kRegSz, location}},
            {"UninstallString", {port::kRegSz, uninstall}}};
  }
};

// Entries are not sorted: Zeta precedes Alpha because that is the order they were listed in, and
// the whole 32-bit view precedes the 64-bit one.
TEST_F(UninstallListTest, ThirtyTwoBitViewFirstEachInEnumerationOrder) {
  recursiveLock held(os().mu);  // the list is read on this thread
  addEntry(RegView::Wow32, "Zeta", strings("Zeta", "C:\\Zeta", "C:\\Zeta\\un.exe"));
  addEntry(RegView::Wow32, "{11111111-2222-3333-4444-555555555555}",
           strings("Guard", "C:\\Guard", "C:\\Guard\\un.exe /S"));
  addEntry(RegView::Wow32, "Alpha", strings("Alpha 32", "C:\\Alpha", "C:\\Alpha\\un32.exe"));
  addEntry(RegView::Wow64, "Beta", strings("Beta", "C:\\Program Files\\Beta", "beta-un.exe"));
  // The same name in the other view is another entry, with that view's values.
  addEntry(RegView::Wow64, "Alpha",
           strings("Alpha 64", "C:\\Alpha\\x64", "C:\\Alpha\\x64\\un.exe"));

  uninstallList r = getUninstallList();
  // Stops here on failure, since the list and the lookups below would then mean nothing.
  ASSERT_FALSE(r.err);
  EXPECT_EQ(
      r.list,
      (std::vector<uninstRegistData>{
          {"Zeta", "Zeta", "C:\\Zeta", "C:\\Zeta\\un.exe"},
          {"{11111111-2222-3333-4444-555555555555}", "Guard", "C:\\Guard", "C:\\Guard\\un.exe /S"},
          {"Alpha", "Alpha 32", "C:\\Alpha", "C:\\Alpha\\un32.exe"},
          {"Beta", "Beta", "C:\\Program Files\\Beta", "beta-un.exe"},
          {"Alpha", "Alpha 64", "C:\\Alpha\\x64", "C:\\Alpha\\x64\\un.exe"},
      }));
  // The 32-bit entry comes first, so it wins when both would match.
  EXPECT_EQ(getUninstallString(r.list, "C:\\Alpha\\x64\\svc.exe"), "C:\\Alpha\\un32.exe");
  // The lookup also finds an entry that exists only in the 64-bit view.
  EXPECT_EQ(getUninstallString(r.list, "C:\\Program Files\\Beta\\svc.exe"), "beta-un.exe");
}

// Each view is opened first at the Uninstall key, then at each listed entry, with the same access
// for every read and every key path accepted by keyPathError.
TEST_F(UninstallListTest, OpensTheKeysByTheirPathsForReading) {
  recursiveLock held(os().mu);  // the list is read on this thread
  addEntry(RegView::Wow32, "A");
  addEntry(RegView::Wow64, "B");
  ASSERT_FALSE(getUninstallList().err);

  const std::string prefix = kUninstallKey + "\\";
  std::vector<std::pair<std::string, RegView>> opened;
  for (const port::FakeRegRead& r : os().registryReads) {
    EXPECT_EQ(r.access, 0x20019u) << r.keyPath;
    EXPECT_EQ(port::keyPathError(r.keyPath), std::nullopt);
    opened.emplace_back(r.keyPath, r.view);
  }
  EXPECT_EQ(opened, (std::vector<std::pair<std::string, RegView>>{
                        {kUninstallKey, RegView::Wow32},
                        {prefix + "A", RegView::Wow32},
                        {kUninstallKey, RegView::Wow64},
                        {prefix + "B", RegView::Wow64},
                    }));
  EXPECT_TRUE(os().registryAccess.empty());  // nothing written
}

// Only string values are kept: an expandable string is expanded, and any other type reads as empty
// without affecting the entry's other values.
TEST_F(UninstallListTest, ValuesCountOnlyAsStrings) {
  recursiveLock held(os().mu);  // the list is read on this thread
  // The variable is stored as SYSTEMROOT but referenced as %SystemRoot%, and the expected
  // "C:\Windows" shows the reference is resolved regardless of letter case, while the undefined
  // %ProductName% stays as written.
  os().env = {{"ProgramFiles", "C:\\Program Files"}, {"SYSTEMROOT", "C:\\Windows"}};
  addEntry(RegView::Wow32, "Expand",
           {{"DisplayName", {port::kRegExpandSz, "%ProductName%"}},
            {"InstallLocation", {port::kRegExpandSz, "%ProgramFiles%\\Foo"}},
            {"UninstallString", {port::kRegExpandSz, "%SystemRoot%\\un.exe /q"}}});
  // A value of another type is empty; the entry's other values are still read.
  addEntry(RegView::Wow32, "DwordLocation",
           {{"DisplayName", {port::kRegSz, "Dword"}},
            {"InstallLocation", {port::kRegDword, "C:\\Dword"}},
            {"UninstallString", {port::kRegSz, "C:\\Dword\\un.exe"}}});
  addEntry(RegView::Wow32, "OtherTypes",
           {{"DisplayName", {port::kRegMultiSz, "Multi\0Second\0\0"s}},
            {"InstallLocation", {port::kRegBinary, "C:\\Bin"}},
            {"UninstallString", {port::kRegNone, "C:\\None\\un.exe"}}});
  // Values are cut at their first nul byte: "C:\Nul\0C:\Rest" reads as "C:\Nul", and a value
  // starting with a nul reads as empty.
  addEntry(RegView::Wow32, "Nul",
           {{"DisplayName", {port::kRegSz, "Nul\0"s}},
            {"InstallLocation", {port::kRegSz, "C:\\Nul\0C:\\Rest"s}},
            {"UninstallString", {port::kRegExpandSz, "\0C:\\Hidden\\un.exe\0"s}}});
  // Values absent from the key read as empty, and the entry is still listed.
  addEntry(RegView::Wow64, "Missing", {{"UninstallString", {port::kRegSz, "C:\\Missing\\un.exe"}}});

  uninstallList r = getUninstallList();
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.list,
            (std::vector<uninstRegistData>{
                {"Expand", "%ProductName%", "C:\\Program Files\\Foo", "C:\\Windows\\un.exe /q"},
                {"DwordLocation", "Dword", "", "C:\\Dword\\un.exe"},
                {"OtherTypes", "", "", ""},
                {"Nul", "Nul", "C:\\Nul", ""},
                {"Missing", "", "", "C:\\Missing\\un.exe"},
            }));
}

// A REG_EXPAND_SZ value means its references expanded; a REG_SZ one is taken as written. The
// uninstall string found is the one the engine splits and starts.
TEST_F(UninstallListTest, ExpandableValuesAreExpandedPlainStringsAreNot) {
  // Plain stores its paths as plain strings, so its location stays "%ProgramFiles%\Plain"; a
  // program path given with the same reference is expanded before the comparison and so no longer
  // equals that location.
  recursiveLock held(os().mu);  // the list is read on this thread
  os().env = {{"ProgramFiles", "C:\\Program Files"}};
  addEntry(RegView::Wow32, "Plain",
           {{"InstallLocation", {port::kRegSz, "%ProgramFiles%\\Plain"}},
            {"UninstallString", {port::kRegSz, "%ProgramFiles%\\Plain\\un.exe"}}});
  addEntry(RegView::Wow32, "Expand",
           {{"InstallLocation", {port::kRegExpandSz, "%ProgramFiles%\\Expand"}},
            {"UninstallString", {port::kRegExpandSz, "%ProgramFiles%\\Expand\\un.exe -q"}}});
  // The two values of one entry are typed independently: the location is a plain string and the
  // uninstall string is expandable.
  addEntry(RegView::Wow32, "Mixed",
           {{"InstallLocation", {port::kRegSz, "C:\\Program Files\\Mixed"}},
            {"UninstallString", {port::kRegExpandSz, "%ProgramFiles%\\Mixed\\un.exe"}}});
  uninstallList r = getUninstallList();
  ASSERT_FALSE(r.err);
  const char* const files = "C:\\Program Files\\";
  EXPECT_EQ(getUninstallString(r.list, files + "Plain\\s.exe"s), "");
  EXPECT_EQ(getUninstallString(r.list, "%ProgramFiles%\\Plain\\s.exe"), "");
  EXPECT_EQ(getUninstallString(r.list, files + "Expand\\s.exe"s),
            "C:\\Program Files\\Expand\\un.exe -q");
  EXPECT_EQ(getUninstallString(r.list, files + "Mixed\\s.exe"s),
            "C:\\Program Files\\Mixed\\un.exe");

  // When the expansion fails the value stays as stored.
  os().expandErr = "the expansion failed";
  EXPECT_EQ(getUninstallDetail("Expand", RegView::Wow32).UninstallString,
            "%ProgramFiles%\\Expand\\un.exe -q");
}

// A key path with an empty key name is refused before it reaches the registry, as Windows does
// not promise to open it: a doubled, leading or trailing separator, or no name at all.
TEST_F(UninstallListTest, KeyPathsWithAnEmptyNameAreRefused) {
  // Each bad path is seeded in the fake registry and then passed to the read, write and delete
  // helpers, all of which must report an error; the value "y" surviving proves nothing reached the
  // store.
  recursiveLock held(os().mu);  // the list is read on this thread
  const std::string doubled = "SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall";
  // A doubled separator, a leading separator, a trailing separator and an empty path each contain
  // an empty key name.
  for (const std::string& bad : {doubled, "\\" + kUninstallKey, kUninstallKey + "\\", ""s}) {
    port::resetFakeOs();
    os().registryViews[RegView::Wow64][bad].subkeys = {"A"};
    os().registry[bad]["x"] = "y";
    EXPECT_TRUE(port::keyPathError(bad)) << bad;
    EXPECT_TRUE(port::regEnumSubkeys(bad, 0x20019, RegView::Wow64).err) << bad;
    EXPECT_TRUE(port::regReadValues(bad, 0x20019, RegView::Wow64, {"x"}).openErr) << bad;
    EXPECT_TRUE(port::regSetString(bad, 0xF003F, "x", "z").openErr) << bad;
    EXPECT_TRUE(port::regDeleteValue(bad, 0xF003F, "x").openErr) << bad;
    EXPECT_EQ(os().registry[bad]["x"], "y") << bad;
  }
  // A full path and a single-name path both have no empty name and are accepted.
  EXPECT_FALSE(port::keyPathError(kUninstallKey));
  EXPECT_FALSE(port::keyPathError("SOFTWARE"));
}

// A listed entry whose key fails to open or does not exist keeps only its GUID, and the entries
// after it are still read.
TEST_F(UninstallListTest, EntryThatCannotBeOpenedKeepsOnlyItsName) {
  recursiveLock held(os().mu);  // the list is read on this thread
  addEntry(RegView::Wow32, "Locked", strings("Locked", "C:\\Locked", "C:\\Locked\\un.exe"))
      .openErr = "access denied";
  uninstallKey(RegView::Wow32).subkeys.push_back("Vanished");  // listed, no key behind it
  addEntry(RegView::Wow32, "Open", strings("Open", "C:\\Open", "C:\\Open\\un.exe"));

  uninstallList r = getUninstallList();
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.list, (std::vector<uninstRegistData>{
                        {"Locked", "", "", ""},
                        {"Vanished", "", "", ""},
                        {"Open", "Open", "C:\\Open", "C:\\Open\\un.exe"},
                    }));
}

// Entries are looked up by name within one view, so the same name gives each view's own values; an
// entry that cannot be opened and an unknown name both give an empty detail.
TEST_F(UninstallListTest, DetailReadsTheNamedEntryInTheGivenView) {
  recursiveLock held(os().mu);  // the list is read on this thread
  addEntry(RegView::Wow32, "Same", strings("32", "C:\\32", "un32"));
  addEntry(RegView::Wow64, "Same", strings("64", "C:\\64", "un64"));
  addEntry(RegView::Wow64, "Locked", strings("x", "y", "z")).openErr = "access denied";

  EXPECT_EQ(getUninstallDetail("Same", RegView::Wow32), (uninstallDetail{"32", "C:\\32", "un32"}));
  EXPECT_EQ(getUninstallDetail("Same", RegView::Wow64), (uninstallDetail{"64", "C:\\64", "un64"}));
  EXPECT_EQ(getUninstallDetail("Locked", RegView::Wow64), uninstallDetail{});
  EXPECT_EQ(getUninstallDetail("Same2", RegView::Wow32), uninstallDetail{});
}

// Each view that cannot be read contributes nothing, not even the names enumerated before the
// failure; the list fails only when neither view can be read.
TEST_F(UninstallListTest, ViewsThatCannotBeRead) {
  recursiveLock held(os().mu);  // the list is read on this thread
  enum Shape { Readable, Missing, Unopenable, EnumerationFails };
  struct Case {
    Shape view32, view64;
    std::vector<std::string> expected;  // GUIDs, when the list does not fail
    bool fails;
  };
  const std::vector<Case> cases = {
      {Readable, Readable, {"A32", "B32", "A64"}, false},
      {Missing, Readable, {"A64"}, false},
      {EnumerationFails, Readable, {"A64"}, false},
      {Readable, Unopenable, {"A32", "B32"}, false},
      {Readable, EnumerationFails, {"A32", "B32"}, false},
      {Missing, Missing, {}, true},
      {Unopenable, EnumerationFails, {}, true},
      {EnumerationFails, EnumerationFails, {}, true},
  };
  // Sets up one view: Missing adds no key at all, while Unopenable and EnumerationFails add the
  // entries first and then make the Uninstall key fail, so any names that could have been listed
  // before the failure are still dropped.
  auto shape = [&](RegView view, Shape s, std::vector<std::string> names) VARNOK_REQUIRES(os().mu) {
    if (s == Missing) return;
    for (const std::string& n : names) addEntry(view, n, strings(n, "C:\\" + n, n + ".exe"));
    if (s == Unopenable) uninstallKey(view).openErr = "access denied";
    if (s == EnumerationFails) uninstallKey(view).enumErr = "the enumeration failed";
  };
  // The fake OS is reset for each case because shape adds to whatever the views already hold.
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    port::resetFakeOs();
    shape(RegView::Wow32, c.view32, {"A32", "B32"});
    shape(RegView::Wow64, c.view64, {"A64"});
    uninstallList r = getUninstallList();
    EXPECT_EQ(r.err.has_value(), c.fails) << "case " << i;
    EXPECT_EQ(guids(r.list), c.expected) << "case " << i;
  }
}

}  // namespace
}  // namespace varnok
