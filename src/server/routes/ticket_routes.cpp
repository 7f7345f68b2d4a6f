/*
 * Issues tab tickets and trades them for the access token. The exchange has two entry points
 * sharing one answer: a quick attempt, which may decline and leave the reply untouched, and a full
 * one that settles the request.
 */
#include "server/routes/ticket_routes.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "server/access/ticket_spending.h"
#include "server/core/state.h"
#include "server/core/tab_tickets.h"

namespace brixel {

Status issue_ticket_route(ServerState& state, const Request&, Reply& reply) {
  auto ticket = issue_tab_ticket(state);
  if (!ticket) return std::move(ticket).error();
  send_json(reply, 200, {{"ticket", *ticket}});
  add_no_store_headers(reply);
  return {};
}

namespace {

void answer_exchange(ServerState& state, bool redeemed, Reply& reply) {
  if (!redeemed) return send_text(reply, 403, "Forbidden");
  send_json(reply, 200, {{"token", state.access_token}});
  add_no_store_headers(reply);
}

}  // namespace

bool exchange_ticket_quickly(ServerState& state, const Request& request, Reply& reply) {
  const std::optional<bool> redeemed = redeem_ticket(state, request, ticket_of(request), OwnerLookupWay::Quick);
  // No value means undecided, not refused; a refusal is a false value and gets its 403 here.
  if (!redeemed) return false;
  answer_exchange(state, *redeemed, reply);
  return true;
}

Status exchange_ticket_route(ServerState& state, const Request& request, Reply& reply) {
  // Dereferenced without a check, so this relies on a Full lookup giving a yes or no.
  answer_exchange(state, *redeem_ticket(state, request, ticket_of(request), OwnerLookupWay::Full), reply);
  return {};
}

}  // namespace brixel
