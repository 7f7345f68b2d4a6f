// The HTTP/1.1 listener under the preview server: one detached thread per
// connection, TCP_NODELAY, replies written with their headers in the order
// the route gave them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/error.h"
#include "server/http.h"

namespace brixel {

// Called once per request on that connection's thread. Leaving reply.status
// at 0 makes the frame answer the empty 500 (no headers at all).
using RequestCallback = std::function<void(Request&, Reply&)>;

// Called when writing a reply failed (the client went away).
using WriteErrorCallback = std::function<void(const Error&)>;

// Binds host:port ("failed to bind <host>:<port>: <cause>"), calls
// on_listening, then serves until the listener stops; returns success then.
Status serve_http(const std::string& host, uint16_t port, RequestCallback on_request,
                  WriteErrorCallback on_write_error, std::function<void()> on_listening);

}  // namespace brixel
