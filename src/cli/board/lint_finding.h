// One line of lint's report, which each check returns and `lint` prints,
// and the number format the checks write into it.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

namespace brixel {

// One line of lint's report as a check found it; `lint` prints the lines in
// check order and counts the passes and failures (a check may find several).
struct LintFinding {
  enum class Kind {
    kPass,    // "OK: <text>" on standard output, unless --quiet
    kFail,    // "ERROR: <text>" on standard error
    kHint,    // "Hint: <text>" on standard error
    kDetail,  // the text as one line on standard error
  };
  Kind kind = Kind::kPass;
  std::string text;

  static LintFinding pass(std::string text) { return {Kind::kPass, std::move(text)}; }
  static LintFinding fail(std::string text) { return {Kind::kFail, std::move(text)}; }
  static LintFinding hint(std::string text) { return {Kind::kHint, std::move(text)}; }
  static LintFinding detail(std::string text) { return {Kind::kDetail, std::move(text)}; }
};
using LintFindings = std::vector<LintFinding>;

// A check over the elements of circuit.json.
using LintCheck = LintFindings (*)(const nlohmann::json& elements);

// Fixed-point with `decimals` digits; a negative zero keeps its sign.
std::string format_fixed(double value, int decimals);

}  // namespace brixel
