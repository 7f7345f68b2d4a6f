/*
 * Checks that upgrade_arguments begins with `update --latest` and adds the packages in the order
 * given, without sorting them.
 */
#include "cli/setup/upgrade.h"

#include <gtest/gtest.h>

namespace brixel {
namespace {

using V = std::vector<std::string>;

TEST(Upgrade, ArgumentsKeepThePackageOrder) {
  UpgradeArgs args;
  EXPECT_EQ(upgrade_arguments(args), (V{"update", "--latest"}));
  args.packages = V{"B", "A"};
  EXPECT_EQ(upgrade_arguments(args), (V{"update", "--latest", "B", "A"}));
}

}  // namespace
}  // namespace brixel
