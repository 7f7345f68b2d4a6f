#include "common/json_depth.h"

#include <gtest/gtest.h>

#include <string>

#include "nested_brackets.h"

namespace brixel {
namespace {

TEST(JsonDepth, CountsArraysAndObjectsButNotBracketsInStrings) {
  struct Case {
    std::string text;
    size_t limit;
    bool within;
  };
  const Case cases[] = {
      {"", 2, true},
      {"42", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {testing::nested_brackets(512), 512, true},
      {testing::nested_brackets(513), 512, false},
      {R"({"a":{"b":[1,{"c":2}]}})", 4, true},
      {R"({"a":{"b":[1,{"c":2}]}})", 3, false},
      // Brackets and escaped quotes inside strings are text.
      {R"(["[[[[", "\"[[[["])", 1, true},
      {R"(["\\", [[]]])", 3, true},
      {R"(["\\", [[]]])", 2, false},
      // Siblings do not add up; stray closers do not go below zero.
      {"[[],[],[]]", 2, true},
      {"]]]][[", 2, true},
      {"]]]][[[", 2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_within(c.text, c.limit), c.within) << c.text;
}

TEST(JsonDepth, TheDefaultLimitIs512Levels) {
  EXPECT_TRUE(json_depth_within(testing::nested_brackets(kMaxJsonDepth, '{', '}')));
  EXPECT_FALSE(json_depth_within(std::string(100000, '[')));
}

}  // namespace
}  // namespace brixel
