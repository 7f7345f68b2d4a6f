/*
 * Builds a guided tour of a board from circuit.json and package.json and writes it as
 * walkthrough.json. Components are sorted into classes, and the steps then follow a fixed order:
 * intro, connectors, chips, passives, machine contacts, test points, nets, outro. A component
 * class with no members adds no step. The generator reads the package first and the circuit
 * second, renders the whole document in memory and only then prints or writes it, so a failed
 * input leaves an existing output file untouched.
 */
#include "cli/board/walkthrough_gen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/board/board_readers.h"
#include "cli/board/circuit_json.h"
#include "cli/board/walkthrough_doc.h"
#include "cli/board/walkthrough_nets.h"
#include "cli/board/walkthrough_text.h"
#include "cli/output/command_text.h"
#include "cli/output/plain_output.h"
#include "cli/output/status_line.h"
#include "common/atomic_file.h"
#include "common/file_write.h"
#include "common/pcb_board.h"
#include "common/utf8.h"

namespace brixel {
namespace {

using nlohmann::json;
namespace cj = circuit;
namespace fs = std::filesystem;

// "—" and "…" as they appear in step texts.
#define EM_DASH "\xE2\x80\x94"

// part_number is empty when the component has no manufacturer part number, and the step texts
// change their wording on that.
struct Part {
  std::string name;
  std::string part_number;
};

// Connectors and chips get a step each and so keep their part number; the other classes share one
// step per class and need names only.
struct Classes {
  std::vector<Part> connectors, chips;
  std::vector<std::string> capacitors, resistors, inductors, contacts, testpoints;
};

// Accepts J followed by digits or underscores, or J alone: "J1" and "J1_2" match, while "JP1"
// doesn't and depends on its ftype instead.
bool is_connector_refdes(std::string_view n) {
  if (n.empty() || n[0] != 'J') return false;
  return std::all_of(n.begin() + 1, n.end(), [](char c) { return (c >= '0' && c <= '9') || c == '_'; });
}

// Puts each named source component into at most one class; one that matches no rule is dropped and
// doesn't appear in the component steps.
Classes classify(const json& elements) {
  Classes c;
  for (const auto& el : elements) {
    if (!cj::has_type(el, "source_component")) continue;
    const std::string* name = cj::text(el, "name");
    if (!name || name->empty()) continue;
    const std::string& n = *name;
    std::string f = cj::text_or(el, "ftype", "");
    std::string p = cj::text_or(el, "manufacturer_part_number", "");
    // The order of these tests matters: names are tried before ftype, so "TP_3V3" is a test point
    // even if its ftype is simple_chip. The length limit on MP skips short names such as "MP1" or
    // "MP12", while "MP2315" goes on to the later tests and can still be a chip.
    if (n.starts_with("MC_"))
      c.contacts.push_back(n);
    else if (n.starts_with("TP_"))
      c.testpoints.push_back(n);
    else if (n.starts_with("MP") && n.size() <= 4)
      continue;
    else if (is_connector_refdes(n))
      c.connectors.push_back({n, p});
    else if (f == "simple_chip")
      c.chips.push_back({n, p});
    else if (f == "simple_resistor")
      c.resistors.push_back(n);
    else if (f == "simple_inductor")
      c.inductors.push_back(n);
    else if (f == "simple_connector")
      c.connectors.push_back({n, p});
    else if (f == "simple_capacitor")
      c.capacitors.push_back(n);
  }
  // Names compare byte by byte, so "J10" sorts before "J2". The part number settles equal names,
  // which keeps the step order independent of the order in the file.
  auto by_name_then_part = [](const Part& a, const Part& b) {
    return a.name != b.name ? a.name < b.name : a.part_number < b.part_number;
  };
  std::stable_sort(c.connectors.begin(), c.connectors.end(), by_name_then_part);
  std::stable_sort(c.chips.begin(), c.chips.end(), by_name_then_part);
  // Iterates over pointers so that the lists in c are sorted in place; a braced list of the
  // vectors themselves would sort copies.
  for (auto* list : {&c.capacitors, &c.resistors, &c.inductors, &c.contacts, &c.testpoints})
    std::stable_sort(list->begin(), list->end());
  return c;
}

// Both coordinates are required because phrase() dereferences them without checking again.
bool has_center(const json& e) { return cj::nested_number(e, "center", "x") && cj::nested_number(e, "center", "y"); }

// What the edge phrase looks a connector up in, indexed once per board.
class EdgeFinder {
 public:
  explicit EdgeFinder(const json& elements)
      : components_(elements, "source_component", "name",
                    [](const json& e) { return cj::text(e, "source_component_id") != nullptr; }),
        placements_(elements, "pcb_component", "source_component_id", has_center) {
    // The edges need the board's size and place: without them no phrase.
    if (const json* board = find_pcb_board(elements); board && has_size_and_center(*board)) board_ = board;
  }

