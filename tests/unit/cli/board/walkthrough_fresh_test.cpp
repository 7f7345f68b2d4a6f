/*
 * Checks when ensure_walkthrough_fresh rewrites walkthrough.json and when it keeps its hands off.
 * Most tests set up a temporary project, generate a walkthrough so that everything matches, spoil
 * one thing, and call fresh, which returns what was printed. The reason in the message shows which
 * test fired: file missing, project name, unknown part or board digest. The later tests put links,
 * special files and unreadable text in place of the project's files, and check that these are
 * neither followed nor waited on and that a failure does not reach the caller.
 */
#include "cli/board/walkthrough_fresh.h"
#include "common/sha256.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "circuit_json_test_support.h"
#include "cli/board/walkthrough_doc.h"
#include "cli/board/walkthrough_gen.h"

namespace brixel {
namespace {

using nlohmann::json;
using testing::TempProject;

#define DASH "\xE2\x80\x94"

// A board with one chip U1 and one routed net whose sample step is "VOUT".
constexpr const char* kBoard = R"([
  {"type":"source_component","source_component_id":"s1","name":"U1","ftype":"simple_chip"},
  {"type":"source_component","source_component_id":"s2","name":"C1","ftype":"simple_capacitor"},
  {"type":"source_port","source_port_id":"p1","source_component_id":"s1","pin_number":1,"port_hints":["vout"]},
  {"type":"source_port","source_port_id":"p2","source_component_id":"s2","pin_number":1},
  {"type":"source_trace","source_trace_id":"source_trace_0","subcircuit_connectivity_map_key":"k0",
   "connected_source_port_ids":["p1","p2"]},
  {"type":"pcb_trace","connection_name":"source_trace_0"}
])";

// Brings the project to a state in which the next fresh call has nothing to do. The ASSERT sits in
// a lambda, so a failure leaves only the lambda and the calling test goes on.
void regenerate_quietly(const TempProject& p) {
  WalkthroughGenArgs args;
  args.project = p.dir().native();
  testing::capture([&] { ASSERT_TRUE(generate_walkthrough(args).ok()); });
}

testing::Output fresh(const TempProject& p) {
  return testing::capture([&] { ensure_walkthrough_fresh(p.dir()); });
}

std::string regen_lines(const TempProject& p, const std::string& reason) {
  return "[walkthrough] auto-regenerating " + p.walkthrough().native() + ": " + reason + "\n";
}

// The count of 6 belongs to kBoard, so adding a chip or a net there may mean changing it here.
std::string ok_line(const TempProject& p, const std::string& name) {
  return "OK: wrote 6 step(s) for '" + name + "' to " + p.walkthrough().native() + "\n";
}

// Has a package and a built board but no walkthrough yet. The default package name ends in "foo",
// which is therefore the project name in the messages and in _meta.
struct Board {
  TempProject p;
  explicit Board(const char* package = R"({"name":"scope.x.foo"})") {
    p.write_package(package);
    p.write_circuit(kBoard);
  }
  // Parses the file anew on each call, so a change to the result has no effect until it is handed
  // to put.
  json w() const { return json::parse(testing::slurp(p.walkthrough())); }
  void put(const json& doc) const { p.write("walkthrough.json", doc.dump(2)); }
};

TEST(WalkthroughFresh, SilentWithoutABuildOrAPackage) {
  TempProject unbuilt;
  unbuilt.write_package(R"({"name":"foo"})");
  auto o = fresh(unbuilt);
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_FALSE(std::filesystem::exists(unbuilt.walkthrough()));

  // A null pointer stands for no package.json at all. The cast is needed because the list must
  // have a single element type, and a bare nullptr has its own.
  for (const char* package : {static_cast<const char*>(nullptr), "{not json"}) {
    TempProject p;
    p.write_circuit(kBoard);
    if (package) p.write_package(package);
    o = fresh(p);
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_FALSE(std::filesystem::exists(p.walkthrough()));
  }
}

TEST(WalkthroughFresh, MissingOrBrokenFileIsRegenerated) {
  // No file, broken JSON and bytes that are not UTF-8 are all reported as "missing": a file that
  // cannot be parsed holds nothing worth keeping.
  for (const char* existing : {static_cast<const char*>(nullptr), "{broken", "\xff\xfe"}) {
    Board b;
    if (existing) b.p.write("walkthrough.json", existing);
    auto o = fresh(b.p);
    EXPECT_EQ(o.err, regen_lines(b.p, "walkthrough.json missing"));
    EXPECT_EQ(o.out, ok_line(b.p, "foo"));
    EXPECT_EQ(b.w()["_meta"]["project_name"], "foo");
    // A freshly generated file passes every test of the next call.
    o = fresh(b.p);
    EXPECT_EQ(o.out + o.err, "");
  }
}

