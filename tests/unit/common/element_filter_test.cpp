// Reading a JSON array with only the elements and members asked for.
#include "common/element_filter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "common/json_depth.h"
#include "common/sha256.h"
#include "nested_brackets.h"
#include "temp_folder.h"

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

// Each kept element counts itself, its keys, its members and everything
// inside them, and the bytes of its keys and strings.
TEST(ElementFilter, TheValuesKeptAreBounded) {
  // 5 + 6 + 8 items: the element, "type" and "a" twice each (key and value),
  // then what "a" holds, its keys included
  const std::string three = R"([{"type":"k","a":1},{"type":"k","a":[1]},{"type":"k","a":{"b":[1]}}])";
  EXPECT_TRUE(parse_filtered_array(three, test_filter(19)).ok());
  auto over = parse_filtered_array(three, test_filter(18));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "too many");

  // What is left out does not add up: 1,000 elements of another type of 8
  // items each, held one at a time, and skipped members. 3,003 items are
  // kept; the last dropped element counts while it is read, on top of the
  // 2,997 kept before it.
  std::string dropped = "[";
  for (int i = 0; i < 1000; ++i) dropped += R"({"type":"x","a":[1,2,3]},{"type":"k","z":[1,2,3]},)";
  dropped += R"({"type":"k"}])";
  auto kept = parse_filtered_array(dropped, test_filter(3005));
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_EQ(kept->size(), 1001u);
  EXPECT_FALSE(parse_filtered_array(dropped, test_filter(3004)).ok());

  // One element alone past the bound stops the reading while it is read.
  std::string huge = R"([{"type":"x","a":[)";
  for (int i = 0; i < 5000; ++i) huge += "1,";
  huge += "1]}]";
  EXPECT_EQ(parse_filtered_array(huge, test_filter(1000)).error().message, "too many");
  // A bound is no reason to pass over a syntax error found before it.
  EXPECT_NE(parse_filtered_array("[1,,", test_filter(0)).error().message.find("parse error"), std::string::npos);
}

const JsonPick kNames = pick_elements(kJsonScalar);
const JsonPick kFocus = pick_members({{"name", &kJsonScalar}, {"names", &kNames}});
const JsonPick kStep = pick_members({{"focus", &kFocus}, {"id", &kWholeJson}});
const JsonPick kSteps = pick_elements(kStep);
const JsonPick kDoc = pick_members({{"steps", &kSteps}, {"meta", &kJsonScalar}});
constexpr JsonBounds kRoomy{1000, 1000, "the test's parts"};

// Only what a pick names is built; a container shows its type however
// little of it is read.
TEST(JsonPick, BuildsOnlyWhatItNames) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"steps":[{"focus":{"name":"U1","kind":"component"},"text":"t","id":{"a":[1]}}],"x":[1]})",
       R"({"steps":[{"focus":{"name":"U1"},"id":{"a":[1]}}]})"},
      // a scalar pick holds a container empty, and nothing of what is in it
      {R"({"meta":{"a":{"b":1}},"steps":[{"focus":{"name":{"x":1},"names":["U1",["U2"],{"U3":1},7]}}]})",
       R"({"meta":{},"steps":[{"focus":{"name":{},"names":["U1",[],{},7]}}]})"},
      // a top level or member of another type than the pick expects
      {R"([{"steps":[]}])", "[]"},
      {R"({"steps":{"focus":1}})", R"({"steps":{}})"},
      {R"({"steps":[1,"x",null,[{"focus":1}]]})", R"({"steps":[1,"x",null,[]]})"},
      {R"("text")", R"("text")"},
      // the later of two members wins
      {R"({"meta":1,"meta":"two","steps":[],"steps":[{}]})", R"({"meta":"two","steps":[{}]})"},
  };
  for (const auto& [text, want] : cases) {
    JsonRead got = parse_picked(text, kDoc, kRoomy);
    ASSERT_TRUE(got.ok()) << text << ": " << got.error.message;
    EXPECT_EQ(got.value, json::parse(want)) << text;
  }
  const JsonRead whole = parse_picked(R"({"a":[1,{"b":null}],"c":"d"})", kWholeJson, kRoomy);
  EXPECT_EQ(whole.value, json::parse(R"({"a":[1,{"b":null}],"c":"d"})"));
}

// Keys and text bytes count as well as values: an object of long keys
// passes the byte bound long before the count.
TEST(JsonPick, KeysAndTextBytesAreCounted) {
  struct Case {
    const char* text;
    JsonBounds bounds;
    const char* error;  // "" when it is read
  };
  const Case cases[] = {
      // "steps" and its array, one step, "focus" and its object, "name" and
      // its text: 7 items
      {R"({"steps":[{"focus":{"name":"U1"}}]})", {7, 100, "the parts"}, ""},
      {R"({"steps":[{"focus":{"name":"U1"}}]})", {6, 100, "the parts"}, "more than 6 values and keys in the parts"},
      // "steps", "focus", "name" and "U1": 16 bytes
      {R"({"steps":[{"focus":{"name":"U1"}}]})", {100, 16, "the parts"}, ""},
      {R"({"steps":[{"focus":{"name":"U1"}}]})",
       {100, 15, "the parts"},
       "more than 15 bytes of keys and strings in the parts"},
      // what is passed over counts for nothing, keys and strings alike
      {R"({"steps":[{"text":"a long narration","focus":{"kind":"component"}}],"x":"y"})", {5, 10, "the parts"}, ""},
  };
  for (const auto& c : cases) {
    JsonRead got = parse_picked(c.text, kDoc, c.bounds);
    EXPECT_EQ(got.error.message, c.error) << c.text;
    EXPECT_EQ(got.failure, *c.error ? JsonFailure::kOverBound : JsonFailure::kNone) << c.text;
    EXPECT_EQ(is_json_bound_error(got.error), *c.error != 0) << c.text;
  }
}

