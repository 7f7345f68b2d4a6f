/*
 * Turns component commands into requests to the preview server. Promote and camera fit queue a
 * JavaScript snippet and return without its result, while toggle-group waits for the page's answer
 * and reads a count from it. Toggling one component and listing them use the server's own routes
 * instead of a snippet. Failures are printed as status lines where they are found, and the
 * returned Error carries a short reason.
 */
#include "cli/page/component_commands.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/client/eval_answer.h"
#include "cli/client/server_client.h"
#include "cli/client/unreachable.h"
#include "cli/output/plain_output.h"
#include "cli/output/status_line.h"
#include "cli/page/eval.h"
#include "cli/page/snippet_text.h"
#include "common/http_client.h"
#include "common/terminal_text.h"

namespace brixel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// eval_and_wait puts the job's id in place of the braces.
const EvalWait kToggleGroupWait{"timeout waiting for toggle-group result {}", std::nullopt};

// The slot of "visible" in a request body, made when absent.
json& json_visible_entry(json& body) {
  // operator[] adds a null entry for a missing key, and the caller assigns through the returned
  // reference.
  if (body.is_null()) body = json::object();
  return body["visible"];
}

// Posts a snippet to the evaluation queue without waiting for its answer.
Status post_unwaited(uint16_t port, const std::string& code) {
  // Success means that the server took the snippet, not that the page ran it.
  auto sent = server_post_json(port, "/eval", {{"code", code}}, 3000ms);
  if (!sent) return std::move(sent).error();
  return {};
}

}  // namespace

std::string promote_snippet(const std::string& name) {
  return "return JSON.stringify(window." + std::string(PageFunction("promoteComponent").name()) + "(" +
         js_string_literal(name) + "))";
}

// The kind goes through js_string_literal because it becomes part of source code; the flag follows
// as a second argument.
std::string group_visibility_snippet(const std::string& kind, bool visible) {
  return call_window_function("toggleGroup", js_string_literal(kind) + (visible ? ", true" : ", false"));
}

std::string camera_fit_snippet(const std::string& name, std::optional<double> radius) {
  // Without a radius the page works it out from the span: a span of 1 gives max(8, 4) = 8, a span
  // of 5 gives 20. A given radius must be finite, which run_fit_to_component checks before
  // calling.
  const std::string radius_statement =
      radius ? "cam.radius = " + js_number(*radius) + ";" : "cam.radius = Math.max(8, span * 4);";
  // The page frames the component; the radius statement places the camera's
  // distance from the component's span. The answer is JSON text.
  return "return JSON.stringify((function () { " +
         call_window_function("fitCameraToComponent",
                              js_string_literal(name) + ", (cam, span) => { " + radius_statement + " }") +
         " })());";
}

// Promotion returns early, so show and hide have no effect together with it.
Status run_toggle_component(const ToggleComponentArgs& args) {
  if (args.promote) {
    if (Status s = post_unwaited(args.port, promote_snippet(args.name)); !s) {
      print_error_string("promote request failed: " + s.error().one_line());
      return Error("promote failed");
    }
    print_ok_string("promote queued for " + args.name);
    return {};
  }
  json body = {{"name", args.name}};
  // With neither flag the body holds just the name and no "visible". With both, the later
  // assignment wins and the component is hidden.
  if (args.show) json_visible_entry(body) = true;
  if (args.hide) json_visible_entry(body) = false;
  auto sent = server_post_json(args.port, "/api/toggle-component", body, 2000ms);
  if (!sent) {
    print_error_string("request failed: " + sent.error().one_line());
    print_hint("`brixel list-chips` shows the known component names");
    return Error("request failed");
  }
  auto reply = parse_json_reply(sent->body);
  // Hidden is reported only for an explicit false; a reply that lacks the field or cannot be
  // parsed prints as visible.
  const bool hidden = reply && reply->is_object() && reply->contains("visible") && (*reply)["visible"].is_boolean() &&
                      !(*reply)["visible"].get<bool>();
  print_ok_string(args.name + " -> " + (hidden ? "hidden" : "visible"));
  return {};
}

Status run_toggle_group(const ToggleGroupArgs& args) {
  if (!args.show && !args.hide) {
    print_error("pass either --hide or --show");
    return Error("missing action");
  }
  // One flag is known to be set here, so show alone decides; if both are given, show wins.
  const bool visible = args.show;
  auto answer =
      eval_and_wait(args.port, group_visibility_snippet(args.kind, visible), args.timeout_secs, kToggleGroupWait);
  if (!answer) return std::move(answer).error();
  if (Status s = answer_error(*answer, "toggle-group"); !s) return s;
  const uint64_t count = answer_count(*answer, "count");
  // The page ran the snippet but matched nothing, which counts as a failed command.
  if (count == 0) {
    print_error_string("no components of kind '" + args.kind + "' on this board");
    print_hint("run `brixel highlight --list-kinds` for valid kinds");
    return Error("empty kind");
  }
  print_ok_string(std::string(visible ? "showed" : "hid") + " " + std::to_string(count) + " " + args.kind + "(s)");
  return {};
}

Status run_list_chips(const ListChipsArgs& args) {
  auto got = server_get(args.port, "/api/components", 2000ms);
  if (!got) return report_unreachable(got.error());
  auto reply = parse_json_reply(got->body);
  if (!reply) return std::move(reply).error();
  // Comes before the empty check, so JSON output keeps an empty array as it is and prints no hint.
  if (args.json) {
    write_stdout_json(reply->dump(2) + "\n");
    return {};
  }
  // An empty list is explained on standard error, yet the command succeeds.
  if (!reply->is_array() || reply->empty()) {
    print_error("no components reported by the webview yet");
    print_hint("open the 3D tab in the brixel webview so the UI can enumerate the GLB scene graph");
    return {};
  }
  std::map<std::string, std::vector<std::string>> by_kind;  // byte order of kinds
  for (const auto& entry : *reply) {
    auto text_of = [&](const char* key, const char* fallback) {
      // A missing or non-text field takes the fallback, so an entry that is no object is listed as
      // "?" under "misc".
      if (entry.is_object() && entry.contains(key) && entry[key].is_string()) return entry[key].get<std::string>();
      return std::string(fallback);
    };
    by_kind[text_of("kind", "misc")].push_back(text_of("name", "?"));
  }
  // Kinds and names are the board's: a line feed in one stays inside its line.
  std::string out;
  // One line per kind, names in reply order: "resistor: R1, R2".
  for (const auto& [kind, names] : by_kind) {
    out += escape_controls(kind, LineFeeds::Escape) + ": ";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      out += escape_controls(names[i], LineFeeds::Escape);
    }
    out += '\n';
  }
  // write_stdout escapes again, which changes nothing in text already escaped and keeps the line
  // feeds added here.
  write_stdout(out);
  return {};
}

Status run_fit_to_component(const FitToComponentArgs& args) {
  // The number is written into JavaScript source, so infinity and NaN are refused before the
  // snippet is built.
  if (args.radius && !std::isfinite(*args.radius)) {
    print_error("--radius must be a finite number");
    return Error("invalid radius");
  }
  if (Status s = post_unwaited(args.port, camera_fit_snippet(args.name, args.radius)); !s) {
    print_error_string("fit-to-component request failed: " + s.error().one_line());
    return Error("fit failed");
  }
  print_ok_string("camera fit on " + args.name);
  return {};
}

}  // namespace brixel