  // " on the west edge", or "" when the part or the board cannot be placed.
  std::string phrase(const std::string& name) const {
    // The dereferences below rely on the filters given in the constructor: indexed components have
    // an id, indexed placements have a center, and board_ is set only when size and center are
    // present.
    const json* comp = components_.find(name);
    if (!comp) return "";
    const json* placed = placements_.find(*cj::text(*comp, "source_component_id"));
    if (!placed || !board_) return "";
    double px = *cj::nested_number(*placed, "center", "x"), py = *cj::nested_number(*placed, "center", "y");
    double w = *cj::number(*board_, "width"), h = *cj::number(*board_, "height");
    double bx = *cj::nested_number(*board_, "center", "x"), by = *cj::nested_number(*board_, "center", "y");
    // Distance from the part's center to each edge line. On a 40 x 30 board centered at 0,0, a
    // part at (-18, 3) gets east 38, west 2, north 12 and south 18, so the west edge is named. The
    // absolute value keeps a part that hangs over an edge close to it: x = -21 is 1 from the west.
    const std::pair<const char*, double> sides[] = {
        {"east", std::abs((bx + w / 2) - px)},
        {"west", std::abs(px - (bx - w / 2))},
        {"north", std::abs((by + h / 2) - py)},
        {"south", std::abs(py - (by - h / 2))},
    };
    // The comparison is strict, so a tie goes to the earlier entry: a part in the middle of a
    // square board is said to be on the east edge.
    const auto* best = &sides[0];
    for (const auto& s : sides)
      if (s.second < best->second) best = &s;
    return std::string(" on the ") + best->first + " edge";
  }

