// A fixture for tests of the program's frame: a fresh in-memory operating system, fresh
// process-wide state, and a temporary working directory for the real settings and profile
// files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actions/program_parts.h"
#include "port/fake/fake_os.h"
#include "services/process_state.h"
#include "store/config.h"
#include "store/target_store.h"

namespace varnok {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    saved_ = fs::current_path();
    // Named after the test case, which runs in one process at a time: the cases run side by
    // side, each in a process of its own.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("varnok-app-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + test->test_suite_name() + "-" + test->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    resetState();
  }

  // A fresh operating system and process state, for tests that start the program again.
  void resetState() {
    std::filesystem::remove("config.json");
    std::filesystem::remove("varnok.json");
    port::resetFakeOs();
    auto& os = port::fakeOs();
    {
      recursiveLock held(os.mu);
      os.libraries["C:\\Apps\\ProcessEvent.dll"] = {"InitProcessEvent", "DestroyProcessEvent"};
      os.existingFiles.push_back("C:\\Windows\\system32\\cmd.exe");
    }
    localPort = kDefaultPort;
    devWeb = false;
    processEvent = {};
    appConfig.store(defaultConfig());
    // A fresh set of owners; the earlier ones stay, as a run's tasks may still use them.
    parts_.push_back(std::make_unique<programParts>());
  }

  // The owners of the program's run in this test.
  programParts& parts() { return *parts_.back(); }
  void TearDown() override {
    // A start-up pass on a task of its own may still be letting go of its turn.
    for (const auto& parts : parts_)
      for (int i = 0; i < 500 && parts->passes.turnRuns(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }

  void writeFile(const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  std::filesystem::path saved_, dir_;
  std::vector<std::unique_ptr<programParts>> parts_;
};

}  // namespace varnok
