#include "server/http/strangers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "server/http/http_limits.h"

namespace brixel {
namespace {

// Who a newcomer sheds: the first idle place, else the first whose head is
// still on its way, and a reply whose client takes it only when every place
// is one.
TEST(Strangers, ANewcomerShedsIdlePlacesFirstAndRepliesBeingTakenLast) {
  using std::chrono::milliseconds;
  const struct {
    const char* what;
    bool headless;
    milliseconds since_arrived;
    std::optional<milliseconds> since_taken;
    PlaceStanding standing;
  } standings[] = {
      {"just connected", true, milliseconds(0), std::nullopt, PlaceStanding::Fresh},
      {"no head within the grace", true, kFirstHeadGrace - milliseconds(1), std::nullopt, PlaceStanding::Fresh},
      {"no head past the grace", true, kFirstHeadGrace, std::nullopt, PlaceStanding::Idle},
      {"waiting for its next head", false, milliseconds(10), std::nullopt, PlaceStanding::Idle},
      {"a reply taken just now", false, milliseconds(5000), milliseconds(0), PlaceStanding::Taking},
      {"a reply taken a while ago", false, milliseconds(5000), kReplyTakenWithin - milliseconds(1),
       PlaceStanding::Taking},
      {"a reply its client stopped taking", false, milliseconds(5000), kReplyTakenWithin, PlaceStanding::Idle},
  };
  for (const auto& c : standings)
    EXPECT_EQ(place_standing(c.headless, c.since_arrived, c.since_taken), c.standing) << c.what;

  using S = PlaceStanding;
  const struct {
    std::vector<S> places;  // least lately active first
    size_t shed;
  } choices[] = {
      {{S::Idle, S::Idle}, 0},
      {{S::Fresh, S::Taking, S::Idle, S::Idle}, 2},
      {{S::Taking, S::Fresh, S::Fresh}, 1},
      {{S::Taking, S::Taking}, 0},
      {{S::Taking, S::Taking, S::Fresh}, 2},
      {{S::Fresh}, 0},
      {{}, 0},
  };
  for (const auto& c : choices) {
    const auto shed = place_to_shed(c.places.begin(), c.places.end(), [](S s) { return s; });
    EXPECT_EQ(static_cast<size_t>(shed - c.places.begin()), c.shed) << ::testing::PrintToString(c.places.size());
  }
}

}  // namespace
}  // namespace brixel
