#include "cli/output/error_report.h"

#include <gtest/gtest.h>

namespace brixel {
namespace {

TEST(RenderError, CauseChain) {
  EXPECT_EQ(render_error(Error("timeout")), "Error: timeout\n");
  EXPECT_EQ(render_error(Error("outer").context("top")), "Error: top\n\nCaused by:\n    outer\n");
  Error e = Error("root").context("mid").context("top");
  EXPECT_EQ(render_error(e), "Error: top\n\nCaused by:\n    mid\n    root\n");
  // A path or name with a line feed stays on its own line.
  EXPECT_EQ(render_error(Error("bad\nline").context("not found: a\nError: b")),
            "Error: not found: a\\x0AError: b\n\nCaused by:\n    bad\\x0Aline\n");
}

}  // namespace
}  // namespace brixel
