#include "server/routes/ticket_routes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "common/local_port.h"
#include "direct_routes.h"
#include "loopback_listener.h"
#include "server/core/state.h"
#include "server/server.h"

namespace brixel {
namespace {

Request exchange_request(const std::string& ticket, const TcpEnd& peer = {}, const TcpEnd& local = {}) {
  Request request("POST", "/ticket/exchange?brixel_ticket=" + ticket, {}, "");
  request.set_ends(peer, local);
  return request;
}

// A ticket that is not live is refused at once, before any lookup; a live
// one for a client of no known connection (here one without ends) is
// refused after it, by the quick part and by the worker's route alike, and
// stays live.
TEST(TabTickets, ExchangeLooksBeforeItSpends) {
  auto state = build_server_state(ServerConfig{"/nowhere", 8850, 3040, {}});
  auto ticket = issue_tab_ticket(*state);
  ASSERT_TRUE(ticket);
  const std::string targets[] = {
      "/ticket/exchange",
      "/ticket/exchange?brixel_ticket=",
      "/ticket/exchange?brixel_ticket=" + std::string(32, '0'),
      "/ticket/exchange?brixel_ticket=" + *ticket,
      "/ticket/exchange?x=1&brixel_ticket=" + *ticket,
  };
  for (const std::string& target : targets) {
    Reply quick;
    EXPECT_TRUE(exchange_ticket_quickly(*state, Request("POST", target, {}, ""), quick)) << target;
    EXPECT_EQ(std::pair(quick.status, quick.body), std::pair(403, std::string("Forbidden"))) << target;
    Reply slow;
    ASSERT_TRUE(exchange_ticket_route(*state, Request("POST", target, {}, ""), slow).ok());
    EXPECT_EQ(std::pair(slow.status, slow.body), std::pair(403, std::string("Forbidden"))) << target;
  }
  EXPECT_TRUE(testing::ticket_live(*state, *ticket));
}

// A client of ours in another process trades a live ticket once; the
// server's own end of the same connection, asked as the client, is refused
// and spends nothing.
TEST(TabTickets, OurClientTradesOnce) {
  testing::Listener listener;
  testing::ForkedClient forked(listener.port);
  ASSERT_NE(forked.port, 0);
  const int accepted = accept(listener.fd, nullptr, nullptr);
  const TcpEnd client = ipv4_end(INADDR_LOOPBACK, forked.port);
  const TcpEnd server = ipv4_end(INADDR_LOOPBACK, listener.port);

  auto state = build_server_state(ServerConfig{"/nowhere", listener.port, 3040, {}});
  auto ticket = issue_tab_ticket(*state);
  ASSERT_TRUE(ticket);
  Reply reversed;
  ASSERT_TRUE(exchange_ticket_route(*state, exchange_request(*ticket, server, client), reversed).ok());
  EXPECT_EQ(reversed.status, 403);
  EXPECT_TRUE(testing::ticket_live(*state, *ticket));

  const std::string token = "{\"token\":\"" + state->access_token + "\"}";
  Reply traded;
  if (!exchange_ticket_quickly(*state, exchange_request(*ticket, client, server), traded))
    ASSERT_TRUE(exchange_ticket_route(*state, exchange_request(*ticket, client, server), traded).ok());
  EXPECT_EQ(std::pair(traded.status, traded.body), std::pair(200, token));
  Reply again;
  ASSERT_TRUE(exchange_ticket_route(*state, exchange_request(*ticket, client, server), again).ok());
  EXPECT_EQ(again.status, 403);

  close(accepted);
}

// What the frame found of the connection's user stands for its requests:
// no second lookup, and where it could not tell, the quick part leaves the
// request to the worker's tables (which know no client without ends).
TEST(TabTickets, ExchangeTakesTheConnectionsUserFromTheFrame) {
  auto state = build_server_state(ServerConfig{"/nowhere", 8850, 3040, {}});
  const struct {
    const char* what;
    OwnerLookup found;
    std::optional<int> quick;  // nothing: left to the worker
    int status;
  } cases[] = {
      {"ours", {true, getuid()}, 200, 200},
      {"another user's", {true, getuid() + 1}, 403, 403},
      {"no one to trust", {true, std::nullopt}, 403, 403},
      {"cannot tell", {}, std::nullopt, 403},
  };
  for (const auto& c : cases) {
    auto ticket = issue_tab_ticket(*state);
    ASSERT_TRUE(ticket);
    Request request = exchange_request(*ticket);  // no ends: a lookup of its own would find no one
    request.set_client_user(c.found);
    Reply reply;
    const bool answered = exchange_ticket_quickly(*state, request, reply);
    EXPECT_EQ(answered ? std::optional<int>(reply.status) : std::nullopt, c.quick) << c.what;
    if (!answered) ASSERT_TRUE(exchange_ticket_route(*state, request, reply).ok());
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(testing::ticket_live(*state, *ticket), c.status != 200) << c.what;
  }
}

}  // namespace
}  // namespace brixel
