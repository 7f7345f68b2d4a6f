#include "cli/board/circuit_json.h"
#include "common/file_read.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "circuit_json_test_support.h"

namespace brixel {
namespace {

namespace cj = circuit;
using nlohmann::json;

TEST(CircuitJsonLoad, InvalidUtf8IsUnreadableNotAParseError) {
  testing::TempProject p;
  p.write_circuit("[{\"type\": \"source_component\", \"name\": \"U\xff\"}]");
  auto text = read_utf8_file(p.circuit());
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message, "stream did not contain valid UTF-8");
}

TEST(CircuitJsonLoad, MissingFileGivesTheSystemError) {
  testing::TempProject p;
  auto text = read_utf8_file(p.circuit());
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message, "No such file or directory (os error 2)");
  auto dir = read_utf8_file(p.dir());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().message, "Is a directory (os error 21)");
}

TEST(CircuitJsonLoad, ArrayShapeTable) {
  struct Case {
    const char* text;
    bool ok;
    const char* error_part;
  };
  const Case cases[] = {
      {"[]", true, ""},
      {" \n\t[ {\"type\": \"pcb_trace\"} ] \r\n", true, ""},
      {"{\"elements\": []}", false, "type must be array, but is object"},
      {"\"text\"", false, "type must be array, but is string"},
      {"[] x", false, "parse error"},
      {"[1,]", false, "parse error"},
      {"", false, "parse error"},
  };
  for (const auto& c : cases) {
    auto r = cj::parse_element_array(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (!r.ok()) EXPECT_NE(r.error().message.find(c.error_part), std::string::npos) << r.error().message;
  }
}

TEST(CircuitJsonRead, PinNumberTable) {
  const std::pair<const char*, int64_t> cases[] = {
      {"3", 3},
      {"-2", -2},
      {"0", 0},
      {"3.0", 0},
      {"2e0", 0},
      {"\"3\"", 0},
      {"null", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 0},
      {"18446744073709551615", 0},
      {"18446744073709551616", 0},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", 0},
  };
  for (const auto& [raw, want] : cases) {
    json port = json::parse(std::string("{\"type\":\"source_port\",\"pin_number\":") + raw + "}");
    EXPECT_EQ(cj::pin_number(port), want) << raw;
  }
  EXPECT_EQ(cj::pin_number(json::parse(R"({"type":"source_port"})")), 0);
}

TEST(CircuitJsonRead, TypedGettersFallBackOnOtherTypes) {
  json el = json::parse(R"({
    "type": "pcb_board", "width": "100", "height": 20, "neg": -4, "big": 18446744073709551615,
    "center": {"x": 1.5, "y": "2"}, "size": [1, 2], "name": "", "ports": {"a": 1}
  })");
  EXPECT_FALSE(cj::number(el, "width"));
  EXPECT_EQ(cj::number(el, "height"), 20.0);
  EXPECT_EQ(cj::number(el, "neg"), -4.0);
  EXPECT_EQ(cj::number(el, "big"), 18446744073709551615.0);
  EXPECT_EQ(cj::nested_number(el, "center", "x"), 1.5);
  EXPECT_FALSE(cj::nested_number(el, "center", "y"));
  EXPECT_FALSE(cj::nested_number(el, "size", "width"));
  ASSERT_NE(cj::text(el, "name"), nullptr);
  EXPECT_EQ(*cj::text(el, "name"), "");
  EXPECT_EQ(cj::text(el, "width")->size(), 3u);
  EXPECT_EQ(cj::text(el, "height"), nullptr);
  EXPECT_EQ(cj::text_or(el, "missing", "?"), "?");
  EXPECT_EQ(cj::array_member(el, "ports"), nullptr);
  EXPECT_NE(cj::array_member(el, "size"), nullptr);
  EXPECT_EQ(cj::object_member(el, "size"), nullptr);
  EXPECT_EQ(cj::text(json(5), "type"), nullptr);
}

TEST(CircuitJsonRead, TypesMatchByteForByteAndLaterDuplicateKeysWin) {
  auto elements = *cj::parse_element_array(R"([
    {"type": "Source_component", "name": "A"},
    {"type": "source_component ", "name": "B"},
    {"type": 7, "name": "C"},
    "source_component",
    {"type": "source_component", "name": "U1", "name": "U2"}
  ])");
  const json* first = cj::first_of_type(elements, "source_component");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*cj::text(*first, "name"), "U2");
}

TEST(CircuitJsonLookups, FirstWithPassesOverElementsFailingAnyCondition) {
  auto elements = *cj::parse_element_array(R"([
    {"type": "pcb_component", "source_component_id": "s1"},
    {"type": "pcb_component", "source_component_id": "s1", "center": {"x": 1, "y": 2}, "n": 1},
    {"type": "pcb_component", "source_component_id": "s1", "center": {"x": 3, "y": 4}, "n": 2},
    {"type": "pcb_smtpad", "pcb_component_id": "p"},
    {"type": "pcb_smtpad", "pcb_component_id": "q"},
    {"type": "pcb_smtpad", "pcb_component_id": "p"}
  ])");
  auto centred = [](const json& e) { return cj::nested_number(e, "center", "x").has_value(); };
  const json* hit = cj::first_with(elements, "pcb_component", "source_component_id", "s1", centred);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ((*hit)["n"], 1);
  EXPECT_EQ(cj::first_with(elements, "pcb_component", "source_component_id", "S1"), nullptr);
  EXPECT_EQ(cj::all_with(elements, "pcb_smtpad", "pcb_component_id", "p").size(), 2u);

  // The indexes answer every lookup as the walks do.
  const cj::FirstWith first(elements, "pcb_component", "source_component_id", centred);
  ASSERT_NE(first.find("s1"), nullptr);
  EXPECT_EQ((*first.find("s1"))["n"], 1);
  EXPECT_EQ(first.find("S1"), nullptr);
  EXPECT_EQ(cj::FirstWith(elements, "pcb_component", "source_component_id").find("s1"), &elements[0]);
  const cj::AllWith pads(elements, "pcb_smtpad", "pcb_component_id");
  EXPECT_EQ(pads.find("p"), (std::vector<const json*>{&elements[3], &elements[5]}));
  EXPECT_EQ(pads.find("q").size(), 1u);
  EXPECT_TRUE(pads.find("r").empty());
}

TEST(CircuitJsonLookups, IndexesKeyOnTextOnlyAndMatchTheEmptyText) {
  auto elements = *cj::parse_element_array(R"([
    {"type": "cad_component", "pcb_component_id": 7, "n": 0},
    {"type": "cad_component", "n": 1},
    {"type": "cad_component", "pcb_component_id": "", "n": 2},
    {"type": "Cad_component", "pcb_component_id": "a", "n": 3},
    {"type": "cad_component", "pcb_component_id": "a", "n": 4},
    {"type": "cad_component", "pcb_component_id": "a", "n": 5}
  ])");
  const cj::FirstWith models(elements, "cad_component", "pcb_component_id");
  for (const char* value : {"", "a", "7", "b"}) {
    EXPECT_EQ(models.find(value), cj::first_with(elements, "cad_component", "pcb_component_id", value)) << value;
    EXPECT_EQ(cj::AllWith(elements, "cad_component", "pcb_component_id").find(value),
              cj::all_with(elements, "cad_component", "pcb_component_id", value))
        << value;
  }
  EXPECT_EQ((*models.find(""))["n"], 2);
  EXPECT_EQ((*models.find("a"))["n"], 4);
}

}  // namespace
}  // namespace brixel