// The limits on the text itself: nesting, wherever it lies, wins over any
// other failure. A run with no string or number beginning in it fails where
// it passes the limit, even in a part passed over and even when the number
// cut there parses: a long string, a long number, brackets and literals.
TEST(JsonPick, NestingAndRunLimits) {
  const std::string deep = "JSON nested deeper than 512 levels";
  const std::string run = "more than 16777216 bytes in a row with no string or number beginning";
  const std::string long_text(kMaxJsonRunBytes, 'x');
  const std::string at_limit(kMaxJsonRunBytes - 3, 'x');  // with its quotes and the brace after it
  std::string literals = "[";
  while (literals.size() < kMaxJsonRunBytes) literals += "true,null,[],{},";
  std::string numbers = "[";
  while (numbers.size() < kMaxJsonRunBytes + 100) numbers += "1,[],";
  struct Case {
    std::string text;
    JsonFailure failure;
    std::string error_part;
  };
  const Case cases[] = {
      {testing::nested_brackets(kMaxJsonDepth), JsonFailure::kNone, ""},
      {testing::nested_brackets(kMaxJsonDepth + 1), JsonFailure::kOverBound, deep},
      {"[1,,]" + testing::nested_brackets(600), JsonFailure::kOverBound, deep},
      {R"({"x":")" + long_text + R"("})", JsonFailure::kOverBound, run},
      {R"({"x":")" + at_limit + R"("})", JsonFailure::kNone, ""},
      {std::string(kMaxJsonRunBytes + 5, '7'), JsonFailure::kOverBound, run},
      {literals + "1]", JsonFailure::kOverBound, run},
      {numbers + "1]", JsonFailure::kNone, ""},
      {"[1,,\"" + long_text + "\"]", JsonFailure::kNotJson, "parse error"},
      {"[\"" + long_text + "\",,]", JsonFailure::kOverBound, run},
  };
  for (const auto& c : cases) {
    JsonRead got = parse_picked(c.text, kWholeJson, {10'000'000, 64 << 20, "the parts"});
    EXPECT_EQ(got.failure, c.failure) << c.text.substr(0, 40);
    EXPECT_NE(got.error.message.find(c.error_part), std::string::npos) << got.error.message.substr(0, 300);
  }
}

// A file is read in pieces with the checks of a whole read: UTF-8 first,
// whatever else is wrong, a character or token split across pieces, and the
// digest of every byte.
TEST(JsonPick, FilesReadInPiecesAsAWholeRead) {
  testing::TempFolder folder("brixel-json-pick-test");
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(folder.dir() / name, std::ios::binary) << text;
    return folder.dir() / name;
  };
  // Long enough to span pieces, with a character split between two of them.
  std::string names;
  for (int i = 0; i < 100000; ++i) names += "\"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x94\x8C\",";
  const std::string big = R"({"steps":[{"focus":{"names":[)" + names + R"("end"]}}]})";
  const auto big_path = write("big.json", big);
  const JsonBounds roomy{10'000'000, 100 << 20, "the parts"};
  JsonRead read = read_picked_file(big_path, kDoc, roomy, true);
  ASSERT_TRUE(read.ok()) << read.error.message;
  EXPECT_EQ(read.value, json::parse(big));
  EXPECT_EQ(read.sha256, sha256_hex(big));

  struct Case {
    const char* name;
    std::string text;
    JsonFailure failure;
    const char* error;
  };
  const Case cases[] = {
      {"latin1.json", "{\"meta\":\"caf\xE9\"}", JsonFailure::kUnreadable, "stream did not contain valid UTF-8"},
      {"latin1-late.json", "[1,,]" + std::string(600000, ' ') + "\"\xE9\"", JsonFailure::kUnreadable,
       "stream did not contain valid UTF-8"},
      {"cut.json", "{\"meta\":\"caf\xC3", JsonFailure::kUnreadable, "stream did not contain valid UTF-8"},
      {"deep-late.json", "[1,,]" + std::string(600000, ' ') + testing::nested_brackets(600), JsonFailure::kOverBound,
       "JSON nested deeper than 512 levels"},
      {"not-json.json", "{\"meta\":}", JsonFailure::kNotJson,
       "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while parsing value - "
       "unexpected '}'; expected '[', '{', or a literal"},
  };
  // Each failure names the file: what could not be read, or what did not parse.
  for (const auto& c : cases) {
    const std::filesystem::path path = write(c.name, c.text);
    JsonRead got = read_picked_file(path, kDoc, roomy);
    EXPECT_EQ(got.failure, c.failure) << c.name;
    const char* step = c.failure == JsonFailure::kUnreadable ? "reading " : "parsing ";
    EXPECT_EQ(got.error.one_line(), step + path.string() + ": " + c.error) << c.name;
  }
  JsonRead missing = read_picked_file(folder.dir() / "none.json", kDoc, roomy);
  EXPECT_EQ(missing.failure, JsonFailure::kUnreadable);
  EXPECT_EQ(missing.error.one_line(),
            "reading " + (folder.dir() / "none.json").string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(read_picked_file(folder.dir(), kDoc, roomy).error.one_line(),
            "reading " + folder.dir().string() + ": not a regular file");
}

}  // namespace
}  // namespace brixel
