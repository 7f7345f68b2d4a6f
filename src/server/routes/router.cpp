/*
 * Picks the handler for a request from one constant table and runs it. The table also gives the
 * access a path asks for, which admit_head checks on the head, and the lane that request_lane
 * reports. try_quick_request may answer a request early through a route's quick handler; otherwise
 * serve_request runs the main handler and turns its errors and exceptions into one printed line
 * and a blank reply. Lookups try fixed paths before patterns, and since the table never changes
 * they need no lock.
 */
#include <string>

#include "server/core/state.h"
#include "server/http/http_frame.h"
#include "server/routes/chip_routes.h"
#include "server/routes/control_routes.h"
#include "server/routes/eval_routes.h"
#include "server/routes/folder_reveal.h"
#include "server/routes/glb_serving.h"
#include "server/routes/mailbox_routes.h"
#include "server/routes/rebuild_route.h"
#include "server/routes/report_routes.h"
#include "server/routes/routes.h"
#include "server/routes/slingshot.h"
#include "server/routes/static_routes.h"
#include "server/routes/ticket_routes.h"
#include "server/routes/tts_relay.h"

namespace brixel {
namespace {

using enum PathMatch;
using enum MethodGate;
using enum WorkLane;
using enum RouteAccess;

// The server's whole HTTP surface. Fixed paths first; the patterns after
// them are tried in order only when no fixed path is the request path.
// Slow routes wait on tsci dev, bun, a converter, the speech service or the
// workspace tools. Lookup routes may read the kernel's connection tables (the
// ticket exchange, and the page loaded with a ticket, where the kernel has
// no socket diagnostics), on a lane of their own. The fourth column is what
// the sender must show, which the request gate checks before any body byte:
// the token, nothing (the page and its files), or a tab ticket.
constexpr Route kRoutes[] = {
    {"/health", Exact, Any, Token, report_health, Slow},
    {"/state", Exact, Any, Token, report_state, Slow, report_state_quickly},
    {"/shutdown", Exact, Post, Token, shutdown_server, Slow},
    {"/reload", Exact, Post, Token, stamp_reload},
    {"/ticket", Exact, Post, Token, issue_ticket_route},
    {"/ticket/exchange", Exact, Post, Ticket, exchange_ticket_route, Lookup, exchange_ticket_quickly},
    {"/eval", Exact, Post, Token, eval_enqueue},
    {"/eval/pending", Exact, Get, Token, eval_hand_out},
    {"/api/camera-command", Exact, Any, Token, take_page_command},
    {"/api/set-view", Exact, Post, Token, queue_set_view},
    {"/api/set-camera", Exact, Post, Token, queue_set_camera},
    {"/api/tour", Exact, Post, Token, queue_tour},
    {"/api/walkthrough", Exact, Post, Token, queue_walkthrough},
    {"/api/walkthrough", Exact, Get, Token, walkthrough_status_read},
    {"/api/walkthrough-status", Exact, Post, Token, walkthrough_status_store},
    {"/api/toggle", Exact, Post, Token, toggle_flag},
    {"/api/toggle-component", Exact, Post, Token, toggle_component},
    {"/api/components", Exact, Get, Token, components_read},
    {"/api/components", Exact, Post, Token, components_store},
    {"/console", Exact, Get, Token, console_read},
    {"/console", Exact, Post, Token, console_append},
    {"/", Exact, Any, Open, serve_shell_page, Lookup, serve_shell_page_quickly},
    {"/index.html", Exact, Any, Open, serve_shell_page, Lookup, serve_shell_page_quickly},
    {"/velk.css", Exact, Any, Open, serve_style_or_icon},
    {"/favicon.svg", Exact, Any, Open, serve_style_or_icon},
    {"/favicon.ico", Exact, Any, Open, serve_style_or_icon},
    {"/js/velk-3d-viewer.min.js", Exact, Any, Open, serve_embedded_script},
    {"/js/tscircuit-alphabet.js", Exact, Any, Open, serve_embedded_script},
    {"/js/environmentSpecular.env", Exact, Any, Open, serve_embedded_script},
    {"/preview", Exact, Any, Open, serve_preview_fallback, Lookup, serve_preview_fallback_quickly},
    {"/preview/", Exact, Any, Open, serve_preview_fallback, Lookup, serve_preview_fallback_quickly},
    {"/pcb.svg", Exact, Any, Token, serve_build_output},
    {"/schematic.svg", Exact, Any, Token, serve_build_output},
    {"/pcb.png", Exact, Any, Token, serve_build_output},
    {"/3d.png", Exact, Any, Token, serve_build_output},
    {"/walkthrough.json", Exact, Any, Token, serve_project_json},
    {"/circuit.json", Exact, Any, Token, serve_project_json},
    {"/glb", Exact, Any, Token, serve_glb, Slow, serve_ready_glb},
    {"/glb/meta", Exact, Any, Token, serve_glb_meta},
    {"/runframe", Exact, Any, Token, serve_runframe_page, Slow},
    {"/runframe/", Exact, Any, Token, serve_runframe_page, Slow},
    {"/rerun", Exact, Post, Token, serve_rerun, Slow},
    {"/api/tts", Exact, Post, Token, serve_tts, Slow},
    {"/api/reveal-folder", Exact, Post, Token, serve_reveal_folder, Slow},
    {"/eval/", EvalJobState, Get, Token, eval_job_state},
    {"/eval/", EvalJobResult, Post, Token, eval_job_result},
    {"/chip-footprint/", ChipFootprint, Any, Token, serve_chip_footprint},
    {"/chip-glb/", ChipGlb, Any, Token, serve_chip_glb, Slow},
    {"/runframe/", RunframeProxy, Any, Token, serve_runframe_proxy, Slow},
};

bool matches(const Route& route, std::string_view path) {
  const std::string_view prefix = route.path;
  switch (route.match) {
    case Exact:
      return path == prefix;
    case EvalJobState:
      // "/eval/pending" has a fixed row of its own, and paths ending in "/result" belong to the
      // next pattern, so no path matches both job patterns.
      return path.starts_with(prefix) && !path.ends_with("/result") && path != "/eval/pending";
    case EvalJobResult:
      return path.starts_with(prefix) && path.size() > prefix.size() && path.ends_with("/result");
    case ChipFootprint:
      return path.starts_with(prefix);
    case ChipGlb:
      // The 4 is the length of ".glb", so the shortest match is "/chip-glb/.glb", with an empty
      // name.
      return path.starts_with(prefix) && path.size() >= prefix.size() + 4 && path.ends_with(".glb");
    case RunframeProxy:
      // "/runframe/" alone is the start page's fixed row; the proxy needs at least one more
      // character.
      return path.starts_with(prefix) && path.size() > prefix.size();
  }
  return false;
}

// The comparison is case-sensitive and exact: HEAD is refused by a Get row and passes only where
// the row says Any.
bool accepts(MethodGate gate, std::string_view method) {
  switch (gate) {
    case Get:
      return method == "GET";
    case Post:
      return method == "POST";
    case Any:
      return true;
  }
  return false;
}

}  // namespace

std::span<const Route> route_table() { return kRoutes; }

// The returned pointer refers to the static table, so it stays valid for the whole run.
const Route* find_route(std::string_view path, std::string_view method) {
  bool fixed = false;
  for (const Route& r : kRoutes) {
    if (r.match == Exact && r.path == path) {
      fixed = true;
      // A refused method does not end the search, because a path can have one row per method, as
      // "/console" has for GET and POST.
      if (accepts(r.methods, method)) return &r;
    }
  }
  // The path is known but no row takes the method, so the patterns are not tried: DELETE on
  // "/console" ends here and becomes a 404.
  if (fixed) return nullptr;
  for (const Route& r : kRoutes) {
    // The first pattern that fits the path decides, even when it refuses the method: GET
    // "/eval/7/result" fits only the POST row and yields nullptr.
    if (r.match != Exact && matches(r, path)) return accepts(r.methods, method) ? &r : nullptr;
  }
  return nullptr;
}

// Uses the path alone, so the first row of a path speaks for all its methods. Rows that share a
// path must therefore carry the same access, as the two rows of "/api/components" do; otherwise
// the later row's value would be ignored.
RouteAccess route_access(std::string_view path) {
  for (const Route& r : kRoutes) {
    if (r.match == Exact && r.path == path) return r.access;
  }
  for (const Route& r : kRoutes) {
    if (r.match != Exact && matches(r, path)) return r.access;
  }
  return Token;
}

Status handle_request(ServerState& state, const Request& request, Reply& reply) {
  // Answered before the lookup, since rows limited to Get or Post would refuse OPTIONS and rows
  // with Any would run their handler for it.
  if (request.method() == "OPTIONS") {
    send_empty(reply);
    return {};
  }
  const Route* route = find_route(request.path(), request.method());
  if (!route) {
    // An unknown path and a refused method get the same answer; there is no separate 405.
    send_text(reply, 404, "Not found");
    return {};
  }
  return route->handler(state, request, reply);
}

// Needs only the head, so the lane can be chosen without the body. A request with no route counts
// as Quick because its 404 waits on nothing.
WorkLane request_lane(const RequestHead& head) {
  const Route* route = find_route(head.path(), head.method);
  return route ? route->lane : Quick;
}

bool try_quick_request(ServerState& state, const Request& request, Reply& reply) {
  // OPTIONS can reach this point: on "/glb" it finds a row with Any and so gets the Slow lane, yet
  // the answer needs no worker.
  if (request.method() == "OPTIONS") {
    send_empty(reply);
    return true;
  }
  // No route, no quick handler, or a quick handler that declines all give false, and the request
  // is left to the full route.
  const Route* route = find_route(request.path(), request.method());
  // What it throws is caught by the frame, which leaves the request to the
  // route in full (and that reports it).
  return route && route->quick && route->quick(state, request, reply);
}

Admission admit_head(const SenderPolicy& policy, const RequestHead& head, bool has_body, Reply& reply) {
  GateVerdict verdict = admit_request(policy, head, has_body, route_access(head.path()));
  // Admission::Open here means admitted without a shown token; it is not the RouteAccess value of
  // the same name.
  if (!verdict.refusal) return verdict.token_shown ? Admission::ShowedToken : Admission::Open;
  send_text(reply, verdict.refusal->status, std::move(verdict.refusal->text));
  return Admission::Refused;
}

void serve_request(ServerState& state, const Request& request, Reply& reply) {
  // The lambda turns an exception into the same Status that a returned error gives, so both kinds
  // of failure share the handling below.
  Status status = [&]() -> Status {
    try {
      return handle_request(state, request, reply);
    } catch (...) {
      return caught_error();
    }
  }();
  if (!status) {
    report_error_line("request error", status.error());
    // The handler may have changed the reply before it failed: serve_runframe_page clears
    // cross_origin first and can then return an error. A fresh Reply drops such leftovers.
    reply = Reply{};
  }
}

}  // namespace brixel
