// Reading a JSON array with only the elements and members asked for.
#include "common/element_filter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace brixel {
namespace {

using nlohmann::json;

// Keeps the members "type", "a" and "b", and the elements of type "k".
ElementFilter test_filter(size_t max_values = 1000) {
  return ElementFilter{
      [](std::string_view key) { return key == "type" || key == "a" || key == "b"; },
      [](const json& el) {
        auto it = el.find("type");
        return it != el.end() && it->is_string() && *it == "k";
      },
      max_values,
      "too many",
  };
}

TEST(ElementFilter, KeepsTheAskedElementsAndMembersInFileOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"[]", "[]"},
      {R"([{"type":"k","a":1,"z":2}])", R"([{"type":"k","a":1}])"},
      // members skipped whatever they hold; kept ones whole, nested included
      {R"([{"z":{"a":[1,{"b":2}]},"type":"k","a":{"z":[1,[2]],"y":null},"b":[{"q":1}]}])",
       R"([{"type":"k","a":{"z":[1,[2]],"y":null},"b":[{"q":1}]}])"},
      // other types, no type, and elements that are no objects are left out
      {R"([1,"k",[{"type":"k"}],null,{"type":"K"},{"a":1},{"type":"k","a":2},{"type":7}])", R"([{"type":"k","a":2}])"},
      // the later of two members wins, for the type too
      {R"([{"type":"k","a":1,"a":2},{"type":"x","type":"k"},{"type":"k","type":"x"}])",
       R"([{"type":"k","a":2},{"type":"k"}])"},
      {R"( [ {"type":"k","b":"caf\u00e9 \"q\"","a":-1.5e3} , {"type":"k","a":18446744073709551615} ] )",
       R"([{"type":"k","b":"café \"q\"","a":-1500.0},{"type":"k","a":18446744073709551615}])"},
  };
  for (const auto& [text, want] : cases) {
    auto got = parse_filtered_array(text, test_filter());
    ASSERT_TRUE(got.ok()) << text << ": " << got.error().message;
    EXPECT_EQ(*got, json::parse(want)) << text;
  }
  // Numbers keep their kind: integers stay exact, others are doubles.
  auto numbers = *parse_filtered_array(R"([{"type":"k","a":-9223372036854775808,"b":2.0}])", test_filter());
  EXPECT_TRUE(numbers[0]["a"].is_number_integer());
  EXPECT_EQ(numbers[0]["a"].get<int64_t>(), INT64_MIN);
  EXPECT_TRUE(numbers[0]["b"].is_number_float());
}

// Failures read as a whole parse's: the parser's own message, then the type.
TEST(ElementFilter, FailuresAsAWholeParseGivesThem) {
  for (const char* text : {"", "[", "[1,]", "[] x", R"([{"type":"k","a":}])", R"([{"z":[1,}])", R"(["\ud800"])",
                           "[1e999]", R"([{"a" 1}])", "[tru]"}) {
    auto got = parse_filtered_array(text, test_filter());
    ASSERT_FALSE(got.ok()) << text;
    std::string whole;
    try {
      (void)json::parse(text);
    } catch (const json::exception& e) {
      whole = e.what();
    }
    EXPECT_EQ(got.error().message, whole) << text;
  }
  const std::pair<const char*, const char*> others[] = {
      {R"({"elements":[{"type":"k"}]})", "object"},
      {R"("text")", "string"},
      {"null", "null"},
      {"3", "number"},
      {"true", "boolean"},
  };
  for (const auto& [text, type] : others) {
    auto got = parse_filtered_array(text, test_filter());
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().message, std::string("[json.exception.type_error.302] type must be array, but is ") + type);
  }
}

// Each kept element counts itself, its members and everything inside them.
TEST(ElementFilter, TheValuesKeptAreBounded) {
  // 3 + 4 + 5 values: the element, "type", "a" and what "a" holds
  const std::string three = R"([{"type":"k","a":1},{"type":"k","a":[1]},{"type":"k","a":{"b":[1]}}])";
  EXPECT_TRUE(parse_filtered_array(three, test_filter(12)).ok());
  auto over = parse_filtered_array(three, test_filter(11));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "too many");

  // What is left out does not add up: 1,000 elements of another type of 6
  // values each, held one at a time, and skipped members; 2,002 values kept.
  std::string dropped = "[";
  for (int i = 0; i < 1000; ++i) dropped += R"({"type":"x","a":[1,2,3]},{"type":"k","z":[1,2,3]},)";
  dropped += R"({"type":"k"}])";
  auto kept = parse_filtered_array(dropped, test_filter(2010));
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(kept->size(), 1001u);

  // One element alone past the bound stops the reading while it is read.
  std::string huge = R"([{"type":"x","a":[)";
  for (int i = 0; i < 5000; ++i) huge += "1,";
  huge += "1]}]";
  EXPECT_EQ(parse_filtered_array(huge, test_filter(1000)).error().message, "too many");
  // A bound is no reason to pass over a syntax error found before it.
  EXPECT_NE(parse_filtered_array("[1,,", test_filter(0)).error().message.find("parse error"), std::string::npos);
}

}  // namespace
}  // namespace brixel
