#include "cli/board/circuit_json.h"
#include "common/file_read.h"
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "circuit_json_test_support.h"
#include "cli/board/board_readers.h"
#include "cli/board/walkthrough_fresh.h"
#include "cli/board/walkthrough_gen.h"
#include "cli/board/walkthrough_nets.h"
#include "lint_findings_text.h"
#include "read_as_row.h"

namespace brixel {
namespace {

namespace cj = circuit;
using nlohmann::json;

TEST(CircuitJsonLoad, InvalidUtf8IsUnreadableNotAParseError) {
  testing::TempProject p;
  p.write_circuit("[{\"type\": \"source_component\", \"name\": \"U\xff\"}]");
  auto text = read_utf8_file(p.circuit());
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().root_cause(), "stream did not contain valid UTF-8");
}

TEST(CircuitJsonLoad, MissingFileGivesTheSystemError) {
  testing::TempProject p;
  auto text = read_utf8_file(p.circuit());
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().root_cause(), "No such file or directory (os error 2)");
  auto dir = read_utf8_file(p.dir());
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().root_cause(), "Is a directory (os error 21)");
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

// Only what a reader of the board looks at is held: the element types and
// members it reads, every "_error" type, nothing else.
TEST(CircuitJsonLoad, HoldsTheTypesAndMembersReadersUse) {
  auto elements = cj::parse_element_array(R"([
    {"type": "source_component", "source_component_id": "s1", "name": "U1", "ftype": "simple_chip",
     "manufacturer_part_number": "NE555", "supplier_part_numbers": {"jlcpcb": ["C1"], "lcsc": ["x"]},
     "display_value": "10k", "are_pins_interchangeable": true},
    {"type": "pcb_component", "source_component_id": "s1", "pcb_component_id": "p1",
     "center": {"x": 1, "y": 2}, "width": 3, "height": 4, "layer": "top", "rotation": 90},
    {"type": "cad_component", "pcb_component_id": "p1", "position": {"x": 1, "y": 2, "z": 0},
     "rotation": {"x": 0, "y": 0, "z": 90}, "model_obj_url": "https://example.com/m.obj"},
    {"type": "pcb_smtpad", "pcb_component_id": "p1", "x": 0.5, "y": -0.5, "shape": "rect", "port_hints": ["1"]},
    {"type": "pcb_board", "width": 20, "height": 10, "center": {"x": 0, "y": 0}, "outline": [{"x": 0, "y": 0}]},
    {"type": "pcb_trace", "connection_name": "source_trace_0", "route": [{"x": 0, "y": 0, "width": 0.15}]},
    {"type": "source_trace", "source_trace_id": "t0", "subcircuit_connectivity_map_key": "net.0",
     "connected_source_port_ids": ["sp1"], "connected_source_net_ids": ["n1"], "display_name": ".U1 > .pin1"},
    {"type": "source_port", "source_port_id": "sp1", "source_component_id": "s1", "pin_number": 1,
     "port_hints": ["VCC", "1"], "name": "pin1"},
    {"type": "source_net", "source_net_id": "n1", "name": "VCC", "member_source_group_ids": ["g"]},
    {"type": "schematic_component", "source_component_id": "s1", "center": {"x": 0, "y": 0},
     "size": {"width": 1, "height": 2}, "symbol_name": "boxresistor"},
    {"type": "pcb_placement_error", "message": "off board", "error_type": "pcb_placement_error", "pcb_error_id": "e"},
    {"type": "_error", "message": {"nested": [1, 2]}},
    {"type": "pcb_silkscreen_text", "text": "U1", "pcb_component_id": "p1"},
    {"type": "pcb_plated_hole", "x": 0, "y": 0, "pcb_component_id": "p1"},
    {"type": "schematic_trace", "edges": []},
    {"name": "no type"},
    42
  ])");
  ASSERT_TRUE(elements.ok()) << elements.error().message;
  EXPECT_EQ(*elements, json::parse(R"([
    {"type": "source_component", "source_component_id": "s1", "name": "U1", "ftype": "simple_chip",
     "manufacturer_part_number": "NE555", "supplier_part_numbers": {"jlcpcb": ["C1"], "lcsc": ["x"]}},
    {"type": "pcb_component", "source_component_id": "s1", "pcb_component_id": "p1",
     "center": {"x": 1, "y": 2}, "width": 3, "height": 4, "rotation": 90},
    {"type": "cad_component", "pcb_component_id": "p1", "position": {"x": 1, "y": 2, "z": 0},
     "rotation": {"x": 0, "y": 0, "z": 90}},
    {"type": "pcb_smtpad", "pcb_component_id": "p1", "x": 0.5, "y": -0.5, "port_hints": ["1"]},
    {"type": "pcb_board", "width": 20, "height": 10, "center": {"x": 0, "y": 0}},
    {"type": "pcb_trace", "connection_name": "source_trace_0"},
    {"type": "source_trace", "source_trace_id": "t0", "subcircuit_connectivity_map_key": "net.0",
     "connected_source_port_ids": ["sp1"], "connected_source_net_ids": ["n1"]},
    {"type": "source_port", "source_port_id": "sp1", "source_component_id": "s1", "pin_number": 1,
     "port_hints": ["VCC", "1"], "name": "pin1"},
    {"type": "source_net", "source_net_id": "n1", "name": "VCC"},
    {"type": "schematic_component", "source_component_id": "s1", "center": {"x": 0, "y": 0},
     "size": {"width": 1, "height": 2}},
    {"type": "pcb_placement_error", "message": "off board", "error_type": "pcb_placement_error"},
    {"type": "_error", "message": {"nested": [1, 2]}}
  ])"));
}

