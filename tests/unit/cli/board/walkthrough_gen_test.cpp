/*
 * Runs the walkthrough generator against temporary projects and compares what it prints, what it
 * returns and what it leaves on disk. A test plants package.json and circuit.json, and generate()
 * then calls the generator with a fixed clock, captures both output streams and parses the steps
 * back from the written file. Checks on steps go by index: the intro sits at 0 and the outro comes
 * last, with the component steps in between. Later tests swap the inputs or the output path for
 * missing, malformed, linked or special files and check that failures leave an existing
 * walkthrough untouched.
 */
#include "cli/board/walkthrough_gen.h"
#include "common/sha256.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <set>

#include "circuit_json_test_support.h"
#include "cli/board/walkthrough_doc.h"

namespace brixel {
namespace {

using nlohmann::json;
using testing::TempProject;

// The UTF-8 bytes of an em dash. A macro rather than a constant, so that it joins neighbouring
// literals at compile time; as a literal of its own it also ends the last hex escape before any
// following letter or digit could be read as part of it.
#define DASH "\xE2\x80\x94"

// Fixed so that generated_at is predictable: 1797253509 s is 20801 whole days plus 47109 s, and
// 47109 s is 13:05:09, which gives the 2026-12-14T13:05:09+00:00 expected below.
const auto kPinned = std::chrono::system_clock::time_point(std::chrono::seconds(1797253509));

struct GenRun {
  bool ok;
  std::string error;
  std::string out, err;
  // Stays null after a failure or a dry run, so check ok before indexing into it.
  json steps;  // of the written file
};

// Generates into the project's default place with the clock pinned to kPinned. The status is
// unpacked inside the captured lambda, so run is filled by reference, and the two streams are
// added once capture returns.
GenRun generate(const TempProject& p, bool dry_run = false) {
  WalkthroughGenArgs args;
  args.project = p.dir().native();
  args.dry_run = dry_run;
  GenRun run{};
  auto o = testing::capture([&] {
    Status s = generate_walkthrough_at(args, kPinned);
    run.ok = s.ok();
    if (!s) run.error = s.error().one_line();
  });
  run.out = o.out;
  run.err = o.err;
  // Read back from disk rather than from the generator, so the step checks also prove that the
  // file is valid JSON. A dry run writes no file, hence the guard.
  if (run.ok && !dry_run) run.steps = json::parse(testing::slurp(p.walkthrough()))["steps"];
  return run;
}

// The project is a local, so a caller gets the captured streams and parsed steps but no handle on
// the folder. Tests that look at files make their own TempProject and call generate().
GenRun generate_board(const std::string& elements, const std::string& package = R"({"name":"board"})") {
  TempProject p;
  p.write_package(package);
  p.write_circuit(elements);
  return generate(p);
}

std::vector<std::string> ids(const json& steps) {
  std::vector<std::string> out;
  for (const auto& s : steps) out.push_back(s["id"]);
  return out;
}

// An empty part leaves the manufacturer_part_number key out altogether, so such components test
// the missing key and not an empty string. ftype, by contrast, is written even when empty.
json comp(const std::string& name, const std::string& ftype, const std::string& part = "") {
  json c = {{"type", "source_component"}, {"name", name}, {"ftype", ftype}};
  if (!part.empty()) c["manufacturer_part_number"] = part;
  return c;
}

constexpr const char* kOutro =
    "Closing the Nets panel and disposing the heavy meshes " DASH
    " back to the lightweight baked board. Use `brixel inspect <refdes>` to pin an info card, or `brixel measure "
    "<a> <b>` for pad-to-pad distances. Re-generate this walkthrough any time with `brixel walkthrough-gen`.";

// Pins the whole document: sorted keys, two-space indent, no newline at the end. Without a name in
// package.json the names and the intro title become empty strings, which is why the intro reads
// "Board tour for ." here.
TEST(WalkthroughGen, EmptyBoardWithoutNameIsByteExact) {
  TempProject p;
  p.write_package(R"({"version":"1.0.0"})");
  p.write_circuit("[]");
  // Hashes the same two characters given to write_circuit, so the digest has to cover the file's
  // raw bytes and not a re-serialised form.
  const std::string sha = sha256_hex("[]");
  const std::string expected =
      "{\n"
      "  \"_meta\": {\n"
      "    \"circuit_json_sha256\": \"" +
      sha +
      "\",\n"
      "    \"do_not_edit_by_hand\": \"re-run `brixel walkthrough-gen` after changing the board; hand-edits will be "
      "overwritten\",\n"
      "    \"generated_at\": \"2026-12-14T13:05:09+00:00\",\n"
      "    \"generated_by\": \"brixel walkthrough-gen\",\n"
      "    \"package_name\": \"\",\n"
      "    \"project_name\": \"\"\n"
      "  },\n"
      "  \"steps\": [\n"
      "    {\n"
      "      \"focus\": {\n"
      "        \"kind\": \"all\"\n"
      "      },\n"
      "      \"id\": \"intro\",\n"
      "      \"text\": \"Board tour for . Derived from circuit.json by `brixel walkthrough-gen` " DASH
      " update this board's package.json description or the generator output to customise it.\",\n"
      "      \"title\": \"\"\n"
      "    },\n"
      "    {\n"
      "      \"focus\": {\n"
      "        \"kind\": \"netsModeOff\"\n"
      "      },\n"
      "      \"id\": \"outro\",\n"
      "      \"text\": \"" +
      std::string(kOutro) +
      "\",\n"
      "      \"title\": \"Tour complete\"\n"
      "    }\n"
      "  ]\n"
      "}";

  // The dry run has to come first: once the real run has written the file, the check that none
  // exists could no longer hold.
  auto dry = generate(p, true);
  ASSERT_TRUE(dry.ok) << dry.error;
  // A dry run prints the document itself, then a newline and the OK line. The real run below
  // prints just the OK line, with the empty project name between the quotes.
  EXPECT_EQ(dry.out, expected + "\nOK: dry-run " DASH " would write 2 step(s) to " + p.walkthrough().native() + "\n");
  EXPECT_EQ(dry.err, "");
  EXPECT_FALSE(std::filesystem::exists(p.walkthrough()));

  auto wrote = generate(p);
  ASSERT_TRUE(wrote.ok) << wrote.error;
  EXPECT_EQ(wrote.out, "OK: wrote 2 step(s) for '' to " + p.walkthrough().native() + "\n");
  EXPECT_EQ(testing::slurp(p.walkthrough()), expected);
}

// Shows that the name is looked at before ftype. J1 is declared a resistor and still becomes a
// connector, while JP1 and J1A miss the J pattern and fall back to their ftype. MP, MP1 and MP12
// get no step whatever their ftype, but MP123 has one digit too many and counts as a resistor. The
// empty name, the numeric name and the crystal X1 yield no step either.
TEST(WalkthroughGen, ClassificationTable) {
  json el = json::array({
      comp("MP1", "simple_chip"),
      comp("MP12", "simple_resistor"),
      comp("MP", "simple_capacitor"),
      comp("MP123", "simple_resistor"),
      comp("J1", "simple_resistor"),
      comp("J_2", ""),
      comp("J", "simple_chip"),
      comp("J10_3", "simple_capacitor"),
      comp("JP1", "simple_capacitor"),
      comp("J1A", "simple_resistor"),
      comp("MC_VIN", "simple_chip"),
      comp("TP_SDA", "simple_resistor"),
      comp("U2", "simple_chip"),
      comp("U10", "simple_chip"),
      comp("L1", "simple_inductor"),
      comp("", "simple_chip"),
      comp("P1", "simple_connector"),
      comp("X1", "simple_crystal"),
      json{{"type", "source_component"}, {"name", 5}, {"ftype", "simple_chip"}},
  });
  auto r = generate_board(el.dump());
  ASSERT_TRUE(r.ok) << r.error;
  // The full list is compared, so a component that wrongly gained a step of its own would show up
  // here, as would a change in the order of the groups.
  EXPECT_EQ(ids(r.steps), (std::vector<std::string>{"intro", "connector-1", "connector-2", "connector-3", "connector-4",
                                                    "connector-5", "chip-1", "chip-2", "caps", "resistors", "inductors",
                                                    "contacts", "testpoints", "outro"}));
  // Steps 1 to 5 are the connectors, sorted by bytes and not by number: "J10_3" precedes "J_2"
  // because '1' is 0x31 and '_' is 0x5F. For the same reason U10 comes before U2 among the chips
  // below.
  std::vector<std::string> connectors;
  for (int i = 1; i <= 5; ++i) connectors.push_back(r.steps[i]["focus"]["name"]);
  EXPECT_EQ(connectors, (std::vector<std::string>{"J", "J1", "J10_3", "J_2", "P1"}));
  EXPECT_EQ(r.steps[6]["focus"]["name"], "U10");
  EXPECT_EQ(r.steps[7]["focus"]["name"], "U2");
  // Also shows that MP, declared a capacitor, was dropped: JP1 is the sole name left in the group.
  EXPECT_EQ(r.steps[8]["highlight"], json({"JP1"}));
  EXPECT_EQ(r.steps[9]["highlight"], json({"J1A", "MP123"}));
  EXPECT_EQ(r.steps[9]["text"], "Board ships with 2 resistor(s) " DASH
                                " J1A, MP123. Typical roles: feedback dividers, pull-ups, current limiting.");
  EXPECT_EQ(r.steps[9]["minMs"], 5000);
  EXPECT_EQ(r.steps[10]["title"], "Inductors (1 total)");
  EXPECT_EQ(r.steps[10]["text"], "Board ships with 1 inductor(s) " DASH
                                 " L1. On a DC-DC this is the energy-transfer stage; on an LC filter this is the L; "
                                 "on RF it's a choke.");
  EXPECT_EQ(r.steps[11]["text"], "External interface: 1 machine contact(s) " DASH
                                 " MC_VIN. This is how the molecule plugs into a workcell or a larger assembly.");
  // Contacts are focused by kind instead of by a list of names, so unlike the capacitor and
  // resistor steps this one carries no highlight.
  EXPECT_EQ(r.steps[11]["focus"], json({{"kind", "kindAll"}, {"componentKind", "contact"}, {"flyover", true}}));
  EXPECT_EQ(r.steps[11]["minMs"], 7000);
  EXPECT_FALSE(r.steps[11].contains("highlight"));
  EXPECT_EQ(r.steps[12]["title"], "Test points (1 pads)");
}

// The parts go in as C7 down to C1, so the expected order proves sorting. The text names six and
// counts the rest, 7 - 6 = 1, giving "+1 more", while the highlight and the focus keep the seven
// names.
TEST(WalkthroughGen, GroupStepsCapTheListButHighlightAll) {
  json el = json::array();
  for (int i = 7; i >= 1; --i) el.push_back(comp("C" + std::to_string(i), "simple_capacitor"));
  auto r = generate_board(el.dump());
  ASSERT_TRUE(r.ok);
  const json& caps = r.steps[1];
  EXPECT_EQ(caps["title"], "Capacitors (7 total)");
  EXPECT_EQ(caps["text"], "Board ships with 7 capacitor(s) " DASH
                          " C1, C2, C3, C4, C5, C6, \xE2\x80\xA6+1 more. Typical roles: input decoupling, output "
                          "filtering, bootstrap, bypass.");
  json all = {"C1", "C2", "C3", "C4", "C5", "C6", "C7"};
  EXPECT_EQ(caps["highlight"], all);
  EXPECT_EQ(caps["focus"], json({{"kind", "components"}, {"names", all}, {"zoomTight", true}}));
  EXPECT_EQ(caps["minMs"], 6000);
  EXPECT_EQ(join_names_capped({"A", "B"}), "A, B");
  // Six names are exactly the cap, so no "more" suffix may appear; an empty list gives an empty
  // string.
  EXPECT_EQ(join_names_capped({"1", "2", "3", "4", "5", "6"}), "1, 2, 3, 4, 5, 6");
  EXPECT_EQ(join_names_capped({}), "");
}

// One component per board, so its step is at index 1, right after the intro. Part numbers are
// matched without regard to case, and the specific kinds win over the general one: "usb-c-16p" and
// "MICRO USB" both contain "usb" but do not end up as a plain USB connector. "HDR-2x5" is not
// recognised as a pin header and gets the generic text. The part is quoted back in its original
// spelling.
TEST(WalkthroughGen, ChipAndConnectorTextTable) {
  struct Case {
    json component;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {comp("J1", "", "usb-c-16p"), "USB-C connector " DASH " power input",
       "USB-C power input. Plug in any 5 V USB-C cable and the board lights up. Part: usb-c-16p."},
      {comp("J1", "", "GCT TYPE-C"), "USB-C connector " DASH " power input",
       "USB-C power input. Plug in any 5 V USB-C cable and the board lights up. Part: GCT TYPE-C."},
      {comp("J1", "", "MICRO USB"), "Micro-USB connector", "Micro-USB receptacle. Manufacturer part: MICRO USB."},
      {comp("J1", "", "usb-a"), "USB connector", "USB connector. Manufacturer part: usb-a."},
      {comp("J1", "", "pin_header_2"), "Pin header", "Pin header. Manufacturer part: pin_header_2."},
      {comp("J1", "", "HDR-2x5"), "Connector", "Off-board connector. Manufacturer part: HDR-2x5."},
      {comp("J1", ""), "Connector", "Off-board connector. Refer to the schematic for pinout."},
      {comp("U1", "simple_chip"), "U1 " DASH " main IC",
       "U1 " DASH " see `brixel inspect U1` for the pinout and package details."},
      {comp("U1", "simple_chip", "ATTINY85"), "ATTINY85 (U1) " DASH " main IC",
       "U1 " DASH " manufacturer part ATTINY85. See `brixel inspect U1` for pinout and package details."},
  };
  for (const auto& c : cases) {
    auto r = generate_board(json::array({c.component}).dump());
    ASSERT_TRUE(r.ok);
    const json& step = r.steps[1];
    EXPECT_EQ(step["title"], c.title);
    EXPECT_EQ(step["text"], c.text);
    const std::string name = c.component["name"];
    EXPECT_EQ(step["focus"], json({{"kind", "component"}, {"name", name}, {"zoomTight", true}}));
    EXPECT_EQ(step["highlight"], json({name}));
    EXPECT_EQ(step["minMs"], 6000);
  }
}

// The edge named is the one nearest to the component's centre, measured from the board's own
// centre and size. If the placement has no centre, or the board's width is not a number, the
// phrase is left out and the sentence still reads correctly.
TEST(WalkthroughGen, UsbCEdgePhraseTable) {
  struct Case {
    const char* what;
    json placement;  // null: none
    json board;
    const char* phrase;
  };
  auto at = [](double x, double y) {
    return json{{"type", "pcb_component"}, {"source_component_id", "s1"}, {"center", {{"x", x}, {"y", y}}}};
  };
  json square = {{"type", "pcb_board"}, {"width", 20}, {"height", 20}, {"center", {{"x", 0}, {"y", 0}}}};
  // Spans x from -10 to 30 and y from -10 to 10. The point (-8, 1) is 2 from the west edge and 9
  // from the north one, so west wins. Were the board's centre ignored, x would run from -20 to 20,
  // west would be 12 away and the answer would wrongly be north.
  json wide = {{"type", "pcb_board"}, {"width", 40}, {"height", 20}, {"center", {{"x", 10}, {"y", 0}}}};
  const Case cases[] = {
      {"centre of a square board: east wins the tie", at(0, 0), square, " on the east edge"},
      {"near the west edge", at(-8, 1), wide, " on the west edge"},
      {"near the north edge", at(10, 9), wide, " on the north edge"},
      {"near the south edge", at(12, -9.5), wide, " on the south edge"},
      {"placement without a centre", json{{"type", "pcb_component"}, {"source_component_id", "s1"}}, square, ""},
      {"board with a text width", at(0, 0),
       json{{"type", "pcb_board"}, {"width", "20"}, {"height", 20}, {"center", {{"x", 0}, {"y", 0}}}}, ""},
  };
  for (const auto& c : cases) {
    json j1 = comp("J1", "", "USB-C");
    // Ties the component to its pcb_component, which carries the same id; comp() sets no id of its
    // own.
    j1["source_component_id"] = "s1";
    json el = json::array({j1, c.placement, c.board});
    auto r = generate_board(el.dump());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.steps[1]["text"], std::string("USB-C power input") + c.phrase +
                                      ". Plug in any 5 V USB-C cable and the board lights up. Part: USB-C.")
        << c.what;
  }
}

TEST(WalkthroughGen, DescriptionBecomesTheIntroText) {
  auto r = generate_board("[]", R"({"name":"acme.widgets.Blinky","description":"Blinks \u00b5-fast"})");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.steps[0]["title"], "Blinky");
  EXPECT_EQ(r.steps[0]["text"], "Blinks \xC2\xB5-fast");
  EXPECT_NE(r.out.find("for 'Blinky' to "), std::string::npos);
}

