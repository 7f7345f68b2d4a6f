// The routes of the viewer tab's tickets (server/core/tab_tickets.h): issuing
// one with the token, and trading one for the token.
#pragma once

#include "server/routes/route.h"

namespace brixel {

// POST /ticket: 200 {"ticket": ...}.
Status issue_ticket_route(ServerState& state, const Request& request, Reply& reply);
// POST /ticket/exchange?brixel_ticket=...: 200 {"token": ...}, or 403
// "Forbidden" for a spent, late or unknown ticket, or for a client that is
// not of the server's own user (a refused client spends nothing). Never
// cached. Its quick part answers on the network thread; this part runs on a
// worker where the kernel has no socket diagnostics and its connection
// tables must be read.
Status exchange_ticket_route(ServerState& state, const Request& request, Reply& reply);
// The quick part: the 403 for a ticket that is not live, before any lookup,
// and the whole exchange where the kernel's socket diagnostics tell the
// client's owner at once; false leaves the request to the route.
bool exchange_ticket_quickly(ServerState& state, const Request& request, Reply& reply);

}  // namespace brixel
