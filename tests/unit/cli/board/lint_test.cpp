#include "cli/board/lint.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "circuit_json_test_support.h"
#include "lint_findings_text.h"

namespace brixel {
namespace {

using nlohmann::json;

struct LintRun {
  bool ok;
  std::string error;  // one-line form
  std::string out, err;
};

LintRun lint_text(const std::string& circuit, bool quiet = false) {
  testing::TempProject p;
  p.write_circuit(circuit);
  LintArgs args;
  args.project = p.dir().native();
  args.quiet = quiet;
  LintRun run{};
  auto o = testing::capture([&] {
    Status s = run_lint(args);
    run.ok = s.ok();
    if (!s) run.error = s.error().one_line();
  });
  run.out = o.out;
  run.err = o.err;
  return run;
}

// `out` and `err` with lint's closing line for `circuit` added where it goes.
std::pair<std::string, std::string> closed(const std::string& circuit, bool quiet, std::string out, std::string err) {
  const std::string summary = testing::lint_summary(json::parse(circuit), quiet);
  (summary.starts_with("OK: ") ? out : err) += summary;
  return {out, err};
}

size_t ok_lines(std::string_view out) {
  size_t n = 0;
  for (size_t at = 0; (at = out.find("OK: ", at)) != std::string_view::npos; at += 4) ++n;
  return n;
}

// The count is the passes shown; under --quiet the traces pass goes
// uncounted, so it reads one lower.
TEST(Lint, EmptyBoardPassesEveryCheck) {
  const size_t shown = ok_lines(testing::kNothingReadPasses);
  const std::pair<bool, std::string> cases[] = {
      {false, testing::kNothingReadPasses + ("\nOK: all checks passed (" + std::to_string(shown) + " ok)\n")},
      {true, "\nOK: all checks passed (" + std::to_string(shown - 1) + " ok)\n"},
  };
  for (const auto& [quiet, out] : cases) {
    auto r = lint_text("[]", quiet);
    EXPECT_TRUE(r.ok) << quiet;
    EXPECT_EQ(r.out, out) << quiet;
    EXPECT_EQ(r.err, "") << quiet;
    EXPECT_EQ(testing::lint_summary(json::array(), quiet), out.substr(out.rfind("OK: all"))) << quiet;
  }
}

TEST(Lint, QuietHidesAChecksPassesButCountsThem) {
  // A receptacle that passes: shown and counted, or under --quiet counted only.
  const std::string board = R"([
    {"type":"pcb_board","width":20,"height":10,"center":{"x":0,"y":0}},
    {"type":"source_component","name":"J1","source_component_id":"s1","supplier_part_numbers":{"jlcpcb":["C165948"]}},
    {"type":"pcb_component","source_component_id":"s1","pcb_component_id":"p1"},
    {"type":"cad_component","pcb_component_id":"p1","position":{"x":0,"y":4.2},"rotation":{"z":0}},
    {"type":"pcb_smtpad","pcb_component_id":"p1","x":-1,"y":3},
    {"type":"pcb_smtpad","pcb_component_id":"p1","x":1,"y":3}
  ])";
  const std::pair<bool, std::string> cases[] = {
      {false,
       "OK: no build errors in circuit.json\n"
       "OK: traces: 0 routed / 0 declared\n"
       "OK: every chip has a cad_component (0 chips)\n"
       "OK: J1: body_fwd=1.20mm, mouth dir (-0.00,1.00), exits board edge at (0.0,5.0)\n"
       "OK: schematic: no overlapping symbols (0 components)\n"
       "\n"},
      {true, "\n"},
  };
  for (const auto& [quiet, out] : cases) {
    auto r = lint_text(board, quiet);
    EXPECT_TRUE(r.ok) << quiet;
    EXPECT_EQ(r.out, out + testing::lint_summary(json::parse(board), quiet)) << quiet;
    EXPECT_EQ(r.err, "") << quiet;
  }
}

