#include "server/http/strangers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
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

// Plays a script against the places, the clock moved by hand. Steps: "a"
// (a arrives), "a:waits", "a:head", "a:took" (its activity), "a:leaves" (it
// showed the token or closed), "+N" (N ms pass). The trace says who was
// shed ("shed a") and who learnt it only on its next step ("a was shed").
std::vector<std::string> play(size_t places, const std::vector<std::string>& steps) {
  using Clock = std::chrono::steady_clock;
  struct Occupant {
    std::string name;
  };
  using Places = Strangers<Occupant>;
  Clock::time_point now{std::chrono::hours(1)};
  Places strangers(places, [&now] { return now; });
  struct Held {
    std::shared_ptr<Occupant> occupant;
    Places::Place place;
  };
  std::map<std::string, Held> held;
  std::vector<std::string> trace;
  for (const std::string& step : steps) {
    if (step.starts_with("+")) {
      now += std::chrono::milliseconds(std::stoi(step.substr(1)));
      continue;
    }
    const size_t colon = step.find(':');
    const std::string who = step.substr(0, colon);
    Held& h = held[who];
    bool still_in = true;
    if (colon == std::string::npos) {
      h.occupant = std::make_shared<Occupant>(Occupant{who});
      if (auto shed = strangers.enter(h.place, h.occupant)) trace.push_back("shed " + shed->name);
    } else if (const std::string what = step.substr(colon + 1); what == "leaves") {
      still_in = strangers.leave(h.place);
    } else {
      const auto activity = what == "head"   ? Places::Activity::HeadCame
                            : what == "took" ? Places::Activity::ClientTook
                                             : Places::Activity::Waits;
      still_in = strangers.active(h.place, activity);
    }
    if (!still_in) trace.push_back(who + " was shed");
  }
  return trace;
}

// The rule played through with the clock in hand: standing first, then who
// was least lately active; a place left is free again, and a shed one is
// told so on its next step.
TEST(Strangers, ANewcomerAtTheCapShedsByStandingThenByActivity) {
  const auto grace = std::to_string(std::chrono::milliseconds(kFirstHeadGrace).count());
  const auto taken_within = std::to_string(std::chrono::milliseconds(kReplyTakenWithin).count());
  using Trace = std::vector<std::string>;
  const struct {
    const char* what;
    size_t places;
    std::vector<std::string> steps;
    Trace trace;
  } cases[] = {
      {"below the cap no one goes", 3, {"a", "b", "c"}, {}},
      {"at a cap of one the only place goes", 1, {"a", "b"}, {"shed a"}},
      {"of fresh places the least lately active", 2, {"a", "+10", "b", "c"}, {"shed a"}},
      {"a step moves a place to the back", 2, {"a", "b", "a:waits", "c"}, {"shed b"}},
      {"no first head past the grace goes before a fresh one", 2, {"b", "+" + grace, "a", "c"}, {"shed b"}},
      {"waiting for its next head, a place is idle at once", 2, {"a", "b", "b:head", "c"}, {"shed b"}},
      {"a reply being taken outlasts a fresh newcomer", 2, {"a", "a:head", "a:took", "b", "+500", "c"}, {"shed b"}},
      {"a reply its client stopped taking goes first",
       2,
       {"a", "a:head", "a:took", "+" + taken_within, "b", "c"},
       {"shed a"}},
      {"waiting after its reply, a place is idle again", 2, {"a", "a:head", "a:took", "a:waits", "b", "c"}, {"shed a"}},
      {"where every reply is being taken, the least lately active",
       2,
       {"a", "a:head", "a:took", "b", "b:head", "b:took", "c"},
       {"shed a"}},
      {"a place left is free again", 2, {"a", "b", "a:leaves", "c"}, {}},
      {"a shed place learns it on its next step", 2, {"a", "b", "c", "a:head", "b:leaves"}, {"shed a", "a was shed"}},
      {"the token shown after the shedding comes too late", 1, {"a", "b", "a:leaves"}, {"shed a", "a was shed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(play(c.places, c.steps), c.trace) << c.what;
}

}  // namespace
}  // namespace brixel