// Failures come in two forms. An input that cannot be read prints an ERROR and a Hint line to
// stderr and returns a short message; one that is read but cannot be parsed prints nothing and
// returns the path with the parser's message. In both forms stdout stays empty and the
// walkthrough.json planted beforehand survives.
TEST(WalkthroughGen, FailureTable) {
  struct Case {
    const char* what;
    const char* package;  // nullptr: no file
    const char* circuit;
    std::string error;      // how it starts, with <P> for the project folder
    std::string err_lines;  // with <P> as well
  };
  const Case cases[] = {
      {"no package.json", nullptr, "[]", "missing package.json",
       "ERROR: could not read <P>/package.json: No such file or directory (os error 2)\n"
       "Hint: is this a tscircuit project? expected package.json at the project root\n"},
      {"package.json not UTF-8", "{\"name\":\"\xff\"}", "[]", "missing package.json",
       "ERROR: could not read <P>/package.json: stream did not contain valid UTF-8\n"
       "Hint: is this a tscircuit project? expected package.json at the project root\n"},
      {"package.json not JSON", "{name}", "[]", "parsing <P>/package.json: [json.exception.parse_error.101]", ""},
      {"no circuit.json", "{}", nullptr, "missing circuit.json",
       "ERROR: could not read <P>/dist/lib/index/circuit.json: No such file or directory (os error 2)\n"
       "Hint: run `bunx tsci build` first to produce dist/lib/index/circuit.json\n"},
      {"circuit.json an object", "{}", "{\"elements\":[]}",
       "parsing <P>/dist/lib/index/circuit.json: [json.exception.type_error.302] type must be array, but is object",
       ""},
      {"circuit.json not JSON", "{}", "[", "parsing <P>/dist/lib/index/circuit.json: [json.exception.parse_error.101]",
       ""},
  };
  for (const auto& c : cases) {
    TempProject p;
    if (c.package) p.write_package(c.package);
    if (c.circuit) p.write_circuit(c.circuit);
    p.write("walkthrough.json", "keep me");
    auto r = generate(p);
    EXPECT_FALSE(r.ok) << c.what;
    // Takes the text by value and swaps each <P> for the project folder, which is not known until
    // the project exists. The search restarts from the beginning each time, so the folder's path
    // must not contain <P> itself.
    auto in_project = [&](std::string text) {
      for (size_t at; (at = text.find("<P>")) != std::string::npos;) text.replace(at, 3, p.dir().native());
      return text;
    };
    // Compared as a prefix, because the parser's message goes on with details that the table does
    // not pin.
    EXPECT_TRUE(r.error.starts_with(in_project(c.error))) << c.what << ": " << r.error;
    EXPECT_EQ(r.err, in_project(c.err_lines)) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(testing::slurp(p.walkthrough()), "keep me") << c.what;
  }
}

