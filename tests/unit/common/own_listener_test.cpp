#include "common/own_listener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "loopback_listener.h"

namespace brixel {
namespace {

TEST(OwnListener, AConnectionMayCarryARequestOnlyTo127001OnThePortHeldByUs) {
  // Passed in as our own uid, so the table gives the same answers whichever user runs the tests.
  const uid_t self = 1000;
  const struct {
    const char* address;
    uint16_t port;
    std::optional<uid_t> owner;
    const char* refusal;  // nullptr: the request may go
  } cases[] = {
      {"127.0.0.1", 8795, self, nullptr},
      {"::ffff:127.0.0.1", 8795, self, nullptr},
      {"127.0.0.1", 8795, 1001, "127.0.0.1:8795 is held by another user (uid 1001)"},
      {"127.0.0.1", 8795, 0, "127.0.0.1:8795 is held by another user (uid 0)"},
      {"127.0.0.1", 8795, std::nullopt, "the owner of the socket on 127.0.0.1:8795 cannot be told"},
      {"127.0.0.1", 8796, self, "connected to 127.0.0.1 port 8796, not to 127.0.0.1:8795"},
      {"::1", 8795, self, "connected to ::1 port 8795, not to 127.0.0.1:8795"},
  };
  for (const auto& c : cases) {
    const auto refusal = own_listener_refusal({c.address, c.port, "127.0.0.1", 40000}, 8795, c.owner, self);
    EXPECT_EQ(refusal, c.refusal ? std::optional<std::string>(c.refusal) : std::nullopt) << c.address << " " << c.port;
  }
}

// The check looks up the real far end: our own listener passes, and the
// rule it was given words the refusal.
TEST(OwnListener, TheCheckAsksTheFarEndsOwner) {
  testing::Listener listener;
  testing::Client client(listener.port);
  const ConnectionEnds ends{"127.0.0.1", listener.port, "127.0.0.1", client.port};
  EXPECT_EQ(own_listener_check(listener.port)(ends), std::nullopt);
  // Starts empty, so the last expectation fails if the rule is never called or is given no owner.
  std::optional<uid_t> seen;
  auto check = own_listener_check(
      listener.port,
      [&](const ConnectionEnds&, uint16_t, std::optional<uid_t> owner, uid_t) -> std::optional<std::string> {
        seen = owner;
        return "no";
      });
  EXPECT_EQ(check(ends), std::optional<std::string>("no"));
  EXPECT_EQ(seen, std::optional<uid_t>(getuid()));
}

}  // namespace
}  // namespace brixel
