/*
 * Checks UTF-8 validation together with the lossy conversion that puts U+FFFD in place of bad
 * bytes.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace brixel {
namespace {

TEST(Utf8, ValidationAndLossy) {
  EXPECT_TRUE(is_valid_utf8("plain \xE2\x80\xA2 text \xF0\x9F\x98\x80"));
  const std::pair<std::string, std::string> lossy[] = {
      {"\xff", "\xEF\xBF\xBD"},
      {"a\xE2\x80", "a\xEF\xBF\xBD"},                            // truncated sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"ok", "ok"},
  };
  for (const auto& [in, want] : lossy) {
    EXPECT_EQ(utf8_lossy(in), want);
    // Ties the two functions together: text is valid exactly when the conversion leaves it
    // unchanged, so "ok" passes and "\xff" does not.
    EXPECT_EQ(is_valid_utf8(in), in == want);
  }
}

}  // namespace
}  // namespace brixel
