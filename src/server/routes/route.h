// The signature every route of the preview server has.
//
//   Status my_route(ServerState& state, const Request& request, Reply& reply);
//
// A route answers by filling `reply` with one of the send_* helpers of
// server/http/http.h (then any cache headers; the frame adds the cross-origin
// headers) and returns success. It returns an error only for a failure of
// the request itself (a body that is not UTF-8, from request.body_json(), or
// a failure its own description calls a request error): the frame then
// prints "request error: <error and causes>" and answers the empty 500,
// whatever the reply held. A quick route answers from memory or the disk
// and runs on a network thread of the frame; one that waits on another
// process or server (proxies, builds, converters) is marked Slow in the
// route table (server/routes/router.cpp) and runs on a worker, so that it never
// holds up the others. A slow route that can often answer at once (a ready
// cache entry) adds a quick handler: it runs first, on the network thread,
// and returns false to leave the request to the worker. Routes take the
// locks of ServerState one at a time (server/core/state.h).
#pragma once

#include "common/error.h"
#include "server/http/http.h"

namespace brixel {

struct ServerState;

using RouteHandler = Status (*)(ServerState& state, const Request& request, Reply& reply);

// True when it answered in `reply`; false with the reply untouched.
using QuickHandler = bool (*)(ServerState& state, const Request& request, Reply& reply);

}  // namespace brixel