TEST(WalkthroughFresh, FilesWithoutProvenanceAreLeftAlone) {
  // Only a non-empty string under _meta.project_name marks a file as generated. Anything else may
  // be someone's own work and must not be overwritten. The array form alone gets a notice, as it
  // can be migrated.
  const char* docs[] = {
      R"([{"id":"intro"}])", R"({"steps":[]})", R"({"_meta":{"project_name":""}})", R"({"_meta":{"project_name":7}})",
      R"({"_meta":[]})",     R"("text")"};
  for (const char* doc : docs) {
    Board b;
    b.p.write("walkthrough.json", doc);
    auto o = fresh(b.p);
    EXPECT_EQ(o.out, "") << doc;
    if (doc[0] == '[')
      EXPECT_EQ(o.err, "[walkthrough] " + b.p.walkthrough().native() +
                           " is legacy array-form (no _meta provenance) " DASH
                           " leaving alone; run `brixel walkthrough-gen` to migrate\n");
    else
      EXPECT_EQ(o.err, "") << doc;
    // Compared as raw text, so even a rewrite with the same content would show.
    EXPECT_EQ(testing::slurp(b.p.walkthrough()), doc);
  }
}

TEST(WalkthroughFresh, ProjectNamesCompareNormalised) {
  const std::pair<const char*, bool> cases[] = {
      {"Foo", true}, {"F-o_o", true}, {"foo", true}, {"Bar", false}, {"food", false}};
  for (const auto& [name, same] : cases) {
    Board b;
    // Generating first makes the digest and the part names match, so the name edited below is the
    // only thing that can trigger a rewrite.
    regenerate_quietly(b.p);
    json w = b.w();
    w["_meta"]["project_name"] = name;
    b.put(w);
    auto o = fresh(b.p);
    if (same) {
      EXPECT_EQ(o.out + o.err, "") << name;
    } else {
      EXPECT_EQ(o.err, regen_lines(b.p, "project_name mismatch " DASH " was copy-pasted from another board")) << name;
      EXPECT_EQ(b.w()["_meta"]["project_name"], "foo");
    }
  }
}

TEST(WalkthroughFresh, PackageWithoutNameRegeneratesOnceThenStops) {
  // "other" differs from the package's empty name, so the first call rewrites the file and stores
  // an empty project_name. That in turn reads as a file without provenance, which is left alone
  // from then on. Without this stop the two empty names would leave the later tests to decide
  // again on each call.
  Board b(R"({"version":"1"})");
  b.put({{"_meta", {{"project_name", "other"}}}, {"steps", json::array()}});
  auto o = fresh(b.p);
  EXPECT_EQ(o.err, regen_lines(b.p, "project_name mismatch " DASH " was copy-pasted from another board"));
  EXPECT_EQ(b.w()["_meta"]["project_name"], "");
  b.p.write_circuit("[]");  // even a changed board is no longer looked at
  o = fresh(b.p);
  EXPECT_EQ(o.out + o.err, "");
}

TEST(WalkthroughFresh, UnknownRefdesRegenerates) {
  Board b;
  regenerate_quietly(b.p);
  json w = b.w();
  // The focus is a net, whose name is not looked up among the parts, so NOT_A_PART goes unreported
  // and U99 in the highlight is the one named.
  w["steps"].push_back({{"id", "x"}, {"focus", {{"kind", "net"}, {"name", "NOT_A_PART"}}}, {"highlight", {"U99"}}});
  b.put(w);
  auto o = fresh(b.p);
  EXPECT_EQ(o.err, "[walkthrough] step references refdes 'U99' which is not in circuit.json\n" +
                       regen_lines(b.p, "walkthrough references refdes that don't exist on this board"));
  EXPECT_EQ(o.out, ok_line(b.p, "foo"));
}

