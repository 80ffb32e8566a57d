#include "store/boot_hold_record.h"

#include <gtest/gtest.h>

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
  };
  for (const std::string& text : bad) {
    bootHoldRecord r;
    r.Services = {{"kept", "auto"}};
    EXPECT_NE(decodeBootHold(text, r), std::nullopt) << text;
    EXPECT_EQ(r.Services.size(), 1u) << text;
  }
}

class BootHoldFileTest : public testing::StoreTest {};

TEST_F(BootHoldFileTest, AnIllFormedFileIsKeptBesideBeforeTheFirstRewrite) {
  writeBytes(kBootHoldFileName, "{\"Services\":[{\"Name\":");
  bootHoldFile file;
  ASSERT_TRUE(loadBootHold(file));
  EXPECT_TRUE(file.record.empty());
  file.record.Services = {{"PlugSvc", "auto"}};
  EXPECT_EQ(saveBootHold(file).state, saveState::saved);
  const std::string aside = std::string(kBootHoldFileName).append(".bak");
  EXPECT_EQ(readBytes(aside), "{\"Services\":[{\"Name\":");
  bootHoldFile again;
  ASSERT_TRUE(loadBootHold(again));
  EXPECT_EQ(again.record, file.record);
}

TEST_F(BootHoldFileTest, AFileThatCannotBeReadIsLoadedOnceItCanBe) {
  writeBytes(kBootHoldFileName,
             R"({"Services":[{"Name":"Old","Original":"auto"}],"RunEntries":[]})");
  port::fakeFiles().faults[kBootHoldFileName].failReads = 1;
  bootHoldFile file;
  EXPECT_FALSE(loadBootHold(file));
  EXPECT_EQ(saveBootHold(file).state, saveState::refused);
  EXPECT_TRUE(loadBootHold(file));
  EXPECT_EQ(file.record.Services, (std::vector<heldService>{{"Old", "auto"}}));
}

}  // namespace
}  // namespace varnok