// Valid JSON of the wrong shape is treated as a package without a name or description, unlike an
// unparsable one, which fails.
TEST(WalkthroughGen, PackageThatIsNotAnObjectIsNoFailure) {
  auto r = generate_board("[]", "[1, 2]");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.steps[0]["title"], "");
}

// The generator does not create missing parent folders for an explicit output path. This goes
// through generate_walkthrough, which takes no time argument, so nothing here may depend on the
// timestamp.
TEST(WalkthroughGen, OutInAMissingFolderFailsWithTheSystemError) {
  TempProject p;
  p.write_package("{}");
  p.write_circuit("[]");
  WalkthroughGenArgs args;
  args.project = p.dir().native();
  args.out = (p.dir() / "no/such/dir/wt.json").native();
  Status s = Status();
  auto o = testing::capture([&] { s = generate_walkthrough(args); });
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().one_line(), "writing " + *args.out + ": No such file or directory (os error 2)");
  EXPECT_EQ(o.out + o.err, "");

  // Same project and arguments with a folder that exists, so the earlier failure was down to the
  // path alone. The file goes to the given path in place of the default one, which must stay
  // absent.
  args.out = (p.dir() / "elsewhere.json").native();
  o = testing::capture([&] { s = generate_walkthrough(args); });
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(o.out, "OK: wrote 2 step(s) for '' to " + p.dir().native() + "/elsewhere.json\n");
  EXPECT_FALSE(std::filesystem::exists(p.walkthrough()));
}

