// A fixture for the detection tests: the in-memory OS and windows reset, owners of its own,
// and a machine on which each profile has one plug-in program. Running programs are listed by
// the in-memory enumeration and process table; a start pass launches the others, a stop pass
// ends the running ones, so the launches show which profiles a pass covered.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "actions/program_parts.h"
#include "control/pass_runner.h"
#include "detect/browser_registry.h"
#include "detect/detection_loop.h"
#include "port/fake/fake_os.h"
#include "port/fake/fake_service_control.h"
#include "port/fake/fake_system_inventory.h"
#include "port/fake/fake_windows.h"
#include "store/config.h"
#include "store/target_store.h"

namespace varnok::testing {

inline const std::string kTaskkill = "C:\\Windows\\system32\\taskkill.exe";
inline const std::string kNet = "C:\\Windows\\system32\\net.exe";

// The plug-in program of a site's profile.
// A running program's process id in the process table: 1000 on, in the order of the names.
inline uint32_t pidOf(const std::set<std::string>& running, const std::string& name) {
  return 1000 + static_cast<uint32_t>(std::distance(running.begin(), running.find(name)));
}

inline std::string plugName(const std::string& site) {
  return (site.empty() ? "unnamed" : site) + ".exe";
}
inline std::string plugPath(const std::string& site) {
  return "C:\\Plug\\" + plugName(site);
}

class DetectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port::resetFakeOs();
    port::resetFakeWindows();
    // Cases that call SetUp again start from an empty registry and store.
    browsers.withEntries([](std::vector<browserProcess>& entries) { entries.clear(); });
    profiles.setProfiles(std::nullopt);
    varnokConfig c = defaultConfig();
    c.UseWinNoti = true;
    c.DetectWeb = true;
    appConfig.store(c);
    {
      recursiveLock held(port::fakeOs().mu);
      port::fakeOs().existingFiles = {kNet, kTaskkill};
    }
    running_.clear();
    showRunning();
  }

  void TearDown() override {
    mutexLock l(port::fakeSystemInventory().mu);
    port::fakeSystemInventory().onRead = nullptr;
  }

  // The profiles, in store order, one plug-in program each.
  void setStore(const std::vector<std::string>& sites) {
    std::vector<oneTarget> targets;
    for (const std::string& site : sites) {
      oneTarget t;
      t.SiteName = site;
      t.Process = std::vector<Win32_Process>{{0, plugName(site), plugPath(site), "", ""}};
      targets.push_back(t);
      recursiveLock held(port::fakeOs().mu);
      port::fakeOs().existingFiles.push_back(plugPath(site));
    }
    profiles.setProfiles(targets);
  }

  // Set before the pass that reads it.
  void setRunning(std::initializer_list<std::string> programs) {
    running_.insert(programs.begin(), programs.end());
    showRunning();
  }
  // The request that ends a running program, as the in-memory service manager records it.
  std::string killOf(const std::string& program) const {
    return "end " + std::to_string(pidOf(running_, program));
  }

  // Command lines launched and programs ended since the last clear, sorted.
  static std::vector<std::string> launched() {
    std::vector<std::string> paths = port::fakeServiceCalls();
    recursiveLock l(port::fakeOs().mu);
    for (const auto& launch : port::fakeOs().launches) paths.push_back(launch.commandLine);
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  static std::vector<std::string> noticeTitles() {
    recursiveLock l(port::fakeOs().mu);
    std::vector<std::string> titles;
    for (const auto& n : port::fakeOs().notices) titles.push_back(n.title);
    return titles;
  }

  // How many passes of the engine ran: each one reads the services' status list once.
  static int enginePasses() {
    mutexLock l(port::fakeSystemInventory().mu);
    return port::fakeSystemInventory().serviceStateReads;
  }

  static void clearObservations() {
    {
      mutexLock l(port::fakeServices().mu);
      port::fakeServices().calls.clear();
    }
    {
      recursiveLock l(port::fakeOs().mu);
      port::fakeOs().launches.clear();
      port::fakeOs().notices.clear();
    }
    mutexLock l(port::fakeSystemInventory().mu);
    port::fakeSystemInventory().processReads = port::fakeSystemInventory().serviceReads =
        port::fakeSystemInventory().serviceStateReads = port::fakeSystemInventory().runQuestions =
            0;
  }

  // This test's owners, one set as the program's: the passes record in activity.
  programParts parts;
  activityLog& activity = parts.activity;
  profileStore& profiles = parts.profiles;
  passRunner& passes = parts.passes;
  browserRegistry& browsers = parts.browsers;
  detectionLoop& detection = parts.detection;

  std::vector<browserProcess> registry() { return browsers.list(); }

 private:
  // The running programs in the enumeration and in the process table (by pidOf), all in
  // VARNOK's session, with no service at all.
  void showRunning() {
    std::vector<port::ProcessRecord> records;
    {
      recursiveLock l(port::fakeOs().mu);
      port::fakeOs().processRows.clear();
      for (const std::string& name : running_) {
        records.push_back({pidOf(running_, name), name, "", "", "", ""});
        port::fakeOs().processRows.push_back({pidOf(running_, name), 1, name, "", 0});
        port::fakeOs().processSessions[pidOf(running_, name)] = 1;
      }
      port::fakeOs().processSessions[port::fakeOs().processId] = 1;
    }
    mutexLock l(port::fakeSystemInventory().mu);
    port::fakeSystemInventory().processes = records;
    port::fakeSystemInventory().services.emplace();
  }

  std::set<std::string> running_;
};

}  // namespace varnok::testing
