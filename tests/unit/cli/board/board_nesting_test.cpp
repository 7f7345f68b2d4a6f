// Board files nested too deeply to read: every reader of circuit.json,
// package.json and walkthrough.json refuses them before parsing and reports
// it in its own way.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "circuit_json_test_support.h"
#include "cli/board/board_readers.h"
#include "cli/board/circuit_json.h"
#include "cli/board/lint.h"
#include "cli/board/walkthrough_fresh.h"
#include "cli/board/walkthrough_gen.h"
#include "common/json_depth.h"
#include "lint_findings_text.h"
#include "nested_brackets.h"

namespace brixel {
namespace {

using testing::TempProject;

// A macro rather than a constant, so that its UTF-8 bytes join the string literals on either side
// of it in the table.
#define DASH "\xE2\x80\x94"

// 100,000 levels inside an otherwise ordinary element.
const std::string kDeepBoard = R"([{"type":"source_component","source_component_id":"s1","name":"U1","extra":)" +
                               testing::nested_brackets(100000) + "}]";
// Stands in for package.json and walkthrough.json alike. It is closed properly and has a name, so
// its depth is what a reader has to object to.
const std::string kDeepObject = "{\"name\":\"board\",\"a\":" + testing::nested_brackets(100000) + "}";
constexpr const char* kShallowBoard = R"([{"type":"source_component","source_component_id":"s1","name":"U1"}])";

// What one reader did, in a form the table can compare whichever reader ran.
struct Outcome {
  bool ok;
  std::string error;  // one-line form
  std::string out, err;
};

// The status is stored through the reference from inside the lambda, because capture hands back
// only the two streams.
Outcome lint_outcome(const TempProject& p) {
  LintArgs args;
  args.project = p.dir().native();
  Outcome r{};
  auto o = testing::capture([&] {
    Status s = run_lint(args);
    r.ok = s.ok();
    if (!s) r.error = s.error().one_line();
  });
  r.out = o.out;
  r.err = o.err;
  return r;
}

// Serves twice: as a reader under test, and to make the up-to-date walkthrough that the
// "generated" row starts from.
Outcome gen_outcome(const TempProject& p) {
  WalkthroughGenArgs args;
  args.project = p.dir().native();
  Outcome r{};
  auto o = testing::capture([&] {
    Status s = generate_walkthrough(args);
    r.ok = s.ok();
    if (!s) r.error = s.error().one_line();
  });
  r.out = o.out;
  r.err = o.err;
  return r;
}

// No status is taken from this call, so ok and error are fixed; the freshness rows are decided by
// the streams and by what became of walkthrough.json.
Outcome fresh_outcome(const TempProject& p) {
  auto o = testing::capture([&] { ensure_walkthrough_fresh(p.dir()); });
  return {true, "", o.out, o.err};
}

// The cap itself is allowed: 512 levels parse and 513 do not.
TEST(BoardNesting, ParserRefusesPastTheCap) {
  EXPECT_TRUE(circuit::parse_element_array(testing::nested_brackets(kMaxJsonDepth)).ok());
  auto deep = circuit::parse_element_array(testing::nested_brackets(kMaxJsonDepth + 1));
  ASSERT_FALSE(deep.ok());
  EXPECT_TRUE(circuit::is_too_deep(deep.error()));
  EXPECT_EQ(deep.error().message, "JSON nested deeper than 512 levels");
  // An unclosed bracket is a plain syntax error and must stay distinguishable from the depth
  // error.
  EXPECT_FALSE(circuit::is_too_deep(circuit::parse_element_array("[").error()));
}

// Each row plants its files in a fresh project, runs one reader and compares status, error, both
// streams and the walkthrough left on disk.
TEST(BoardNesting, EveryReaderTable) {
  struct Case {
    const char* what;
    const char* package;       // nullptr: kDeepObject
    const std::string* board;  // nullptr: kShallowBoard
    const char* walkthrough;   // nullptr: none; "deep": kDeepObject; "generated": a fresh one
    std::function<Outcome(const TempProject&)> run;
    bool ok;
    const char* error;
    const char* out;  // <W> for walkthrough.json's path
    const char* err;  // <P> for the project folder, <W> as above
    // Checked only in rows that plant a walkthrough; for the lint rows the value has no effect.
    bool walkthrough_kept;
  };
  // This string and the next are named locals because the rows keep only pointers into them, which
  // must stay valid until the loop ends.
  const std::string at_cap = testing::nested_brackets(kMaxJsonDepth);
  const std::string nothing_read =
      testing::kNothingReadPasses + ("\n" + testing::lint_summary(nlohmann::json::array()));
  // A walkthrough.json too deep to read is reported as missing and gets replaced, while a deep
  // circuit.json leaves the old walkthrough in place. The last row has a deep board as well as a
  // deep package.json, yet expects silence.
  const Case cases[] = {
      {"lint, deep circuit.json", "{}", &kDeepBoard, nullptr, lint_outcome, false,
       "circuit.json parse: parsing <P>/dist/lib/index/circuit.json: JSON nested deeper than 512 levels", "",
       "ERROR: <P>/dist/lib/index/circuit.json: JSON nested deeper than 512 levels\n", true},
      {"lint, circuit.json at the cap", "{}", &at_cap, nullptr, lint_outcome, true, "", nothing_read.c_str(), "", true},
      {"walkthrough-gen, deep circuit.json", "{}", &kDeepBoard, "keep", gen_outcome, false,
       "parsing <P>/dist/lib/index/circuit.json: JSON nested deeper than 512 levels", "",
       "ERROR: <P>/dist/lib/index/circuit.json: JSON nested deeper than 512 levels\n", true},
      {"walkthrough-gen, deep package.json", nullptr, nullptr, "keep", gen_outcome, false,
       "parsing <P>/package.json: JSON nested deeper than 512 levels", "",
       "ERROR: <P>/package.json: JSON nested deeper than 512 levels\n", true},
      {"freshness, deep walkthrough.json: unreadable, so regenerated", R"({"name":"board"})", nullptr, "deep",
       fresh_outcome, true, "", "OK: wrote 2 step(s) for 'board' to <W>\n",
       "[walkthrough] auto-regenerating <W>: walkthrough.json missing\n", false},
      {"freshness, deep circuit.json: regeneration fails and is reported", R"({"name":"board"})", &kDeepBoard,
       "generated", fresh_outcome, true, "", "",
       "[walkthrough] circuit.json changed since last generation " DASH " regenerating\n"
       "[walkthrough] auto-regenerating <W>: circuit.json changed since last generation\n"
       "ERROR: <P>/dist/lib/index/circuit.json: JSON nested deeper than 512 levels\n"
       "[walkthrough] auto-regen failed: parsing <P>/dist/lib/index/circuit.json: JSON nested deeper than 512 levels\n",
       true},
      {"freshness, deep package.json: left alone", nullptr, &kDeepBoard, "keep", fresh_outcome, true, "", "", "", true},
  };
  for (const auto& c : cases) {
    TempProject p;
    p.write_package(c.package ? c.package : kDeepObject);
    // Every project starts with a readable board, since the "generated" row has to produce its
    // walkthrough before the deep board arrives.
    p.write_circuit(kShallowBoard);
    std::string walkthrough;
    if (c.walkthrough && std::string(c.walkthrough) == "generated") {
      ASSERT_TRUE(gen_outcome(p).ok) << c.what;
      // Read back from disk, as the generated text is not known beforehand and is needed for the
      // comparison at the end.
      walkthrough = testing::slurp(p.walkthrough());
    } else if (c.walkthrough) {
      walkthrough = std::string(c.walkthrough) == "deep" ? kDeepObject : c.walkthrough;
      p.write("walkthrough.json", walkthrough);
    }
    // Must follow the generation above: replacing the board afterwards is what makes circuit.json
    // count as changed in the "generated" row.
    if (c.board) p.write_circuit(*c.board);

    Outcome r = c.run(p);
    // The folder differs for each row, so paths are filled in only now: "<P>/package.json" becomes
    // the project's folder followed by "/package.json". Each loop runs until its mark is no longer
    // found.
    auto fill = [&](std::string text) {
      for (size_t at; (at = text.find("<W>")) != std::string::npos;) text.replace(at, 3, p.walkthrough().native());
      for (size_t at; (at = text.find("<P>")) != std::string::npos;) text.replace(at, 3, p.dir().native());
      return text;
    };
    EXPECT_EQ(r.ok, c.ok) << c.what;
    EXPECT_EQ(r.error, fill(c.error)) << c.what;
    EXPECT_EQ(r.out, fill(c.out)) << c.what;
    EXPECT_EQ(r.err, fill(c.err)) << c.what;
    // Compares two truth values, so a row with false demands that the file did change, and a
    // failure does not print 100,000 levels of brackets. A deleted file reads as empty text and
    // counts as changed.
    if (c.walkthrough) EXPECT_EQ(testing::slurp(p.walkthrough()) == walkthrough, c.walkthrough_kept) << c.what;
  }
}

}  // namespace
}  // namespace brixel
