// Single-use tickets for the viewer tab's address. The tab is opened by
// handing velk-cli the page's address as an argument, which every local
// user can read from /proc; so that address carries a ticket, never the
// access token. The ticket is spent once, within a minute: by the browser's
// load of the page at that address, which then holds the token, or by the
// page's trade at load (POST /ticket/exchange, which needs no token);
// `start` issues its tab's ticket in-process (issue_tab_ticket,
// server/core/state.h), `open` asks for one (POST /ticket, with the token). The
// routes are in server/routes/ticket_routes.h and server/routes/static_routes.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "common/error.h"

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

}  // namespace brixel
