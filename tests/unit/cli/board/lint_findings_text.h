// Lint findings as one line each, "<kind> <text>", for comparing whole lists.
#pragma once

#include <string>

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

}  // namespace brixel::testing
