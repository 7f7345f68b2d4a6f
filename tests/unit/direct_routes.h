// The preview server's routes run directly, without HTTP, over a state of
// their own (by default for a project folder that does not exist); and
// whether a state still holds a tab ticket as live.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "server/core/state.h"
#include "server/core/tab_tickets.h"
#include "server/routes/routes.h"
#include "server/server.h"

namespace brixel::testing {

struct DirectRoutes {
  explicit DirectRoutes(ServerConfig config = ServerConfig{"/nowhere", 8850, 3040, {}})
      : state(build_server_state(std::move(config))) {}
  std::shared_ptr<ServerState> state;
  Reply call(const char* method, const char* target, std::string body = "") {
    Reply reply;
    Status s = handle_request(*state, Request(method, target, {}, std::move(body)), reply);
    EXPECT_TRUE(s.ok()) << target;
    return reply;
  }
};

inline bool ticket_live(ServerState& state, const std::string& ticket) {
  std::lock_guard lock(state.tab_tickets.mutex);
  return state.tab_tickets.value.live(ticket, TabTickets::Clock::now());
}

}  // namespace brixel::testing
