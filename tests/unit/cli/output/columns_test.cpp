/*
 * Checks that padding fills a column with spaces on either side and leaves text that is too long
 * whole.
 */
#include "cli/output/columns.h"

#include <gtest/gtest.h>

namespace brixel {
namespace {

// The arrow text is 7 bytes but 5 characters, so width 6 adds one space.
TEST(Columns, PadsByCharactersAndNeverCuts) {
  EXPECT_EQ(pad_right("chip", 12), "chip        ");
  EXPECT_EQ(pad_right("a \xe2\x86\x94 b", 6), "a \xe2\x86\x94 b ");  // the arrow is one column
  EXPECT_EQ(pad_right("longer than six", 6), "longer than six");
  EXPECT_EQ(pad_left("7", 6), "     7");
  EXPECT_EQ(pad_left("1234567", 6), "1234567");
}

}  // namespace
}  // namespace brixel
