// The brixel command line: argument vectors against the records they fill,
// or the usage error they give.
#include "cli_definition.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "version.h"

namespace brixel {
namespace {

using Words = std::vector<std::string>;

// ---- a readable form of every record, fields in declaration order ---------------

std::string show(bool v) { return v ? "true" : "false"; }
// Quotes set an empty text apart from a missing one, which prints as none. Text must arrive as
// std::string to land here: a plain const char* would convert to bool first and print as true.
std::string show(const std::string& v) { return "\"" + v + "\""; }
// %g prints up to six significant digits and drops trailing zeros, so -1.5708 and 0.5 come out as
// typed, and infinity and NaN as inf and nan. Differences beyond the sixth digit do not show.
std::string show(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
// Takes integers of different widths. bool is an integral type as well, but its own non-template
// overload is the better match; double is kept out by the condition and goes to its own form.
template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
std::string show(T v) {
  return std::to_string(v);
}
std::string show(ExportFormat f) {
  // Indexed by the enumerator's value, so the names must stand in the order of ExportFormat. A new
  // format needs a name here before it is shown, or the lookup runs past the array.
  static const char* names[] = {"kicad-zip", "kicad-pcb", "gerbers", "step", "readable-netlist"};
  return names[static_cast<int>(f)];
}
// An empty list prints as [], which differs from the none of an optional list that was not given.
// Two items print as ["a", "b"].
template <class T>
std::string show(const std::vector<T>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + show(v[i]);
  return out + "]";
}
// Stays below the vector form: UpgradeArgs::packages is an optional list, and for standard library
// types a template finds just the show overloads declared above it.
template <class T>
std::string show(const std::optional<T>& v) {
  return v ? show(*v) : "none";
}

// Ends the recursion below once the pairs are used up, when fields is called with no arguments. It
// has to be declared before the template.
std::string fields() { return ""; }
// Takes one name and value from the front and recurses on the rest, so fields("port", 8850,
// "json", true) gives " port=8850 json=true". Names and values must come in pairs: a name left
// without a value matches no overload and does not compile.
template <class T, class... Rest>
std::string fields(const char* name, const T& value, const Rest&... rest) {
  // Each field brings its own leading space, so the result can be put straight after the row's
  // name. Starting from a std::string makes the + signs join text instead of adding to a pointer.
  return std::string(" ") + name + "=" + show(value) + fields(rest...);
}

// The order of the names here is the order in the expected records, so both have to change
// together. A field added to StartArgs but not listed here would not be compared in the table of
// accepted lines.
std::string describe(const StartArgs& a) {
  return fields("project_dir", a.project_dir, "port", a.port, "tsci_port", a.tsci_port, "no_open", a.no_open,
                "no_auto_quote", a.no_auto_quote, "tab_name", a.tab_name, "display_icon", a.display_icon,
                "texture_resolution", a.texture_resolution);
}
std::string describe(const StopArgs& a) { return fields("port", a.port); }
std::string describe(const StatusArgs& a) { return fields("port", a.port, "json", a.json); }
std::string describe(const OpenArgs& a) {
  return fields("port", a.port, "tab_name", a.tab_name, "display_icon", a.display_icon);
}
std::string describe(const ReloadArgs& a) { return fields("port", a.port); }
std::string describe(const RerunArgs& a) { return fields("port", a.port, "clean", a.clean, "fast", a.fast); }
std::string describe(const UpgradeArgs& a) { return fields("project_dir", a.project_dir, "packages", a.packages); }
std::string describe(const ExportArgs& a) {
  return fields("project", a.project, "format", a.format, "output", a.output);
}
std::string describe(const HealthArgs& a) { return fields("port", a.port); }
// There is nothing to show, but the overload is needed: std::visit has to compile for each
// alternative of the variant.
std::string describe(const InstallArgs&) { return ""; }
std::string describe(const ViewArgs& a) { return fields("preset", a.preset, "port", a.port); }
std::string describe(const CameraArgs& a) {
  return fields("alpha", a.alpha, "beta", a.beta, "radius", a.radius, "port", a.port);
}
std::string describe(const FitToComponentArgs& a) { return fields("name", a.name, "radius", a.radius, "port", a.port); }
std::string describe(const TourArgs& a) { return fields("action", a.action, "port", a.port); }
std::string describe(const WalkthroughArgs& a) { return fields("action", a.action, "port", a.port); }
std::string describe(const WalkthroughGenArgs& a) {
  return fields("project", a.project, "build_if_missing", a.build_if_missing, "out", a.out, "dry_run", a.dry_run);
}
std::string describe(const ToggleArgs& a) { return fields("button", a.button, "port", a.port); }
std::string describe(const ToggleComponentArgs& a) {
  return fields("name", a.name, "show", a.show, "hide", a.hide, "promote", a.promote, "port", a.port);
}
std::string describe(const ToggleGroupArgs& a) {
  return fields("kind", a.kind, "hide", a.hide, "show", a.show, "timeout_secs", a.timeout_secs, "port", a.port);
}
std::string describe(const ListChipsArgs& a) { return fields("json", a.json, "port", a.port); }
std::string describe(const EvalArgs& a) {
  return fields("code", a.code, "timeout_secs", a.timeout_secs, "quiet", a.quiet, "port", a.port);
}
std::string describe(const ConsoleArgs& a) {
  return fields("follow", a.follow, "since", a.since, "tail", a.tail, "level", a.level, "port", a.port);
}
std::string describe(const LintArgs& a) { return fields("project", a.project, "quiet", a.quiet); }
std::string describe(const MeasureArgs& a) {
  return fields("from", a.from, "to", a.to, "timeout_secs", a.timeout_secs, "port", a.port);
}
std::string describe(const InspectArgs& a) {
  return fields("feature", a.feature, "clear", a.clear, "timeout_secs", a.timeout_secs, "port", a.port);
}
std::string describe(const HighlightArgs& a) {
  return fields("kind", a.kind, "off", a.off, "list_kinds", a.list_kinds, "no_fit", a.no_fit, "timeout_secs",
                a.timeout_secs, "port", a.port);
}
std::string describe(const NetArgs& a) {
  return fields("name", a.name, "list", a.list, "on", a.on, "off", a.off, "clear", a.clear, "timeout_secs",
                a.timeout_secs, "port", a.port);
}
std::string describe(const ExportWikiArgs& a) {
  return fields("project", a.project, "slug", a.slug, "page_type", a.page_type, "label", a.label, "caption", a.caption,
                "rebuild", a.rebuild, "texture_resolution", a.texture_resolution, "no_upload", a.no_upload,
                "authored_with", a.authored_with);
}

// The row's name, then the record's fields.
std::string describe(const Cli& cli) {
  // The name comes from the index of the filled alternative, not from the word that was typed. A
  // parse that fills the wrong record therefore shows up as a wrong name, even where the fields
  // look alike: stop, reload and health all show nothing but a port.
  return command_table()[cli.command.index()].spec.name +
         std::visit([](const auto& a) { return describe(a); }, cli.command);
}

// Puts the program name in front, as in argv, so the tables list just the words after it. The
// words are taken by value, which leaves the row that was passed in unchanged.
CliOutcome run(Words words, std::string prog = "brixel") {
  words.insert(words.begin(), std::move(prog));
  return parse_command_line(words);
}

// Brackets keep empty words and inner spaces visible in failure messages: {"view", ""} gives "
// [view] []".
std::string joined(const Words& words) {
  std::string out;
  for (const auto& w : words) out += " [" + w + "]";
  return out;
}

// ---- records --------------------------------------------------------------------

struct Accepted {
  Words words;
  std::string record;
};

// Compares the text of the whole record, so a row checks the options it names and also the
// defaults of those it leaves out: {"start", "."} pins port 8850, tsci_port 3040, the tab name and
// the icon.
TEST(CliRecords, AcceptedCommandLinesFillTheirRecords) {
  // The ending of records whose last field is port, left at its default. Rows that set --port, and
  // records with port in another place, spell it out.
  const std::string P = " port=8850";
  // Numbers may carry a plus sign, and the largest values still fit: 4294967295 is 2^32-1 and
  // 18446744073709551615 is 2^64-1. camera takes -1.57 as the word after --alpha, while
  // fit-to-component needs --radius=-3. --packages keeps taking words, so "a" and "../board" are
  // both packages unless -- ends the list; --authored-with takes one word each time, so a
  // following "boards/demo" is the project. Commas do not split values. Several texts are not
  // checked against known names: view "" and toggle "Wireframe" pass. start accepts a folder name
  // that is not UTF-8.
  const Accepted cases[] = {
      // preview lifecycle
      {{"start", "."},
       "start project_dir=\".\" port=8850 tsci_port=3040 no_open=false no_auto_quote=false tab_name=\"brixel\" "
       "display_icon=\"mdi:chip\" texture_resolution=none"},
      {{"start", "/abs/\xff", "--port", "+8851", "--tsci-port", "0", "--no-open", "--no-auto-quote", "--tab-name", "",
        "--display-icon", "mdi:flash", "--texture-resolution", "4294967295"},
       "start project_dir=\"/abs/\xff\" port=8851 tsci_port=0 no_open=true no_auto_quote=true tab_name=\"\" "
       "display_icon=\"mdi:flash\" texture_resolution=4294967295"},
      {{"start", "--texture-resolution", "+0", "b"},
       "start project_dir=\"b\" port=8850 tsci_port=3040 no_open=false no_auto_quote=false tab_name=\"brixel\" "
       "display_icon=\"mdi:chip\" texture_resolution=0"},
      {{"stop"}, "stop" + P},
      {{"stop", "--port", "65535"}, "stop port=65535"},
      {{"stop", "--port", "0"}, "stop port=0"},
      {{"stop", "--port", "9000"}, "stop port=9000"},
      {{"status"}, "status port=8850 json=false"},
      {{"status", "--json"}, "status port=8850 json=true"},
      {{"open", "--port", "8851"}, "open port=8851 tab_name=\"brixel\" display_icon=\"mdi:chip\""},
      // build, maintenance, export
      {{"reload"}, "reload" + P},
      {{"health", "--port", "65535"}, "health port=65535"},
      {{"rerun"}, "rerun port=8850 clean=false fast=false"},
      {{"rerun", "--fast", "--clean"}, "rerun port=8850 clean=true fast=true"},
      {{"upgrade"}, "upgrade project_dir=\".\" packages=none"},
      {{"upgrade", "../board", "--packages", "@tscircuit/cli"},
       "upgrade project_dir=\"../board\" packages=[\"@tscircuit/cli\"]"},
      {{"upgrade", "--packages", "a", "b", "--packages", "c"},
       "upgrade project_dir=\".\" packages=[\"a\", \"b\", \"c\"]"},
      {{"upgrade", "--packages", "a", "../board"}, "upgrade project_dir=\".\" packages=[\"a\", \"../board\"]"},
      {{"upgrade", "--packages", "a", "--", "../board"}, "upgrade project_dir=\"../board\" packages=[\"a\"]"},
      {{"upgrade", "--packages", "a,b", "a,b"}, "upgrade project_dir=\".\" packages=[\"a,b\", \"a,b\"]"},
      {{"export", "--format", "kicad-zip"}, "export project=\".\" format=kicad-zip output=none"},
      {{"export", "--output", "o.net", "--format=readable-netlist", "--project", "p"},
       "export project=\"p\" format=readable-netlist output=\"o.net\""},
      {{"export", "--format", "kicad-pcb"}, "export project=\".\" format=kicad-pcb output=none"},
      {{"export", "--format", "gerbers"}, "export project=\".\" format=gerbers output=none"},
      {{"export", "--format", "step"}, "export project=\".\" format=step output=none"},
      {{"install"}, "install"},
      // camera and tour
      {{"view", "Front"}, "view preset=\"Front\"" + P},
      {{"view", ""}, "view preset=\"\"" + P},
      {{"camera"}, "camera alpha=none beta=none radius=none" + P},
      {{"camera", "--alpha", "-1.5708", "--beta", "0.5"}, "camera alpha=-1.5708 beta=0.5 radius=none" + P},
      {{"camera", "--radius", "-2", "--alpha", "-1.57"}, "camera alpha=-1.57 beta=none radius=-2" + P},
      {{"camera", "--radius", "inf", "--alpha", "NaN"}, "camera alpha=nan beta=none radius=inf" + P},
      {{"fit-to-component", "U1"}, "fit-to-component name=\"U1\" radius=none" + P},
      {{"fit-to-component", "U1", "--radius=-3"}, "fit-to-component name=\"U1\" radius=-3" + P},
      {{"fit-to-component", "--", "-U1"}, "fit-to-component name=\"-U1\" radius=none" + P},
      {{"tour", "start", "--port", "0"}, "tour action=\"start\" port=0"},
      {{"walkthrough", ""}, "walkthrough action=\"\"" + P},
      // toolbar and components
      {{"toggle", "wireframe"}, "toggle button=\"wireframe\"" + P},
      {{"toggle", "Wireframe"}, "toggle button=\"Wireframe\"" + P},
      {{"toggle-component", "U1"}, "toggle-component name=\"U1\" show=false hide=false promote=false" + P},
      {{"toggle-component", "U1", "--promote"}, "toggle-component name=\"U1\" show=false hide=false promote=true" + P},
      {{"toggle-component", "--hide", "U1"}, "toggle-component name=\"U1\" show=false hide=true promote=false" + P},
      {{"toggle-group", "--kind", "resistor"},
       "toggle-group kind=\"resistor\" hide=false show=false timeout_secs=5" + P},
      {{"toggle-group", "--kind", "chip", "--show", "--timeout-secs", "0"},
       "toggle-group kind=\"chip\" hide=false show=true timeout_secs=0" + P},
      {{"toggle-group", "--kind", "mounting", "--hide"},
       "toggle-group kind=\"mounting\" hide=true show=false timeout_secs=5" + P},
      {{"list-chips"}, "list-chips json=false" + P},
      {{"list-chips", "--port", "0", "--json"}, "list-chips json=true port=0"},
      // script, console, measure
      {{"eval", "document.title"}, "eval code=\"document.title\" timeout_secs=5 quiet=false" + P},
      {{"eval", "--", "-1"}, "eval code=\"-1\" timeout_secs=5 quiet=false" + P},
      {{"eval", ""}, "eval code=\"\" timeout_secs=5 quiet=false" + P},
      {{"eval", "-"}, "eval code=\"-\" timeout_secs=5 quiet=false" + P},
      {{"eval", "1", "--timeout-secs", "18446744073709551615", "--quiet"},
       "eval code=\"1\" timeout_secs=18446744073709551615 quiet=true" + P},
      {{"console"}, "console follow=false since=0 tail=50 level=none" + P},
      {{"console", "-f"}, "console follow=true since=0 tail=50 level=none" + P},
      {{"console", "--follow"}, "console follow=true since=0 tail=50 level=none" + P},
      {{"console", "--since", "+7", "--tail", "0"}, "console follow=false since=7 tail=0 level=none" + P},
      {{"console", "--level", "WARN, error"}, "console follow=false since=0 tail=50 level=\"WARN, error\"" + P},
      {{"console", "--level=-x"}, "console follow=false since=0 tail=50 level=\"-x\"" + P},
      {{"console", "--level", ""}, "console follow=false since=0 tail=50 level=\"\"" + P},
      {{"measure", "MP1", "MP3", "--timeout-secs", "10"}, "measure from=\"MP1\" to=\"MP3\" timeout_secs=10" + P},
      {{"measure", "--port", "9000", "MP1", "MP3"}, "measure from=\"MP1\" to=\"MP3\" timeout_secs=5 port=9000"},
      {{"measure", "MP1", "MP3", "--port", "0"}, "measure from=\"MP1\" to=\"MP3\" timeout_secs=5 port=0"},
      // feature commands
      {{"inspect", "U1"}, "inspect feature=\"U1\" clear=false timeout_secs=5" + P},
      {{"inspect", "--clear", "--port", "9000"}, "inspect feature=none clear=true timeout_secs=5 port=9000"},
      {{"inspect"}, "inspect feature=none clear=false timeout_secs=5" + P},
      {{"inspect", ""}, "inspect feature=\"\" clear=false timeout_secs=5" + P},
      {{"highlight", "--kind", "capacitor", "--no-fit"},
       "highlight kind=\"capacitor\" off=false list_kinds=false no_fit=true timeout_secs=5" + P},
      {{"highlight", "--kind", "anything"},
       "highlight kind=\"anything\" off=false list_kinds=false no_fit=false timeout_secs=5" + P},
      {{"highlight", "--off", "--no-fit"},
       "highlight kind=none off=true list_kinds=false no_fit=true timeout_secs=5" + P},
      {{"highlight", "--list-kinds", "--no-fit"},
       "highlight kind=none off=false list_kinds=true no_fit=true timeout_secs=5" + P},
      {{"highlight", "--no-fit"}, "highlight kind=none off=false list_kinds=false no_fit=true timeout_secs=5" + P},
      {{"net", "VIN"}, "net name=\"VIN\" list=false on=false off=false clear=false timeout_secs=6" + P},
      {{"net"}, "net name=none list=false on=false off=false clear=false timeout_secs=6" + P},
      {{"net", "--list", "--timeout-secs", "0"},
       "net name=none list=true on=false off=false clear=false timeout_secs=0" + P},
      {{"net", "--on", "--port", "65535"},
       "net name=none list=false on=true off=false clear=false timeout_secs=6 port=65535"},
      // board document and publishing
      {{"walkthrough-gen"}, "walkthrough-gen project=none build_if_missing=false out=none dry_run=false"},
      {{"walkthrough-gen", "--build-if-missing", "--dry-run", "--out", "/tmp/wt.json"},
       "walkthrough-gen project=none build_if_missing=true out=\"/tmp/wt.json\" dry_run=true"},
      {{"lint"}, "lint project=none quiet=false"},
      {{"lint", "--project", ".", "--quiet"}, "lint project=\".\" quiet=true"},
      {{"export-wiki", "--slug", "demo"},
       "export-wiki project=\".\" slug=\"demo\" page_type=\"molecules\" label=\"Live 3D viewer\" caption=none "
       "rebuild=false texture_resolution=none no_upload=false authored_with=[]"},
      {{"export-wiki", "boards/demo", "--slug", "demo", "--page-type", "apps"},
       "export-wiki project=\"boards/demo\" slug=\"demo\" page_type=\"apps\" label=\"Live 3D viewer\" caption=none "
       "rebuild=false texture_resolution=none no_upload=false authored_with=[]"},
      {{"export-wiki", "--slug", "", "--label", "L", "--caption", "", "--rebuild", "--no-upload",
        "--texture-resolution", "16", "--page-type", "anything"},
       "export-wiki project=\".\" slug=\"\" page_type=\"anything\" label=\"L\" caption=\"\" rebuild=true "
       "texture_resolution=16 no_upload=true authored_with=[]"},
      {{"export-wiki", "--slug", "x", "--authored-with", "a", "--authored-with", "b"},
       "export-wiki project=\".\" slug=\"x\" page_type=\"molecules\" label=\"Live 3D viewer\" caption=none "
       "rebuild=false texture_resolution=none no_upload=false authored_with=[\"a\", \"b\"]"},
      {{"export-wiki", "--slug", "x", "--authored-with", "kicad", "--authored-with", "kicad"},
       "export-wiki project=\".\" slug=\"x\" page_type=\"molecules\" label=\"Live 3D viewer\" caption=none "
       "rebuild=false texture_resolution=none no_upload=false authored_with=[\"kicad\", \"kicad\"]"},
      {{"export-wiki", "--slug", "demo", "--authored-with", "kicad,tscircuit", "--texture-resolution", "4096"},
       "export-wiki project=\".\" slug=\"demo\" page_type=\"molecules\" label=\"Live 3D viewer\" caption=none "
       "rebuild=false texture_resolution=4096 no_upload=false authored_with=[\"kicad,tscircuit\"]"},
      {{"export-wiki", "--slug", "demo", "--authored-with", "kicad", "boards/demo"},
       "export-wiki project=\"boards/demo\" slug=\"demo\" page_type=\"molecules\" label=\"Live 3D viewer\" "
       "caption=none rebuild=false texture_resolution=none no_upload=false authored_with=[\"kicad\"]"},
  };
  for (const auto& c : cases) {
    CliOutcome o = run(c.words);
    SCOPED_TRACE(joined(c.words));
    // Stops the test if parsing failed, because the next check dereferences the record; the
    // parser's own message tells why.
    ASSERT_TRUE(o.cli) << o.err;
    EXPECT_EQ(describe(*o.cli), c.record);
    // An accepted line gives status 0 and leaves both texts empty, so parsing adds nothing to what
    // the command itself prints.
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.out.empty());
    EXPECT_TRUE(o.err.empty());
  }
}

// A value the argument's kind accepts.
std::string sample_value(const ArgSpec& arg) {
  // A choice takes its listed names and nothing else, so the first one is used; the list must not
  // be empty.
  if (arg.kind == ArgKind::Choice) return arg.choices.front().name;
  if (arg.kind == ArgKind::Text || arg.kind == ArgKind::Path || arg.kind == ArgKind::TextList) return "x";
  // The remaining kinds are treated as numbers. 1 is a valid integer and a valid float, and it
  // lies within the 16-bit and 32-bit ranges.
  return "1";
}

// The subcommand's name and a value for each required argument.
Words minimal_line(const CommandSpec& spec) {
  // For measure the result is {"measure", "x", "x"}, and for export {"export", "--format",
  // "kicad-zip"}.
  Words words{spec.name};
  for (const auto& arg : spec.args) {
    if (!arg.required) continue;
    // A named argument needs its --name in front of the value. Positional ones are bare values
    // told apart by their order, so the order of spec.args has to be kept.
    if (!arg.positional) words.push_back("--" + arg.long_name());
    words.push_back(sample_value(arg));
  }
  return words;
}

// Each row's name reaches the variant at the row's index, which is the row its
// handler is looked up by.
TEST(CliRecords, EveryRowFillsTheVariantAtItsIndex) {
  const auto& table = command_table();
  // These are ASSERTs because the loop below uses one index for the table, the root's commands and
  // the variant; a row added to one of them without the others would shift or overrun.
  ASSERT_EQ(table.size(), std::variant_size_v<CliCommand>);
  ASSERT_EQ(cli_root_spec().commands.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(cli_root_spec().commands[i].name, table[i].spec.name);
    const Words words = minimal_line(table[i].spec);
    CliOutcome o = run(words);
    ASSERT_TRUE(o.cli) << joined(words) << ": " << o.err;
    // Two alternatives swapped in the variant would still compile and the line would still parse,
    // but the index would lead to the other row's handler. Comparing the index catches this even
    // for records with the same fields.
    EXPECT_EQ(o.cli->command.index(), i) << joined(words);
  }
}

// ---- usage errors ---------------------------------------------------------------

struct Refused {
  Words words;
  std::string message;  // part of standard error
};

// Each row must fail for the reason it names. The message is matched as a part of standard error,
// so rows can leave out the tips and usage lines printed around it.
TEST(CliUsageErrors, RefusedWithStatusTwoAndAUsageLine) {
  // Where a word with a dash ends up decides the message. `--port -1` is refused as an unknown
  // argument, while `--port=-1` reaches the number parser and fails the range. camera's --alpha
  // takes numbers with a minus sign, so it swallows --beta and calls it an invalid value; --kind
  // leaves --off alone and reports a missing value. Limits fail one past the top: 65536,
  // 4294967296 and 18446744073709551616. --tab-name refuses bytes that are not UTF-8 and shows
  // U+FFFD in their place. An empty path is refused, although an empty --tab-name is accepted.
  const Refused cases[] = {
      {{"start"}, "the following required arguments were not provided:\n  <PROJECT_DIR>"},
      {{"start", ""}, "invalid value '' for '<PROJECT_DIR>'"},
      {{"start", "a", "b"}, "unexpected argument 'b' found"},
      {{"start", ".", "--port", "65536"}, "65536 is not in 0..=65535"},
      {{"start", ".", "--tsci-port", "-1"}, "unexpected argument '-1' found"},
      {{"start", ".", "--texture-resolution", "4294967296"}, "4294967296 is not in 0..=4294967295"},
      {{"start", ".", "--no-open=true"}, "unexpected value 'true' for '--no-open'"},
      {{"start", ".", "--tab-name", "\xff"}, "invalid value '\xEF\xBF\xBD' for '--tab-name <TAB_NAME>'"},
      {{"start", ".", "--display-icon", "a\xc0"}, "for '--display-icon <DISPLAY_ICON>'"},
      {{"stop", "--port", "1", "--port", "2"}, "'--port <PORT>' cannot be used multiple times"},
      {{"stop", "--port=-1"}, "-1 is not in 0..=65535"},
      {{"stop", "--port", "-1"}, "unexpected argument '-1' found"},
      {{"stop", "--port", "0x10"}, "invalid digit found in string"},
      {{"stop", "--port", ""}, "cannot parse integer from empty string"},
      {{"stop", "extra"}, "unexpected argument 'extra' found"},
      {{"stop", "--version"}, "unexpected argument '--version' found"},
      {{"stop", "-V"}, "unexpected argument '-V' found"},
      {{"status", "x"}, "unexpected argument 'x' found"},
      {{"open", "--tab"}, "unexpected argument '--tab' found"},
      {{"reload", "--port", "65536"}, "65536 is not in 0..=65535"},
      {{"health", "x"}, "unexpected argument 'x' found"},
      {{"rerun", "--clean", "--clean"}, "'--clean' cannot be used multiple times"},
      {{"rerun", "--fast=1"}, "unexpected value '1' for '--fast'"},
      {{"upgrade", "--packages"}, "a value is required for '--packages <PACKAGES>...'"},
      {{"upgrade", ""}, "invalid value '' for '[PROJECT_DIR]'"},
      {{"upgrade", "a", "b"}, "unexpected argument 'b' found"},
      {{"upgrade", "--packages", "\xff"}, "for '--packages <PACKAGES>...'"},
      {{"export"}, "required arguments were not provided:\n  --format <FORMAT>"},
      {{"export", "--format", "kicad"},
       "invalid value 'kicad' for '--format <FORMAT>'\n  [possible values: kicad-zip, kicad-pcb, gerbers, step, "
       "readable-netlist]"},
      {{"export", "--format", "KICAD-ZIP"}, "[possible values: kicad-zip, kicad-pcb, gerbers, step, readable-netlist]"},
      {{"export", "--format", "step", "--format", "gerbers"}, "'--format <FORMAT>' cannot be used multiple times"},
      {{"export", "--format", "step", "--output", ""}, "invalid value '' for '--output <OUTPUT>'"},
      {{"export", "--format", "step", "p"}, "unexpected argument 'p' found"},
      {{"install", "extra"}, "unexpected argument 'extra' found"},
      {{"view"}, "<PRESET>"},
      {{"camera", "--alpha", "--beta", "1"}, "invalid value '--beta' for '--alpha <ALPHA>'"},
      {{"camera", "--alpha"}, "a value is required for '--alpha <ALPHA>'"},
      {{"camera", "--beta", "0x1p1"}, "invalid float literal"},
      {{"camera", "--radius", " 1"}, "invalid float literal"},
      {{"fit-to-component", "U1", "--radius", "-2"}, "tip: to pass '-2' as a value, use '--radius=-2'"},
      {{"fit-to-component", "-U1"}, "tip: to pass '-U1' as a value, use '-- -U1'"},
      {{"tour", "start", "--port", "70000"}, "70000 is not in 0..=65535"},
      {{"walkthrough", "status", "--port", "9000", "--port", "9001"}, "cannot be used multiple times"},
      {{"walkthrough", "next", "extra"}, "unexpected argument 'extra' found"},
      {{"toggle"}, "<BUTTON>"},
      {{"toggle", "a", "b"}, "unexpected argument 'b' found"},
      {{"toggle-component", "U1", "--show", "--show"}, "'--show' cannot be used multiple times"},
      {{"toggle-component", "U1", "x"}, "unexpected argument 'x' found"},
      {{"toggle-group", "--hide"}, "required arguments were not provided:\n  --kind <KIND>"},
      {{"toggle-group", "--kind", "chip", "--hide", "--show"}, "the argument '--show' cannot be used with '--hide'"},
      {{"toggle-group", "--kind", "chip", "--timeout-secs", "-1"}, "unexpected argument '-1' found"},
      {{"toggle-group", "--kind", "chip", "--timeout-secs=-1"}, "invalid digit found in string"},
      {{"toggle-group", "--kind", "chip", "x"}, "unexpected argument 'x' found"},
      {{"toggle-group", "--kind"}, "a value is required for '--kind <KIND>'"},
      {{"list-chips", "--port", "65536"}, "65536 is not in 0..=65535"},
      {{"list-chips", "x"}, "unexpected argument 'x' found"},
      {{"eval"}, "<CODE>"},
      {{"eval", "-1"}, "tip: to pass '-1' as a value, use '-- -1'"},
      {{"eval", "1", "2"}, "unexpected argument '2' found"},
      {{"eval", "--quiet", "--quiet", "1"}, "'--quiet' cannot be used multiple times"},
      {{"eval", "1", "--timeout-secs", "18446744073709551616"}, "number too large to fit in target type"},
      {{"console", "-f", "--follow"}, "'--follow' cannot be used multiple times"},
      {{"console", "-ff"}, "'--follow' cannot be used multiple times"},
      {{"console", "--since", "-1"}, "unexpected argument '-1' found"},
      {{"console", "--since=-7"}, "invalid digit found in string"},
      {{"console", "--tail", "1e3"}, "invalid digit found in string"},
      {{"console", "--level"}, "a value is required for '--level <LEVEL>'"},
      {{"console", "-F"}, "unexpected argument '-F' found"},
      {{"measure", "MP1"}, "required arguments were not provided:\n  <TO>"},
      {{"measure"}, "required arguments were not provided:\n  <FROM>\n  <TO>"},
      {{"measure", "a", "b", "c"}, "unexpected argument 'c' found"},
      {{"measure", "MP1", "MP3", "--port", "65536"}, "65536 is not in 0..=65535"},
      {{"inspect", "U1", "--clear"}, "the argument '--clear' cannot be used with '[FEATURE]'"},
      {{"inspect", "--clear", "U1"}, "the argument '[FEATURE]' cannot be used with '--clear'"},
      {{"inspect", "U1", "U2"}, "unexpected argument 'U2' found"},
      {{"highlight", "--kind", "chip", "--off"}, "cannot be used with"},
      {{"highlight", "--off", "--kind", "chip"}, "cannot be used with"},
      {{"highlight", "--kind", "chip", "--list-kinds"}, "cannot be used with"},
      {{"highlight", "--list-kinds", "--kind", "chip"}, "cannot be used with"},
      {{"highlight", "--off", "--list-kinds"}, "cannot be used with"},
      {{"highlight", "--list-kinds", "--off"}, "cannot be used with"},
      {{"highlight", "--off", "--off"}, "'--off' cannot be used multiple times"},
      {{"highlight", "capacitor"}, "unexpected argument 'capacitor' found"},
      {{"highlight", "--kind"}, "a value is required for '--kind <KIND>'"},
      {{"highlight", "--kind", "--off"}, "a value is required for '--kind <KIND>'"},
      {{"net", "--timeout-secs", "-1"}, "unexpected argument '-1' found"},
      {{"net", "--timeout-secs", "1.5"}, "invalid digit found in string"},
      {{"net", "--timeout-secs", "18446744073709551616"}, "number too large"},
      {{"net", "--port", "65536"}, "65536 is not in 0..=65535"},
      {{"net", "--port", "-1"}, "unexpected argument '-1' found"},
      {{"net", "--port", "1", "--port", "2"}, "cannot be used multiple times"},
      {{"net", "A", "B"}, "unexpected argument 'B' found"},
      {{"walkthrough-gen", "--port", "1"}, "unexpected argument '--port' found"},
      {{"walkthrough-gen", "x"}, "unexpected argument 'x' found"},
      {{"walkthrough-gen", "--dry-run=true"}, "unexpected value 'true' for '--dry-run'"},
      {{"walkthrough-gen", "--out"}, "a value is required for '--out <OUT>'"},
      {{"walkthrough-gen", "--out", "--dry-run"}, "a value is required for '--out <OUT>'"},
      {{"lint", "--json"}, "unexpected argument '--json' found"},
      {{"lint", "."}, "unexpected argument '.' found"},
      {{"lint", "--quiet", "--quiet"}, "'--quiet' cannot be used multiple times"},
      {{"lint", "--project", ""}, "invalid value '' for '--project <PROJECT>'"},
      {{"lint", "--project="}, "invalid value '' for '--project <PROJECT>'"},
      {{"export-wiki"}, "required arguments were not provided:\n  --slug <SLUG>"},
      {{"export-wiki", "--slug", "a", "--slug", "b"}, "'--slug <SLUG>' cannot be used multiple times"},
      {{"export-wiki", "--slug", "--no-upload"}, "a value is required for '--slug <SLUG>'"},
      {{"export-wiki", "--slug", "x", "--authored-with"}, "a value is required for '--authored-with <AUTHORED_WITH>'"},
      {{"export-wiki", "--slug", "x", "--texture-resolution", "2k"}, "invalid digit found in string"},
      {{"export-wiki", "--slug", "x", "--texture-resolution", "4294967296"}, "is not in 0..=4294967295"},
      {{"export-wiki", "a", "b", "--slug", "x"}, "unexpected argument 'b' found"},
      {{"export-wiki", "", "--slug", "x"}, "invalid value '' for '[PROJECT]'"},
      {{"export-wiki", "--slug", "\xff"}, "for '--slug <SLUG>'"},
  };
  for (const auto& c : cases) {
    CliOutcome o = run(c.words);
    SCOPED_TRACE(joined(c.words));
    EXPECT_FALSE(o.cli);
    // Status 2 marks a usage error, and standard output stays empty so that a pipe or a redirected
    // file gets no error text.
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.out.empty());
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // Searching backwards from position 0 can match at the start and nowhere else, so this tests
    // for a prefix.
    EXPECT_EQ(o.err.rfind("error: ", 0), 0u) << o.err;
    // The line feed ties the match to the start of a line, and the row's first word ties it to the
    // usage of that subcommand, not of the root.
    EXPECT_NE(o.err.find("\nUsage: brixel " + c.words[0]), std::string::npos) << o.err;
  }
}

// Tries the five ways to use net in both orders of each pair, 5 x 4 = 20 lines. The order matters
// because the error names the later argument first, as the two inspect rows above show, so an
// exclusion that works one way round says nothing about the other.
TEST(CliUsageErrors, NetActionsArePairwiseExclusive) {
  const std::vector<Words> actions = {{"VIN"}, {"--list"}, {"--on"}, {"--off"}, {"--clear"}};
  for (size_t i = 0; i < actions.size(); ++i) {
    for (size_t j = 0; j < actions.size(); ++j) {
      // The same action twice is refused as a repeated flag or an extra word, with a different
      // message, so those five pairs are left out.
      if (i == j) continue;
      Words words{"net", actions[i][0], actions[j][0]};
      CliOutcome o = run(words);
      EXPECT_EQ(o.status, 2) << joined(words);
      EXPECT_NE(o.err.find("cannot be used with"), std::string::npos) << joined(words) << o.err;
    }
  }
}

// Three flags give 3 x 2 = 6 ordered pairs. U1 is the required name; without it the line could be
// refused for a missing argument and prove nothing about the flags.
TEST(CliUsageErrors, ToggleComponentFlagsArePairwiseExclusive) {
  const char* flags[] = {"--show", "--hide", "--promote"};
  for (const char* a : flags) {
    for (const char* b : flags) {
      // Compares addresses, not text. That is enough here, as both loops walk the same array and
      // its three literals differ.
      if (a == b) continue;
      CliOutcome o = run({"toggle-component", "U1", a, b});
      EXPECT_EQ(o.status, 2) << a << " " << b;
      EXPECT_NE(o.err.find("cannot be used with"), std::string::npos) << a << " " << b;
    }
  }
}

TEST(CliUsageErrors, RootWordsAndSuggestions) {
  // Names are matched with their case and in full: Start is refused but suggests start, and sta is
  // not taken as short for a longer name. An option placed before the subcommand is refused at the
  // root, even one that stop would accept after its name. help looks up its word by the same rules
  // and gives the same kind of error.
  const Refused cases[] = {
      {{"Start"}, "unrecognized subcommand 'Start'\n\n  tip: "},
      {{"sta"}, "unrecognized subcommand 'sta'"},
      {{"--port", "9000", "stop"}, "unexpected argument '--port' found"},
      {{"stpo"}, "'stop'"},
      {{"export-wik"}, "'export-wiki'"},
      {{"help", "nope"}, "unrecognized subcommand 'nope'"},
      {{"help", "Start"}, "'start'"},
  };
  for (const auto& c : cases) {
    CliOutcome o = run(c.words);
    EXPECT_EQ(o.status, 2) << joined(c.words);
    EXPECT_TRUE(o.out.empty());
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  EXPECT_NE(run({"Start"}).err.find("'start'"), std::string::npos);
  // Options get hints as well: --prot differs from --port by two swapped letters.
  EXPECT_NE(run({"stop", "--prot", "1"}).err.find("tip: a similar argument exists: '--port'"), std::string::npos);
  // An unknown word after help brings help's own usage line, not the root's.
  EXPECT_NE(run({"help", "x"}).err.find("Usage: brixel help [COMMAND]"), std::string::npos);
}

// ---- help and version -----------------------------------------------------------

TEST(CliHelp, RootHelpVersionAndBareCommandLine) {
  // Read from the spec rather than spelled out, so rewording the introduction does not break the
  // test.
  const std::string& about = cli_root_spec().about;
  // With no words at all the full help is printed, but as an error: status 2 and on standard
  // error. Its text is the reference for the requested forms below and for the checks of the list.
  CliOutcome bare = run({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_TRUE(bare.out.empty());
  EXPECT_EQ(bare.err.rfind(about + "\n\nUsage: brixel <COMMAND>\n", 0), 0u) << bare.err;
  // Asked for, the same text is a success and goes to standard output, so it can be piped into a
  // pager.
  for (const Words& words : {Words{"-h"}, Words{"--help"}, Words{"help"}}) {
    CliOutcome o = run(words);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.err.empty());
    EXPECT_EQ(o.out, bare.err) << words[0];
  }
  // The 28 subcommands in order, then help, then the two root options.
  size_t at = 0;
  for (const auto& c : cli_root_spec().commands) {
    // The search starts behind the previous hit, so a name out of order is not found. The line
    // feed and two spaces in front and the space behind keep the match to a list entry, and keep
    // export from matching export-wiki.
    size_t found = bare.err.find("\n  " + c.name + " ", at);
    ASSERT_NE(found, std::string::npos) << c.name;
    EXPECT_NE(bare.err.find(c.about + "\n", found), std::string::npos) << c.name;
    at = found + 1;
  }
  EXPECT_GT(bare.err.find("\n  help "), at);
  EXPECT_NE(bare.err.find("  -h, --help "), std::string::npos);
  EXPECT_NE(bare.err.find("  -V, --version "), std::string::npos);

  for (const char* v : {"--version", "-V"}) {
    // Runs under another program name to show that the version line says brixel however the
    // program was called.
    CliOutcome o = run({v}, "/somewhere/else-named");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, std::string("brixel ") + kVersion + "\n");
    EXPECT_TRUE(o.err.empty());
  }
}

// Loops over the spec, so a new subcommand is covered without a new row. Its help must open with
// its about text and usage line, and must be reachable in three ways.
TEST(CliHelp, SubcommandHelpShortAndLong) {
  for (const auto& c : cli_root_spec().commands) {
    CliOutcome shortform = run({c.name, "-h"});
    CliOutcome longform = run({c.name, "--help"});
    CliOutcome viahelp = run({"help", c.name});
    EXPECT_EQ(shortform.status, 0);
    EXPECT_EQ(longform.status, 0);
    EXPECT_EQ(viahelp.status, 0);
    EXPECT_EQ(viahelp.out, longform.out) << c.name;
    EXPECT_EQ(longform.out.rfind(c.about + "\n\nUsage: brixel " + c.name, 0), 0u) << c.name;
    // Only start and export have more to say under --help.
    bool has_more = c.name == "start" || c.name == "export";
    // Compares two truth values, so it fails both when start or export loses its longer text and
    // when another subcommand gains one.
    EXPECT_EQ(shortform.out != longform.out, has_more) << c.name;
  }

  const std::string start_short = run({"start", "-h"}).out;
  const std::string start_long = run({"start", "--help"}).out;
  // The short form takes the first paragraph and drops its closing full stop; the long form below
  // keeps the stop when more paragraphs follow.
  EXPECT_NE(start_short.find("Bumping this re-bakes the GLB via circuit-json-to-gltf at higher res\n"),
            std::string::npos);
  EXPECT_EQ(start_short.find("DEFAULT (when omitted)"), std::string::npos);
  // In the long form, paragraphs are set apart by a blank line and indented by ten spaces. This
  // long paragraph is expected on one line, so wrapping it in the parser would break the match.
  EXPECT_NE(start_long.find("at higher res.\n\n          DEFAULT (when omitted): auto-picked from the board's "
                            "longest side — • < 100 mm  → 2048 • 100–200 mm → 4096 • > 200 mm  → 8192 so"),
            std::string::npos)
      << start_long;
  EXPECT_NE(start_long.find("\n\n          The re-bake runs once per `tsci` rebuild and is cached by circuit.json "
                            "hash, so subsequent page loads are free.\n"),
            std::string::npos);
  // The default shows twice because the first is part of the option's help text and the second is
  // added by the parser.
  EXPECT_NE(start_short.find("Port the slingshot server listens on (default: 8850) [default: 8850]\n"),
            std::string::npos);

  const std::string export_short = run({"export", "-h"}).out;
  const std::string export_long = run({"export", "--help"}).out;
  EXPECT_NE(export_short.find("Export format [possible values: kicad-zip, kicad-pcb, gerbers, step, readable-netlist]"),
            std::string::npos);
  // The long form gives each choice a line of its own with a description, in the same order as the
  // bracketed list of the short form.
  EXPECT_NE(export_long.find("Possible values:\n"
                             "          - kicad-zip: KiCad 7/8 project zip (importable in pcbnew)\n"
                             "          - kicad-pcb: Single .kicad_pcb file\n"
                             "          - gerbers: Gerbers + drill + BOM + CPL zip\n"
                             "          - step: 3D STEP model of the assembled board\n"
                             "          - readable-netlist: Human-readable netlist\n"),
            std::string::npos)
      << export_long;

  // Arguments without help text show only what the parser adds.
  const std::string tc = run({"toggle-component", "-h"}).out;
  // The line ends right after the name: no padding is left for a help column that would be empty.
  EXPECT_NE(tc.find("\n      --hide\n"), std::string::npos) << tc;
  EXPECT_NE(tc.find("      --port <PORT>"), std::string::npos);
  const std::string tg = run({"toggle-group", "-h"}).out;
  // A required option is written out in the usage line, while the optional ones are summed up as
  // [OPTIONS].
  EXPECT_NE(tg.find("Usage: brixel toggle-group [OPTIONS] --kind <KIND>\n"), std::string::npos) << tg;
  EXPECT_NE(tg.find("--timeout-secs <TIMEOUT_SECS>  [default: 5]\n"), std::string::npos) << tg;
  // net's --timeout-secs defaults to 6 where toggle-group's is 5, so this catches a default shared
  // by mistake.
  EXPECT_NE(run({"net", "-h"}).out.find("[default: 6]\n"), std::string::npos);
  EXPECT_NE(run({"console", "-h"}).out.find("  -f, --follow "), std::string::npos);

  const std::string wiki = run({"export-wiki", "--help"}).out;
  // The required option stands before the positional argument, and the brackets mark PROJECT as
  // one that may be left out, because it has a default.
  EXPECT_NE(wiki.find("Usage: brixel export-wiki [OPTIONS] --slug <SLUG> [PROJECT]\n"), std::string::npos) << wiki;
  // The help text follows on the same line even under --help: export-wiki has no longer texts, so
  // both flags give the compact layout.
  EXPECT_NE(wiki.find("\nArguments:\n  [PROJECT]  "), std::string::npos) << wiki;
  EXPECT_NE(wiki.find("(default: current working directory) [default: .]\n"), std::string::npos);
  EXPECT_NE(wiki.find("[default: molecules]\n"), std::string::npos);
  // A default with spaces is put in quotes so that it reads as one value; molecules above needs
  // none.
  EXPECT_NE(wiki.find("[default: \"Live 3D viewer\"]\n"), std::string::npos);
  EXPECT_NE(run({"walkthrough-gen", "--help"}).out.find("Always re-run after changing the board\n\nUsage:"),
            std::string::npos);
}

// Help that promised what the command never does: an alias the parser
// refuses, a build walkthrough-gen never runs, files install never writes,
// and the camera's azimuth backwards (`view front` is alpha = pi/2).
TEST(CliHelp, HelpSaysWhatTheCommandDoes) {
  // The help must contain present and must not contain absent. Checking just the first would let
  // the right wording pass while the misleading one is still printed elsewhere in the same help.
  struct Case {
    std::vector<std::string> argv;
    std::string present;
    std::string absent;
  };
  // The bytes CF 80 are the Greek letter pi in UTF-8. In the camera row the minus sign of the
  // absent text matters: without it the phrase would be part of the wanted text and the row could
  // not pass.
  const std::vector<Case> cases = {
      {{"export", "--help"}, "kicad-zip: KiCad 7/8 project zip (importable in pcbnew)\n", "alias"},
      {{"walkthrough-gen", "--help"}, "Accepted and ignored: walkthrough-gen never builds", "Also run `tsci build`"},
      {{"install", "--help"}, "~/.claude/skills/brixel/", "completions"},
      {{"camera", "--help"}, "\xCF\x80/2 = front, -\xCF\x80/2 = back", "-\xCF\x80/2 = front"},
  };
  for (const auto& c : cases) {
    const std::string out = run(c.argv).out;
    EXPECT_NE(out.find(c.present), std::string::npos) << c.argv[0] << "\n" << out;
    EXPECT_EQ(out.find(c.absent), std::string::npos) << c.argv[0] << "\n" << out;
  }
}

TEST(CliHelp, ProgramNameInUsageLines) {
  // Usage lines show the last part of the program's path, here bx.
  EXPECT_NE(run({"sta"}, "/usr/local/bin/bx").err.find("Usage: bx <COMMAND>\n"), std::string::npos);
  EXPECT_NE(run({"stop", "-h"}, "bx").out.find("Usage: bx stop [OPTIONS]\n"), std::string::npos);
  // A program name that is not UTF-8 is not printed; brixel stands in its place.
  EXPECT_NE(run({"stop", "x"}, "/tmp/\xff\xfe").err.find("Usage: brixel stop [OPTIONS]\n"), std::string::npos);
  EXPECT_EQ(run({"-V"}, "bx").out, std::string("brixel ") + kVersion + "\n");
}

}  // namespace
}  // namespace brixel
