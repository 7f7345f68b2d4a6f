/*
 * Checks that a ticket can be redeemed once and only before its minute is up, that wrong strings
 * spend nothing, and that the number outstanding is bounded. The time is passed into issue, live
 * and redeem, so the tests move on from t0 by adding durations and don't sleep.
 */
#include "server/core/tab_tickets.h"

#include <gtest/gtest.h>

#include <set>

namespace brixel {
namespace {

using namespace std::chrono_literals;
using Clock = TabTickets::Clock;

// What a ticket is worth, by when and how often it is shown; looking at it
// first spends nothing.
TEST(TabTickets, ValidOnceWithinAMinute) {
  const Clock::time_point t0{};
  struct Case {
    const char* name;
    std::vector<Clock::duration> tries;  // after issue, in order
    std::vector<bool> want;
  };
  const Case cases[] = {
      {"at once", {0s}, {true}},          {"just before the minute", {59999ms}, {true}},
      {"at the minute", {60s}, {false}},  {"late", {10min}, {false}},
      {"twice", {1s, 2s}, {true, false}},
  };
  for (const auto& c : cases) {
    TabTickets store;
    auto ticket = store.issue(t0);
    ASSERT_TRUE(ticket);
    for (size_t i = 0; i < c.tries.size(); ++i) {
      EXPECT_EQ(store.live(*ticket, t0 + c.tries[i]), c.want[i]) << c.name << " look " << i;
      EXPECT_EQ(store.redeem(*ticket, t0 + c.tries[i]), c.want[i]) << c.name << " try " << i;
    }
    // The store is empty in each case, whether the ticket was redeemed in time or was shown too
    // late: 59999ms is in time, 60s is not.
    EXPECT_EQ(store.outstanding(), 0u) << c.name;
  }
}

TEST(TabTickets, UnknownOrAlteredTicketsAreRefusedAndSpendNothing) {
  TabTickets store;
  const Clock::time_point t0{};
  auto ticket = store.issue(t0);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->size(), 32u);
  std::string altered = *ticket;
  // Picks a last digit that is sure to differ and keeps the length, so only comparing to the end
  // tells it from the real ticket.
  altered.back() = altered.back() == '0' ? '1' : '0';
  for (const std::string& wrong : {std::string(), altered, ticket->substr(1), *ticket + "0"}) {
    EXPECT_FALSE(store.live(wrong, t0)) << wrong;
    EXPECT_FALSE(store.redeem(wrong, t0)) << wrong;
  }
  EXPECT_TRUE(store.redeem(*ticket, t0));
}

TEST(TabTickets, OutstandingTicketsAreBounded) {
  TabTickets store;
  const Clock::time_point t0{};
  std::vector<std::string> issued;
  // Issued a millisecond apart, which makes it certain which three are the oldest.
  for (size_t i = 0; i < TabTickets::kMaxOutstanding + 3; ++i) issued.push_back(*store.issue(t0 + i * 1ms));
  EXPECT_EQ(std::set<std::string>(issued.begin(), issued.end()).size(), issued.size());
  EXPECT_EQ(store.outstanding(), TabTickets::kMaxOutstanding);
  // The oldest went; the newest still work.
  for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(store.redeem(issued[i], t0 + 1s)) << i;
  for (size_t i = 3; i < issued.size(); ++i) EXPECT_TRUE(store.redeem(issued[i], t0 + 1s)) << i;
  // Expired ones make room without pushing out live ones.
  for (size_t i = 0; i < TabTickets::kMaxOutstanding; ++i) (void)store.issue(t0);
  // The store is full of tickets from t0, whose minute ends at this very moment, so all of them go
  // and one remains. That one was issued at 60s and is still good at 119s.
  auto fresh = store.issue(t0 + 60s);
  EXPECT_EQ(store.outstanding(), 1u);
  EXPECT_TRUE(store.redeem(*fresh, t0 + 119s));
}

}  // namespace
}  // namespace brixel
