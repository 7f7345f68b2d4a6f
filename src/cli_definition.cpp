/*
 * Holds the command line as one table and turns argv into a typed argument struct. Each row of
 * command_entries joins the spec the parser reads, a fill function that copies Matches into a
 * struct, and the handler that takes that struct. command_table builds the rows on first use and
 * cli_root_spec derives the parser's root record from them, so both describe the same commands.
 * parse_command_line runs the parser and the matching fill function without printing or exiting;
 * parse_cli does both when there is no command to run. Handlers are stored here, not called.
 */
#include "cli_definition.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "cli/board/lint.h"
#include "cli/board/walkthrough_gen.h"
#include "cli/export/export.h"
#include "cli/export/export_wiki.h"
#include "cli/page/component_commands.h"
#include "cli/page/console.h"
#include "cli/page/eval.h"
#include "cli/page/highlight_net.h"
#include "cli/page/measure_inspect.h"
#include "cli/page/page_commands.h"
#include "cli/preview/host_tab.h"
#include "cli/preview/lifecycle.h"
#include "cli/preview/rerun.h"
#include "cli/preview/start.h"
#include "cli/setup/install.h"
#include "cli/setup/upgrade.h"
#include "common/server_port.h"
#include "version.h"

namespace brixel {
namespace {

using K = ArgKind;

// One definition keeps the id, kind and default alike in the rows that take a port, and port_of
// looks the value up by that id. Because of the default, a command typed without --port still has
// a number to read.
ArgSpec port_arg(std::string help = "") {
  return ArgSpec::option("port", K::Port).default_number(kDefaultServerPort).help(std::move(help));
}

// Help strings quote the default port from here, so they follow kDefaultServerPort. This and the
// other strings at namespace scope are built during static initialisation, so command_table must
// not be first called from another file's static initialiser.
const std::string kDefaultServerPortText = std::to_string(kDefaultServerPort);

// The default is a parameter because net waits 6 seconds where the other users wait 5.
ArgSpec timeout_arg(uint64_t seconds, std::string help = "") {
  return ArgSpec::option("timeout_secs", K::U64).default_number(seconds).help(std::move(help));
}

// start and open share this default, so a plain `brixel open` names the same tab as a plain
// `brixel start`. Both help texts also spell the name out and must change with it; the same goes
// for the icon below.
ArgSpec tab_name_arg(std::string help) {
  return ArgSpec::option("tab_name", K::Text).default_text("brixel").help(std::move(help));
}

ArgSpec display_icon_arg(std::string help) {
  return ArgSpec::option("display_icon", K::Text).default_text("mdi:chip").help(std::move(help));
}

// The cast keeps the low 16 bits, so the number must already lie in 0 to 65535: 65537 would become
// 1. port_arg declares the argument as K::Port, not as a general number.
uint16_t port_of(const Matches& m) { return static_cast<uint16_t>(m.number("port")); }

// Keeps "not given" apart from each number, zero included. The narrowing cast suits ids declared
// K::U32; a wider number would lose its upper bits.
std::optional<uint32_t> u32_of(const Matches& m, const std::string& id) {
  auto v = m.optional_number(id);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

// stop, reload and health carry the port alone.
template <class A>
A read_port_args(const Matches& m) {
  // Initialised by position, so the port must be the first member of A. `brixel stop --port 8851`
  // becomes StopArgs{8851}.
  return A{port_of(m)};
}

// tour and walkthrough: an action word and the port.
template <class A>
A read_action_args(const Matches& m) {
  // Also by position: action first, port second. The word is passed on as typed, so `brixel tour
  // sideways` gets this far and is left to the handler to judge.
  return A{m.text("action"), port_of(m)};
}

// Serves as start's short help and again as the opening of its long help, so the two stay alike.
// The quoted density is 1024 texels over 128 mm, or 8 per mm.
const std::string kTextureResolutionSummary =
    "Re-bake the 3D model's silkscreen/copper texture at a specific pixel resolution (default: pass "
    "through tscircuit's default of 1024). tscircuit rasterizes silkscreen + copper + solder-mask into one "
    "image per board face; at 1024 on a 128 mm board that's ~8 texels/mm which makes small text fuzzy when "
    "you zoom. Bumping this re-bakes the GLB via circuit-json-to-gltf at higher res";

// This is text alone: the table picks no size, and an omitted option reaches run_start as empty.
// By these bands an 80 mm board gets 2048, or 25.6 texels per mm, and a 128 mm board gets 4096, or
// 32 per mm. The help of export-wiki repeats the sizes and needs the same edit if they change.
const std::string kTextureResolutionDetails =
    "DEFAULT (when omitted): auto-picked from the board's longest side — • < 100 mm  → 2048 • 100–200 mm "
    "→ 4096 • > 200 mm  → 8192 so the board surface is always crisp without you asking. Pass an explicit "
    "value to override, or `--texture-resolution 1024` to opt out and serve tscircuit's native GLB "
    "untouched.\n\n"
    "The re-bake runs once per `tsci` rebuild and is cached by circuit.json hash, so subsequent page loads "
    "are free.";

// One row per subcommand, in CliCommand order: arguments, record, handler.
std::vector<CommandEntry> command_entries() {
  // Fill functions find arguments by string id, so the spec and the lambda must spell an id alike;
  // the compiler cannot check it. Ids have underscores where users type dashes: tsci_port is
  // --tsci-port. The lambdas name the struct members they set, and C++ wants those names in
  // declaration order, so reordering a struct breaks its lambda at compile time.
  std::vector<CommandEntry> e;

  // Two ports meet here: port is where the preview listens, tsci_port is where tsci dev binds. A
  // second instance has to change both, as the --tab-name example does with 8851 and 3041. The
  // 3040 default stands in the number and again in its help text, so change them together.
  e.push_back(
      {{"start",
        "Start the preview server against a tscircuit project and open the webview tab",
        {
            ArgSpec::positional_arg("project_dir", K::Path).require().help("Path to the tscircuit project directory"),
            port_arg("Port the slingshot server listens on (default: " + kDefaultServerPortText + ")"),
            ArgSpec::option("tsci_port", K::Port).default_number(3040).help("Port tsci dev binds to (default: 3040)"),
            ArgSpec::flag("no_open").help("Skip opening the webview tab (for headless test runs)"),
            ArgSpec::flag("no_auto_quote")
                .help("Suppress the auto-quote. By default, ~2 minutes after the preview opens, brixel "
                      "pops up the Korvane manufacturing quote for this board (`velk-korvane-quote "
                      "quote-project`), so a cost estimate appears while you're looking at the board. "
                      "Pass this to disable"),
            tab_name_arg("Display name for the Ostrel webview tab. Defaults to \"brixel\". Pass a unique "
                         "name when you already have another brixel instance running so Ostrel doesn't "
                         "409 on the duplicate tab name. Example: `brixel start . --port 8851 --tsci-port "
                         "3041 --tab-name \"brixel LM555\"`"),
            display_icon_arg("Iconify name for the Ostrel tab icon (default: mdi:chip)"),
            ArgSpec::option("texture_resolution", K::U32)
                .help(kTextureResolutionSummary)
                .long_help(kTextureResolutionSummary + ".\n\n" + kTextureResolutionDetails),
        }},
       [](const Matches& m) {
         // port_of reads the id "port", so tsci_port needs its own lookup and cast.
         // texture_resolution has no default in the row: omitted it stays empty, which run_start
         // can tell from an explicit 1024, the value the long help gives for opting out.
         return StartArgs{.project_dir = m.text("project_dir"),
                          .port = port_of(m),
                          .tsci_port = static_cast<uint16_t>(m.number("tsci_port")),
                          .no_open = m.flag("no_open"),
                          .no_auto_quote = m.flag("no_auto_quote"),
                          .tab_name = m.text("tab_name"),
                          .display_icon = m.text("display_icon"),
                          .texture_resolution = u32_of(m, "texture_resolution")};
       },
       run_start});

  // The template type must be written out, since it appears just in the return type and cannot be
  // deduced. It has to name the struct that run_stop takes.
  e.push_back({{"stop", "Stop a running preview server", {port_arg()}}, read_port_args<StopArgs>, run_stop});

  e.push_back({{"status",
                "Print status of the running preview server",
                {port_arg(), ArgSpec::flag("json").help("Emit JSON instead of human text")}},
               [](const Matches& m) { return StatusArgs{.port = port_of(m), .json = m.flag("json")}; },
               run_status});

  // Aimed at a server that is already running, so it takes no project. With several instances,
  // --port and --tab-name belong together: `brixel open --port 8851` alone still asks for the tab
  // name "brixel".
  e.push_back({{"open",
                "Re-add or navigate to the webview tab",
                {
                    port_arg("Port of the running brixel slingshot (default: " + kDefaultServerPortText + ")"),
                    tab_name_arg("Display name for the Ostrel webview tab. Defaults to \"brixel\". Use a unique "
                                 "name when you already have another brixel instance running so Ostrel doesn't "
                                 "409 on the duplicate tab name. Example: `brixel open --port 8851 --tab-name "
                                 "\"brixel LM555\"`"),
                    display_icon_arg("Iconify name for the Ostrel tab icon (default: mdi:chip). Any iconify icon "
                                     "works — try mdi:chip, mdi:chip-outline, mdi:flash, mdi:cog, mdi:led-on for "
                                     "blinky boards, etc"),
                }},
               [](const Matches& m) {
                 return OpenArgs{
                     .port = port_of(m), .tab_name = m.text("tab_name"), .display_icon = m.text("display_icon")};
               },
               run_open});

  e.push_back({{"reload", "Force a build-output reload (3D / PCB / Schematic tabs refresh)", {port_arg()}},
               read_port_args<ReloadArgs>,
               run_reload});

  // clean and fast declare no conflict, so run_rerun can receive both as true. The saving quoted
  // for fast is 7.4 s minus 5.9 s, 1.5 s or about 20%.
  e.push_back(
      {{"rerun",
        "Re-run the tscircuit autorouter (touches lib/index.tsx via the slingshot)",
        {
            port_arg(),
            ArgSpec::flag("clean").help(
                "Clean re-run — also delete `manual-edits.json` before re-evaluating so the autorouter "
                "starts from scratch, ignoring any interactive trace edits made in the RunFrame PCB "
                "editor"),
            ArgSpec::flag("fast").help(
                "Fast re-run — skip GLB regeneration. Use for silkscreen/label/text edits where 3D "
                "geometry didn't change. Saves the GLB step (~1-2s per simple chip), so small molecules "
                "like SOIC-8 see ~20% savings (7.4s → 5.9s measured on SN65HVD230). Big chips (e.g. "
                "100-pin FPGA breakouts) see negligible gain because the Matchpack schematic solver "
                "dominates wall time regardless of GLB"),
        }},
       [](const Matches& m) { return RerunArgs{.port = port_of(m), .clean = m.flag("clean"), .fast = m.flag("fast")}; },
       run_rerun});

  // packages takes words up to the next option, so the directory belongs in front: `brixel upgrade
  // board --packages a b` gives project_dir "board" and two packages, while a path typed last
  // would be read as a third package.
  e.push_back({{"upgrade",
                "Upgrade tscircuit packages in the target project to their latest versions",
                {
                    ArgSpec::positional_arg("project_dir", K::Path)
                        .default_text(".")
                        .help("Target project directory (default: current working directory)"),
                    ArgSpec::option("packages", K::TextList)
                        .values_until_next_option()
                        .help("Specific packages to update (defaults to the whole @tscircuit scope)"),
                }},
               [](const Matches& m) {
                 // Without --packages the list is absent, upgrade_arguments adds no names, and bun
                 // runs as plain `update --latest`.
                 return UpgradeArgs{.project_dir = m.text("project_dir"), .packages = m.optional_list("packages")};
               },
               run_upgrade});

  // The chosen format is read back as a number and cast to ExportFormat, so a new choice must go
  // in at the same place as its enumerator. Moving one without the other still compiles but
  // exports a different format. format is required; output stays empty when omitted, leaving the
  // handler to form the path from the project.
  e.push_back({{"export",
                "Export fab/EDA files via tsci: kicad-zip, kicad-pcb, gerbers, step, readable-netlist",
                {
                    ArgSpec::option("project", K::Path)
                        .default_text(".")
                        .help("Target project directory (default: current working directory)"),
                    ArgSpec::option("format", K::Choice)
                        .require()
                        .help("Export format")
                        .choice_values({
                            {"kicad-zip", "KiCad 7/8 project zip (importable in pcbnew)"},
                            {"kicad-pcb", "Single .kicad_pcb file"},
                            {"gerbers", "Gerbers + drill + BOM + CPL zip"},
                            {"step", "3D STEP model of the assembled board"},
                            {"readable-netlist", "Human-readable netlist"},
                        }),
                    ArgSpec::option("output", K::Path).help("Output file path (default: <project>/<name>.<ext>)"),
                }},
               [](const Matches& m) {
                 // The choices above stand in ExportFormat order.
                 return ExportArgs{.project = m.text("project"),
                                   .format = static_cast<ExportFormat>(m.number("format")),
                                   .output = m.optional_text("output")};
               },
               run_export});

  // Sharing read_port_args works while the port is the one argument; another option here would
  // need a lambda of its own, as status has.
  e.push_back({{"health", "Check connectivity to the running preview server", {port_arg()}},
               read_port_args<HealthArgs>,
               run_health});

  // parse_command_line calls the fill function of whichever row matched, so one is needed even
  // with nothing to read. The destination comes from HOME inside run_install.
  e.push_back({{"install", "Write the skill documents (SKILL.md and its guides) to ~/.claude/skills/brixel/", {}},
               [](const Matches&) { return InstallArgs{}; },
               run_install});

  // preset is K::Text, not K::Choice, so the names listed in the help are not enforced by this
  // row: "diagonal" would reach run_view as typed. A new preset needs the help and the handler
  // changed, not the argument.
  e.push_back({{"view",
                "Set 3D camera to a named view preset (front, back, left, right, top, bottom, isometric)",
                {
                    ArgSpec::positional_arg("preset", K::Text)
                        .require()
                        .help("Camera preset: home, front, back, left, right, top, bottom, isometric"),
                    port_arg(),
                }},
               [](const Matches& m) { return ViewArgs{.preset = m.text("preset"), .port = port_of(m)}; },
               run_view});

  // Angles can be negative, and allow_hyphen_values lets `--alpha -1.57` be read as a value
  // instead of as another option. That example is about -π/2, the back view.
  e.push_back({{"camera",
                "Set 3D camera position with alpha/beta angles and radius multiplier",
                {
                    ArgSpec::option("alpha", K::Float)
                        .allow_hyphen_values()
                        .help("Azimuth angle in radians (around Z axis). π/2 = front, -π/2 = back"),
                    ArgSpec::option("beta", K::Float)
                        .allow_hyphen_values()
                        .help("Elevation angle in radians from Z axis. π/2 = horizon, 0 = top, π = bottom"),
                    ArgSpec::option("radius", K::Float)
                        .allow_hyphen_values()
                        .help("Radius multiplier (1.0 = keep current distance, 0.5 = zoom in 2x, 2.0 = zoom out "
                              "2x)"),
                    port_arg(),
                }},
               [](const Matches& m) {
                 // Omitted values stay empty, so `brixel camera --radius 0.5` hands over a radius
                 // and no angles. Zero could not stand for "not given", because beta 0 is a real
                 // position, the view from the top.
                 return CameraArgs{.alpha = m.optional_float("alpha"),
                                   .beta = m.optional_float("beta"),
                                   .radius = m.optional_float("radius"),
                                   .port = port_of(m)};
               },
               run_camera});

  // radius is not the multiplier that camera takes. By the help it replaces a computed distance of
  // four times the bounding-box span: a span of 5 gives 20, and --radius 2 means 2, not twice as
  // far. Left out, it stays empty and the computed value applies.
  e.push_back(
      {{"fit-to-component",
        "Frame the camera tight on one component (use in visual wendle loops)",
        {
            ArgSpec::positional_arg("name", K::Text).require().help("Component name (e.g. \"U1\", \"C3\", \"MC_VIN\")"),
            ArgSpec::option("radius", K::Float)
                .help("Override the auto-computed radius. Default is bounding-box span × 4"),
            port_arg(),
        }},
       [](const Matches& m) {
         return FitToComponentArgs{.name = m.text("name"), .radius = m.optional_float("radius"), .port = port_of(m)};
       },
       run_fit_to_component});

  e.push_back({{"tour",
                "Control cinematic camera tour (start/stop slow orbit)",
                {ArgSpec::positional_arg("action", K::Text).require().help("Action: start or stop"), port_arg()}},
               read_action_args<TourArgs>,
               run_tour});

  // The action words stand in the summary and again in the argument's help, so a new one has to be
  // added to both as well as to run_walkthrough.
  e.push_back({{"walkthrough",
                "Drive the Walkthrough Demo: start | pause | resume | next | prev | close | status",
                {ArgSpec::positional_arg("action", K::Text)
                     .require()
                     .help("Action: start | pause | resume | next | prev | close | status"),
                 port_arg()}},
               read_action_args<WalkthroughArgs>,
               run_walkthrough});

  // Works on project files, not on the running server, so unlike walkthrough it takes no port.
  // Keeping build_if_missing declared lets a command line that passes it parse, although its help
  // says that it changes nothing.
  e.push_back({{"walkthrough-gen",
                "Generate walkthrough.json deterministically from circuit.json + package.json. This is the fix "
                "for the copy-paste-from-another-board bug class: the CLI reads the actual board state, writes a "
                "walkthrough.json that matches THIS project, and embeds a provenance header so stale / "
                "mismatched files can be detected at load time. Always re-run after changing the board",
                {
                    ArgSpec::option("project", K::Path).help("Project directory (default: current working directory)"),
                    ArgSpec::flag("build_if_missing")
                        .help("Accepted and ignored: walkthrough-gen never builds, so a missing "
                              "`dist/lib/index/circuit.json` fails loudly either way; run `tsci build` first"),
                    ArgSpec::option("out", K::Path).help("Write to this path instead of `<project>/walkthrough.json`"),
                    ArgSpec::flag("dry_run").help("Print the derived walkthrough to stdout but don't write the file"),
                }},
               [](const Matches& m) {
                 // project and out have no defaults in the row because the fallback for out lies
                 // inside whichever directory project turns out to be. dry_run and out may be
                 // given together, as no conflict is declared.
                 return WalkthroughGenArgs{.project = m.optional_text("project"),
                                           .build_if_missing = m.flag("build_if_missing"),
                                           .out = m.optional_text("out"),
                                           .dry_run = m.flag("dry_run")};
               },
               generate_walkthrough});

  // button is passed on as typed, so the accepted names are those run_toggle knows, and the help
  // has to be kept level with them.
  e.push_back({{"toggle",
                "Toggle a 3D toolbar flag (ground, wireframe, axes)",
                {ArgSpec::positional_arg("button", K::Text)
                     .require()
                     .help("Toolbar button to toggle: ground, wireframe, axes, home, frame, measure, meshes"),
                 port_arg()}},
               [](const Matches& m) { return ToggleArgs{.button = m.text("button"), .port = port_of(m)}; },
               run_toggle});

  // The three flags make four cases: show, hide, promote, or none, which flips the current state.
  // Each conflicting pair is declared once, on the later flag: hide names show, and promote names
  // both.
  e.push_back({{"toggle-component",
                "Show or hide a single component in the 3D viewer (e.g. hide U1 to see traces under it)",
                {
                    ArgSpec::positional_arg("name", K::Text)
                        .require()
                        .help("Component name (matches the GLB scene node, e.g. \"U1\", \"C3\", \"R_REF\")"),
                    ArgSpec::flag("show").help("Set explicit visible state. With no flag, the current value flips"),
                    ArgSpec::flag("hide").conflicts_with({"show"}),
                    ArgSpec::flag("promote")
                        .conflicts_with({"show", "hide"})
                        .help("Promote a single InstancedMesh component to a standalone Mesh with a cloned "
                              "material, so per-component mutations (alpha, colour, wireframe) don't bleed to its "
                              "siblings (R1 hide leaving R2/R3 untouched). Auto-runs on --hide; this flag forces "
                              "it explicitly. Sticky for the session"),
                    port_arg(),
                }},
               [](const Matches& m) {
                 // A flip arrives as three false flags, so run_toggle_component has to read that
                 // as a request of its own and not as a missing argument.
                 return ToggleComponentArgs{.name = m.text("name"),
                                            .show = m.flag("show"),
                                            .hide = m.flag("hide"),
                                            .promote = m.flag("promote"),
                                            .port = port_of(m)};
               },
               run_toggle_component});

  // kind is required but neither hide nor show is, so run_toggle_group can receive both as false.
  // Both true is ruled out by the conflict that each declares with the other.
  e.push_back({{"toggle-group",
                "Hide or show every component of a given kind (capacitor / resistor / testpoint / …). Pair with "
                "`brixel highlight --list-kinds` to enumerate kinds first. Testpoints \"hide\" by synthesising a "
                "board-colored disc over the baked pad (tscircuit bakes testpoints into the board surface "
                "texture, no mesh to disable)",
                {
                    ArgSpec::option("kind", K::Text)
                        .require()
                        .help("Component kind: capacitor, resistor, inductor, chip, testpoint, contact, mounting, "
                              "crystal, diode, transistor, connector. Use `brixel highlight --list-kinds` to see "
                              "what's on the current board"),
                    ArgSpec::flag("hide").conflicts_with({"show"}).help("Hide every component of the kind"),
                    ArgSpec::flag("show").conflicts_with({"hide"}).help(
                        "Show every component of the kind (undo a prior --hide)"),
                    timeout_arg(5),
                    port_arg(),
                }},
               [](const Matches& m) {
                 return ToggleGroupArgs{.kind = m.text("kind"),
                                        .hide = m.flag("hide"),
                                        .show = m.flag("show"),
                                        .timeout_secs = m.number("timeout_secs"),
                                        .port = port_of(m)};
               },
               run_toggle_group});

  // toggle-component matches names against GLB scene nodes, and this lists what was found in that
  // GLB, so it is the place to look up a name for it.
  e.push_back({{"list-chips",
                "List the components the 3D viewer discovered in the current GLB",
                {ArgSpec::flag("json").help("Output raw JSON"), port_arg()}},
               [](const Matches& m) { return ListChipsArgs{.json = m.flag("json"), .port = port_of(m)}; },
               run_list_chips});

  // The snippet is a single positional, so the shell has to deliver it as one word; unquoted
  // spaces would split it into several arguments. Nothing here inspects the code, so a JavaScript
  // mistake shows up when the webview runs it.
  e.push_back({{"eval",
                "Run a JavaScript snippet inside the brixel webview and print its result",
                {
                    ArgSpec::positional_arg("code", K::Text)
                        .require()
                        .help("The JavaScript snippet to run inside the brixel webview. Wrap `await` in the body "
                              "freely — the UI wraps it in AsyncFunction"),
                    timeout_arg(5, "How long to wait for the UI to return a result"),
                    ArgSpec::flag("quiet").help("Print only the result (not the id/time)"),
                    port_arg(),
                }},
               [](const Matches& m) {
                 return EvalArgs{.code = m.text("code"),
                                 .timeout_secs = m.number("timeout_secs"),
                                 .quiet = m.flag("quiet"),
                                 .port = port_of(m)};
               },
               run_eval});

  // since 0 admits each sequence number, so a bare `brixel console` is limited by tail alone, to
  // 50 messages. level has no default and stays empty when no filter is asked for.
  e.push_back({{"console",
                "Print the JavaScript console log forwarded from the brixel webview",
                {
                    ArgSpec::flag("follow").short_flag('f').help(
                        "Follow mode — keep polling and print new messages as they arrive"),
                    ArgSpec::option("since", K::U64).default_number(0).help("Only print messages with seq >= this"),
                    ArgSpec::option("tail", K::Size)
                        .default_number(50)
                        .help("Limit to the last N messages on the initial fetch"),
                    ArgSpec::option("level", K::Text).help("Filter by level (log/warn/error). Comma-separated"),
                    port_arg(),
                }},
               [](const Matches& m) {
                 // level goes on as one string, such as "warn,error"; splitting it at the commas
                 // is left to run_console.
                 return ConsoleArgs{.follow = m.flag("follow"),
                                    .since = m.number("since"),
                                    .tail = static_cast<size_t>(m.number("tail")),
                                    .level = m.optional_text("level"),
                                    .port = port_of(m)};
               },
               run_console});

  // project has no default here, unlike the "." that export fills in, so run_lint receives an
  // empty optional and has to settle on the current directory itself.
  e.push_back(
      {{"lint",
        "Board-level verification of dist/lib/index/circuit.json: catches USB-C geometry bugs, ghost "
        "chips, unrouted traces, and tscircuit build errors the build output hides",
        {
            ArgSpec::option("project", K::Path).help("Path to the project directory (defaults to current dir)"),
            ArgSpec::flag("quiet").help("Just print a summary, no per-check details"),
        }},
       [](const Matches& m) { return LintArgs{.project = m.optional_text("project"), .quiet = m.flag("quiet")}; },
       run_lint});

  // The two names are told apart by order alone: `brixel measure MP1 MP3` gives from "MP1" and to
  // "MP3". They are not compared here, so the same name twice reaches the handler.
  e.push_back(
      {{"measure",
        "Measure distance between two named features (chips, pads, testpoints, machine contacts). Drives "
        "the Measure tool programmatically by feature name — no canvas clicks needed. Example: `brixel "
        "measure MP1 MP3` for corner-to-corner machine-pin distance",
        {
            ArgSpec::positional_arg("from", K::Text)
                .require()
                .help("First feature name (component / pad / testpoint / machine-contact)"),
            ArgSpec::positional_arg("to", K::Text).require().help("Second feature name"),
            timeout_arg(5, "How long to wait for the UI to confirm the measurement"),
            port_arg(),
        }},
       [](const Matches& m) {
         return MeasureArgs{
             .from = m.text("from"), .to = m.text("to"), .timeout_secs = m.number("timeout_secs"), .port = port_of(m)};
       },
       run_measure});

  // feature is not marked required because --clear has to work without it. A bare `brixel inspect`
  // therefore parses, with feature empty and clear false, and that case is left to run_inspect.
  // The word "board" gets no special treatment here and arrives as an ordinary feature name.
  e.push_back({{"inspect",
                "Inspect a named feature and pin its info card (refdes, net, footprint, etc.). Drives the Inspect "
                "tool programmatically — no canvas hovers needed. Examples: `brixel inspect U1`, `brixel inspect "
                "MC_USB_DP`, `brixel inspect board`. Use `--clear` to dismiss the pinned card",
                {
                    ArgSpec::positional_arg("feature", K::Text)
                        .help("Feature name to inspect (or the literal \"board\" for the board card). Required "
                              "unless --clear is set"),
                    ArgSpec::flag("clear")
                        .conflicts_with({"feature"})
                        .help("Dismiss any currently-pinned Inspect card and clear the hover outline. Leaves the "
                              "Inspect tool active"),
                    timeout_arg(5, "How long to wait for the UI to confirm the selection"),
                    port_arg(),
                }},
               [](const Matches& m) {
                 return InspectArgs{.feature = m.optional_text("feature"),
                                    .clear = m.flag("clear"),
                                    .timeout_secs = m.number("timeout_secs"),
                                    .port = port_of(m)};
               },
               run_inspect});

  // kind, off and list_kinds exclude one another, each naming the other two. None of them is
  // required, so a bare `brixel highlight` parses with all three unset.
  e.push_back({{"highlight",
                "Highlight every component of a given kind (capacitor / resistor / chip / …) and fit the camera "
                "to enclose them. Used for wendle-loop-style testing of the highlight system: flip on / "
                "screenshot / flip off / screenshot / diff. Examples: `brixel highlight --kind capacitor`, "
                "`brixel highlight --off`, `brixel highlight --list-kinds`",
                {
                    ArgSpec::option("kind", K::Text)
                        .conflicts_with({"off", "list_kinds"})
                        .help("Component kind to highlight: capacitor, resistor, inductor, chip, testpoint, "
                              "contact, mounting, crystal, diode, transistor, connector, power, misc. See "
                              "`--list-kinds` for what's actually on the current board"),
                    ArgSpec::flag("off").conflicts_with({"kind", "list_kinds"}).help("Clear the current highlight"),
                    ArgSpec::flag("list_kinds")
                        .conflicts_with({"kind", "off"})
                        .help("Print the kinds actually present on the running board (counts included). Useful "
                              "to check what you can pass to --kind"),
                    ArgSpec::flag("no_fit").help(
                        "Skip the camera-fit when turning a highlight on. Default is to zoom the camera to "
                        "enclose every component of the chosen kind"),
                    timeout_arg(5, "Wait for the UI to confirm (seconds)"),
                    port_arg(),
                }},
               [](const Matches& m) {
                 // Under those conflicts kind is empty whenever off or list_kinds is true. no_fit
                 // is worded in the negative so that an untyped flag, which reads as false, leaves
                 // the camera fit on.
                 return HighlightArgs{.kind = m.optional_text("kind"),
                                      .off = m.flag("off"),
                                      .list_kinds = m.flag("list_kinds"),
                                      .no_fit = m.flag("no_fit"),
                                      .timeout_secs = m.number("timeout_secs"),
                                      .port = port_of(m)};
               },
               run_highlight});

  // name, list, on, off and clear are five requests of which at most one may be given. Each of the
  // ten pairs is declared from at least one side; on against clear, for instance, is declared just
  // by clear. A further request needs a conflict with all five. With none given, run_net receives
  // an empty name and four false flags.
  e.push_back({{"net",
                "Drive the Nets / traces panel programmatically. Lift every routed pcb_trace into live polygon "
                "meshes (top=red, bottom=blue, vias=silver) on top of the baked board in x-ray mode. Examples: "
                "`brixel net --list`, `brixel net VIN`, `brixel net --off`. Used to wendle-loop verify trace "
                "rendering per-net",
                {
                    ArgSpec::positional_arg("name", K::Text)
                        .help("Net name to select (e.g. VIN, GND, SW). Optional positional"),
                    ArgSpec::flag("list")
                        .conflicts_with({"off", "clear", "on", "name"})
                        .help("Enumerate every net the renderer found, with group + port refs"),
                    ArgSpec::flag("on")
                        .conflicts_with({"off", "list", "name"})
                        .help("Open the Nets panel (enable trace mode) without selecting anything"),
                    ArgSpec::flag("off")
                        .conflicts_with({"on", "list", "clear", "name"})
                        .help("Close the Nets panel; dispose all rendered trace meshes"),
                    ArgSpec::flag("clear")
                        .conflicts_with({"off", "list", "name", "on"})
                        .help("Keep panel open but drop the current selection"),
                    timeout_arg(6),
                    port_arg(),
                }},
               [](const Matches& m) {
                 return NetArgs{.name = m.optional_text("name"),
                                .list = m.flag("list"),
                                .on = m.flag("on"),
                                .off = m.flag("off"),
                                .clear = m.flag("clear"),
                                .timeout_secs = m.number("timeout_secs"),
                                .port = port_of(m)};
               },
               run_net});

  // slug is the one argument the user must give: project falls back to ".", page_type to
  // "molecules" and label to "Live 3D viewer". rebuild and no_upload declare no conflict, so they
  // can be combined to make a fresh bundle that stays on disk.
  e.push_back({{"export-wiki",
                "Bundle the project's brixel viewer (shell.html + GLB + circuit.json + walkthrough + SVGs + "
                "velk-3d-viewer.min.js) and upload to the Velk Wiki as a `tsci-viewer` asset so external viewers "
                "get the full interactive 3D viewer (orbit, Components HUD, Nets HUD auto-glow x-ray, "
                "Walkthrough, Inspect, Measure) at a stable URL. Mirrors `bunx tsci push` but lands on the wiki "
                "instead of the tscircuit registry. Requires existing `dist/` (pass `--rebuild` to force a fresh "
                "`bunx tsci build`, which is slow on dense boards). Default skips the build and uses what "
                "`dist/lib/index/` already contains",
                {
                    ArgSpec::positional_arg("project", K::Path)
                        .default_text(".")
                        .help("Project directory (default: current working directory)"),
                    ArgSpec::option("slug", K::Text)
                        .require()
                        .help("Wiki slug to publish under, e.g. `wenlo-led-nameplate`. Required"),
                    ArgSpec::option("page_type", K::Text)
                        .default_text("molecules")
                        .help("Wiki page type — typically `molecules`, `apps`, or `skills`"),
                    ArgSpec::option("label", K::Text)
                        .default_text("Live 3D viewer")
                        .help("Tab label users see on the wiki page. Also controls the bundle subdirectory on disk "
                              "via the wiki's slugify rule"),
                    ArgSpec::option("caption", K::Text).help("Optional caption for the asset row on the wiki page"),
                    ArgSpec::flag("rebuild").help(
                        "If set, run `bunx tsci build` before bundling — usually you don't want this (the build "
                        "can take 10 minutes on dense boards). Default behavior: error out if dist/ is missing, "
                        "otherwise use what's already there"),
                    ArgSpec::option("texture_resolution", K::U32)
                        .help("Rebake the board-surface texture at this resolution before bundling. Default: skip "
                              "rebake, use the GLB tsci build already produced (1024-px texture). Recommended "
                              "values for sharper silkscreen: 2048 (60-100 mm boards), 4096 (100-200 mm), 8192 "
                              "(>200 mm). First bake ~75 s; cache hit ~190 ms"),
                    ArgSpec::flag("no_upload")
                        .help("Skip the actual upload — just produce the .tar.gz and exit. Useful for inspecting the "
                              "bundle before publishing"),
                    ArgSpec::option("authored_with", K::TextList)
                        .help("Toolchain attribution — sets `metadata.authored_with` on the wiki page after upload "
                              "so the molecule template's \"Tools\" chip row renders correctly. Repeatable. "
                              "Defaults to `[\"tscircuit\", \"brixel\"]` — the canonical pipeline this CLI "
                              "produces. Pass extra tools (e.g. `--authored-with kicad`) when the molecule was "
                              "hand-edited in another EDA after this build. Pass `--authored-with <slug>` ONE OR "
                              "MORE TIMES to fully override the default. Canonical slugs documented in `velk-wiki "
                              "page publish --help`"),
                }},
               [](const Matches& m) {
                 // An empty texture_resolution differs in meaning from start: there a size is
                 // picked from the board, here the re-bake is skipped. The row gives authored_with
                 // no default, so the tscircuit and brixel pair named in its help is not filled in
                 // at this point.
                 return ExportWikiArgs{.project = m.text("project"),
                                       .slug = m.text("slug"),
                                       .page_type = m.text("page_type"),
                                       .label = m.text("label"),
                                       .caption = m.optional_text("caption"),
                                       .rebuild = m.flag("rebuild"),
                                       .texture_resolution = u32_of(m, "texture_resolution"),
                                       .no_upload = m.flag("no_upload"),
                                       .authored_with = m.list("authored_with")};
               },
               run_export_wiki});

  return e;
}

// Copies each row's spec and leaves the table whole, because parse_command_line still needs the
// rows to find a fill function by name. A command added to command_entries therefore reaches the
// parser without an edit here.
RootSpec build_root() {
  RootSpec root{"brixel",
                kVersion,
                "Interactive tscircuit preview in a Ostrel webview: first-class 3D/PCB/Schematic tabs, slingshot "
                "proxy to tsci dev, autorouter re-run, upgrade check",
                {}};
  for (const auto& entry : command_table()) root.commands.push_back(entry.spec);
  return root;
}

}  // namespace

// The rows are built on the first call and live until the process ends, so the returned reference
// can be kept. C++ runs a local static's initialiser once, even when threads race for that first
// call.
const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = command_entries();
  return table;
}

// The first call runs build_root, which calls command_table. command_entries must therefore not
// call either function: re-entering a static's initialiser is undefined behaviour.
const RootSpec& cli_root_spec() {
  static const RootSpec root = build_root();
  return root;
}

// Gives back either a filled cli or a status with text for the two streams, so callers test cli
// first. argv includes the program name, as parse_cli passes it.
CliOutcome parse_command_line(const std::vector<std::string>& argv) {
  ParseOutcome parsed = parse_arguments(cli_root_spec(), argv);
  CliOutcome outcome;
  // Without matches there is no command to run. The parser's status and texts are passed through
  // as they are, and moved because parsed is not used again.
  if (!parsed.matches) {
    outcome.status = parsed.status;
    outcome.out = std::move(parsed.out);
    outcome.err = std::move(parsed.err);
    return outcome;
  }
  // The parser's specs were copied from this same table, so the name it matched leads back to its
  // row. For `brixel rerun --fast`, fill gives RerunArgs with the default port, clean false and
  // fast true.
  for (const auto& entry : command_table()) {
    if (entry.spec.name == parsed.matches->command) {
      outcome.cli = Cli{entry.fill(*parsed.matches)};
      break;
    }
  }
  return outcome;
}

// Returns only when there is a command to run; otherwise it ends the process with the parser's
// status, so the caller needs no error branch.
Cli parse_cli(int argc, char** argv) {
  // An argc of zero or less gives an empty list instead of a backwards pointer range.
  std::vector<std::string> words(argv, argv + (argc > 0 ? argc : 0));
  CliOutcome outcome = parse_command_line(words);
  if (outcome.cli) return std::move(*outcome.cli);
  // Each text goes to its own stream, so redirecting stdout does not mix in errors. An empty text
  // writes nothing, and std::exit flushes the streams before the process ends.
  std::fwrite(outcome.out.data(), 1, outcome.out.size(), stdout);
  std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
  std::exit(outcome.status);
}

}  // namespace brixel