TEST(WalkthroughFresh, FindUnknownRefdesTable) {
  Board b;
  // The first unknown name is returned, with a step's focus looked at before its highlight: Q1
  // wins over R9. Entries of the wrong type are passed over one by one, so 3 is skipped and Z1 is
  // still found, and a step that is just 7 does not hide the next one. If the document or its
  // "steps" has the wrong shape, there is nothing to report.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"steps":[{"focus":{"kind":"component","name":"U1"},"highlight":["C1"]}]})", nullptr},
      {R"({"steps":[{"focus":{"kind":"net","name":"VOUT"}}]})", nullptr},
      {R"({"steps":[{"focus":{"kind":"component","name":"Q1"},"highlight":["R9"]}]})", "Q1"},
      {R"({"steps":[{"focus":{"names":["U1",3,"Z1"]},"highlight":["R9"]}]})", "Z1"},
      {R"({"steps":[7,{"focus":"U7","highlight":[1,"R9"]}]})", "R9"},
      {R"({"steps":{"focus":{"name":"Q1"}}})", nullptr},
      {R"([{"focus":{"name":"Q1"}}])", nullptr},
  };
  for (const auto& [doc, want] : cases) {
    auto got = find_unknown_refdes(json::parse(doc), b.p.circuit());
    EXPECT_EQ(got.has_value(), want != nullptr) << doc;
    if (want && got) EXPECT_EQ(*got, want);
  }
  // No readable board: nothing to compare against.
  b.p.write_circuit("{}");
  EXPECT_FALSE(find_unknown_refdes(json::parse(R"({"steps":[{"highlight":["Q1"]}]})"), b.p.circuit()));
}

TEST(WalkthroughFresh, DigestTests) {
  Board b;
  regenerate_quietly(b.p);

  // Missing digest: three lines, in this order.
  json w = b.w();
  w["_meta"].erase("circuit_json_sha256");
  b.put(w);
  auto o = fresh(b.p);
  EXPECT_EQ(o.err, "[walkthrough] _meta has no circuit_json_sha256 (pre-SHA format) " DASH
                   " treating as stale\n"
                   "[walkthrough] circuit.json changed since last generation " DASH " regenerating\n" +
                       regen_lines(b.p, "circuit.json changed since last generation"));
  // The digest is taken over the bytes of the file as written, not over the parsed board, so it
  // equals that of the literal.
  EXPECT_EQ(b.w()["_meta"]["circuit_json_sha256"], sha256_hex(kBoard));

  // Upper-case digest of the same bytes counts as different.
  w = b.w();
  std::string upper = w["_meta"]["circuit_json_sha256"];
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  w["_meta"]["circuit_json_sha256"] = upper;
  b.put(w);
  EXPECT_TRUE(circuit_hash_changed(w, b.p.circuit()));

  // One byte of the board changed.
  regenerate_quietly(b.p);
  std::string board = kBoard;
  // The closing bracket becomes a space and is then added back, which leaves the JSON the same and
  // the bytes one longer. Only a digest of the raw bytes can notice this.
  board.back() = ' ';
  b.p.write_circuit(board + "]");
  o = fresh(b.p);
  EXPECT_EQ(o.err, "[walkthrough] circuit.json changed since last generation " DASH " regenerating\n" +
                       regen_lines(b.p, "circuit.json changed since last generation"));
}

// Text that is not UTF-8, or a FIFO or /dev/zero that is never read: the
// tests that read the board pass it over.
TEST(WalkthroughFresh, UnreadableBoardLeavesTheFileAlone) {
  std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&)>>> boards = {
      {"text not UTF-8", [](const std::filesystem::path& c) { testing::spit(c, "[\"\xff\"]"); }}};
  for (const auto& special : testing::special_files())
    boards.emplace_back(special.what, [plant = special.plant](const std::filesystem::path& c) {
      // Board has already written a regular file under this name, and it must go before something
      // else can be created there.
      std::filesystem::remove(c);
      plant(c);
    });
  for (const auto& [what, make_board] : boards) {
    Board b;
    // This has to come before make_board, since the generator needs a board it can read.
    regenerate_quietly(b.p);
    json w = b.w();
    // U99 is not on the board and the board's bytes change below, so either test would call for a
    // rewrite if it could read the file. Silence shows that both gave up.
    w["steps"].push_back({{"highlight", {"U99"}}});
    b.put(w);
    const std::string before = testing::slurp(b.p.walkthrough());
    make_board(b.p.circuit());
    EXPECT_EQ(find_unknown_refdes(w, b.p.circuit()), std::nullopt) << what;
    EXPECT_FALSE(circuit_hash_changed(w, b.p.circuit())) << what;
    auto o = fresh(b.p);
    EXPECT_EQ(o.out + o.err, "") << what;
    EXPECT_EQ(testing::slurp(b.p.walkthrough()), before) << what;
  }
}

