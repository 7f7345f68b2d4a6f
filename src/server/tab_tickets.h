// Single-use tickets for the viewer tab's address. The tab is opened by
// handing velk-cli the page's address as an argument, which every local
// user can read from /proc; so that address carries a ticket, never the
// access token. The page trades the ticket for the token once, at load,
// within a minute (POST /ticket/exchange, which needs no token); `start`
// issues its tab's ticket in-process, `open` asks for one (POST /ticket,
// with the token).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "server/route.h"

namespace brixel {

class TabTickets {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{60};
  // Only the token's holder issues tickets; a page takes one within seconds.
  static constexpr size_t kMaxOutstanding = 16;

  // A new random ticket, valid once until `now` + kLifetime. Past the bound
  // the oldest outstanding ticket is dropped.
  Result<std::string> issue(Clock::time_point now);
  // Whether `ticket` is outstanding and unexpired at `now`; it is spent by
  // the first try either way.
  bool redeem(std::string_view ticket, Clock::time_point now);
  // Whether `ticket` is outstanding and unexpired at `now`, spending nothing.
  bool live(std::string_view ticket, Clock::time_point now) const;
  size_t outstanding() const { return tickets_.size(); }

 private:
  struct Ticket {
    std::string value;
    Clock::time_point expires;
  };
  void drop_expired(Clock::time_point now);

  std::deque<Ticket> tickets_;  // oldest first
};

// A ticket from the server's store, for start's own tab.
Result<std::string> issue_tab_ticket(ServerState& state);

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
