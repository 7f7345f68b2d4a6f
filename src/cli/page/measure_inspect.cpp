/*
 * Runs the measure and inspect commands by having the page call one of its own functions and
 * printing the answer as a status line. The snippet builders quote user text through
 * js_string_literal. The run functions hand the snippet to eval_and_wait and return early when the
 * wait fails or answer_error finds a failure.
 */
#include "cli/page/measure_inspect.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/client/eval_answer.h"
#include "cli/output/status_line.h"
#include "cli/page/eval.h"
#include "cli/page/snippet_text.h"

namespace brixel {
namespace {

const EvalWait kMeasureWait{"timeout waiting for measurement result {}", "is the webview open and loaded?"};
const EvalWait kInspectWait{"timeout waiting for inspect result {}", "is the webview open and loaded?"};

}  // namespace

// The two literals become one argument list: U1 and R2 give window.measureBetween("U1", "R2").
std::string measure_snippet(const std::string& from, const std::string& to) {
  return call_window_function("measureBetween", js_string_literal(from) + ", " + js_string_literal(to));
}

std::string inspect_snippet(const std::string& feature) {
  return call_window_function("inspectFeature", js_string_literal(feature));
}

std::string inspect_clear_snippet() { return call_window_function("inspectClear", ""); }

Status run_measure(const MeasureArgs& args) {
  auto answer = eval_and_wait(args.port, measure_snippet(args.from, args.to), args.timeout_secs, kMeasureWait);
  if (!answer) return std::move(answer).error();
  if (Status s = answer_error(*answer, "measurement"); !s) return s;
  char distance[64];
  // Rounds to three decimals, so 12.3456 is printed as 12.346.
  std::snprintf(distance, sizeof distance, "%.3f", answer_real(*answer, "distance_mm"));
  // The names as typed are the fallbacks for the answer's own "from" and "to".
  print_ok_string("measured " + answer_text(*answer, "from", args.from) + " \xE2\x86\x92 " +
                  answer_text(*answer, "to", args.to) + " = " + distance + " mm");
  return {};
}

// clear wins over a feature name; with neither, the command fails before anything is posted.
Status run_inspect(const InspectArgs& args) {
  std::string snippet;
  if (args.clear)
    snippet = inspect_clear_snippet();
  else if (!args.feature)
    return Error("pass a feature name or --clear");
  else
    snippet = inspect_snippet(*args.feature);
  auto answer = eval_and_wait(args.port, snippet, args.timeout_secs, kInspectWait);
  if (!answer) return std::move(answer).error();
  if (Status s = answer_error(*answer, "inspect"); !s) return s;
  if (args.clear) {
    print_ok("inspect card cleared");
    return {};
  }
  print_ok_string("inspecting " + answer_text(*answer, "kind", "?") + " \xE2\x80\x94 " +
                  answer_text(*answer, "title", "?"));
  return {};
}

}  // namespace brixel
