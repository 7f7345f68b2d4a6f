/*
 * Decides from a connection's two ends whether it may carry a request. The callback from
 * own_listener_check parses both ends, looks up who owns the far socket and passes the answer to
 * the refusal function, whose text is the reason to refuse and whose nullopt lets the connection
 * through.
 */
#include "common/own_listener.h"

#include <netinet/in.h>
#include <unistd.h>

#include <chrono>

#include "common/process.h"

namespace brixel {
namespace {

// How long a far end that names nobody is asked again.
constexpr int kOwnerAttempts = 5;
constexpr std::chrono::milliseconds kOwnerPause{2};

std::string loopback_text(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

}  // namespace

std::optional<uid_t> far_end_owner(const TcpEnd& peer, const TcpEnd& local) {
  // Five attempts with 2 ms between them: an owner that stays unknown costs four pauses, about 8
  // ms, and none after the last attempt.
  for (int attempt = 1;; ++attempt) {
    const std::optional<uid_t> owner = loopback_far_end_owner(peer, local);
    if (owner || attempt == kOwnerAttempts) return owner;
    sleep_for(kOwnerPause);
  }
}

std::optional<std::string> own_listener_refusal(const ConnectionEnds& ends, uint16_t port, std::optional<uid_t> owner,
                                                uid_t self) {
  if (tcp_end_of(ends.peer_address, ends.peer_port) != ipv4_end(INADDR_LOOPBACK, port))
    return "connected to " + ends.peer_address + " port " + std::to_string(ends.peer_port) + ", not to " +
           loopback_text(port);
  if (!owner) return "the owner of the socket on " + loopback_text(port) + " cannot be told";
  if (*owner != self) return loopback_text(port) + " is held by another user (uid " + std::to_string(*owner) + ")";
  return std::nullopt;
}

ConnectionCheck own_listener_check(uint16_t port, PeerRefusal refusal) {
  return [port, refusal = std::move(refusal)](const ConnectionEnds& ends) -> std::optional<std::string> {
    const auto peer = tcp_end_of(ends.peer_address, ends.peer_port);
    const auto local = tcp_end_of(ends.local_address, ends.local_port);
    std::optional<uid_t> owner;
    if (peer && local && *peer == ipv4_end(INADDR_LOOPBACK, port)) owner = far_end_owner(*peer, *local);
    return refusal(ends, port, owner, getuid());
  };
}

}  // namespace brixel
