/*
 * Keeps a short queue of random one-time values, each with its own expiry time. Issuing and
 * redeeming first purge what has expired, while the const check changes nothing and so has to
 * compare the times itself.
 */
#include "server/core/tab_tickets.h"

#include <algorithm>

#include "common/access_token.h"

namespace brixel {

void TabTickets::drop_expired(Clock::time_point now) {
  std::erase_if(tickets_, [now](const Ticket& t) { return now >= t.expires; });
}

Result<std::string> TabTickets::issue(Clock::time_point now) {
  // Same shape and source as the token: 128 random bits in hex.
  auto value = make_access_token();
  if (!value) return Error("could not make a tab ticket: no random bytes");
  drop_expired(now);
  // The purge above comes first, so a live ticket is pushed out only when 16 live ones are held.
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

bool TabTickets::live(std::string_view ticket, Clock::time_point now) const {
  return std::any_of(tickets_.begin(), tickets_.end(),
                     [&](const Ticket& t) { return now < t.expires && token_matches(t.value, ticket); });
}

}  // namespace brixel
