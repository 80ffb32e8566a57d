// The fixture of the actions' tests: each test in a temporary folder of its own (named after it)
// as the working directory, over a fresh in-memory machine and the default settings.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "port/fake/fake_files.h"
#include "store/config.h"
#include "tests/control/cost_fixture.h"

namespace varnok::testing {

class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    previous_ = fs::current_path();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("varnok-" + std::string(test->test_suite_name()) + "-" + std::string(test->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    costtest::resetMachine();
    port::resetFakeFiles();
    appConfig.store(defaultConfig());
  }
  void TearDown() override {
    costtest::resetMachine();
    port::resetFakeFiles();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path previous_, dir_;
};

}  // namespace varnok::testing
