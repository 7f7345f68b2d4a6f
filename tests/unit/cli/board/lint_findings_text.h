// Lint findings as one line each, "<kind> <text>", for comparing whole
// lists, and lint's closing line as its check rows count it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/board/board_readers.h"
#include "cli/board/lint.h"

namespace brixel::testing {

inline std::string findings_text(const LintFindings& findings) {
  std::string out;
  for (const auto& f : findings) {
    switch (f.kind) {
      case LintFinding::Kind::kPass:
        out += "pass ";
        break;
      case LintFinding::Kind::kFail:
        out += "fail ";
        break;
      case LintFinding::Kind::kHint:
        out += "hint ";
        break;
      case LintFinding::Kind::kDetail:
        out += "detail ";
        break;
    }
    out += f.text + "\n";
  }
  return out;
}

// The line lint ends with on `board`, its numbers counted from the check
// rows, so a new check changes no test's count: every failure, and every
// pass but, under --quiet, those of a check whose passes go uncounted then.
// "OK: ..." belongs on standard output, "ERROR: ..." on standard error.
inline std::string lint_summary(const nlohmann::json& board, bool quiet = false) {
  size_t passed = 0, failed = 0;
  for (const auto& row : lint_checks()) {
    for (const auto& f : row.run(board)) {
      if (f.kind == LintFinding::Kind::kFail) ++failed;
      if (f.kind == LintFinding::Kind::kPass && !(quiet && row.quiet_passes == QuietPasses::kNotCounted)) ++passed;
    }
  }
  if (failed == 0) return "OK: all checks passed (" + std::to_string(passed) + " ok)\n";
  return "ERROR: " + std::to_string(failed) + " check(s) failed, " + std::to_string(passed) +
         " passed \xE2\x80\x94 board not ready to ship\n";
}

// What lint prints on a board with nothing it reads: each check's pass.
inline constexpr const char* kNothingReadPasses =
    "OK: no build errors in circuit.json\n"
    "OK: traces: 0 routed / 0 declared\n"
    "OK: every chip has a cad_component (0 chips)\n"
    "OK: schematic: no overlapping symbols (0 components)\n";

}  // namespace brixel::testing
