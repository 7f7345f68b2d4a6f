/*
 * Checks how overlapping schematic symbols are detected, ranked and reported. The tests build
 * circuit JSON with small helpers, then either run the whole lint with its output and tally
 * captured, or call the box and pair steps directly. A pair counts when the boxes overlap by more
 * than 0.02 on both axes and share more than a quarter of the smaller one. A brute-force form of
 * that rule is the reference for pseudo-random layouts. Expected reports are compared in full, so
 * wording, order and cut-offs are all pinned.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "circuit_json_test_support.h"
#include "cli/board/schematic_overlap.h"

namespace brixel {
namespace {

using nlohmann::json;

// A macro rather than a constant, so that the literal joins the expected text before it at compile
// time.
#define HINTS                                                                                                  \
  "Hint: Give each overlapping part explicit schematic coords (schX / schY, schRotation) so it gets its own " \
  "spot.\n"                                                                                                    \
  "Hint: Parts emitted by <Molecule> (machine pins) default to the schematic origin \xE2\x80\x94 place them "  \
  "at the four corners of the schematic, away from the body.\n"

json symbol(const std::string& id, double x, double y, std::optional<double> side = std::nullopt) {
  json el = {{"type", "schematic_component"}, {"source_component_id", id}, {"center", {{"x", x}, {"y", y}}}};
  // Without a side the element carries no size, and the lint then takes the symbol as 1.0 by 1.0.
  if (side) el["size"] = {{"width", *side}, {"height", *side}};
  return el;
}

json named(const std::string& id, const std::string& name) {
  return {{"type", "source_component"}, {"source_component_id", id}, {"name", name}};
}

struct Outcome {
  std::string out, err;
  unsigned passed, failed;
};

Outcome check(const json& elements, bool quiet = false) {
  LintTally tally;
  auto o = testing::capture([&] { check_schematic_overlap(elements, quiet, tally); });
  return {o.out, o.err, tally.passed, tally.failed};
}

TEST(LintSchematic, PairTable) {
  struct Case {
    const char* what;
    json elements;
    const char* out;
    const char* err;
  };
  // Default symbols are 1.0 square. At 0.99 apart the x overlap is 0.01, under the 0.02 floor; at
  // 0.5 both ways the share is 0.25, not above the limit; at 0.4 it is 0.6 * 0.6 = 0.36. Two 0.05
  // symbols grow to 0.2, so 0.1 apart they share 0.1 * 0.2 of 0.04, or 50%. The headline counts
  // distinct names and sorts them, hence one component for two unnamed symbols, while pair lines
  // keep file order. The first source_component of an id wins, even without a name.
  const Case cases[] = {
      {"no symbols", json::array(), "OK: schematic: no overlapping symbols (0 components)\n", ""},
      {"stacked at one centre", json::array({named("a", "R1"), named("b", "C1"), symbol("a", 0, 0), symbol("b", 0, 0)}),
       "",
       "ERROR: schematic: 2 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: C1, R1\n"
       "      R1 \xE2\xA8\xAF C1  (100% overlap)\n" HINTS},
      {"0.99 apart: a sliver is no overlap", json::array({symbol("a", 0, 0), symbol("b", 0.99, 0)}),
       "OK: schematic: no overlapping symbols (2 components)\n", ""},
      {"a quarter exactly is no overlap", json::array({symbol("a", 0, 0), symbol("b", 0.5, 0.5)}),
       "OK: schematic: no overlapping symbols (2 components)\n", ""},
      {"0.4 apart both ways: 36%", json::array({symbol("a", 0, 0), symbol("b", 0.4, 0.4)}), "",
       "ERROR: schematic: 2 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: a, b\n"
       "      a \xE2\xA8\xAF b  (36% overlap)\n" HINTS},
      {"tiny symbols count as 0.2 wide", json::array({symbol("a", 0, 0, 0.05), symbol("b", 0.1, 0, 0.05)}), "",
       "ERROR: schematic: 2 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: a, b\n"
       "      a \xE2\xA8\xAF b  (50% overlap)\n" HINTS},
      {"unnamed symbols", json::array({json{{"type", "schematic_component"}}, json{{"type", "schematic_component"}}}),
       "",
       "ERROR: schematic: 1 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: \n"
       "       \xE2\xA8\xAF   (100% overlap)\n" HINTS},
      {"nameless source keeps the id", json::array({json{{"type", "source_component"}, {"source_component_id", "a"}},
                                                    named("a", "late"), symbol("a", 0, 0), symbol("b", 0, 0)}),
       "",
       "ERROR: schematic: 2 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: a, b\n"
       "      a \xE2\xA8\xAF b  (100% overlap)\n" HINTS},
  };
  for (const auto& c : cases) {
    auto r = check(c.elements);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    bool failed = c.err[0] != '\0';
    // A run adds one failure or one pass to the tally, however many pairs it reports.
    EXPECT_EQ(r.failed, failed ? 1u : 0u) << c.what;
    EXPECT_EQ(r.passed, failed ? 0u : 1u) << c.what;
  }
}

TEST(LintSchematic, TinyBoxesReachTheMinimumSide) {
  // A side of 0.05 is raised to 0.2, one of 0.2 stays as it is, and a missing size becomes 1.0.
  auto boxes = schematic_boxes(json::array({symbol("a", 0, 0, 0.05), symbol("b", 0, 0, 0.2), symbol("c", 0, 0)}));
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].width, 0.2);
  EXPECT_EQ(boxes[1].height, 0.2);
  EXPECT_EQ(boxes[2].width, 1.0);
}

TEST(LintSchematic, FourteenAtTheOriginListTwelveAndFivePairs) {
  json el = json::array();
  for (int i = 0; i < 14; ++i) {
    char id[8];
    // Zero padding makes the sorted order of the names match the numeric one, so P02 is listed
    // before P10.
    std::snprintf(id, sizeof id, "P%02d", i);
    el.push_back(symbol(id, 0, 0));
  }
  // Quiet still prints the whole error. The 14 symbols form 14 * 13 / 2 = 91 pairs, of which five
  // are shown.
  auto r = check(el, true);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ERROR: schematic: 14 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: P00, P01, P02, "
            "P03, P04, P05, P06, P07, P08, P09, P10, P11 (+2 more)\n"
            "      P00 \xE2\xA8\xAF P01  (100% overlap)\n"
            "      P00 \xE2\xA8\xAF P02  (100% overlap)\n"
            "      P00 \xE2\xA8\xAF P03  (100% overlap)\n"
            "      P00 \xE2\xA8\xAF P04  (100% overlap)\n"
            "      P00 \xE2\xA8\xAF P05  (100% overlap)\n" HINTS);
  EXPECT_EQ(r.failed, 1u);
}

TEST(LintSchematic, LargestOverlapFirstAndTiesInDiscoveryOrder) {
  // a and b come first in the input but overlap by only 36%, so the three fully stacked pairs of
  // c, d and e go ahead of them.
  auto boxes = schematic_boxes(
      json::array({symbol("a", 0, 0), symbol("b", 0.4, 0.4), symbol("c", 10, 10), symbol("d", 10, 10), symbol("e", 10, 10)}));
  auto pairs = schematic_overlaps(boxes);
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].first + pairs[0].second, "cd");
  EXPECT_EQ(pairs[1].first + pairs[1].second, "ce");
  EXPECT_EQ(pairs[2].first + pairs[2].second, "de");
  EXPECT_EQ(pairs[3].first + pairs[3].second, "ab");
  EXPECT_NEAR(pairs[3].ratio, 0.36, 1e-12);
}

// The pair rule applied to every pair, as the definition reads.
std::vector<SchematicOverlap> every_pair(const std::vector<SchematicBox>& boxes) {
  std::vector<SchematicOverlap> out;
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const auto &a = boxes[i], &b = boxes[j];
      // Half the summed widths less the distance between centres is how far the two spans overlap;
      // a negative value is the gap between them.
      double ox = (a.width + b.width) / 2 - std::abs(a.x - b.x);
      double oy = (a.height + b.height) / 2 - std::abs(a.y - b.y);
      if (!(ox > 0.02 && oy > 0.02)) continue;
      // When one box spans the other, the raw overlap exceeds the smaller side: widths 6.0 and 0.2
      // at one centre give 3.1, cut to 0.2. The floor on the area prevents a division by zero.
      double r = std::min({ox, a.width, b.width}) * std::min({oy, a.height, b.height}) /
                 std::max(std::min(a.width * a.height, b.width * b.height), 0.000001);
      if (r > 0.25) out.push_back({a.name, b.name, r});
    }
  // Stability leaves equal ratios in loop order, which the position-by-position comparison relies
  // on.
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.ratio > y.ratio; });
  return out;
}

TEST(LintSchematic, PairsMatchTheRuleOnEveryPair) {
  // Crowded boxes of mixed sizes, some far wider than the rest, some stacked,
  // some just touching: the pairs found must be exactly those of the rule.
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps, and the shift leaves 0 to 65535, so the result lies in 0 to n - 1.
  // The seed carries over between rounds: layouts differ, yet every run repeats them.
  auto next = [&seed](int n) { return static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % n; };
  for (int round = 0; round < 20; ++round) {
    std::vector<SchematicBox> boxes;
    for (int k = 0; k < 150; ++k) {
      SchematicBox b;
      b.name = "S" + std::to_string(k);
      b.x = next(40) * 0.25;
      b.y = next(20) * 0.25;
      b.width = next(10) == 0 ? 6.0 : 0.2 + next(12) * 0.1;
      b.height = 0.2 + next(12) * 0.1;
      boxes.push_back(b);
    }
    auto got = schematic_overlaps(boxes);
    auto want = every_pair(boxes);
    // Stops the test on a size mismatch, before the loop could index past the end of want.
    ASSERT_EQ(got.size(), want.size()) << round;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].first, want[k].first) << round << " #" << k;
      EXPECT_EQ(got[k].second, want[k].second) << round << " #" << k;
      // Exact equality on doubles: reordering the arithmetic in every_pair could change the last
      // bit and fail here.
      EXPECT_EQ(got[k].ratio, want[k].ratio) << round << " #" << k;
    }
  }
}

TEST(LintSchematic, ReportShowsTheFirstPairsInFileOrderWhereverTheyLie) {
  // Eight stacked pairs, the first of them farthest right.
  json el = json::array();
  // Pair 0 sits at x = 80 and pair 7 at x = 10, so a search from left to right meets them in
  // reverse; with all ratios equal, the report must still begin with pair 0.
  for (int pair = 0; pair < 8; ++pair)
    for (char side : {'a', 'b'}) el.push_back(symbol(std::to_string(pair) + side, (8 - pair) * 10.0, 0));
  auto r = check(el);
  EXPECT_EQ(r.err,
            "ERROR: schematic: 16 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: 0a, 0b, 1a, 1b, "
            "2a, 2b, 3a, 3b, 4a, 4b, 5a, 5b (+4 more)\n"
            "      0a \xE2\xA8\xAF 0b  (100% overlap)\n"
            "      1a \xE2\xA8\xAF 1b  (100% overlap)\n"
            "      2a \xE2\xA8\xAF 2b  (100% overlap)\n"
            "      3a \xE2\xA8\xAF 3b  (100% overlap)\n"
            "      4a \xE2\xA8\xAF 4b  (100% overlap)\n" HINTS);
  EXPECT_EQ(r.failed, 1u);
}

}  // namespace
}  // namespace brixel
