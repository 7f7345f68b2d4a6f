/*
 * Checks the argument lists built for the rerun and upgrade commands, and the test of whether a
 * port's server belongs to the current user. The ownership test works on a real lock file in /tmp,
 * rewritten for each case.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cli/rerun.h"
#include "cli/upgrade.h"

namespace brixel {
namespace {

using V = std::vector<std::string>;

TEST(Rerun, BuildArguments) {
  EXPECT_EQ(rerun_build_arguments("/p", false),
            (V{"/p/node_modules/.bin/tsci", "build", "lib/index.tsx", "--svgs", "--glbs"}));
  // A trailing slash on the project directory is not doubled, and true drops --glbs.
  EXPECT_EQ(rerun_build_arguments("/p/", true),
            (V{"/p/node_modules/.bin/tsci", "build", "lib/index.tsx", "--svgs"}));
}

// Ports no preview of this machine uses; the lock files live in /tmp.
TEST(Rerun, TrustsOnlyALockOfOursNamingALiveProcessOfOurs) {
  const uint16_t port = 3;
  const std::string path = "/tmp/brixel-3.pid";
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // check reads it.
  auto write = [&](const std::string& text) { std::ofstream(path, std::ios::trunc) << text; };
  std::remove(path.c_str());
  EXPECT_FALSE(server_owned_by_current_user(port));  // no lock at all

  const std::pair<std::string, bool> cases[] = {
      {std::to_string(getpid()), true},
      {" " + std::to_string(getpid()) + "\n", true},
      {"abc", false},
      {"0", false},
      {"-1", false},
      {"999999999", false},  // no such process
  };
  for (const auto& [text, want] : cases) {
    write(text);
    EXPECT_EQ(server_owned_by_current_user(port), want) << text;
  }
  // Root would own process 1 as well, so this case only holds for other users.
  if (geteuid() != 0) {
    write("1");  // init runs as root
    EXPECT_FALSE(server_owned_by_current_user(port));
  }
  std::remove(path.c_str());
}

TEST(Upgrade, ArgumentsKeepThePackageOrder) {
  UpgradeArgs args;
  EXPECT_EQ(upgrade_arguments(args), (V{"update", "--latest"}));
  args.packages = V{"B", "A"};
  EXPECT_EQ(upgrade_arguments(args), (V{"update", "--latest", "B", "A"}));
}

}  // namespace
}  // namespace brixel