TEST(WalkthroughGen, SpecialInputsAreRefusedWithTheUsualError) {
  struct Input {
    const char* rel;
    const char* error;
    const char* hint;
  };
  const Input inputs[] = {
      {"package.json", "missing package.json",
       "Hint: is this a tscircuit project? expected package.json at the project root\n"},
      {"dist/lib/index/circuit.json", "missing circuit.json",
       "Hint: run `bunx tsci build` first to produce dist/lib/index/circuit.json\n"},
  };
  // Crosses the two inputs with each kind of special file. A fresh project per pair keeps the
  // other input valid, so the error can only come from the planted one.
  for (const auto& input : inputs) {
    for (const auto& special : testing::special_files()) {
      const std::string what = std::string(input.rel) + " as " + special.what;
      TempProject p;
      p.write_package("{}");
      p.write_circuit("[]");
      // The good file has to go first, so that the special one can take its name.
      std::filesystem::remove(p.dir() / input.rel);
      special.plant(p.dir() / input.rel);
      p.write("walkthrough.json", "keep me");
      auto r = generate(p);
      EXPECT_FALSE(r.ok) << what;
      // Same short message and hint as for a missing file; just the reason in the ERROR line
      // differs, and it comes with the special file's entry.
      EXPECT_EQ(r.error, input.error) << what;
      EXPECT_EQ(r.err,
                "ERROR: could not read " + (p.dir() / input.rel).native() + ": " + special.error + "\n" + input.hint)
          << what;
      EXPECT_EQ(r.out, "") << what;
      EXPECT_EQ(testing::slurp(p.walkthrough()), "keep me") << what;
    }
  }
}

