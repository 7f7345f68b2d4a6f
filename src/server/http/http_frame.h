// The HTTP/1.1 server under the preview server, on Boost.Beast and Asio: a
// few network threads parse requests, run the quick routes and write
// replies; slow routes run on a bounded worker pool (a route may first try
// to answer on the network thread, as a cached file lets it). Keep-alive,
// HTTP/1.0, HEAD, chunked request bodies and pipelining (answered in order);
// reply headers go out in the order the route gave them. The limits are in
// server/http/http_limits.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include "common/error.h"
#include "common/local_port.h"  // OwnerLookup, TcpEnd
#include "server/http/http.h"
#include "server/http/http_limits.h"

namespace brixel {

// Called once per request, on a network thread for a quick request and on a
// worker for a slow one. Leaving reply.status at 0 makes the frame answer
// the empty 500 (no headers at all).
using RequestCallback = std::function<void(Request&, Reply&)>;

// What the head-stage gate made of a request.
enum class Admission {
  Refused,      // answered with the reply the gate filled; the connection then closes
  Open,         // goes on, without the access token
  ShowedToken,  // goes on with the access token: the connection is the owner's from now on
};

// Called on a network thread as soon as a request head is read, before any
// body byte; `has_body` tells whether a body follows (a Content-Length above
// 0, or chunking). A refused request's body is never read.
using AdmitCallback = std::function<Admission(const RequestHead&, bool has_body, Reply&)>;

// Where a request runs. A Slow or Lookup request is first offered to
// try_quick on the network thread; what it leaves goes to a worker.
enum class WorkLane {
  Quick,   // answers from memory or the disk: on the network thread
  Slow,    // waits on another process or server: on a worker
  Lookup,  // reads the kernel's connection tables: on a pool of its own, so
           // that a flood of them never fills the slow one
};
using LaneCallback = std::function<WorkLane(const RequestHead&)>;

// For a Slow or Lookup request, on the network thread: true when it
// answered in `reply` at once; false leaves the request to on_request on a
// worker.
using QuickCallback = std::function<bool(Request&, Reply&)>;

// The user of an accepted connection's client, asked once per connection on
// the accepting thread, before it takes any place: it must stay cheap under
// a flood of connections (one exact lookup, never a walk of the tables). The
// frame hands the answer to each of the connection's requests.
using ClientUserCallback = std::function<OwnerLookup(const TcpEnd& client, const TcpEnd& server)>;

// Called when writing a reply failed (the client went away).
using WriteErrorCallback = std::function<void(const Error&)>;

// A bound and listening socket; the descriptor is closed with the last owner.
class ListeningSocket {
 public:
  ListeningSocket() = default;
  explicit ListeningSocket(int fd) : fd_(fd) {}
  ListeningSocket(ListeningSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ListeningSocket& operator=(ListeningSocket&& other) noexcept;
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  ~ListeningSocket();

  int fd() const { return fd_; }
  // Hands the descriptor over; this object then owns nothing.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Binds host:port and listens ("failed to bind <host>:<port>: <cause>").
// SO_REUSEADDR only: a port another process listens on is refused.
Result<ListeningSocket> bind_listener(const std::string& host, uint16_t port);

// How many connections the frame serves (server/http/http_limits.h by default).
struct FrameLimits {
  size_t open_connections = kMaxOpenConnections;
  size_t without_token = kMaxConnectionsWithoutToken;
};

struct FrameHandlers {
  RequestCallback on_request;
  AdmitCallback admit;      // none: every request goes on, as the owner's
  LaneCallback lane;        // none: every request is quick
  QuickCallback try_quick;  // none: Slow and Lookup requests go to a worker
  // None, or one that cannot tell: every connection without the token takes
  // one of the places for those; with it, only other users' connections do.
  ClientUserCallback client_user;
  WriteErrorCallback on_write_error;  // none: write failures pass silently
  std::function<void()> on_listening;
  std::stop_token stop;  // a stop request ends serving
  FrameLimits limits;
};

// Calls on_listening, then serves on the socket, one network thread being
// the calling one, until the listener fails or a stop is requested; returns
// success then. Fails when its threads cannot be started.
Status serve_http(ListeningSocket listener, FrameHandlers handlers);

// Every request admitted, every one quick.
Status serve_http(ListeningSocket listener, RequestCallback on_request, WriteErrorCallback on_write_error,
                  std::function<void()> on_listening);

}  // namespace brixel
