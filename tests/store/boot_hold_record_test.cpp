#include "store/boot_hold_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "port/fake/fake_files.h"
#include "tests/store/store_fixture.h"

namespace varnok {
namespace {

using testing::readBytes;
using testing::writeBytes;

TEST(BootHoldRecordTest, ValuesComeBackAsTheyWereWritten) {
  bootHoldRecord r;
  r.Services = {{"PlugSvc", "delayed-auto"}, {"\xea\xb0\x80 \"q\"", "auto"}};
  r.RunEntries = {{"S-1-5-21-1-2-3-1001", "64", "S-1-5-21-1-2-3-1001\\Software\\Run", "Tray", 2,
                   std::string("\"%ProgramFiles%\\P\\t.exe\" /x") + '\0'}};
  bootHoldRecord back;
  ASSERT_EQ(decodeBootHold(encodeBootHold(r), back), std::nullopt) << encodeBootHold(r);
  EXPECT_EQ(back, r);
}

TEST(BootHoldRecordTest, ATextOfAnotherShapeFillsInNothing) {
  const std::vector<std::string> bad = {
      "",
      "{",
      "[]",
      R"({"Services":[]})",
      R"({"Services":[{"Name":"a"}],"RunEntries":[]})",
      R"({"Services":[{"Name":1,"Original":"auto"}],"RunEntries":[]})",
      R"({"Services":[],"RunEntries":[{"Root":"HKLM","View":"64","Key":"K","Name":"N","Type":"1","Data":""}]})",
      R"({"Services":[],"RunEntries":[{"Root":"HKLM","View":"64","Key":"K","Name":"N","Type":-1,"Data":""}]})",
      // Not UTF-8, or a byte-order mark before the object.
      "{\"Services\":[{\"Name\":\"\xb0\xa1\",\"Original\":\"auto\"}],\"RunEntries\":[]}",
      "\xef\xbb\xbf{\"Services\":[],\"RunEntries\":[]}",
      // Values that VARNOK never writes, and would give back wrongly.
      R"({"Services":[{"Name":"a","Original":"demand"}],"RunEntries":[]})",
      R"({"Services":[{"Name":"a","Original":""}],"RunEntries":[]})",
      R"({"Services":[],"RunEntries":[{"Root":"HKLM","View":"16","Key":"K","Name":"N","Type":1,"Data":""}]})",
      R"({"Services":[],"RunEntries":[{"Root":"HKLM","View":"64","Key":"K","Name":"N","Type":3,"Data":""}]})",
  };
  for (const std::string& text : bad) {
    bootHoldRecord r;
    r.Services = {{"kept", "auto"}};
    EXPECT_NE(decodeBootHold(text, r), std::nullopt) << text;
    EXPECT_EQ(r.Services.size(), 1u) << text;
  }
}

class BootHoldFileTest : public testing::StoreTest {};

const std::string kGood = R"({"Services":[{"Name":"PlugSvc","Original":"auto"}],"RunEntries":[]})";

// Every file here beside the record, by name.
std::vector<std::string> filesBeside(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A record whose text is not one is damaged: loaded as nothing, never written over, moved or
// copied, and read again at every load, so that one mended by hand is taken as it is then.
TEST_F(BootHoldFileTest, ADamagedFileIsReportedAndLeftByteForByte) {
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"empty", ""},
      {"cut off mid-way", kGood.substr(0, kGood.size() / 2)},
      {"cut off before its last brace", kGood.substr(0, kGood.size() - 1)},
      {"not JSON", "Services: PlugSvc=auto\r\n"},
      {"zeros, as a crashed disk leaves", std::string(64, '\0')},
      {"a list of another type", R"({"Services":{},"RunEntries":[]})"},
      {"a number as a name", R"({"Services":[{"Name":7,"Original":"auto"}],"RunEntries":[]})"},
      {"not UTF-8",
       "{\"Services\":[{\"Name\":\"\xc7\xd1\",\"Original\":\"auto\"}],\"RunEntries\":[]}"},
  };
  for (const auto& [what, bytes] : damaged) {
    SCOPED_TRACE(what);
    writeBytes(kBootHoldFileName, bytes);
    bootHoldFile file;
    EXPECT_FALSE(loadBootHold(file));
    EXPECT_EQ(file.state, heldFileState::damaged);
    EXPECT_FALSE(file.problem.empty());
    EXPECT_TRUE(file.record.empty());
    file.record.Services = {{"NewSvc", "auto"}};
    EXPECT_EQ(saveBootHold(file).state, saveState::refused);
    EXPECT_FALSE(loadBootHold(file));  // read again, still damaged
    EXPECT_EQ(readBytes(kBootHoldFileName), bytes);
    EXPECT_EQ(filesBeside(dir_), std::vector<std::string>{kBootHoldFileName});
  }
  // Mended by hand while VARNOK runs: the next load takes it.
  bootHoldFile file;
  EXPECT_FALSE(loadBootHold(file));
  writeBytes(kBootHoldFileName, kGood);
  EXPECT_TRUE(loadBootHold(file));
  EXPECT_EQ(file.record.Services, (std::vector<heldService>{{"PlugSvc", "auto"}}));
}

// Setting a damaged file aside renames it, never over another file and never for a file that
// reads or that another program holds; from then on the record is empty and can be written.
TEST_F(BootHoldFileTest, OnlyADamagedFileIsSetAsideAndThenHoldingGoesOn) {
  const auto at = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours{1} +
                  std::chrono::minutes{57} + std::chrono::seconds{9};
  const std::string aside = std::string(kBootHoldFileName) + ".damaged-20261218-015709";
  const std::string cut = kGood.substr(0, 20);

  // A record that reads, and one held by another program, stay where they are.
  writeBytes(kBootHoldFileName, kGood);
  bootHoldFile file;
  EXPECT_TRUE(setAsideBootHold(file, at).err.has_value());
  EXPECT_EQ(file.record.Services.size(), 1u);
  writeBytes(kBootHoldFileName, cut);
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults[kBootHoldFileName].failReads = -1;
  }
  bootHoldFile held;
  EXPECT_TRUE(setAsideBootHold(held, at).err.has_value());
  EXPECT_EQ(held.state, heldFileState::held);
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults.clear();
    // A rename that fails leaves it damaged, and in place.
    port::fakeFiles().faults[kBootHoldFileName].moveFails = true;
  }
  bootHoldFile refused;
  EXPECT_TRUE(setAsideBootHold(refused, at).err.has_value());
  EXPECT_EQ(refused.state, heldFileState::damaged);
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults.clear();
  }
  EXPECT_EQ(filesBeside(dir_), std::vector<std::string>{kBootHoldFileName});

  bootHoldFile damaged;
  EXPECT_FALSE(loadBootHold(damaged));
  setAsideOutcome out = setAsideBootHold(damaged, at);
  ASSERT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.name, aside);
  EXPECT_EQ(readBytes(aside), cut);
  EXPECT_FALSE(std::filesystem::exists(kBootHoldFileName));
  EXPECT_EQ(damaged.state, heldFileState::readable);
  EXPECT_TRUE(damaged.record.empty());
  damaged.record.Services = {{"NewSvc", "auto"}};
  EXPECT_EQ(saveBootHold(damaged).state, saveState::saved);

  // Damaged again within the same second: the name taken, the next one is used.
  writeBytes(kBootHoldFileName, "{");
  bootHoldFile again;
  out = setAsideBootHold(again, at);
  ASSERT_FALSE(out.err) << *out.err;
  EXPECT_EQ(out.name, aside + "-2");
  EXPECT_EQ(readBytes(aside), cut);
  EXPECT_EQ(readBytes(aside + "-2"), "{");
}

TEST_F(BootHoldFileTest, AFileThatCannotBeReadIsLoadedOnceItCanBe) {
  writeBytes(kBootHoldFileName,
             R"({"Services":[{"Name":"Old","Original":"auto"}],"RunEntries":[]})");
  {
    recursiveLock held(port::fakeFiles().mu);
    port::fakeFiles().faults[kBootHoldFileName].failReads = 1;
  }
  bootHoldFile file;
  EXPECT_FALSE(loadBootHold(file));
  EXPECT_EQ(file.state, heldFileState::held);
  EXPECT_EQ(saveBootHold(file).state, saveState::refused);
  EXPECT_TRUE(loadBootHold(file));
  EXPECT_EQ(file.state, heldFileState::readable);
  EXPECT_EQ(file.record.Services, (std::vector<heldService>{{"Old", "auto"}}));
}

}  // namespace
}  // namespace varnok
