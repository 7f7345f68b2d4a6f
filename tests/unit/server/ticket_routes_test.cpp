#include "server/ticket_routes.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>

#include "server/state.h"
#include "server/tab_tickets.h"

namespace brixel {
namespace {

using Clock = TabTickets::Clock;

// The exchange answers a ticket that is not live on the network thread; a
// live one goes on to the owner check, and a client that fails it (here one
// of no known connection) spends nothing.
TEST(TabTickets, ExchangeLooksBeforeItSpends) {
  auto state = build_server_state(ServerConfig{"/nowhere", 8850, 3040, {}});
  auto ticket = issue_tab_ticket(*state);
  ASSERT_TRUE(ticket);
  const std::pair<std::string, bool> quick[] = {
      {"/ticket/exchange", true},
      {"/ticket/exchange?brixel_ticket=", true},
      {"/ticket/exchange?brixel_ticket=" + std::string(32, '0'), true},
      {"/ticket/exchange?brixel_ticket=" + *ticket, false},
      {"/ticket/exchange?x=1&brixel_ticket=" + *ticket, false},
  };
  for (const auto& [target, refused] : quick) {
    Reply reply;
    EXPECT_EQ(refuse_dead_ticket(*state, Request("POST", target, {}, ""), reply), refused) << target;
    EXPECT_EQ(reply.status, refused ? 403 : 0) << target;
  }
  Reply reply;
  ASSERT_TRUE(exchange_ticket_route(*state, Request("POST", quick[3].first, {}, ""), reply).ok());
  EXPECT_EQ(std::pair(reply.status, reply.body), std::pair(403, std::string("Forbidden")));
  std::lock_guard lock(state->tab_tickets.mutex);
  EXPECT_TRUE(state->tab_tickets.value.live(*ticket, Clock::now()));
}

}  // namespace
}  // namespace brixel
