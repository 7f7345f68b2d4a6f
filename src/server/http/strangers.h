// The rule of who is shed when a newcomer finds the places of the
// connections without the access token full.
#pragma once

#include <chrono>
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

}  // namespace brixel
