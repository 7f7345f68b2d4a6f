// The route table of the preview server and the router that reads it.
#pragma once

#include <span>
#include <string_view>

#include "server/access/sender_check.h"
#include "server/http/http_frame.h"  // WorkLane, Admission
#include "server/routes/route.h"

namespace brixel {

enum class MethodGate { Get, Post, Any };

enum class PathMatch {
  Exact,          // the path as written
  EvalJobState,   // "/eval/<id>": not ending in "/result", not "/eval/pending"
  EvalJobResult,  // "/eval/<id>/result": longer than "/eval/", ends in "/result"
  ChipFootprint,  // "/chip-footprint/<anything, even nothing>"
  ChipGlb,        // "/chip-glb/<anything, even nothing>.glb"
  RunframeProxy,  // "/runframe/<something>"
};

struct Route {
  std::string_view path;  // the path, or the prefix for the patterns
  PathMatch match;
  MethodGate methods;
  // What a sender must show (the gate reads it before the body).
  RouteAccess access;
  RouteHandler handler;
  // Slow: the route waits on another process or server, so it runs apart
  // from the quick ones and never holds them up. Lookup: it may read the
  // kernel's connection tables, on a lane of its own.
  WorkLane lane = WorkLane::Quick;
  // Of a Slow or Lookup route: answers on the network thread when that is cheap.
  QuickHandler quick = nullptr;
};

// Every route of the server, in the order the router tries them.
std::span<const Route> route_table();

// The route serving `path` for `method`; nullptr when none does (no route, or
// a method the route refuses). A fixed path wins over the patterns.
const Route* find_route(std::string_view path, std::string_view method);

// What the routes of `path` ask of a sender, whatever the method; Token when
// no route serves the path.
RouteAccess route_access(std::string_view path);

// OPTIONS answers 204 on any path; otherwise the route runs, or 404 "Not found".
Status handle_request(ServerState& state, const Request& request, Reply& reply);

// Where a request runs: its route's lane (quick without a route).
WorkLane request_lane(const RequestHead& head);

// For a Slow or Lookup request, on the network thread: true when the route's
// quick handler answered (OPTIONS answers 204 here too).
bool try_quick_request(ServerState& state, const Request& request, Reply& reply);

// The head-stage gate of admit_request as the frame calls it: Refused with
// the refusal (a text reply with the cross-origin headers) in `reply`.
Admission admit_head(const SenderPolicy& policy, const RequestHead& head, bool has_body, Reply& reply);

// handle_request for an admitted request; a failed request prints
// "request error: ..." and leaves the reply empty (the empty 500).
void serve_request(ServerState& state, const Request& request, Reply& reply);

}  // namespace brixel
