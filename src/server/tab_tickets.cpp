/*
 * Keeps the outstanding tickets in a deque in order of issue, and answers the two requests that
 * create and spend them. Issuing and redeeming both sweep out expired tickets before they look at
 * the rest. TabTickets takes no lock itself, so its callers hold state.tab_tickets.mutex around
 * the call. An exchange checks the client's user before it goes to the store, so a refusal on the
 * user touches no ticket.
 */
#include "server/tab_tickets.h"

#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/access_token.h"
#include "common/local_port.h"
#include "server/state.h"

namespace brixel {

void TabTickets::drop_expired(Clock::time_point now) {
  // The end is exclusive: a ticket issued at second 100 passes at 159 and is gone at exactly 160.
  std::erase_if(tickets_, [now](const Ticket& t) { return now >= t.expires; });
}

Result<std::string> TabTickets::issue(Clock::time_point now) {
  // Same shape and source as the token: 128 random bits in hex.
  auto value = make_access_token();
  if (!value) return Error("could not make a tab ticket: no random bytes");
  // Swept before the bound is tested, so an expired ticket cannot cost a live one its place.
  drop_expired(now);
  if (tickets_.size() >= kMaxOutstanding) tickets_.pop_front();
  tickets_.push_back({*value, now + kLifetime});
  return value;
}

bool TabTickets::redeem(std::string_view ticket, Clock::time_point now) {
  drop_expired(now);
  auto it = std::find_if(tickets_.begin(), tickets_.end(),
                         [ticket](const Ticket& t) { return token_matches(t.value, ticket); });
  if (it == tickets_.end()) return false;
  tickets_.erase(it);
  return true;
}

Result<std::string> issue_tab_ticket(ServerState& state) {
  std::lock_guard lock(state.tab_tickets.mutex);
  return state.tab_tickets.value.issue(TabTickets::Clock::now());
}

Status issue_ticket_route(ServerState& state, const Request&, Reply& reply) {
  auto ticket = issue_tab_ticket(state);
  if (!ticket) return std::move(ticket).error();
  send_json(reply, 200, {{"ticket", *ticket}});
  add_no_store_headers(reply);
  return {};
}

Status exchange_ticket_route(ServerState& state, const Request& request, Reply& reply) {
  std::string_view ticket;
  if (auto query = request.query()) {
    for (std::string_view piece : query_pieces(*query)) {
      // The "=" must follow at once, or a longer parameter name with the same beginning would
      // match.
      if (piece.starts_with(kTicketParam) && piece.substr(kTicketParam.size()).starts_with('=')) {
        ticket = piece.substr(kTicketParam.size() + 1);
        break;
      }
    }
  }
  // velk-cli's arguments, and so the ticket, are readable by every local
  // user: only a client of the server's own user may spend it.
  if (loopback_client_owner(request.peer_port(), state.port) != getuid()) {
    send_text(reply, 403, "Forbidden");
    return {};
  }
  bool redeemed;
  {
    // Find and erase share one lock, so two exchanges of the same ticket cannot both succeed.
    std::lock_guard lock(state.tab_tickets.mutex);
    redeemed = !ticket.empty() && state.tab_tickets.value.redeem(ticket, TabTickets::Clock::now());
  }
  if (!redeemed) {
    send_text(reply, 403, "Forbidden");
    return {};
  }
  send_json(reply, 200, {{"token", state.access_token}});
  add_no_store_headers(reply);
  return {};
}

}  // namespace brixel
