// The HTTP/1.1 listener under the preview server: one detached thread per
// connection, TCP_NODELAY, replies written with their headers in the order
// the route gave them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "common/error.h"
#include "server/http.h"

namespace brixel {

// Called once per request on that connection's thread. Leaving reply.status
// at 0 makes the frame answer the empty 500 (no headers at all).
using RequestCallback = std::function<void(Request&, Reply&)>;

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

// Calls on_listening, then serves on the socket until the listener stops;
// returns success then.
Status serve_http(ListeningSocket listener, RequestCallback on_request,
                  WriteErrorCallback on_write_error, std::function<void()> on_listening);

}  // namespace brixel
