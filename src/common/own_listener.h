// Requests that must reach a program of this user's own on 127.0.0.1: each
// connection's far end, the socket that took it, is checked before a byte
// of the request goes out, so that whoever holds the port in that
// program's place (another user's program, once ours has ended) gets none.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/http_client.h"
#include "common/local_port.h"

namespace brixel {

// The user our connection from `local` to `peer` reaches
// (loopback_far_end_owner: the socket diagnostics' exact lookup, else the
// /proc tables). The far side's socket may change state between the
// lookup's steps, so nobody found is asked again for a few milliseconds.
std::optional<uid_t> far_end_owner(const TcpEnd& peer, const TcpEnd& local);

// Why a connection may carry nothing, from its ends, the port it must reach
// on 127.0.0.1, the owner of the socket at its far end (nothing when that
// cannot be told) and our user; nothing when it may.
using PeerRefusal = std::function<std::optional<std::string>(const ConnectionEnds& ends, uint16_t port,
                                                             std::optional<uid_t> owner, uid_t self)>;

// The plain reasons: "connected to <address> port <n>, not to
// 127.0.0.1:<port>", "the owner of the socket on 127.0.0.1:<port> cannot be
// told", "127.0.0.1:<port> is held by another user (uid <n>)".
std::optional<std::string> own_listener_refusal(const ConnectionEnds& ends, uint16_t port, std::optional<uid_t> owner,
                                                uid_t self);

// A request's connection_check: `refusal` of each connection, with
// far_end_owner and our user.
ConnectionCheck own_listener_check(uint16_t port, PeerRefusal refusal = own_listener_refusal);

}  // namespace brixel
