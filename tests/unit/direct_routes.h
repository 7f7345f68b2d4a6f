// The preview server's routes run directly, without HTTP, over a state of
// their own for a project folder that does not exist.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "server/routes.h"
#include "server/server.h"
#include "server/state.h"

namespace brixel::testing {

struct DirectRoutes {
  std::shared_ptr<ServerState> state = build_server_state(ServerConfig{"/nowhere", 8850, 3040, {}});
  Reply call(const char* method, const char* target, std::string body = "") {
    Reply reply;
    Status s = handle_request(*state, Request(method, target, {}, std::move(body)), reply);
    EXPECT_TRUE(s.ok()) << target;
    return reply;
  }
};

}  // namespace brixel::testing
