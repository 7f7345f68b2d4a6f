// The routes of the viewer tab's tickets (server/tab_tickets.h): issuing
// one with the token, and trading one for the token.
#pragma once

#include "server/route.h"

namespace brixel {

// POST /ticket: 200 {"ticket": ...}.
Status issue_ticket_route(ServerState& state, const Request& request, Reply& reply);
// POST /ticket/exchange?brixel_ticket=...: 200 {"token": ...}, or 403
// "Forbidden" for a spent, late or unknown ticket, or for a client that is
// not of the server's own user (a refused client spends nothing). Never
// cached. It reads the kernel's connection tables, one exchange at a time,
// so it runs as a slow route.
Status exchange_ticket_route(ServerState& state, const Request& request, Reply& reply);
// Its quick part: the 403 for a ticket that is not live, before any table
// is read; false leaves a live one to the route.
bool refuse_dead_ticket(ServerState& state, const Request& request, Reply& reply);

}  // namespace brixel
