// Every request to the tsci port goes out through here. tsci dev's file API
// reads and writes the project, and each request carries the run's secret,
// so they go to our own child alone: none once it is being stopped or has
// ended (server/tsci/tsci_dev_life.h), whoever may have taken its port since,
// and on each connection only when the socket at the far end, the one
// that took the connection, is this user's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"
#include "common/http_client.h"
#include "common/local_port.h"
#include "common/own_listener.h"

namespace brixel {

struct ServerState;  // server/core/state.h

// Why a connection to the tsci port may carry no request; nothing when it
// may: its far end must be 127.0.0.1:<tsci_port> and `owner`, the user of
// the socket there (nothing when that cannot be told), must be `self`.
std::optional<std::string> tsci_peer_refusal(const ConnectionEnds& ends, uint16_t tsci_port, std::optional<uid_t> owner,
                                             uid_t self);

// The check of each connection to the tsci port, for a request's
// connection_check: tsci_peer_refusal with far_end_owner (common/own_listener.h)
// and our user.
ConnectionCheck tsci_peer_check(uint16_t tsci_port);

// "http://127.0.0.1:<tsci port>".
std::string tsci_dev_address(const ServerState& state);

// Sends the request to tsci dev with the run's secret, any status a reply.
// Refused with nothing sent while tsci dev is down ("tsci dev is not
// running: it exited (exit status: 1)") and on a connection the check
// refuses ("<url>: refused: ...").
Result<HttpResponse> tsci_dev_exchange(ServerState& state, HttpRequest request);
// The same, with a status of 400 or more an error, as http_send.
Result<HttpResponse> tsci_dev_send(ServerState& state, HttpRequest request);

}  // namespace brixel
