// The few places that connections of other users (or of users the kernel
// cannot tell) hold until they show the access token, so that whoever holds
// them cannot lock out the owner, and the rule of who is shed when a
// newcomer finds them full. The clock is handed in, so the rule can be
// played through without sockets or waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace brixel {

// How a connection without the token stands when a newcomer needs its
// place among the strangers: the lowest goes first, and of equals the least
// lately active.
enum class PlaceStanding {
  Idle,    // waits for a head past its grace, runs a route, lingers, or its
           // client has stopped taking its reply
  Fresh,   // its first head is still due, within kFirstHeadGrace of connecting
  Taking,  // its client is taking a reply: a part of it went out within kReplyTakenWithin
};
PlaceStanding place_standing(bool headless, std::chrono::steady_clock::duration since_arrived,
                             std::optional<std::chrono::steady_clock::duration> since_taken);

// Of the places in [first, last), least lately active first, the one a
// newcomer sheds: the first of the lowest standing; `last` for none.
template <class Iterator, class StandingOf>
Iterator place_to_shed(Iterator first, Iterator last, StandingOf standing_of) {
  Iterator chosen = last;
  PlaceStanding lowest = PlaceStanding::Taking;
  for (Iterator it = first; it != last; ++it) {
    const PlaceStanding standing = standing_of(*it);
    if (standing == PlaceStanding::Idle) return it;
    if (chosen == last || standing < lowest) {
      chosen = it;
      lowest = standing;
    }
  }
  return chosen;
}

// The places, least lately active first. Arriving, a request head coming
// in, a reply moving on and waiting for the next head all count as
// activity. A newcomer at the cap sheds the first of the lowest standing: a
// connection whose first head is still on its way keeps its place for a
// short while, and one whose client is taking a reply keeps it longer
// still. Where the user cannot be told, the owner's fresh connection is one
// of the first until its head, with the token, arrives, and its download of
// a token-less file (the viewer library) one of the second. So a place is
// kept by using it: a reply that has stalled, or a head that never came,
// goes first.
// Shared by the network threads; a place is only touched under the lock.
// `Occupant` is what holds a place (the frame's connection).
template <class Occupant>
class Strangers {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  explicit Strangers(size_t places, Now now = Clock::now) : places_(places), now_(std::move(now)) {}

  struct Place {
    enum State { Out, In, Shed };
    State state = Out;
    bool headless = true;  // no request head has come in yet
    Clock::time_point arrived;
    std::optional<Clock::time_point> taken;  // when its client last took a part of the reply under way
    typename std::list<Place*>::iterator at;
    std::weak_ptr<Occupant> occupant;

    PlaceStanding standing(Clock::time_point now) const {
      return place_standing(headless, now - arrived,
                            taken ? std::optional<Clock::duration>(now - *taken) : std::nullopt);
    }
  };

  // What a connection did.
  enum class Activity {
    Waits,       // waits for a head: any reply before it is done with
    HeadCame,    // a head came in, or it lingers after a refusal
    ClientTook,  // its client took a part of the reply
  };

  // Takes a newcomer in. At the cap, the first that may go goes out and is
  // returned, to be shed on its own thread: nothing when it is gone already.
  std::shared_ptr<Occupant> enter(Place& place, std::weak_ptr<Occupant> occupant) {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    std::shared_ptr<Occupant> shed;
    if (order_.size() >= places_) {
      auto victim = place_to_shed(order_.begin(), order_.end(), [&](const Place* p) { return p->standing(now); });
      (*victim)->state = Place::Shed;
      shed = (*victim)->occupant.lock();
      order_.erase(victim);
    }
    place.occupant = std::move(occupant);
    place.state = Place::In;
    place.arrived = now;
    place.at = order_.insert(order_.end(), &place);
    return shed;
  }

  // It did something: last in the order. False when it was shed meanwhile.
  bool active(Place& place, Activity what = Activity::Waits) {
    const auto now = what == Activity::ClientTook ? now_() : Clock::time_point{};
    std::lock_guard lock(mutex_);
    if (place.state == Place::Shed) return false;
    if (what == Activity::HeadCame) place.headless = false;
    if (what == Activity::ClientTook) {
      place.taken = now;
    } else {
      place.taken.reset();
    }
    if (place.state == Place::In) order_.splice(order_.end(), order_, place.at);
    return true;
  }

  // It showed the token, or it closes. False when it was shed meanwhile.
  bool leave(Place& place) {
    std::lock_guard lock(mutex_);
    if (place.state == Place::In) {
      order_.erase(place.at);
      place.state = Place::Out;
    }
    return place.state != Place::Shed;
  }

 private:
  const size_t places_;
  const Now now_;
  std::mutex mutex_;
  std::list<Place*> order_;
};

}  // namespace brixel
