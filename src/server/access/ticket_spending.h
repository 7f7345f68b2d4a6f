// Spending a viewer tab's ticket (server/core/tab_tickets.h) for the token: the
// rules the ticket exchange and the page's own load share. velk-cli's
// arguments, and so the ticket, are readable by every local user, so only
// a client of the server's own user may spend it, and a refused one spends
// nothing.
#pragma once

#include <optional>
#include <string_view>

#include "server/http/http.h"

namespace brixel {

struct ServerState;

// The first brixel_ticket parameter of the request's query; empty without one.
std::string_view ticket_of(const Request& request);

// How the client's owner is looked up where the frame has not already found
// it for the connection: Quick, on a network thread, by the kernel's socket
// diagnostics alone; Full, on a worker, by the connection tables where those
// cannot tell, one lookup at a time.
enum class OwnerLookupWay { Quick, Full };

// Spends `ticket` when it is live and the request's client is of the
// server's own user: true when it was spent. A ticket that is not live is
// refused before any lookup. Nothing when a Quick lookup cannot tell (a
// Full one always can).
std::optional<bool> redeem_ticket(ServerState& state, const Request& request, std::string_view ticket,
                                  OwnerLookupWay way);

// Whether the request is a browser loading a document to show it, in a tab
// or a frame (Sec-Fetch-Mode and Sec-Fetch-Dest, which no page's script can
// set), and not a prefetch or prerender of one. Only such a request may
// spend a ticket on the page itself.
bool is_document_navigation(const Request& request);

}  // namespace brixel
