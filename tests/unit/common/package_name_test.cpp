/*
 * Checks two ways to shorten a package name against one table: the text after the last dot, or the
 * whole name without one, and that same text with its leading "@" signs removed.
 */
#include "common/package_name.h"

#include <gtest/gtest.h>

namespace brixel {
namespace {

TEST(PackageName, TextAfterTheLastDot) {
  const struct {
    const char* name;
    const char* after_dot;
    const char* base;  // every leading "@" removed as well
  } cases[] = {
      {"board", "board", "board"},
      {"x.y.Foo", "Foo", "Foo"},
      {"@tsci/user.led-strip", "led-strip", "led-strip"},
      {"@scope/pkg", "@scope/pkg", "scope/pkg"},
      {"@scope/a.b", "b", "b"},
      {"@@@triple", "@@@triple", "triple"},
      {"x.@@at", "@@at", "at"},
      {".hidden", "hidden", "hidden"},
      {"a.b.", "", ""},
      {"...", "", ""},
      {"@@@", "@@@", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(package_name_after_last_dot(c.name), c.after_dot) << c.name;
    // The dot is cut first, then the signs: "x.@@at" becomes "@@at", then "at".
    EXPECT_EQ(package_base_name(c.name), c.base) << c.name;
  }
}

}  // namespace
}  // namespace brixel