// The names left in the project folder, dot files included.
std::set<std::string> entries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  // Looks one level deep, so "dist" stands for everything below it, while a leftover temporary
  // file next to the output would be listed.
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().native());
  return names;
}

// At the default path a symbolic link is swapped for a regular file. Neither its target's contents
// nor a missing target may be touched, so a link planted in a project cannot redirect the write.
TEST(WalkthroughGen, ALinkAtTheProjectFileIsReplacedNeverFollowed) {
  testing::TempFolder outside("brixel-unit-outside");
  const auto victim = outside.dir() / "victim.txt";
  const auto absent = outside.dir() / "created.txt";
  struct Case {
    const char* what;
    std::filesystem::path target;
  };
  const Case cases[] = {{"a link to an outside file", victim}, {"a dangling link", absent}};
  // A mask that makes the mode check below meaningful: 0666 & ~027 is 0640. Under the common 022
  // the result would be 0644, which a hard-coded mode could match by chance.
  const mode_t old_mask = umask(027);
  for (const auto& c : cases) {
    testing::spit(victim, "precious");
    TempProject p;
    p.write_package(R"({"name":"board"})");
    p.write_circuit("[]");
    std::filesystem::create_symlink(c.target, p.walkthrough());
    auto r = generate(p);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_EQ(r.out, "OK: wrote 2 step(s) for 'board' to " + p.walkthrough().native() + "\n") << c.what;
    EXPECT_EQ(testing::slurp(victim), "precious") << c.what;
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(std::filesystem::exists(absent)) << c.what;
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a surviving link and report its target as
    // a regular file.
    ASSERT_EQ(lstat(p.walkthrough().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << c.what;  // 0666 under the umask, as before
    EXPECT_EQ(r.steps.size(), 2u) << c.what;
    // Also proves that no temporary file stays behind after the swap.
    EXPECT_EQ(entries(p.dir()), (std::set<std::string>{"dist", "package.json", "walkthrough.json"})) << c.what;
  }
  umask(old_mask);
}

// A directory cannot be replaced by a file, so the run fails at the replacing step, with that word
// in the message where a bad output path says "writing". The directory stays, and the listing
// shows that nothing else was left next to it.
TEST(WalkthroughGen, AFolderAtTheProjectFileFailsAndLeavesNothingBeside) {
  TempProject p;
  p.write_package("{}");
  p.write_circuit("[]");
  std::filesystem::create_directory(p.walkthrough());
  auto r = generate(p);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "replacing " + p.walkthrough().native() + ": Is a directory (os error 21)");
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(std::filesystem::is_directory(p.walkthrough()));
  EXPECT_EQ(entries(p.dir()), (std::set<std::string>{"dist", "package.json", "walkthrough.json"}));
}

TEST(WalkthroughGen, OutIsWrittenAsTheUserNamedIt) {
  // The user chose this path, link and all: it is written through, as before.
  TempProject p;
  p.write_package("{}");
  p.write_circuit("[]");
  testing::TempFolder elsewhere("brixel-unit-out");
  const auto real = elsewhere.dir() / "real.json";
  // The target does not exist yet, so the link dangles until the generator writes through it and
  // creates real.json.
  std::filesystem::create_symlink(real, elsewhere.dir() / "tour.json");
  WalkthroughGenArgs args;
  args.project = p.dir().native();
  args.out = (elsewhere.dir() / "tour.json").native();
  Status s = Status();
  testing::capture([&] { s = generate_walkthrough(args); });
  ASSERT_TRUE(s.ok());
  // The opposite of the default path's behaviour: here the link must survive and the content must
  // land in its target.
  EXPECT_TRUE(std::filesystem::is_symlink(elsewhere.dir() / "tour.json"));
  EXPECT_EQ(json::parse(testing::slurp(real))["steps"].size(), 2u);
}

}  // namespace
}  // namespace brixel