// Each failure before the checks names the file, and the build hint comes
// only where a build would help: in a project whose build is missing.
TEST(Lint, UnreadableOrMisshapenFileFailsBeforeAnyCheckNamingIt) {
  const std::string dash = " \xE2\x80\x94 ";
  struct Case {
    const char* what;
    const char* package;  // nullptr: none
    const char* text;     // nullptr: no file
    // From the project's folder and circuit.json: the message and its causes.
    std::function<std::vector<std::string>(const std::string& dir, const std::string& file)> error;
  };
  const Case cases[] = {
      {"no build in a project", "{}", nullptr,
       [&](auto, auto file) {
         return std::vector<std::string>{"couldn't read " + file + dash + "did you run `bunx tsci build`?",
                                         "No such file or directory (os error 2)"};
       }},
      {"a folder that is no project", nullptr, nullptr,
       [&](auto dir, auto file) {
         return std::vector<std::string>{
             "couldn't read " + file + dash + dir + " is not a tscircuit project (no package.json)",
             "No such file or directory (os error 2)"};
       }},
      {"a build that is no UTF-8", "{}", "[\"\xc3\x28\"]",
       [](auto, auto file) {
         return std::vector<std::string>{"couldn't read " + file, "stream did not contain valid UTF-8"};
       }},
      {"an object", "{}", "{\"elements\": []}",
       [](auto, auto file) {
         return std::vector<std::string>{"circuit.json parse", "parsing " + file,
                                         "[json.exception.type_error.302] type must be array, but is object"};
       }},
      {"cut short", "{}", "[1, 2",
       [](auto, auto file) {
         return std::vector<std::string>{"circuit.json parse", "parsing " + file,
                                         "[json.exception.parse_error.101] parse error at line 1, column 6: syntax "
                                         "error while parsing array - unexpected end of input; expected ']'"};
       }},
  };
  for (const auto& c : cases) {
    testing::TempProject p;
    if (c.package) p.write_package(c.package);
    if (c.text) p.write_circuit(c.text);
    LintArgs args;
    args.project = p.dir().native();
    Status s = Status();
    auto o = testing::capture([&] { s = run_lint(args); });
    ASSERT_FALSE(s.ok()) << c.what;
    std::vector<std::string> got = s.error().causes;
    got.insert(got.begin(), s.error().message);
    EXPECT_EQ(got, c.error(p.dir().native(), p.circuit().native())) << c.what;
    EXPECT_EQ(o.out + o.err, "") << c.what;
  }

  // A project folder that is not there says so.
  testing::TempFolder parent("brixel-unit-lint");
  LintArgs gone;
  gone.project = (parent.dir() / "gone").native();
  Status s = Status();
  testing::capture([&] { s = run_lint(gone); });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "couldn't read " + *gone.project + "/dist/lib/index/circuit.json" + dash +
                                   *gone.project + " does not exist");
}

TEST(Lint, SpecialFilesAreRefusedUnread) {
  for (const auto& special : testing::special_files()) {
    testing::TempProject p;
    p.write_package("{}");
    special.plant(p.circuit());
    LintArgs args;
    args.project = p.dir().native();
    Status s = Status();
    auto o = testing::capture([&] { s = run_lint(args); });
    ASSERT_FALSE(s.ok()) << special.what;
    EXPECT_EQ(s.error().message, "couldn't read " + p.circuit().native()) << special.what;
    EXPECT_EQ(s.error().causes, std::vector<std::string>{special.error}) << special.what;
    EXPECT_EQ(o.out + o.err, "") << special.what;
  }
}

TEST(Lint, BuildErrorsAreListedInFileOrderAndEachCounts) {
  std::string long_msg;
  for (int i = 0; i < 150; ++i) long_msg += "\xC2\xB5";  // two bytes each
  for (int i = 0; i < 150; ++i) long_msg += "x";
  std::string cut;
  for (int i = 0; i < 140; ++i) cut += "\xC2\xB5";
  const std::string board = R"([
    {"type": "pcb_trace_error", "message": "trace overlaps pad"},
    {"type": "_error", "message": 5, "error_type": "weird"},
    {"type": "source_missing_error", "error_type": "missing_property"},
    {"type": "x_error"},
    {"type": "long_error", "message": ")" +
                            long_msg + R"("},
    {"type": "pcb_error_note", "message": "not an error element"},
    42, "text", [1]
  ])";
  auto r = lint_text(board);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "lint failed");
  const auto [out, err] = closed(board, false,
                                 "OK: traces: 0 routed / 0 declared\n"
                                 "OK: every chip has a cad_component (0 chips)\n"
                                 "OK: schematic: no overlapping symbols (0 components)\n"
                                 "\n",
                                 "ERROR: pcb_trace_error: trace overlaps pad\n"
                                 "ERROR: _error: (no message)\n"
                                 "ERROR: source_missing_error: missing_property\n"
                                 "ERROR: x_error: (no message)\n"
                                 "ERROR: long_error: " +
                                     cut + "\n");
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.out, out);
}

TEST(Lint, TracesCheckTable) {
  struct Case {
    const char* elements;
    bool quiet;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {R"({"type":"source_trace"},{"type":"source_trace"})", false,
       "OK: no build errors in circuit.json\n"
       "OK: every chip has a cad_component (0 chips)\n"
       "OK: schematic: no overlapping symbols (0 components)\n\n",
       "ERROR: autorouter produced 0 pcb_traces for 2 declared source_traces\n"},
      {R"({"type":"source_trace"},{"type":"source_trace"})", true, "\n",
       "ERROR: autorouter produced 0 pcb_traces for 2 declared source_traces\n"},
      {R"({"type":"pcb_trace"},{"type":"pcb_trace"},{"type":"pcb_trace"},{"type":"source_trace"},{"type":"PCB_trace"})",
       false,
       "OK: no build errors in circuit.json\n"
       "OK: traces: 3 routed / 1 declared\n"
       "OK: every chip has a cad_component (0 chips)\n"
       "OK: schematic: no overlapping symbols (0 components)\n\n",
       ""},
  };
  for (const auto& c : cases) {
    const std::string board = std::string("[") + c.elements + "]";
    auto r = lint_text(board, c.quiet);
    const auto [out, err] = closed(board, c.quiet, c.out, c.err);
    EXPECT_EQ(r.out, out) << c.elements;
    EXPECT_EQ(r.err, err) << c.elements;
  }
}

