/*
 * Lays out small sets of schematic symbols as JSON and pins down which pairs of them the overlap
 * check reports, in what order and in what words. Most tests go through overlap_findings, which
 * cuts the board down to what the check's row reads and compares the whole findings text. Two
 * others call schematic_overlaps directly to see pairs that the report would cut off. The last
 * group sets that function against every_pair, a plain double loop over the same rule, so a faster
 * search may not change the pairs, their order or their ratios.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "cli/board/schematic_overlap.h"
#include "lint_findings_text.h"
#include "read_as_row.h"

namespace brixel {
namespace {

using nlohmann::json;

#define HINTS                                                                                                \
  "hint Give each overlapping part explicit schematic coords (schX / schY, schRotation) so it gets its own " \
  "spot.\n"                                                                                                  \
  "hint Parts emitted by <Molecule> (machine pins) default to the schematic origin \xE2\x80\x94 place them " \
  "at the four corners of the schematic, away from the body.\n"

// Without a side the element has no "size" at all, and the check then takes the symbol as 1.0 by
// 1.0. Most cases lean on this, so their distances read as fractions of a unit square.
json symbol(const std::string& id, double x, double y, std::optional<double> side = std::nullopt) {
  json el = {{"type", "schematic_component"}, {"source_component_id", id}, {"center", {{"x", x}, {"y", y}}}};
  if (side) el["size"] = {{"width", *side}, {"height", *side}};
  return el;
}

json named(const std::string& id, const std::string& name) {
  return {{"type", "source_component"}, {"source_component_id", id}, {"name", name}};
}

// As lint holds the board for it: only what its row names.
std::string overlap_findings(const json& elements) {
  return testing::findings_text(testing::run_as_read(check_schematic_overlap, elements));
}

// The expected text also fixes how names are treated. The summary line sorts them (C1, R1) while
// the detail line keeps file order (R1, then C1). It counts distinct names, so two symbols without
// an id are one component with an empty name. The first source_component for an id decides: the
// nameless one keeps "a", and the later name "late" is not used.
TEST(LintSchematic, PairTable) {
  struct Case {
    const char* what;
    json elements;
    const char* findings;
  };
  // Overlap is the shared area over the smaller symbol's area. Unit symbols 0.4 apart both ways
  // share 0.6 x 0.6 = 36%; 0.5 apart they share exactly 25%, which must be exceeded to count. At
  // 0.99 apart the shared strip is 0.01, under the 0.02 needed. The 0.05 symbols are widened to
  // 0.2, so 0.1 apart they share 0.1 x 0.2 of 0.04, or 50%; at their own size they would not
  // touch.
  const Case cases[] = {
      {"no symbols", json::array(), "pass schematic: no overlapping symbols (0 components)\n"},
      {"stacked at one centre", json::array({named("a", "R1"), named("b", "C1"), symbol("a", 0, 0), symbol("b", 0, 0)}),
       "fail schematic: 2 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: C1, R1\n"
       "detail       R1 \xE2\xA8\xAF C1  (100% overlap)\n" HINTS},
      {"0.99 apart: a sliver is no overlap", json::array({symbol("a", 0, 0), symbol("b", 0.99, 0)}),
       "pass schematic: no overlapping symbols (2 components)\n"},
      {"a quarter exactly is no overlap", json::array({symbol("a", 0, 0), symbol("b", 0.5, 0.5)}),
       "pass schematic: no overlapping symbols (2 components)\n"},
      {"0.4 apart both ways: 36%", json::array({symbol("a", 0, 0), symbol("b", 0.4, 0.4)}),
       "fail schematic: 2 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: a, b\n"
       "detail       a \xE2\xA8\xAF b  (36% overlap)\n" HINTS},
      {"tiny symbols count as 0.2 wide", json::array({symbol("a", 0, 0, 0.05), symbol("b", 0.1, 0, 0.05)}),
       "fail schematic: 2 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: a, b\n"
       "detail       a \xE2\xA8\xAF b  (50% overlap)\n" HINTS},
      {"unnamed symbols", json::array({json{{"type", "schematic_component"}}, json{{"type", "schematic_component"}}}),
       "fail schematic: 1 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: \n"
       "detail        \xE2\xA8\xAF   (100% overlap)\n" HINTS},
      {"nameless source keeps the id",
       json::array({json{{"type", "source_component"}, {"source_component_id", "a"}}, named("a", "late"),
                    symbol("a", 0, 0), symbol("b", 0, 0)}),
       "fail schematic: 2 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: a, b\n"
       "detail       a \xE2\xA8\xAF b  (100% overlap)\n" HINTS},
  };
  for (const auto& c : cases) EXPECT_EQ(overlap_findings(c.elements), c.findings) << c.what;
}

TEST(LintSchematic, TinyBoxesReachTheMinimumSide) {
  auto boxes = schematic_boxes(json::array({symbol("a", 0, 0, 0.05), symbol("b", 0, 0, 0.2), symbol("c", 0, 0)}));
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].width, 0.2);
  EXPECT_EQ(boxes[1].height, 0.2);
  EXPECT_EQ(boxes[2].width, 1.0);
}

TEST(LintSchematic, FourteenAtTheOriginListTwelveAndFivePairs) {
  json el = json::array();
  // Fourteen symbols on one point make 14 x 13 / 2 = 91 pairs, well past both limits of the
  // report. The ids are padded to two digits so that sorting them as text keeps number order; "P2"
  // would sort after "P10".
  for (int i = 0; i < 14; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "P%02d", i);
    el.push_back(symbol(id, 0, 0));
  }
  EXPECT_EQ(overlap_findings(el),
            "fail schematic: 14 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: P00, P01, P02, "
            "P03, P04, P05, P06, P07, P08, P09, P10, P11 (+2 more)\n"
            "detail       P00 \xE2\xA8\xAF P01  (100% overlap)\n"
            "detail       P00 \xE2\xA8\xAF P02  (100% overlap)\n"
            "detail       P00 \xE2\xA8\xAF P03  (100% overlap)\n"
            "detail       P00 \xE2\xA8\xAF P04  (100% overlap)\n"
            "detail       P00 \xE2\xA8\xAF P05  (100% overlap)\n" HINTS);
}

TEST(LintSchematic, LargestOverlapFirstAndTiesInDiscoveryOrder) {
  auto boxes = schematic_boxes(json::array(
      {symbol("a", 0, 0), symbol("b", 0.4, 0.4), symbol("c", 10, 10), symbol("d", 10, 10), symbol("e", 10, 10)}));
  // The stacked c, d and e give three pairs of ratio 1, which come before a and b although those
  // stand first in the file. Among equal ratios the order is that of the first box, then the
  // second.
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
      // Reach along an axis is half the summed sides less the distance between centres, and is
      // negative when there is a gap.
      double ox = (a.width + b.width) / 2 - std::abs(a.x - b.x);
      double oy = (a.height + b.height) / 2 - std::abs(a.y - b.y);
      if (!(ox > 0.02 && oy > 0.02)) continue;
      // The reach is capped at each box's own side, because a small box inside a wide one reaches
      // further than it is wide: sides 6.0 and 0.2 on one centre give 3.1, capped to 0.2. Without
      // the cap the ratio could pass 1. The tiny floor keeps a zero area from dividing by zero.
      double r = std::min({ox, a.width, b.width}) * std::min({oy, a.height, b.height}) /
                 std::max(std::min(a.width * a.height, b.width * b.height), 0.000001);
      if (r > 0.25) out.push_back({a.name, b.name, r});
    }
  // The sort has to be stable: equal ratios keep the order of the loops above, and the results are
  // compared position by position.
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.ratio > y.ratio; });
  return out;
}

TEST(LintSchematic, PairsMatchTheRuleOnEveryPair) {
  // Crowded boxes of mixed sizes, some far wider than the rest, some stacked,
  // some just touching: the pairs found must be exactly those of the rule.
  uint32_t seed = 12345;
  // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same boxes on each run and
  // platform. The upper 16 bits are used because the low bits of such a generator repeat after
  // short cycles.
  auto next = [&seed](int n) { return static_cast<int>((seed = seed * 1103515245u + 12345u) >> 16) % n; };
  for (int round = 0; round < 20; ++round) {
    std::vector<SchematicBox> boxes;
    for (int k = 0; k < 150; ++k) {
      SchematicBox b;
      b.name = "S" + std::to_string(k);
      // Centres on a quarter grid make equal centres and equal ratios common, which puts the tie
      // order to the test.
      b.x = next(40) * 0.25;
      b.y = next(20) * 0.25;
      b.width = next(10) == 0 ? 6.0 : 0.2 + next(12) * 0.1;
      b.height = 0.2 + next(12) * 0.1;
      boxes.push_back(b);
    }
    auto got = schematic_overlaps(boxes);
    auto want = every_pair(boxes);
    // This has to stop the test on a mismatch, since the loop below indexes want by the size of
    // got.
    ASSERT_EQ(got.size(), want.size()) << round;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].first, want[k].first) << round << " #" << k;
      EXPECT_EQ(got[k].second, want[k].second) << round << " #" << k;
      // The ratios are compared exactly, not within a tolerance, so schematic_overlaps must round
      // just as every_pair does; regrouping its formula can fail here.
      EXPECT_EQ(got[k].ratio, want[k].ratio) << round << " #" << k;
    }
  }
}

TEST(LintSchematic, ReportShowsTheFirstPairsInFileOrderWhereverTheyLie) {
  // Eight stacked pairs, the first of them farthest right.
  json el = json::array();
  // Pair 0 lies at x = 80 and pair 7 at x = 10, so a search that sweeps from left to right meets
  // them backwards and must restore file order before the list is cut to five. Pairs are 10 apart
  // and do not touch each other.
  for (int pair = 0; pair < 8; ++pair)
    for (char side : {'a', 'b'}) el.push_back(symbol(std::to_string(pair) + side, (8 - pair) * 10.0, 0));
  EXPECT_EQ(overlap_findings(el),
            "fail schematic: 16 component(s) overlap \xE2\x80\x94 symbols stacked / unreadable: 0a, 0b, 1a, 1b, "
            "2a, 2b, 3a, 3b, 4a, 4b, 5a, 5b (+4 more)\n"
            "detail       0a \xE2\xA8\xAF 0b  (100% overlap)\n"
            "detail       1a \xE2\xA8\xAF 1b  (100% overlap)\n"
            "detail       2a \xE2\xA8\xAF 2b  (100% overlap)\n"
            "detail       3a \xE2\xA8\xAF 3b  (100% overlap)\n"
            "detail       4a \xE2\xA8\xAF 4b  (100% overlap)\n" HINTS);
}

}  // namespace
}  // namespace brixel
