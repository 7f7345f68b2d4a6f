#include "cli/board/lint.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/board/circuit_json.h"
#include "cli/board/schematic_overlap.h"
#include "cli/board/usbc_check.h"
#include "cli/output/plain_output.h"
#include "cli/output/status_line.h"
#include "common/file_error.h"
#include "common/terminal_text.h"
#include "common/utf8.h"

namespace brixel {
namespace {

using nlohmann::json;
namespace cj = circuit;
namespace fs = std::filesystem;

constexpr size_t kMessageChars = 140;

// The first `n` Unicode scalar values of valid UTF-8.
std::string first_chars(const std::string& s, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) return s.substr(0, i);
      ++count;
    }
  }
  return s;
}

std::string error_message(const json& el) {
  auto it = el.find("message");
  if (it != el.end()) return it->is_string() ? it->get<std::string>() : "(no message)";
  return cj::text_or(el, "error_type", "(no message)");
}

LintFindings check_build_errors(const json& elements) {
  LintFindings found;
  for (const auto& el : elements) {
    const std::string* type = cj::type_of(el);
    if (!type || !type->ends_with("_error")) continue;
    found.push_back(LintFinding::fail(*type + ": " + first_chars(error_message(el), kMessageChars)));
  }
  if (found.empty()) found.push_back(LintFinding::pass("no build errors in circuit.json"));
  return found;
}

LintFindings check_traces(const json& elements) {
  size_t routed = 0, declared = 0;
  for (const auto& el : elements) {
    if (cj::has_type(el, "pcb_trace")) ++routed;
    if (cj::has_type(el, "source_trace")) ++declared;
  }
  if (declared > 0 && routed == 0) {
    return {LintFinding::fail("autorouter produced 0 pcb_traces for " + std::to_string(declared) +
                              " declared source_traces")};
  }
  // Under --quiet this pass goes uncounted, so a quiet summary reads one lower.
  LintFinding pass =
      LintFinding::pass("traces: " + std::to_string(routed) + " routed / " + std::to_string(declared) + " declared");
  pass.counted_when_quiet = false;
  return {pass};
}

// tscircuit places no body for it: a template's shield headers or castellated edge,
// drawn by their pads and holes alone.
bool not_placed(const json& placement) {
  auto it = placement.find("do_not_place");
  return it != placement.end() && it->is_boolean() && it->get<bool>();
}

LintFindings check_ghost_chips(const json& elements) {
  const cj::FirstWith placements(elements, "pcb_component", "source_component_id");
  const cj::FirstWith models(elements, "cad_component", "pcb_component_id");
  size_t chips = 0;
  std::string ghosts;
  for (const auto& el : elements) {
    if (!cj::has_type(el, "source_component")) continue;
    const std::string* ftype = cj::text(el, "ftype");
    if (!ftype || *ftype != "simple_chip") continue;
    ++chips;
    const json* placed = placements.find(cj::text_or(el, "source_component_id", ""));
    if (!placed || not_placed(*placed)) continue;
    if (models.find(cj::text_or(*placed, "pcb_component_id", ""))) continue;
    if (!ghosts.empty()) ghosts += ", ";
    ghosts += cj::text_or(el, "name", "?");
  }
  if (!ghosts.empty()) return {LintFinding::fail("ghost chips (no 3D model): " + ghosts)};
  return {LintFinding::pass("every chip has a cad_component (" + std::to_string(chips) + " chips)")};
}

// In report order.
constexpr LintCheck kChecks[] = {check_build_errors, check_traces, check_ghost_chips, check_usb_c_receptacles,
                                 check_schematic_overlap};

struct LintTally {
  unsigned passed = 0;
  unsigned failed = 0;
};

void report(const LintFindings& findings, bool quiet, LintTally& tally) {
  using Kind = LintFinding::Kind;
  for (const LintFinding& f : findings) {
    switch (f.kind) {
      case Kind::kPass:
        if (quiet && !f.counted_when_quiet) break;
        if (!quiet) print_ok_string(f.text);
        ++tally.passed;
        break;
      case Kind::kFail:
        print_error_string(f.text);
        ++tally.failed;
        break;
      case Kind::kHint:
        print_hint_string(f.text);
        break;
      case Kind::kDetail:
        write_stderr_text(escape_controls(f.text, LineFeeds::Escape) + "\n");
        break;
    }
  }
}

bool missing(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The build hint only where a build would help: a project without one.
Error unreadable_board(const fs::path& project, const fs::path& path, const Error& error) {
  const std::string head = "couldn't read " + shown_path(path);
  const std::vector<std::string> cause = {error.root_cause()};
  if (!missing(path)) return Error(head, cause);
  const std::string folder = project.empty() ? "the current folder" : shown_path(project);
  if (!project.empty() && missing(project)) return Error(head + " \xE2\x80\x94 " + folder + " does not exist", cause);
  if (missing(project / "package.json"))
    return Error(head + " \xE2\x80\x94 " + folder + " is not a tscircuit project (no package.json)", cause);
  return Error(head + " \xE2\x80\x94 did you run `bunx tsci build`?", cause);
}

}  // namespace

Status run_lint(const LintArgs& args) {
  fs::path project;
  if (args.project) {
    project = *args.project;
  } else {
    std::error_code ec;
    project = fs::current_path(ec);
    if (ec) project.clear();
  }
  const fs::path path = cj::circuit_json_path(project);
  const JsonRead elements = cj::read_element_array(path);
  if (elements.failure == JsonFailure::kUnreadable) return unreadable_board(project, path, elements.error);
  if (!elements.ok()) {
    if (elements.failure == JsonFailure::kOverBound)
      print_error_string(shown_path(path) + ": " + elements.error.root_cause());
    return elements.error.context("circuit.json parse");
  }

  LintTally tally;
  for (LintCheck check : kChecks) report(check(elements.value), args.quiet, tally);

  write_stdout("\n");
  if (tally.failed == 0) {
    print_ok_string("all checks passed (" + std::to_string(tally.passed) + " ok)");
    return {};
  }
  print_error_string(std::to_string(tally.failed) + " check(s) failed, " + std::to_string(tally.passed) +
                     " passed \xE2\x80\x94 board not ready to ship");
  return Error("lint failed");
}

}  // namespace brixel
