/*
 * Ranks a place from durations alone, so the caller supplies every clock reading.
 */
#include "server/http/strangers.h"

#include "server/http/http_limits.h"

namespace brixel {

using Clock = std::chrono::steady_clock;

PlaceStanding place_standing(bool headless, Clock::duration since_arrived, std::optional<Clock::duration> since_taken) {
  if (since_taken && *since_taken < kReplyTakenWithin) return PlaceStanding::Taking;
  // Strict comparison: at exactly one second the grace is over.
  if (headless && since_arrived < kFirstHeadGrace) return PlaceStanding::Fresh;
  return PlaceStanding::Idle;
}

}  // namespace brixel
