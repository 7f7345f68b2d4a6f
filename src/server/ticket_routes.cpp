#include "server/ticket_routes.h"

#include <unistd.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "common/access_token.h"
#include "common/local_port.h"
#include "server/state.h"
#include "server/tab_tickets.h"

namespace brixel {

Status issue_ticket_route(ServerState& state, const Request&, Reply& reply) {
  auto ticket = issue_tab_ticket(state);
  if (!ticket) return std::move(ticket).error();
  send_json(reply, 200, {{"ticket", *ticket}});
  add_no_store_headers(reply);
  return {};
}

namespace {

std::string_view ticket_of(const Request& request) {
  if (auto query = request.query()) {
    for (std::string_view piece : query_pieces(*query)) {
      if (piece.starts_with(kTicketParam) && piece.substr(kTicketParam.size()).starts_with('='))
        return piece.substr(kTicketParam.size() + 1);
    }
  }
  return {};
}

bool ticket_live(ServerState& state, std::string_view ticket) {
  std::lock_guard lock(state.tab_tickets.mutex);
  return !ticket.empty() && state.tab_tickets.value.live(ticket, TabTickets::Clock::now());
}

// velk-cli's arguments, and so the ticket, are readable by every local user:
// only a client of the server's own user may spend it. The tables are read
// whole, and another user can make them long: one lookup at a time.
bool client_is_ours(const Request& request) {
  static std::mutex one_lookup;
  std::lock_guard lock(one_lookup);
  return loopback_client_owner(request.peer(), request.local()) == getuid();
}

void refuse(Reply& reply) { send_text(reply, 403, "Forbidden"); }

}  // namespace

bool refuse_dead_ticket(ServerState& state, const Request& request, Reply& reply) {
  if (ticket_live(state, ticket_of(request))) return false;
  refuse(reply);
  return true;
}

Status exchange_ticket_route(ServerState& state, const Request& request, Reply& reply) {
  const std::string_view ticket = ticket_of(request);
  if (!ticket_live(state, ticket) || !client_is_ours(request)) {
    refuse(reply);
    return {};
  }
  bool redeemed;
  {
    std::lock_guard lock(state.tab_tickets.mutex);
    redeemed = state.tab_tickets.value.redeem(ticket, TabTickets::Clock::now());
  }
  if (!redeemed) {
    refuse(reply);
    return {};
  }
  send_json(reply, 200, {{"token", state.access_token}});
  add_no_store_headers(reply);
  return {};
}

}  // namespace brixel
