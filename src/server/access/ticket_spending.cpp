#include "server/access/ticket_spending.h"

#include <unistd.h>

#include <mutex>

#include "common/access_token.h"
#include "common/local_port.h"
#include "server/core/state.h"
#include "server/core/tab_tickets.h"

namespace brixel {

std::string_view ticket_of(const Request& request) {
  if (auto query = request.query()) {
    for (std::string_view piece : query_pieces(*query)) {
      if (piece.starts_with(kTicketParam) && piece.substr(kTicketParam.size()).starts_with('='))
        return piece.substr(kTicketParam.size() + 1);
    }
  }
  return {};
}

namespace {

bool ticket_live(ServerState& state, std::string_view ticket) {
  std::lock_guard lock(state.tab_tickets.mutex);
  return !ticket.empty() && state.tab_tickets.value.live(ticket, TabTickets::Clock::now());
}

}  // namespace

std::optional<bool> redeem_ticket(ServerState& state, const Request& request, std::string_view ticket,
                                  OwnerLookupWay way) {
  if (!ticket_live(state, ticket)) return false;
  std::optional<uid_t> owner;
  // The frame asked once for the connection; what it found stands for
  // every request on it.
  if (const auto& asked = request.client_user(); asked && asked->answered) {
    owner = asked->owner;
  } else if (way == OwnerLookupWay::Quick) {
    const OwnerLookup diagnosed = asked ? *asked : diagnosed_client_owner(request.peer(), request.local());
    if (!diagnosed.answered) return std::nullopt;
    owner = diagnosed.owner;
  } else {
    // Without the kernel's diagnostics the tables are read row by row;
    // another user can make them long, so one lookup at a time. Where the
    // frame found that the diagnostics cannot tell, they are not asked again.
    static std::mutex one_lookup;
    std::lock_guard lock(one_lookup);
    owner = asked ? loopback_client_owner_in_tables(request.peer(), request.local())
                  : loopback_client_owner(request.peer(), request.local());
  }
  if (owner != getuid()) return false;
  std::lock_guard lock(state.tab_tickets.mutex);
  return state.tab_tickets.value.redeem(ticket, TabTickets::Clock::now());
}

bool is_document_navigation(const Request& request) {
  if (request.method() != "GET") return false;
  // Chromium marks its prefetches and prerenders with Sec-Purpose; older
  // browsers and others with Purpose, X-Purpose or X-Moz.
  for (std::string_view marker : {"Sec-Purpose", "Purpose", "X-Purpose", "X-Moz"}) {
    if (request.header(marker)) return false;
  }
  const auto dest = request.header("Sec-Fetch-Dest");
  return request.header("Sec-Fetch-Mode") == "navigate" && (dest == "document" || dest == "iframe" || dest == "frame");
}

}  // namespace brixel