TEST(Lint, GhostChipsKeepFileOrderAndDuplicates) {
  const std::string ghosts = R"([
    {"type":"source_component","ftype":"simple_chip","name":"U1","source_component_id":"s1"},
    {"type":"source_component","ftype":"simple_chip","name":"U2","source_component_id":"s2"},
    {"type":"source_component","ftype":"simple_chip","name":"U1","source_component_id":"s3"},
    {"type":"source_component","ftype":"simple_chip","source_component_id":"s4"},
    {"type":"source_component","ftype":"simple_chip","name":"U9","source_component_id":"unplaced"},
    {"type":"source_component","ftype":"simple_resistor","name":"R1","source_component_id":"s5"},
    {"type":"pcb_component","source_component_id":"s1","pcb_component_id":"p1"},
    {"type":"pcb_component","source_component_id":"s2","pcb_component_id":"p2"},
    {"type":"pcb_component","source_component_id":"s3","pcb_component_id":"p3"},
    {"type":"pcb_component","source_component_id":"s4","pcb_component_id":"p4"},
    {"type":"pcb_component","source_component_id":"s5","pcb_component_id":"p5"},
    {"type":"cad_component","pcb_component_id":"p2"}
  ])";
  auto r = lint_text(ghosts);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, closed(ghosts, false, "", "ERROR: ghost chips (no 3D model): U1, U1, ?\n").second);

  auto fine = lint_text(R"([
    {"type":"source_component","ftype":"simple_chip","name":"U1","source_component_id":"s1"},
    {"type":"source_component","ftype":"simple_chip","name":"U2","source_component_id":"s2"},
    {"type":"pcb_component","source_component_id":"s1","pcb_component_id":"p1"},
    {"type":"cad_component","pcb_component_id":"p1"}
  ])");
  EXPECT_TRUE(fine.ok);
  EXPECT_NE(fine.out.find("OK: every chip has a cad_component (2 chips)\n"), std::string::npos);
}

TEST(Lint, ChipsThatTscircuitDoesNotPlaceAreNoGhosts) {
  // A template's shield headers: one chip with do_not_place and no model.
  // Only a true boolean says so; the chips still count.
  const std::string chips = R"([
    {"type":"source_component","ftype":"simple_chip","name":"SH1_chip","source_component_id":"s1"},
    {"type":"source_component","ftype":"simple_chip","name":"U1","source_component_id":"s2"},
    {"type":"source_component","ftype":"simple_chip","name":"U2","source_component_id":"s3"},
    {"type":"source_component","ftype":"simple_chip","name":"U3","source_component_id":"s4"},
    {"type":"pcb_component","source_component_id":"s1","pcb_component_id":"p1","do_not_place":true},
    {"type":"pcb_component","source_component_id":"s2","pcb_component_id":"p2","do_not_place":false},
    {"type":"pcb_component","source_component_id":"s3","pcb_component_id":"p3","do_not_place":"true"},
    {"type":"pcb_component","source_component_id":"s4","pcb_component_id":"p4","do_not_place":1}
  ])";
  auto r = lint_text(chips);
  EXPECT_EQ(r.err, closed(chips, false, "", "ERROR: ghost chips (no 3D model): U1, U2, U3\n").second);

  auto shield = lint_text(R"([
    {"type":"source_component","ftype":"simple_chip","name":"SH1_chip","source_component_id":"s1"},
    {"type":"source_component","ftype":"simple_chip","name":"U1","source_component_id":"s2"},
    {"type":"pcb_component","source_component_id":"s1","pcb_component_id":"p1","do_not_place":true},
    {"type":"pcb_component","source_component_id":"s2","pcb_component_id":"p2"},
    {"type":"cad_component","pcb_component_id":"p2"}
  ])");
  EXPECT_TRUE(shield.ok) << shield.err;
  EXPECT_NE(shield.out.find("OK: every chip has a cad_component (2 chips)\n"), std::string::npos);
}

TEST(Lint, FormatFixedKeepsNegativeZero) {
  EXPECT_EQ(format_fixed(-0.0, 2), "-0.00");
  EXPECT_EQ(format_fixed(-0.001, 2), "-0.00");
  EXPECT_EQ(format_fixed(1.2, 2), "1.20");
  EXPECT_EQ(format_fixed(72.0, 1), "72.0");
}

}  // namespace
}  // namespace brixel
