#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "direct_routes.h"
#include "server/routes/control_routes.h"

namespace brixel {
namespace {

namespace fs = std::filesystem;

// /state keeps the project's names between requests; an edit of either file
// shows on the next one, a file that appears or goes too.
TEST(StateNames, FollowEditsOfTheProjectFiles) {
  const fs::path dir = fs::temp_directory_path() / ("brixel-names-" + std::to_string(getpid())) / "names-board";
  fs::remove_all(dir.parent_path());
  fs::create_directories(dir);
  auto write = [&](const char* file, const std::string& text) { std::ofstream(dir / file) << text; };
  testing::DirectRoutes routes(ServerConfig{dir, 8852, 3042, std::nullopt});
  auto names = [&] {
    auto report = nlohmann::json::parse(routes.call("GET", "/state").body);
    return std::pair<std::string, std::string>(report["project_name"], report["project_display_name"]);
  };
  using Names = std::pair<std::string, std::string>;
  EXPECT_EQ(names(), Names("names-board", "names board"));
  write("package.json", R"({"name":"@acme.one-board"})");
  EXPECT_EQ(names(), Names("one-board", "one board"));
  EXPECT_EQ(names(), Names("one-board", "one board"));
  // Same size, same inode: the times tell (set apart here, since two writes
  // can fall within one tick of the file system's clock).
  write("package.json", R"({"name":"@acme.two-board"})");
  fs::last_write_time(dir / "package.json", fs::file_time_type::clock::now() + std::chrono::hours(1));
  EXPECT_EQ(names(), Names("two-board", "two board"));
  write("tscircuit.config.json", R"({"displayName":" Two "})");
  EXPECT_EQ(names(), Names("two-board", "Two"));
  fs::remove(dir / "package.json");
  EXPECT_EQ(names(), Names("names-board", "Two"));
  fs::remove_all(dir.parent_path());
}

// The network thread answers /state only with names already read: until a
// worker has read them, and again once either file changed, it leaves the
// request to one. A file far larger than any real one costs no more than
// its one member.
TEST(StateNames, TheNetworkThreadAnswersOnlyWithNamesAlreadyRead) {
  const fs::path dir = fs::temp_directory_path() / ("brixel-quick-" + std::to_string(getpid())) / "quick-board";
  fs::remove_all(dir.parent_path());
  fs::create_directories(dir);
  std::string filler;
  for (int i = 0; i < 200000; ++i) filler += R"({"dependency":"x","version":[1,2,3]},)";
  std::ofstream(dir / "package.json") << R"({"extra":[)" << filler << R"({}],"name":"@acme.big-board"})";
  testing::DirectRoutes routes(ServerConfig{dir, 8853, 3043, std::nullopt});
  auto quick = [&](Reply& reply) {
    return report_state_quickly(*routes.state, Request("GET", "/state", {}, ""), reply);
  };
  Reply declined;
  EXPECT_FALSE(quick(declined));
  const Reply full = routes.call("GET", "/state");
  EXPECT_EQ(nlohmann::json::parse(full.body)["project_name"], "big-board");
  Reply answered;
  ASSERT_TRUE(quick(answered));
  EXPECT_EQ(answered.body, full.body);

  std::ofstream(dir / "tscircuit.config.json") << R"({"displayName":"Big"})";
  Reply changed;
  EXPECT_FALSE(quick(changed));
  EXPECT_EQ(nlohmann::json::parse(routes.call("GET", "/state").body)["project_display_name"], "Big");
  fs::remove_all(dir.parent_path());
}

}  // namespace
}  // namespace brixel
