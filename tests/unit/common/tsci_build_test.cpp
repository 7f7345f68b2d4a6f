/*
 * Checks the tsci command line built for a project folder: a trailing slash is not doubled in the
 * program's path, and true drops --glbs.
 */
#include "common/tsci_build.h"

#include <gtest/gtest.h>

namespace brixel {
namespace {

using V = std::vector<std::string>;

TEST(TsciBuild, Arguments) {
  EXPECT_EQ(tsci_build_arguments("/p", false),
            (V{"/p/node_modules/.bin/tsci", "build", "lib/index.tsx", "--svgs", "--glbs"}));
  EXPECT_EQ(tsci_build_arguments("/p/", true), (V{"/p/node_modules/.bin/tsci", "build", "lib/index.tsx", "--svgs"}));
}

}  // namespace
}  // namespace brixel
