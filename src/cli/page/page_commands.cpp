/*
 * Checks the arguments of the view, camera, tour, walkthrough and toggle commands and posts each
 * accepted one to the server as a small JSON object. Words are tested against fixed lists first,
 * so a misspelt one is answered with the valid choices and no request is made. The posts go
 * through post_page_command, which shares the timeout and the failure report; the walkthrough's
 * status is read with a GET instead. The OK line is printed only after the request has succeeded.
 */
#include "cli/page/page_commands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "cli/client/server_client.h"
#include "cli/output/plain_output.h"
#include "cli/output/status_line.h"
#include "common/http_client.h"
#include "common/page_toolbar.h"
#include "common/utf8.h"

namespace brixel {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kTourActions[] = {"start", "stop"};
constexpr std::string_view kWalkthroughActions[] = {"start", "pause", "resume", "next", "prev", "close", "status"};
// The toolbar's flags, then the buttons that act once.
constexpr auto kButtons = [] {
  // The array's size is computed from both sources, so a flag added to kToolbarFlags becomes a
  // valid button without a change here. A new one-shot button has to be added to this list.
  constexpr std::string_view actions[] = {"home", "frame", "measure", "meshes"};
  std::array<std::string_view, std::size(kToolbarFlags) + std::size(actions)> buttons{};
  auto next = buttons.begin();
  for (const ToolbarFlag& flag : kToolbarFlags) *next++ = flag.name;
  for (std::string_view action : actions) *next++ = action;
  return buttons;
}();

// The match is exact, including case: "Start" is not accepted for "start".
bool accepted(std::span<const std::string_view> words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The separator goes before each word but the first, so {"start", "stop"} with ", " gives "start,
// stop" and an empty list gives an empty string.
std::string joined(std::span<const std::string_view> words, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += sep;
    out += words[i];
  }
  return out;
}

// The request's error is printed for the user, while the returned error carries only the short
// tag.
Status page_command_failure(std::string_view operation, const Error& error, std::string tag) {
  print_error_string(std::string(operation) + " failed: " + error.one_line());
  print_hint("is the preview server running? `brixel status`");
  return Error(std::move(tag));
}

// Success means that the server took the post within 2 seconds; the reply's body is not looked at,
// so it says nothing about what the page did.
Status post_page_command(uint16_t port, std::string_view route, const json& body, std::string_view operation) {
  auto sent = server_post_json(port, route, body, 2000ms);
  if (!sent) return page_command_failure(operation, sent.error(), std::string(operation) + " failed");
  return {};
}

// Used for the printed line only; the request carries the unrounded number.
std::string fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

Status run_view(const ViewArgs& args) {
  if (!accepted(kViews, args.preset)) {
    print_error_string("unknown preset '" + args.preset + "' \xE2\x80\x94 valid: " + joined(kViews, ", "));
    return Error("unknown preset");
  }
  // The nested braces make a JSON object with one key, {"view": "<preset>"}.
  if (Status s = post_page_command(args.port, "/api/set-view", {{"view", args.preset}}, "set-view"); !s) return s;
  print_ok_string("camera set to " + args.preset);
  return {};
}

Status run_camera(const CameraArgs& args) {
  if (!args.alpha && !args.beta && !args.radius) {
    print_error("at least one of --alpha, --beta, or --radius is required");
    return Error("no camera param");
  }
  // A non-finite value would reach the page as null and still report OK.
  const std::pair<const char*, const std::optional<double>*> values[] = {
      {"alpha", &args.alpha}, {"beta", &args.beta}, {"radius", &args.radius}};
  // Here *value is the optional and **value its number. All three are tested before the body is
  // built, so one bad value stops the whole command.
  for (const auto& [name, value] : values) {
    if (*value && !std::isfinite(**value)) {
      print_error_string(std::string("--") + name + " must be a finite number");
      return Error("invalid camera value");
    }
  }
  // The radius scales the distance: zero or less puts the camera inside the board.
  if (args.radius && *args.radius <= 0) {
    print_error("--radius must be greater than 0");
    return Error("invalid camera value");
  }
  json body = json::object();
  std::string pieces;
  // All three keys are sent, with null for an option not given. With alpha 1.5 and radius 2 the
  // body holds alpha 1.5, beta null and radius 2.0, and the printed pieces are "alpha=1.50,
  // radius=2.00x".
  for (const auto& [name, value] : values) {
    body[name] = *value ? json(**value) : json(nullptr);
    if (!*value) continue;
    if (!pieces.empty()) pieces += ", ";
    pieces += std::string(name) + "=" + fixed2(**value);
    if (std::string_view(name) == "radius") pieces += 'x';
  }
  if (Status s = post_page_command(args.port, "/api/set-camera", body, "set-camera"); !s) return s;
  print_ok_string("camera set: " + pieces);
  return {};
}

Status run_tour(const TourArgs& args) {
  if (!accepted(kTourActions, args.action)) {
    print_error_string("unknown action '" + args.action + "' \xE2\x80\x94 use 'start' or 'stop'");
    return Error("unknown action");
  }
  if (Status s = post_page_command(args.port, "/api/tour", {{"action", args.action}}, "tour"); !s) return s;
  print_ok_string("tour " + args.action);
  return {};
}

Status run_walkthrough(const WalkthroughArgs& args) {
  if (!accepted(kWalkthroughActions, args.action)) {
    print_error_string("unknown action '" + args.action +
                       "' \xE2\x80\x94 use one of: " + joined(kWalkthroughActions, " | "));
    return Error("unknown action");
  }
  // "status" is in the list of accepted actions but is a read, so it must branch off before the
  // post below.
  if (args.action == "status") {
    auto got = server_get(args.port, "/api/walkthrough", 2000ms);
    if (!got) return page_command_failure("walkthrough status", got.error(), "status failed");
    // A body that is not valid UTF-8 is replaced by an empty string, which leaves just the newline
    // to print.
    std::string text = is_valid_utf8(got->body) ? got->body : std::string();
    text += '\n';
    write_stdout_json(text);
    return {};
  }
  if (Status s = post_page_command(args.port, "/api/walkthrough", {{"action", args.action}}, "walkthrough"); !s)
    return s;
  print_ok_string("walkthrough " + args.action);
  return {};
}

Status run_toggle(const ToggleArgs& args) {
  if (!accepted(kButtons, args.button)) {
    print_error_string("unknown button '" + args.button + "' \xE2\x80\x94 valid: " + joined(kButtons, ", "));
    return Error("unknown button");
  }
  if (Status s = post_page_command(args.port, "/api/toggle", {{"name", args.button}}, "toggle"); !s) return s;
  print_ok_string("toggled " + args.button);
  return {};
}

}  // namespace brixel
