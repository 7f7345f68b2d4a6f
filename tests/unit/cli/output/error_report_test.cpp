#include "cli/output/error_report.h"

#include <gtest/gtest.h>

namespace brixel {
namespace {

TEST(RenderError, CauseChain) {
  EXPECT_EQ(render_error(Error("timeout")), "Error: timeout\n");
  EXPECT_EQ(render_error(Error("outer").context("top")), "Error: top\n\nCaused by:\n    outer\n");
  Error e = Error("root").context("mid").context("top");
  EXPECT_EQ(render_error(e), "Error: top\n\nCaused by:\n    mid\n    root\n");
}

}  // namespace
}  // namespace brixel
