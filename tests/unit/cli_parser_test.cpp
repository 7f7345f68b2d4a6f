// The parser engine against a small command tree of its own.
#include "cli_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brixel {
namespace {

using K = ArgKind;
using Words = std::vector<std::string>;

// Each command serves its own group of checks. run carries most value kinds, the two list styles
// and the conflicts; start has no arguments at all; status has one option, so its help can be
// compared whole; pick adds an optional positional and the remaining number kinds. The texts here
// are quoted literally by the help tests, so changing a word, a default or a name breaks them.
RootSpec fixture() {
  RootSpec root{"tool", "9.8.7", "A tool for tests", {}};
  // The order of these calls is the order in which the root help lists the commands, and the order
  // inside the braces is the order of the positionals and options.
  root.commands.push_back(
      {"run",
       "Run something",
       {
           ArgSpec::positional_arg("target", K::Text).require().help("What to run"),
           ArgSpec::option("port", K::Port).default_number(8850).help("Port"),
           ArgSpec::option("count", K::U64).default_number(5),
           ArgSpec::option("angle", K::Float).allow_hyphen_values().help("Angle"),
           ArgSpec::option("scale", K::Float),
           ArgSpec::option("mode", K::Choice).choice_values({{"fast", "Quick"}, {"slow", "Careful"}}).help("Mode"),
           ArgSpec::flag("verbose").short_flag('v').help("Talk more"),
           ArgSpec::flag("quiet").conflicts_with({"verbose"}),
           ArgSpec::option("tag", K::TextList).help("Tags"),
           ArgSpec::option("pkg", K::TextList).values_until_next_option(),
           ArgSpec::option("out", K::Path),
           ArgSpec::option("level", K::Text).default_text("info").conflicts_with({"quiet"}),
       }});
  // With no arguments declared, the usage line is just "tool start", without [OPTIONS], although
  // -h is still listed below it.
  root.commands.push_back({"start", "Start it", {}});
  root.commands.push_back({"status", "Show it", {ArgSpec::option("dir", K::Path).help("Where")}});
  // name is not required, so messages show it as [NAME], where run's required target shows as
  // <TARGET>. none declares no conflict, which lets a test combine it with all. The blank line in
  // res's long help separates the part that -h prints from the part only --help prints.
  root.commands.push_back({"pick",
                           "Pick one",
                           {
                               ArgSpec::positional_arg("name", K::Text),
                               ArgSpec::flag("all").conflicts_with({"name"}),
                               ArgSpec::flag("none"),
                               ArgSpec::option("size", K::Size),
                               ArgSpec::option("res", K::U32).long_help("First.\n\nSecond."),
                           }});
  return root;
}

// Puts prog in front as the program name, the way argv[0] precedes the real words. words is taken
// by value, so the insertion leaves the caller's table row alone.
ParseOutcome parse(Words words, std::string prog = "tool") {
  words.insert(words.begin(), prog);
  // Built on the first call and kept until the process ends, so it outlives each outcome a test
  // holds.
  static const RootSpec root = fixture();
  return parse_arguments(root, words);
}

// ---- value kinds ----------------------------------------------------------------

struct KindCase {
  // The long name without dashes. It serves both to build the word on the command line and as the
  // key into the parsed arguments.
  std::string option;
  std::string word;
  bool accepted;
  // Integer kinds, sizes and choices are expected as uint64_t, floats as double, texts and paths
  // as std::string. Refused rows leave it default and it is not compared.
  ArgValue value;
};

// The rows sit on both sides of each limit: port takes 65535 and refuses 65536, res takes
// 4294967295 and refuses 4294967296. Some kinds differ on the same word. "-0" is fine for port but
// not for count, an empty word is fine for text but not for a path, and the byte 0xff is fine in a
// path but not in text. A choice yields the index of its entry, so "slow" gives 1.
TEST(ParserValues, KindsAcceptAndRefuse) {
  const double inf = std::numeric_limits<double>::infinity();
  const KindCase cases[] = {
      {"port", "0", true, uint64_t{0}},
      {"port", "65535", true, uint64_t{65535}},
      {"port", "+8851", true, uint64_t{8851}},
      {"port", "010", true, uint64_t{10}},  // decimal, not octal
      {"port", "-0", true, uint64_t{0}},
      {"port", "65536", false, {}},
      {"port", "-1", false, {}},
      {"port", "", false, {}},
      {"port", "+", false, {}},
      {"port", "-", false, {}},
      {"port", "0x10", false, {}},
      {"port", " 1", false, {}},
      {"port", "1.0", false, {}},
      {"port", "99999999999999999999999", false, {}},
      {"res", "4294967295", true, uint64_t{4294967295u}},
      {"res", "+16", true, uint64_t{16}},
      {"res", "4294967296", false, {}},
      {"count", "18446744073709551615", true, std::numeric_limits<uint64_t>::max()},
      {"count", "+7", true, uint64_t{7}},
      {"count", "18446744073709551616", false, {}},
      {"count", "-0", false, {}},
      {"count", "-1", false, {}},
      {"count", "1e3", false, {}},
      {"size", "18446744073709551615", true, std::numeric_limits<uint64_t>::max()},
      {"size", "1.5", false, {}},
      {"scale", "1.5", true, 1.5},
      {"scale", "-2e-3", true, -2e-3},
      {"scale", ".5", true, 0.5},
      {"scale", "5.", true, 5.0},
      {"scale", "+3E+2", true, 300.0},
      {"scale", "1e999", true, inf},
      {"scale", "-Infinity", true, -inf},
      {"scale", "INF", true, inf},
      {"scale", "", false, {}},
      {"scale", " 1", false, {}},
      {"scale", "1 ", false, {}},
      {"scale", "0x1p3", false, {}},
      {"scale", ".", false, {}},
      {"scale", "e5", false, {}},
      {"scale", "1e", false, {}},
      {"scale", "1_000", false, {}},
      {"scale", "nan(1)", false, {}},
      {"scale", "infinite", false, {}},
      {"level", "", true, std::string()},
      {"level", "  Mixed Case, a ", true, std::string("  Mixed Case, a ")},
      {"level", "\xff", false, {}},
      {"out", "\xff/x", true, std::string("\xff/x")},
      {"out", "", false, {}},
      {"mode", "slow", true, uint64_t{1}},
      {"mode", "Slow", false, {}},
      {"mode", "fas", false, {}},
  };
  for (const auto& c : cases) {
    // size and res are declared on pick, the other options on run.
    std::string cmd = c.option == "size" || c.option == "res" ? "pick" : "run";
    // The value is joined with "=" because a separate word such as "-1" would be read as an option
    // and never reach the conversion. It also lets an empty value be written.
    Words words{cmd, "--" + c.option + "=" + c.word};
    // run requires its target, so without this word the accepted rows would fail for a missing
    // argument instead. pick's positional is optional.
    if (cmd == "run") words.push_back("x");
    ParseOutcome o = parse(words);
    SCOPED_TRACE("--" + c.option + "=" + c.word);
    if (!c.accepted) {
      EXPECT_FALSE(o.matches);
      EXPECT_EQ(o.status, 2);
      // Checking the start of the message proves that the value was refused, and not the option
      // name or a missing argument.
      EXPECT_NE(o.err.find("error: invalid value '"), std::string::npos) << o.err;
      // A refused parse has no matches to read, so the checks below must be skipped.
      continue;
    }
    // An assertion rather than an expectation, since the next line dereferences matches. A failure
    // here ends the whole test, not just this row.
    ASSERT_TRUE(o.matches) << o.err;
    EXPECT_EQ(o.matches->args.at(c.option).values.front(), c.value);
  }
}

// Kept out of the table because NaN compares unequal to itself, so an equality check on the value
// could not succeed.
TEST(ParserValues, NanIsAccepted) {
  ParseOutcome o = parse({"run", "x", "--scale", "nan"});
  ASSERT_TRUE(o.matches) << o.err;
  EXPECT_TRUE(std::isnan(*o.matches->optional_float("scale")));
}

// Only the target is given, so what is read back comes from the declarations. scale and pkg have
// no default and read as absent through the optional accessors, while the plain list accessor
// gives an empty list for tag.
TEST(ParserValues, DefaultsPassTheSameConversion) {
  ParseOutcome o = parse({"run", "x"});
  ASSERT_TRUE(o.matches) << o.err;
  EXPECT_EQ(o.matches->number("port"), 8850u);
  EXPECT_EQ(o.matches->number("count"), 5u);
  EXPECT_EQ(o.matches->text("level"), "info");
  EXPECT_FALSE(o.matches->optional_float("scale"));
  EXPECT_FALSE(o.matches->optional_list("pkg"));
  EXPECT_TRUE(o.matches->list("tag").empty());
  EXPECT_FALSE(o.matches->flag("verbose"));
}

TEST(ParserValues, InvalidValueMessagesNameTheWordAndTheReason) {
  // 65536 is one past the largest port. The message must repeat the word as typed, show the option
  // with its value name and give the allowed range.
  ParseOutcome o = parse({"run", "x", "--port", "65536"});
  EXPECT_NE(o.err.find("error: invalid value '65536' for '--port <PORT>': 65536 is not in 0..=65535\n"),
            std::string::npos)
      << o.err;
  // Choices are matched with regard to case, so "Fast" is refused, yet it is close enough to
  // "fast" to earn a suggestion.
  o = parse({"run", "x", "--mode", "Fast"});
  EXPECT_NE(o.err.find("[possible values: fast, slow]"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("tip: a similar value exists: 'fast'"), std::string::npos) << o.err;
  // 0xff cannot occur in UTF-8. The three expected bytes are U+FFFD, the replacement character, so
  // the error text stays valid UTF-8 even when the input was not.
  o = parse({"run", "x", "--level", "a\xff"});
  EXPECT_NE(o.err.find("'a\xEF\xBF\xBD'"), std::string::npos) << o.err;  // shown lossily
}

// ---- words that begin with a hyphen, lists, repeats ---------------------------

struct WordsCase {
  // Without the program name, which parse() adds.
  Words words;
  bool accepted;
  std::string id;                // what to look at when accepted
  std::vector<ArgValue> values;  // its values
  std::string message;           // part of the error when refused
};

// angle allows hyphen values and scale does not, so "--angle -1.57" is a value while "--scale -2"
// reports -2 as an unexpected argument. The permission is broad: in "--angle --scale" the second
// word is taken as the value and then fails as a number. A lone "-" counts as an ordinary word,
// and after "--" even "--verbose" is a positional.
TEST(ParserWords, HyphenRuleListsAndRepeats) {
  // For pkg, "--pkg a b --pkg c --verbose x" first takes a and b, then adds c, and --verbose ends
  // the list so that x becomes the target. In "--pkg a x" nothing ends the list, x is swallowed
  // and the target is reported missing. tag takes one word per occurrence and does not split
  // "a,b". A flag that is present has an empty list of values.
  const WordsCase cases[] = {
      // a separate hyphen-led word is an option, unless the option takes such values
      {{"run", "x", "--scale", "-2"}, false, "", {}, "unexpected argument '-2' found"},
      {{"run", "x", "--scale", "-2"}, false, "", {}, "tip: to pass '-2' as a value, use '--scale=-2'"},
      {{"run", "x", "--scale=-2"}, true, "scale", {-2.0}, ""},
      {{"run", "x", "--angle", "-1.57"}, true, "angle", {-1.57}, ""},
      {{"run", "x", "--angle", "--scale"}, false, "", {}, "invalid value '--scale' for '--angle <ANGLE>'"},
      {{"run", "x", "--level", "--verbose"}, false, "", {}, "a value is required for '--level <LEVEL>'"},
      {{"run", "x", "--level"}, false, "", {}, "a value is required for '--level <LEVEL>' but none was supplied"},
      {{"run", "x", "--level", "-"}, true, "level", {std::string("-")}, ""},
      {{"run", "x", "--level=--x"}, true, "level", {std::string("--x")}, ""},
      {{"run", "-"}, true, "target", {std::string("-")}, ""},
      {{"run", "-1"}, false, "", {}, "tip: to pass '-1' as a value, use '-- -1'"},
      {{"run", "--", "-1"}, true, "target", {std::string("-1")}, ""},
      {{"run", "--", "--verbose"}, true, "target", {std::string("--verbose")}, ""},
      {{"run", "--port", "9", "x"}, true, "port", {uint64_t{9}}, ""},  // options before positionals
      {{"run", "x", "y"}, false, "", {}, "unexpected argument 'y' found"},
      {{"run", "x", "--", "y"}, false, "", {}, "unexpected argument 'y' found"},
      // repeats
      {{"run", "x", "--verbose", "--verbose"}, false, "", {}, "the argument '--verbose' cannot be used multiple times"},
      {{"run", "x", "-v", "--verbose"}, false, "", {}, "cannot be used multiple times"},
      {{"run", "x", "--port", "1", "--port", "1"}, false, "", {}, "'--port <PORT>' cannot be used multiple times"},
      {{"run", "x", "--verbose=true"}, false, "", {}, "unexpected value 'true' for '--verbose' found"},
      {{"run", "x", "-v=1"}, false, "", {}, "unexpected value '1' for '--verbose' found"},
      {{"run", "x", "-v"}, true, "verbose", {}, ""},
      // one value per occurrence, accumulated in order
      {{"run", "--tag", "b", "--tag", "a", "--tag", "b", "x"},
       true,
       "tag",
       {std::string("b"), std::string("a"), std::string("b")},
       ""},
      {{"run", "--tag", "a,b", "x"}, true, "tag", {std::string("a,b")}, ""},
      // words up to the next option, the separator or the end
      {{"run", "--pkg", "a", "b", "--pkg", "c", "--verbose", "x"},
       true,
       "pkg",
       {std::string("a"), std::string("b"), std::string("c")},
       ""},
      {{"run", "--pkg", "a", "x"}, false, "", {}, "required arguments were not provided:\n  <TARGET>"},
      {{"run", "--pkg", "a", "-", "--", "x"}, true, "pkg", {std::string("a"), std::string("-")}, ""},
      {{"run", "--pkg=a", "x"}, true, "pkg", {std::string("a")}, ""},
      {{"run", "x", "--pkg"}, false, "", {}, "a value is required for '--pkg <PKG>...'"},
      {{"run", "x", "--pkg", "--verbose"}, false, "", {}, "a value is required for '--pkg <PKG>...'"},
      // unknown options, with suggestions
      {{"run", "x", "--prot", "1"}, false, "", {}, "tip: a similar argument exists: '--port'"},
      {{"run", "x", "--Port=1"}, false, "", {}, "unexpected argument '--Port=1' found"},
      {{"run", "x", "-V"}, false, "", {}, "unexpected argument '-V' found"},
      {{"run", "x", "--version"}, false, "", {}, "unexpected argument '--version' found"},
  };
  for (const auto& c : cases) {
    std::string joined;
    // The brackets show in the trace where each word begins and ends.
    for (const auto& w : c.words) joined += " [" + w + "]";
    SCOPED_TRACE(joined);
    ParseOutcome o = parse(c.words);
    if (!c.accepted) {
      EXPECT_FALSE(o.matches);
      EXPECT_EQ(o.status, 2);
      EXPECT_TRUE(o.out.empty());
      // Only a part of the message is compared, which lets two rows with the same words check the
      // error and its tip separately.
      EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
      continue;
    }
    ASSERT_TRUE(o.matches) << o.err;
    // Presence is asserted first because the lookup with at() on the next line throws when the id
    // is missing.
    ASSERT_TRUE(o.matches->present(c.id));
    // The whole list is compared, so order and duplicates count: tag given as b, a, b must keep
    // all three in that order.
    EXPECT_EQ(o.matches->args.at(c.id).values, c.values);
  }
}

// Each conflict is declared on one side only: quiet names verbose, level names quiet, all names
// name. The parser must still refuse the pair in either order. What counts is that an argument was
// given, not its value: "--level info" conflicts with quiet although info is also the default.
TEST(ParserWords, ConflictsBindBothWaysAndDefaultsNeverConflict) {
  const std::pair<Words, bool> cases[] = {
      {{"run", "x", "--quiet", "--verbose"}, false},  // declared on quiet
      {{"run", "x", "--verbose", "--quiet"}, false},
      {{"run", "x", "-v", "--quiet"}, false},
      {{"run", "x", "--quiet"}, true},  // level's default does not count
      {{"run", "x", "--quiet", "--level", "info"}, false},
      {{"pick", "n", "--all"}, false},  // a positional takes part too
      {{"pick", "--all", "n"}, false},
      {{"pick", "--all", "--none"}, true},
  };
  for (const auto& [words, ok] : cases) {
    ParseOutcome o = parse(words);
    // The third word identifies the row on failure, so each row needs at least three words.
    EXPECT_EQ(o.matches.has_value(), ok) << words[2] << " " << o.err;
    // Makes sure the refusal is about the conflict and not some other error.
    if (!ok) EXPECT_NE(o.err.find("cannot be used with"), std::string::npos) << o.err;
  }
  // The argument that declares the conflict is named first, although the positional came first on
  // the command line.
  EXPECT_NE(parse({"pick", "n", "--all"}).err.find("the argument '--all' cannot be used with '[NAME]'"),
            std::string::npos);
}

// ---- help, version, usage -------------------------------------------------------

TEST(ParserHelp, RootHelpVersionAndEmptyCommandLine) {
  // With no words at all the help text is still produced, but as an error: status 2, and on err
  // instead of out. The loop below compares it with the three ways of asking for help, which put
  // the same text on out with status 0.
  ParseOutcome bare = parse({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_TRUE(bare.out.empty());
  ParseOutcome h = parse({"-h"});
  ParseOutcome help = parse({"--help"});
  ParseOutcome sub = parse({"help"});
  for (const ParseOutcome* o : {&h, &help, &sub}) {
    EXPECT_EQ(o->status, 0);
    EXPECT_TRUE(o->err.empty());
    EXPECT_FALSE(o->matches);
    EXPECT_EQ(o->out, bare.err);
  }
  // Pinned whole, so order, spacing and column width are all checked. The help row and both
  // options are not in fixture(); the parser adds them.
  EXPECT_EQ(h.out,
            "A tool for tests\n\nUsage: tool <COMMAND>\n\nCommands:\n"
            "  run     Run something\n  start   Start it\n  status  Show it\n  pick    Pick one\n"
            "  help    Print this message or the help of the given subcommand\n\n"
            "Options:\n  -h, --help     Print help\n  -V, --version  Print version\n");
  for (const char* v : {"-V", "--version"}) {
    // The version ends the parse, otherwise "ignored" would be an unrecognized subcommand. It
    // prints the name from the root spec, whereas usage lines take theirs from the program path.
    ParseOutcome o = parse({v, "ignored"}, "/opt/other-name");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "tool 9.8.7\n");
  }
  // --version takes no value, so one attached with "=" is an error and no version is printed.
  EXPECT_EQ(parse({"--version=1"}).status, 2);
}

TEST(ParserHelp, CommandHelpShortAndLong) {
  ParseOutcome h = parse({"status", "-h"});
  EXPECT_EQ(h.status, 0);
  // Options without a short letter are indented by the width of "-h, ", which lines up the long
  // names.
  EXPECT_EQ(h.out,
            "Show it\n\nUsage: tool status [OPTIONS]\n\nOptions:\n"
            "      --dir <DIR>  Where\n  -h, --help       Print help\n");
  // Without long texts --help prints the same as -h.
  EXPECT_EQ(parse({"status", "--help"}).out, h.out);
  // "help status" must give the text of the command's own --help. For run, where the short and
  // long forms differ, the later check shows that it is the long one.
  EXPECT_EQ(parse({"help", "status"}).out, h.out);
  EXPECT_EQ(parse({"start", "-h"}).out, "Start it\n\nUsage: tool start\n\nOptions:\n  -h, --help  Print help\n");

  ParseOutcome run_short = parse({"run", "-h"});
  // A required positional stands in angle brackets after [OPTIONS] and gets its own Arguments
  // section.
  EXPECT_NE(run_short.out.find("Usage: tool run [OPTIONS] <TARGET>\n\nArguments:\n  <TARGET>"), std::string::npos)
      << run_short.out;
  // The text column starts two spaces after the longest entry. "--count <COUNT>" has 15 characters
  // and "--port <PORT>" 13, hence four spaces here.
  EXPECT_NE(run_short.out.find("--port <PORT>    Port [default: 8850]\n"), std::string::npos) << run_short.out;
  // count has no help text, so its default stands alone in the text column.
  EXPECT_NE(run_short.out.find("--count <COUNT>  [default: 5]\n"), std::string::npos) << run_short.out;
  EXPECT_NE(run_short.out.find("Mode [possible values: fast, slow]\n"), std::string::npos);
  EXPECT_NE(run_short.out.find("  -v, --verbose        Talk more\n"), std::string::npos);
  // With neither help text nor default, the line ends right after the name, without padding.
  EXPECT_NE(run_short.out.find("--pkg <PKG>...\n"), std::string::npos);
  // run declares no long help; what --help adds is the description of each choice, checked below.
  // That is enough for the short form to point to it.
  EXPECT_NE(run_short.out.find("Print help (see more with '--help')"), std::string::npos);
  ParseOutcome run_long = parse({"run", "--help"});
  EXPECT_NE(run_long.out.find("Possible values:\n          - fast: Quick\n          - slow: Careful\n"),
            std::string::npos)
      << run_long.out;
  EXPECT_EQ(parse({"help", "run"}).out, run_long.out);

  ParseOutcome pick_short = parse({"pick", "-h"});
  ParseOutcome pick_long = parse({"pick", "--help"});
  // The short form must stop before the second paragraph of res, which only the long form prints.
  EXPECT_EQ(pick_short.out.find("Second."), std::string::npos);
  EXPECT_NE(pick_long.out.find("      --res <RES>\n          First.\n\n          Second.\n"), std::string::npos)
      << pick_long.out;
}

TEST(ParserHelp, HelpAndErrorsInCommandLineOrder) {
  // Help stops the parse where it stands: earlier errors win, later ones are never seen,
  // and required arguments are not asked for.
  EXPECT_EQ(parse({"run", "-h", "--port", "x"}).status, 0);
  // The bad port comes before -h, so the parse has already failed when help would be reached.
  EXPECT_EQ(parse({"run", "--port", "x", "-h"}).status, 2);
  EXPECT_EQ(parse({"run", "--help"}).status, 0);
  // Short flags may share one dash. The h in the group still asks for help, even though the
  // required target is missing.
  EXPECT_EQ(parse({"run", "-vh"}).status, 0);
  EXPECT_EQ(parse({"run", "x", "--help=1"}).status, 2);
}

TEST(ParserHelp, HelpSubcommandRefusals) {
  // In order: an unknown name, two names where at most one is allowed, an option in place of a
  // name, and a name in the wrong case.
  const Words refused[] = {{"help", "nope"}, {"help", "run", "start"}, {"help", "--port"}, {"help", "Run"}};
  for (const auto& words : refused) {
    ParseOutcome o = parse(words);
    EXPECT_EQ(o.status, 2) << words[1];
    EXPECT_NE(o.err.find("Usage: tool help [COMMAND]"), std::string::npos) << o.err;
  }
  EXPECT_NE(parse({"help", "Run"}).err.find("tip: a similar subcommand exists: 'run'"), std::string::npos);
  // help is itself a command that can be asked about, although fixture() does not declare it.
  EXPECT_EQ(parse({"help", "help"}).status, 0);
}

TEST(ParserUsage, SubcommandErrorsAndProgramName) {
  struct Case {
    Words words;
    // Stands in for argv[0], from which the usage line takes its program name.
    std::string prog;
    std::string want;
  };
  // The usage name is the last component of the program path: "/usr/local/bin/bx" gives bx, and
  // "relative/dir/" gives dir despite the trailing slash. When that is empty or not valid UTF-8,
  // the root's own name, tool, is used. An option of a command is not known before the command's
  // name, and a lone "--" leaves the subcommand missing.
  const Case cases[] = {
      {{"Start"}, "tool", "error: unrecognized subcommand 'Start'\n\n  tip: some similar subcommands exist: 'start', "},
      {{"sta"}, "tool", "error: unrecognized subcommand 'sta'\n"},
      {{"--port", "9", "status"}, "tool", "error: unexpected argument '--port' found\n\nUsage: tool <COMMAND>\n"},
      {{"--helps"}, "tool", "tip: a similar argument exists: '--help'"},
      {{"--"}, "tool", "error: a subcommand is required"},
      {{"status", "--dri", "x"},
       "/usr/local/bin/bx",
       "Usage: bx status [OPTIONS]\n\nFor more information, try '--help'.\n"},
      {{"status", "extra"}, "relative/dir/", "Usage: dir status"},
      {{"status", "extra"}, "/bin/\xff\xfe", "Usage: tool status"},
      {{"status", "extra"}, "", "Usage: tool status"},
      {{"nope"}, "my-tool", "Usage: my-tool <COMMAND>"},
  };
  for (const auto& c : cases) {
    ParseOutcome o = parse(c.words, c.prog);
    EXPECT_EQ(o.status, 2) << c.words[0];
    EXPECT_TRUE(o.out.empty());
    EXPECT_NE(o.err.find(c.want), std::string::npos) << o.err;
  }
  // Before the command name, "--" is skipped and the next word is still taken as the subcommand.
  EXPECT_EQ(parse({"--", "status"}).matches->command, "status");
  // Help follows the program path too, both at the root and through the help command.
  EXPECT_NE(parse({"-h"}, "./bx").out.find("Usage: bx <COMMAND>"), std::string::npos);
  EXPECT_NE(parse({"help", "status"}, "bx").out.find("Usage: bx status"), std::string::npos);
}

}  // namespace
}  // namespace brixel