// A pick holds the types its reads name, those read by ending too, and of
// each element kept "type" and the members any read names.
TEST(CircuitJsonLoad, APickHoldsWhatItsReadsName) {
  const cj::ElementPick pick({
      {"pcb_board", {"width"}},
      {"source_net", {"name"}},
      {.type = "_error", .members = {"message"}, .by_ending = true},
  });
  auto held = cj::parse_element_array(R"([
    {"type": "pcb_board", "width": 2, "height": 3, "name": "b"},
    {"name": "n1", "type": "source_net", "width": 1, "source_net_id": "x"},
    {"type": "pcb_trace_error", "message": "m", "error_type": "t"},
    {"type": "pcb_board_error_note"},
    {"type": "Pcb_board", "width": 1},
    {"type": "pcb_trace", "width": 1}
  ])",
                                      pick);
  ASSERT_TRUE(held.ok()) << held.error().message;
  EXPECT_EQ(*held, json::parse(R"([
    {"type": "pcb_board", "width": 2, "name": "b"},
    {"name": "n1", "type": "source_net", "width": 1},
    {"type": "pcb_trace_error", "message": "m"}
  ])"));
}

std::string nets_text(const std::vector<NetCandidate>& nets) {
  std::string out;
  for (const auto& n : nets) out += n.kind + " " + n.label + ": " + n.text + "\n";
  return out;
}

// What each reader outside lint makes of a board, by its row's name. The
// generator's net steps are the net step row's.
const std::map<std::string_view, std::function<std::string(const json&)>>& walkthrough_runs() {
  static const std::map<std::string_view, std::function<std::string(const json&)>> runs = {
      {"walkthrough parts and edges",
       [](const json& elements) {
         PackageFacts facts;
         facts.project_name = "board";
         std::string out;
         for (const auto& step : walkthrough_steps(elements, facts)) {
           const std::string id = step.value("id", "");
           if (id != "nets-intro" && !id.starts_with("net-")) out += step.dump() + "\n";
         }
         return out;
       }},
      {"walkthrough net step", [](const json& elements) { return nets_text(routed_net_candidates(elements)); }},
      {"walkthrough freshness",
       [](const json& elements) {
         std::string out;
         for (const auto& name : component_names(elements)) out += name + "\n";
         return out;
       }},
  };
  return runs;
}

// Every board under tests/fixtures: the real builds and the handmade ones.
std::vector<std::filesystem::path> fixture_boards() {
  namespace fs = std::filesystem;
  std::vector<fs::path> boards;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(BRIXEL_SOURCE_DIR) / "tests/fixtures"))
    if (entry.is_regular_file() && entry.path().filename() == "circuit.json" &&
        entry.path().parent_path().generic_string().ends_with("dist/lib/index"))
      boards.push_back(entry.path());
  std::sort(boards.begin(), boards.end());
  return boards;
}

// Each reader, given only what its row names, finds on every board what it
// finds on the whole board; so does it on the board as read for all of them.
TEST(BoardReaders, EachReadsOnlyWhatItsRowNames) {
  size_t boards = 0;
  std::vector<json> wholes;
  for (const auto& file : fixture_boards()) {
    const std::string text = testing::slurp(file);
    const json& whole = wholes.emplace_back(json::parse(text));
    if (!whole.is_array()) continue;
    ++boards;
    auto held = cj::parse_element_array(text);
    ASSERT_TRUE(held.ok()) << file << ": " << held.error().message;
    for (const auto& row : lint_checks()) {
      const std::string want = testing::findings_text(row.run(whole));
      EXPECT_EQ(testing::findings_text(row.run(testing::as_read_by(whole, row.reads))), want)
          << file << " " << row.name;
      EXPECT_EQ(testing::findings_text(row.run(*held)), want) << file << " " << row.name;
    }
    for (const auto& row : walkthrough_readers()) {
      auto run = walkthrough_runs().find(row.name);
      ASSERT_NE(run, walkthrough_runs().end()) << row.name << " has no run here";
      const std::string want = run->second(whole);
      EXPECT_EQ(run->second(testing::as_read_by(whole, row.reads)), want) << file << " " << row.name;
      EXPECT_EQ(run->second(*held), want) << file << " " << row.name;
    }
    // Every element of the types read is there, the others are not.
    std::map<std::string, size_t> whole_types, kept_types;
    for (const auto& el : whole)
      if (const std::string* t = cj::type_of(el)) ++whole_types[*t];
    for (const auto& el : *held) ++kept_types[*cj::type_of(el)];
    for (const auto& [type, count] : kept_types) EXPECT_EQ(count, whole_types[type]) << file << " " << type;
  }
  EXPECT_GE(boards, 10u);

  // The boards hold every member a row names, so the runs above see each
  // one in use: a reader that reads another needs a board that has it.
  std::vector<const cj::ElementReads*> rows;
  for (const auto& row : lint_checks()) rows.push_back(&row.reads);
  for (const auto& row : walkthrough_readers()) rows.push_back(&row.reads);
  for (const auto* reads : rows) {
    for (const auto& read : *reads) {
      for (std::string_view member : read.members) {
        bool found = false;
        for (const json& whole : wholes) {
          if (!whole.is_array()) continue;
          for (const auto& el : whole) {
            const std::string* type = cj::type_of(el);
            if (type && read.matches(*type) && el.contains(member)) found = true;
          }
        }
        EXPECT_TRUE(found) << "no fixture board has a " << read.type << " with " << member;
      }
    }
  }
}

