/*
 * Checks how a "since" number is read from a query string: pieces that do not parse are skipped,
 * not treated as an error.
 */
#include "server/routes/report_routes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace brixel {
namespace {

TEST(ParseSince, FirstValidPieceWins) {
  // The largest 64-bit value still parses; one more is refused, not clamped. Keys are
  // case-sensitive.
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"since=3", 3},
      {"since=abc&since=3", 3},
      {"since=+3", 3},
      {"since=-3", std::nullopt},
      {"since=", std::nullopt},
      {"since=+", std::nullopt},
      {"since=++3", std::nullopt},
      {"since=18446744073709551615", UINT64_MAX},
      {"since=18446744073709551616", std::nullopt},
      {"a=1&since=007", 7},
      {"x&since=1x&since=2", 2},
      {"", std::nullopt},
      {"Since=4", std::nullopt},
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(parse_since(query), want) << query;
}

}  // namespace
}  // namespace brixel
