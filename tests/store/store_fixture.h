// A fixture for the store's tests: each test runs in a fresh temporary directory with the
// in-memory OS reset, a store of its own and the settings emptied.
#pragma once

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "port/fake/fake_os.h"
#include "store/config.h"
#include "store/target_store.h"

namespace varnok::testing {

inline std::optional<std::string> readBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::random_device random;
    do {
      dir_ = std::filesystem::temp_directory_path() /
             ("varnok-store-" + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directory(dir_));
    std::filesystem::current_path(dir_);
    port::resetFakeOs();
    appConfig.forgetGuard();
    appConfig.store({});
  }

  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The profiles the store holds now (after a catch-up), kept until the next call.
  const OptList<oneTarget>& held() {
    held_ = profiles.peek().targets;
    return held_;
  }
  targetData heldData() { return {held()}; }

  std::filesystem::path dir_;
  profileStore profiles;  // this test's store

 private:
  OptList<oneTarget> held_;
  std::filesystem::path previous_;
};

// c with the flags on set too.
inline varnokConfig withFlags(varnokConfig c, std::initializer_list<bool varnokConfig::*> on) {
  for (auto flag : on) c.*flag = true;
  return c;
}

}  // namespace varnok::testing
