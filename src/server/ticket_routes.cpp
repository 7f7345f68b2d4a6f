#include "server/ticket_routes.h"

#include <unistd.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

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

void refuse(Reply& reply) { send_text(reply, 403, "Forbidden"); }

// velk-cli's arguments, and so the ticket, are readable by every local
// user: only a client of the server's own user may spend it, and a refused
// one spends nothing.
void exchange_for(ServerState& state, std::string_view ticket, std::optional<uid_t> owner, Reply& reply) {
  if (owner != getuid()) return refuse(reply);
  bool redeemed;
  {
    std::lock_guard lock(state.tab_tickets.mutex);
    redeemed = state.tab_tickets.value.redeem(ticket, TabTickets::Clock::now());
  }
  if (!redeemed) return refuse(reply);
  send_json(reply, 200, {{"token", state.access_token}});
  add_no_store_headers(reply);
}

}  // namespace

bool exchange_ticket_quickly(ServerState& state, const Request& request, Reply& reply) {
  const std::string_view ticket = ticket_of(request);
  if (!ticket_live(state, ticket)) {
    refuse(reply);
    return true;
  }
  const OwnerLookup owner = diagnosed_client_owner(request.peer(), request.local());
  if (!owner.answered) return false;
  exchange_for(state, ticket, owner.owner, reply);
  return true;
}

Status exchange_ticket_route(ServerState& state, const Request& request, Reply& reply) {
  const std::string_view ticket = ticket_of(request);
  if (!ticket_live(state, ticket)) {
    refuse(reply);
    return {};
  }
  // Without the kernel's diagnostics the tables are read row by row; another
  // user can make them long, so one lookup at a time.
  static std::mutex one_lookup;
  std::optional<uid_t> owner;
  {
    std::lock_guard lock(one_lookup);
    owner = loopback_client_owner(request.peer(), request.local());
  }
  exchange_for(state, ticket, owner, reply);
  return {};
}

}  // namespace brixel
