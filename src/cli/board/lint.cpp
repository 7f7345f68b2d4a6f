#include "cli/board/lint.h"
#include "common/file_read.h"

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/board/board_readers.h"
#include "cli/board/circuit_json.h"
#include "cli/output/plain_output.h"
#include "cli/output/status_line.h"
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
        write_stderr_text(escape_controls(f.text, LineFeeds::Escape) + "\n");
        break;
    }
  }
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
  if (elements.failure == JsonFailure::kUnreadable)
    return Error("couldn't read " + utf8_lossy(path.native()) + " \xE2\x80\x94 did you run `bunx tsci build`?",
                 {elements.error.message});
  if (!elements.ok()) {
    if (elements.failure == JsonFailure::kOverBound)
      print_error_string(utf8_lossy(path.native()) + ": " + elements.error.message);
    return Error("circuit.json parse", {elements.error.message});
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