 private:
  cj::FirstWith components_;
  cj::FirstWith placements_;
  // Points into the elements passed to the constructor, so they must outlive this object.
  const json* board_ = nullptr;
};

// The name goes into both focus and highlight, the fields find_unknown_refdes later compares with
// the board, so it must be the component's exact name.
json component_step(std::string id, std::string title, std::string text, const std::string& name) {
  return {{"id", std::move(id)},
          {"title", std::move(title)},
          {"text", std::move(text)},
          {"focus", {{"kind", "component"}, {"name", name}, {"zoomTight", true}}},
          {"highlight", json::array({name})},
          {"minMs", 6000}};
}

// Wording comes from keywords in the part number alone. The index becomes part of the step id and
// starts at 1, as in "connector-1".
json connector_step(const EdgeFinder& edges, const Part& part, size_t index) {
  const std::string& p = part.part_number;
  // The upper-case copy is for matching only; the texts show the part number as it was given.
  std::string u = unicode_upper(p);
  auto has = [&](std::string_view s) { return u.find(s) != std::string::npos; };
  std::string title, text;
  // The specific tests come before the general one: "USB-C" also contains "USB", so testing plain
  // USB first would make the USB-C and Micro-USB wordings unreachable for such parts.
  if (has("TYPE-C") || has("USB-C")) {
    title = "USB-C connector " EM_DASH " power input";
    text = "USB-C power input" + edges.phrase(part.name) +
           ". Plug in any 5 V USB-C cable and the board lights up. Part: " + p + ".";
  } else if (has("USB") && has("MICRO")) {
    title = "Micro-USB connector";
    text = "Micro-USB receptacle. Manufacturer part: " + p + ".";
  } else if (has("USB")) {
    title = "USB connector";
    text = "USB connector. Manufacturer part: " + p + ".";
  } else if (has("HEADER") || has("PIN")) {
    title = "Pin header";
    text = "Pin header. Manufacturer part: " + p + ".";
  } else if (!p.empty()) {
    title = "Connector";
    text = "Off-board connector. Manufacturer part: " + p + ".";
  } else {
    title = "Connector";
    text = "Off-board connector. Refer to the schematic for pinout.";
  }
  return component_step("connector-" + std::to_string(index), std::move(title), std::move(text), part.name);
}

json chip_step(const Part& part, size_t index) {
  const std::string& n = part.name;
  const std::string& p = part.part_number;
  // Part "LM358" named U1 gives the title "LM358 (U1) — main IC"; without a part number it is "U1
  // — main IC".
  std::string title = p.empty() ? n + " " EM_DASH " main IC" : p + " (" + n + ") " EM_DASH " main IC";
  std::string text = p.empty() ? n + " " EM_DASH " see `brixel inspect " + n + "` for the pinout and package details."
                               : n + " " EM_DASH " manufacturer part " + p + ". See `brixel inspect " + n +
                                     "` for pinout and package details.";
  return component_step("chip-" + std::to_string(index), std::move(title), std::move(text), n);
}

// Focus and highlight carry the full list of names, even where the text passed in shows a
// shortened one.
json group_step(const char* id, std::string title, std::string text, const std::vector<std::string>& names,
                int min_ms) {
  return {{"id", id},
          {"title", std::move(title)},
          {"text", std::move(text)},
          {"focus", {{"kind", "components"}, {"names", names}, {"zoomTight", true}}},
          {"highlight", names},
          {"minMs", min_ms}};
}

// Selects parts by kind and names none of them, so find_unknown_refdes finds nothing to compare in
// such a step.
json flyover_step(const char* id, std::string title, std::string text, const char* kind) {
  return {{"id", id},
          {"title", std::move(title)},
          {"text", std::move(text)},
          {"focus", {{"kind", "kindAll"}, {"componentKind", kind}, {"flyover", true}}},
          {"minMs", 7000}};
}

}  // namespace

json walkthrough_steps(const json& elements, const PackageFacts& facts) {
  Classes c = classify(elements);
  json steps = json::array();
  // The package description is used word for word when there is one; otherwise a generated
  // sentence says where to set it.
  steps.push_back({{"id", "intro"},
                   {"title", facts.project_name},
                   {"text", facts.description ? *facts.description
                                              : "Board tour for " + facts.project_name +
                                                    ". Derived from circuit.json by `brixel walkthrough-gen` " EM_DASH
                                                    " update this board's package.json description or the "
                                                    "generator output to customise it."},
                   {"focus", {{"kind", "all"}}}});
  if (!c.connectors.empty()) {
    // Building the finder indexes the whole board, so it is done once for all connectors and not
    // at all when there are none.
    const EdgeFinder edges(elements);
    for (size_t i = 0; i < c.connectors.size(); ++i) steps.push_back(connector_step(edges, c.connectors[i], i + 1));
  }
  for (size_t i = 0; i < c.chips.size(); ++i) steps.push_back(chip_step(c.chips[i], i + 1));
  auto count = [](const std::vector<std::string>& v) { return std::to_string(v.size()); };
  // "Board ships with N <noun>(s) — <names>. <roles>"
  const struct {
    const char* id;
    const char* title;
    const char* noun;
    const char* roles;
    // A reference into c, so the table copies no names and is valid only while c lives.
    const std::vector<std::string>& names;
    int min_ms;
  } passives[] = {
      {"caps", "Capacitors", "capacitor", "Typical roles: input decoupling, output filtering, bootstrap, bypass.",
       c.capacitors, 6000},
      {"resistors", "Resistors", "resistor", "Typical roles: feedback dividers, pull-ups, current limiting.",
       c.resistors, 5000},
      {"inductors", "Inductors", "inductor",
       "On a DC-DC this is the energy-transfer stage; on an LC filter this is the L; on RF it's a choke.", c.inductors,
       5000},
  };
  // The order of the table is the order of the steps. For C1 and C2 the title is "Capacitors (2
  // total)" and the text starts "Board ships with 2 capacitor(s) — C1, C2."
  for (const auto& g : passives) {
    if (g.names.empty()) continue;
    steps.push_back(group_step(g.id, std::string(g.title) + " (" + count(g.names) + " total)",
                               "Board ships with " + count(g.names) + " " + g.noun + "(s) " EM_DASH " " +
                                   join_names_capped(g.names) + ". " + g.roles,
                               g.names, g.min_ms));
  }
  if (!c.contacts.empty())
    steps.push_back(flyover_step("contacts", "Machine contacts (" + count(c.contacts) + " pins)",
                                 "External interface: " + count(c.contacts) + " machine contact(s) " EM_DASH " " +
                                     join_names_capped(c.contacts) +
                                     ". This is how the molecule plugs into a workcell or a larger assembly.",
                                 "contact"));
  if (!c.testpoints.empty())
    steps.push_back(flyover_step("testpoints", "Test points (" + count(c.testpoints) + " pads)",
                                 count(c.testpoints) + " test point(s) " EM_DASH " " + join_names_capped(c.testpoints) +
                                     ". Used by the Korvane probing workcell to verify every broken-out signal "
                                     "before the board ships.",
                                 "testpoint"));
  // Net steps have to come before the outro, whose netsModeOff focus ends the nets view.
  append_net_steps(steps, routed_net_candidates(elements));
  steps.push_back({{"id", "outro"},
                   {"title", "Tour complete"},
                   {"text", "Closing the Nets panel and disposing the heavy meshes " EM_DASH
                            " back to the lightweight baked board. Use `brixel inspect <refdes>` to pin an "
                            "info card, or `brixel measure <a> <b>` for pad-to-pad distances. Re-generate "
                            "this walkthrough any time with `brixel walkthrough-gen`."},
                   {"focus", {{"kind", "netsModeOff"}}}});
  return steps;
}

namespace {

Result<fs::path> current_dir() {
  // The error_code overload turns a failure, such as a deleted working directory, into a returned
  // Error instead of an exception.
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return Error("could not determine the current directory: " + os_error_text(ec.value()));
  return cwd;
}

// The project's own walkthrough.json, whose name the project controls: a
// link there is replaced by the rename, never written through. The companion
// is a dot file, which tsci dev's watcher leaves alone.
Status replace_project_file(const fs::path& path, std::string_view text) {
  // For dir/walkthrough.json this is dir/.walkthrough.json, the base for temporary names. Staying
  // in the same directory keeps the rename within one file system, where it can be atomic.
  const std::string hidden = (path.parent_path() / ("." + path.filename().native())).native();
  if (auto failure = write_file_atomically(
          path.native(), text, [&] { return temp_path_beside(hidden); }, 100, 0666))
    return atomic_write_error(*failure, path.native());
  return {};
}

std::string shown(const fs::path& p) { return utf8_lossy(p.native()); }

// A file over a reading limit (too deep, too much held) says so on a line
// of its own, with its path; other parse errors come back only as the error,
// which names the file.
Error parse_failure(const fs::path& path, const JsonRead& read) {
  if (read.failure == JsonFailure::kOverBound) print_error_string(shown(path) + ": " + read.error.root_cause());
  return read.error;
}

}  // namespace

// Lists up to six names and counts the rest: eight names give the first six followed by ", …+2
// more". An empty list gives an empty string.
std::string join_names_capped(const std::vector<std::string>& names) {
  std::string head;
  size_t shown_count = std::min<size_t>(names.size(), 6);
  for (size_t i = 0; i < shown_count; ++i) {
    if (i) head += ", ";
    head += names[i];
  }
  if (names.size() <= 6) return head;
  return head + ", \xE2\x80\xA6+" + std::to_string(names.size() - 6) + " more";
}

// Prints the detailed cause and a hint here, and returns only a short error for the caller to pass
// on.
Error fail_missing_package_json(const fs::path& path, const Error& cause) {
  print_error_string("could not read " + shown(path) + ": " + cause.root_cause());
  print_hint("is this a tscircuit project? expected package.json at the project root");
  return Error("missing package.json");
}

Error fail_missing_circuit_json(const fs::path& path, const Error& cause) {
  print_error_string("could not read " + shown(path) + ": " + cause.root_cause());
  print_hint("run `bunx tsci build` first to produce dist/lib/index/circuit.json");
  return Error("missing circuit.json");
}

// Adds nothing but the clock, so a caller that passes its own time to generate_walkthrough_at
// controls the generated_at value.
Status generate_walkthrough(const WalkthroughGenArgs& args) {
  return generate_walkthrough_at(args, std::chrono::system_clock::now());
}

Status generate_walkthrough_at(const WalkthroughGenArgs& args, std::chrono::system_clock::time_point now) {
  fs::path dir;
  if (args.project) {
    dir = *args.project;
  } else {
    auto cwd = current_dir();
    if (!cwd) return std::move(cwd).error();
    dir = *cwd;
  }
  const fs::path package_path = dir / "package.json";
  const fs::path circuit_path = cj::circuit_json_path(dir);
  // A given output path is used as it stands and not joined to the project directory, so a
  // relative one is resolved against the working directory.
  const fs::path out_path = args.out ? fs::path(*args.out) : dir / "walkthrough.json";

  JsonRead package = read_package_json(package_path);
  // A file that can't be read gets the hint about the project root, while one that was read but
  // not accepted goes to parse_failure. The package is checked before the circuit, so a wrong
  // directory is reported as such and not as a missing build.
  if (package.failure == JsonFailure::kUnreadable) return fail_missing_package_json(package_path, package.error);
  if (!package.ok()) return parse_failure(package_path, package);
  PackageFacts facts = package_facts(package.value);

  // --build-if-missing is accepted but never builds: a missing build fails
  // loudly either way, as the option's own "Default" describes.
  JsonRead elements = cj::read_element_array(circuit_path, true);
  // Same split as for the package: an unreadable file leads to the build hint, a rejected one to
  // parse_failure.
  if (elements.failure == JsonFailure::kUnreadable) return fail_missing_circuit_json(circuit_path, elements.error);
  if (!elements.ok()) return parse_failure(circuit_path, elements);

  // Digest and elements come from the same read, so the recorded hash describes the data the steps
  // were made from even if circuit.json changes meanwhile. circuit_hash_changed compares against
  // this value later.
  json doc = {{"_meta", walkthrough_meta(elements.sha256, facts, rfc3339_utc(now))},
              {"steps", walkthrough_steps(elements.value, facts)}};
  const size_t step_count = doc["steps"].size();
  std::string rendered = render_walkthrough(doc);

  // A dry run has done all the reading and rendering by now, so it fails on the same bad inputs as
  // a real run but leaves the disk alone. The printed text gets a final newline that the file
  // doesn't have.
  if (args.dry_run) {
    // A failed write shows up when the status line below cannot be printed.
    write_stdout_json(rendered + "\n");
    print_ok_string("dry-run " EM_DASH " would write " + std::to_string(step_count) + " step(s) to " + shown(out_path));
    return {};
  }
  // Only the default path goes through the replacing rename; a path named by the user goes to
  // write_file.
  const Status written = args.out ? write_file(out_path.native(), rendered) : replace_project_file(out_path, rendered);
  // Returning here keeps the "wrote" line from being printed after a failed write.
  if (!written) return written;
  print_ok_string("wrote " + std::to_string(step_count) + " step(s) for '" + facts.project_name + "' to " +
                  shown(out_path));
  return {};
}

}  // namespace brixel
