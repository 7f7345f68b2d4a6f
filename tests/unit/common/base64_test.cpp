/*
 * Compares encoded text with known results for each padding length, for bytes that need the "/"
 * character, and for input longer than one piece.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace brixel {
namespace {

TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_text(bytes), text) << text;
}

TEST(Base64, LongInputJoinsWithoutPaddingInside) {
  // Past the encoder's piece of 3 MiB, by two bytes.
  const std::string bytes((3u << 20) + 2, 'a');
  // 3 MiB is 1048576 groups of "aaa", each encoded as "YWFh"; the two bytes left over give "YWE=".
  std::string expected;
  for (size_t i = 0; i < (1u << 20); ++i) expected += "YWFh";
  expected += "YWE=";
  EXPECT_EQ(base64_text(bytes), expected);
}

}  // namespace
}  // namespace brixel
