// The page's script modules as the program embeds and serves them, and the tables that the
// build writes for them from the program's own sources.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/consent_box.h"
#include "control/activity.h"
#include "control/guard.h"
#include "services/browser_images.h"
#include "store/config.h"
#include "web/handlers.h"
#include "web/page.h"
#include "web/request_limits.h"
#include "web/server.h"

namespace varnok {
namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of every "export const NAME = VALUE;" line of a module.
std::map<std::string, std::string> exportedValues(const std::string& module) {
  std::map<std::string, std::string> values;
  std::istringstream lines(module);
  const std::string prefix = "export const ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    size_t eq = line.find(" = ");
    if (eq == std::string::npos || line.back() != ';') continue;
    values[line.substr(prefix.size(), eq - prefix.size())] =
        line.substr(eq + 3, line.size() - eq - 4);
  }
  return values;
}

std::string jsArray(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ",\"" : "\"") + items[i] + "\"";
  return out + "]";
}

// Every table of tables.js holds exactly what the compiled program holds.
TEST(PageTables, EqualTheProgramsOwn) {
  const std::map<std::string, std::string> values =
      exportedValues(readText(std::string(VARNOK_PAGE_JS_DIR) + "/tables.js"));

  std::vector<std::string> browsers(std::begin(kBrowserImages), std::end(kBrowserImages));
#define VARNOK_SETTING_NAME(name, fallback) #name,
  std::vector<std::string> settings = {VARNOK_SETTINGS(VARNOK_SETTING_NAME)};
#undef VARNOK_SETTING_NAME
  std::vector<std::string> guards;
  for (guardReason r : {guardReason::browser, guardReason::varnok, guardReason::windows})
    guards.push_back(guardReasonText(r));
  std::vector<std::string> triggers;
  for (passTrigger t :
       {passTrigger::browser, passTrigger::page, passTrigger::startup, passTrigger::tray})
    triggers.push_back(passTriggerText(t));

  const std::map<std::string, std::string> expected = {
      {"browserNames", jsArray(browsers)},
      {"settingNames", jsArray(settings)},
      {"guardKinds", jsArray(guards)},
      {"passTriggers", jsArray(triggers)},
      {"bodyLimit", std::to_string(kBodyLimit)},
      {"consentTimeoutMs", std::to_string(kConsentTimeout.count())},
  };
  EXPECT_EQ(values, expected);
}

// Each module is in the program once, decoded to the bytes of the file the build gathered, and
// served at its own path as a script that is not cached; other paths under /js/ are not found.
TEST(PageScripts, AreServedAsBuiltAtTheirOwnPaths) {
  std::shared_ptr<const pageScripts> scripts = decodePageScripts();
  webContext ctx;
  ctx.scripts = scripts;
  for (const char* name : {"tables", "api", "boot_hold", "capture", "html", "installed", "main",
                           "messages", "records", "settings", "share", "sites"}) {
    const std::string path = std::string("/js/") + name + ".js";
    SCOPED_TRACE(path);
    auto it = scripts->find(path);
    ASSERT_NE(it, scripts->end());
    std::string file = VARNOK_PAGE_JS_DIR;
    file.append("/").append(name).append(".js");
    EXPECT_EQ(*it->second, readText(file));
    webRequest req;
    req.path = path;
    webReply reply;
    pageScript(ctx, req, reply);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "application/javascript");
    EXPECT_EQ(reply.shared, it->second);  // the one decoded copy
    bool noStore = false;
    for (const auto& [field, value] : reply.headers)
      noStore = noStore || (field == "Cache-Control" && value == "no-store");
    EXPECT_TRUE(noStore);
  }
  EXPECT_EQ(scripts->size(), 12u);
  for (const char* path : {"/js/missing.js", "/js/", "/js/api.js/"}) {
    webRequest req;
    req.path = path;
    webReply reply;
    pageScript(ctx, req, reply);
    EXPECT_EQ(reply.status, 404) << path;
  }
}

// The modules follow the page's rules: each has a route of its own with the page's access, and
// in developer mode the www tree (which holds them) answers instead.
TEST(PageScripts, HaveThePagesRoutes) {
  const std::vector<webRoute> routes = makeRoutes(false);
  const webRoute* page = findRoute(routes, "/");
  ASSERT_NE(page, nullptr);
  for (size_t i = 0; i < kEmbeddedScriptCount; ++i) {
    const std::string path(kEmbeddedScripts[i].path);
    const webRoute* r = findRoute(routes, path);
    ASSERT_NE(r, nullptr) << path;
    EXPECT_EQ(r->path, path);
    EXPECT_EQ(r->access, page->access) << path;
    EXPECT_EQ(r->peer, page->peer) << path;
    EXPECT_FALSE(r->takesBody) << path;
  }
  const std::vector<webRoute> dev = makeRoutes(true);
  EXPECT_EQ(findRoute(dev, "/js/main.js")->path, "/");
}

}  // namespace
}  // namespace varnok
