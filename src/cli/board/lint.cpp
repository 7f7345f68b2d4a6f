/*
 * Reads the built board, runs the rows of lint_checks over it in order and turns the findings into
 * printed lines and a status. A board that can't be read ends the run before any check, with
 * unreadable_board choosing the advice. Otherwise each check's findings go straight to report,
 * which prints them and adds to one LintTally, and a single failure in that tally makes run_lint
 * return an error.
 */
#include "cli/board/lint.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/board/board_readers.h"
#include "cli/board/circuit_json.h"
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

struct LintTally {
  unsigned passed = 0;
  unsigned failed = 0;
};

void report(const LintFindings& findings, QuietPasses quiet_passes, bool quiet, LintTally& tally) {
  using Kind = LintFinding::Kind;
  for (const LintFinding& f : findings) {
    switch (f.kind) {
      case Kind::kPass:
        // The break leaves the switch, so this pass is neither printed nor counted: a quiet run
        // with nothing wrong reports one ok fewer for the traces row.
        if (quiet && quiet_passes == QuietPasses::kNotCounted) break;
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
        // Line feeds are escaped too, so a name from the board can't split the line.
        write_stderr_text(escape_controls(f.text, LineFeeds::Escape) + "\n");
        break;
    }
  }
}

bool missing(const fs::path& path) {
  struct stat st;
  // Other errors, such as a denied permission, count as not missing, so they get no advice.
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The build hint only where a build would help: a project without one.
Error unreadable_board(const fs::path& project, const fs::path& path, const Error& error) {
  const std::string head = "couldn't read " + shown_path(path);
  const std::vector<std::string> cause = {error.root_cause()};
  if (!missing(path)) return Error(head, cause);
  const std::string folder = project.empty() ? "the current folder" : shown_path(project);
  // The folder is tested before package.json, which is missing too whenever the folder is.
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
    // unreadable_board takes an empty project to mean the current folder.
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
  for (const LintCheckRow& check : lint_checks())
    report(check.run(elements.value), check.quiet_passes, args.quiet, tally);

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