// What is held has bounds: a board of a million tiny traces (three values
// and keys each) is read, one more fails, naming the limit; so does one
// element whose keys hold more text than the bound.
TEST(CircuitJsonLoad, TheValuesHeldAreBounded) {
  const std::string trace = R"({"type":"pcb_trace"},)";
  std::string text = "[";
  text.reserve(trace.size() * (cj::kMaxElementItems / 3 + 1) + 2);
  for (size_t i = 0; i < cj::kMaxElementItems / 3; ++i) text += trace;
  std::string at_limit = text;
  at_limit.back() = ']';
  auto read = cj::parse_element_array(at_limit);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->size(), cj::kMaxElementItems / 3);

  text += R"({"type":"pcb_trace"}])";
  auto over = cj::parse_element_array(text);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "more than 3000000 values and keys in the board elements brixel reads");
  EXPECT_TRUE(cj::is_over_limit(over.error()));
  EXPECT_FALSE(cj::is_over_limit(cj::parse_element_array("[1,]").error()));
  EXPECT_TRUE(cj::is_over_limit(cj::parse_element_array(std::string(600, '[')).error()));

  // Long keys in a member a reader uses: few values, many bytes.
  std::string keys = R"([{"type":"pcb_trace","center":{)";
  const std::string pad(120, 'k');
  for (size_t i = 0; i * pad.size() <= cj::kMaxElementTextBytes; ++i) keys += "\"" + pad + std::to_string(i) + "\":0,";
  keys += R"("x":0}}])";
  auto long_keys = cj::parse_element_array(keys);
  ASSERT_FALSE(long_keys.ok());
  EXPECT_EQ(long_keys.error().message,
            "more than 33554432 bytes of keys and strings in the board elements brixel reads");
  EXPECT_TRUE(cj::is_over_limit(long_keys.error()));

  // Elements of types no reader uses are held one at a time: any number passes.
  std::string other = "[";
  for (size_t i = 0; i <= cj::kMaxElementItems / 3; ++i) other += R"({"type":"pcb_silkscreen_line"},)";
  other += "{}]";
  auto none = cj::parse_element_array(other);
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_TRUE(none->empty());
}

// The file is read as its text is: the same elements, the digest of its
// bytes, and the failures told apart.
TEST(CircuitJsonLoad, TheFileReadsAsItsText) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(fs::path(BRIXEL_SOURCE_DIR) / "tests/fixtures")) {
    const fs::path file = cj::circuit_json_path(entry.path());
    if (!fs::exists(file)) continue;
    const std::string text = testing::slurp(file);
    JsonRead read = cj::read_element_array(file, true);
    if (!read.ok()) {
      EXPECT_EQ(read.error.root_cause(), cj::parse_element_array(text).error().message) << file;
      continue;
    }
    EXPECT_EQ(read.value, *cj::parse_element_array(text)) << file;
    EXPECT_EQ(read.sha256, sha256_hex(text)) << file;
  }
  testing::TempProject p;
  const std::pair<const char*, JsonFailure> cases[] = {
      {"[{\"type\": \"source_component\", \"name\": \"U\xff\"}]", JsonFailure::kUnreadable},
      {"{\"elements\": []}", JsonFailure::kNotJson},
      {"[1,]", JsonFailure::kNotJson},
  };
  for (const auto& [text, failure] : cases) {
    p.write_circuit(text);
    const JsonRead read = cj::read_element_array(p.circuit());
    EXPECT_EQ(read.failure, failure) << text;
    const char* step = failure == JsonFailure::kUnreadable ? "reading " : "parsing ";
    EXPECT_EQ(read.error.message, step + p.circuit().string()) << text;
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
  const json elements = json::parse(R"([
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
  const json elements = json::parse(R"([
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