TEST(WalkthroughFresh, FailedRegenerationIsReportedAndSwallowed) {
  Board b;
  // Valid JSON but an object, where the generator needs an array. The board exists, so a rewrite
  // is tried; it fails while parsing, the error is printed as the last line, and no partial
  // walkthrough is left behind.
  b.p.write_circuit("{\"elements\": []}");
  auto o = fresh(b.p);
  EXPECT_EQ(o.err, regen_lines(b.p, "walkthrough.json missing") + "[walkthrough] auto-regen failed: parsing " +
                       b.p.circuit().native() +
                       ": [json.exception.type_error.302] type must be array, but is object\n");
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(std::filesystem::exists(b.p.walkthrough()));
}

// None of the three files is read unless it is a regular file within the
// bound: a FIFO or /dev/zero under any of the names must not hang the caller
// (circuit.json under a fresh walkthrough: UnreadableBoardLeavesTheFileAlone).
TEST(WalkthroughFresh, SpecialFilesAreNeverRead) {
  for (const auto& special : testing::special_files()) {
    const std::string what = special.what;
    {  // package.json: the project is left alone without a word.
      Board b;
      std::filesystem::remove(b.p.dir() / "package.json");
      special.plant(b.p.dir() / "package.json");
      auto o = fresh(b.p);
      EXPECT_EQ(o.out + o.err, "") << what;
      EXPECT_FALSE(std::filesystem::exists(b.p.walkthrough())) << what;
    }
    {  // walkthrough.json: counts as missing; the new file takes the name's place.
      Board b;
      special.plant(b.p.walkthrough());
      auto o = fresh(b.p);
      std::string want = regen_lines(b.p, "walkthrough.json missing");
      // A directory cannot be replaced by a file, so that one case ends in a reported failure. The
      // other kinds give way to the new file.
      if (std::filesystem::is_directory(b.p.walkthrough())) {
        EXPECT_EQ(o.err, want + "[walkthrough] auto-regen failed: replacing " + b.p.walkthrough().native() +
                             ": Is a directory (os error 21)\n")
            << what;
        EXPECT_EQ(o.out, "") << what;
      } else {
        EXPECT_EQ(o.err, want) << what;
        EXPECT_EQ(o.out, ok_line(b.p, "foo")) << what;
        // symlink_status does not follow links, so a link left in place would fail here even if it
        // led to a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(b.p.walkthrough()))) << what;
      }
    }
    {  // circuit.json with no walkthrough yet: the generator's own refusal.
      Board b;
      std::filesystem::remove(b.p.circuit());
      special.plant(b.p.circuit());
      auto o = fresh(b.p);
      // The generator prints its own error and hint first, and the caller then adds the closing
      // line, so the order shows that both have spoken.
      EXPECT_EQ(o.err, regen_lines(b.p, "walkthrough.json missing") + "ERROR: could not read " +
                           b.p.circuit().native() + ": " + special.error +
                           "\nHint: run `bunx tsci build` first to produce dist/lib/index/circuit.json\n"
                           "[walkthrough] auto-regen failed: missing circuit.json\n")
          << what;
      EXPECT_FALSE(std::filesystem::exists(b.p.walkthrough())) << what;
    }
  }
}

TEST(WalkthroughFresh, ALinkAtTheWalkthroughIsReplacedNeverFollowed) {
  testing::TempFolder outside("brixel-unit-outside");
  const auto victim = outside.dir() / "victim.json";
  const auto absent = outside.dir() / "created.json";
  // One link leads to an existing file, the other to a name that does not exist. Writing through
  // the first would overwrite victim.json, and writing through the second would create
  // created.json. Both files are checked in each round, whichever the link names.
  for (const auto& target : {victim, absent}) {
    testing::spit(victim, "precious");
    Board b;
    std::filesystem::create_symlink(target, b.p.walkthrough());
    auto o = fresh(b.p);
    EXPECT_EQ(o.err, regen_lines(b.p, "walkthrough.json missing")) << target;
    EXPECT_EQ(testing::slurp(victim), "precious") << target;
    EXPECT_FALSE(std::filesystem::exists(absent)) << target;
    // The new file must take over the name itself, which leaves the link's target out of it.
    EXPECT_FALSE(std::filesystem::is_symlink(b.p.walkthrough())) << target;
    EXPECT_EQ(b.w()["_meta"]["project_name"], "foo") << target;
  }
}

}  // namespace
}  // namespace brixel
