/*
 * Checks which element of a JSON array is taken as the board: the first with a numeric size and
 * centre, or failing that the first board of any kind. Each row is parsed and searched, and the
 * result is compared by address.
 */
#include "common/pcb_board.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brixel {
namespace {

using nlohmann::json;

TEST(PcbBoard, FirstWithSizeAndCentreElseFirst) {
  // A number written as a string does not count: with width "20" in the first board and y "0" in
  // the second, neither is complete, so the fallback gives index 0.
  const struct {
    const char* elements;
    int want;  // index of the board found, -1: none
  } cases[] = {
      {R"([{"type":"pcb_board","width":20,"height":10,"center":{"x":0,"y":0}}])", 0},
      {R"([{"type":"pcb_board","width":20,"height":10,"center":{"x":0,"y":0}},
           {"type":"pcb_board","width":50,"height":50,"center":{"x":1,"y":1}}])",
       0},
      // A board without a size (or centre) gives way to a later one that has both.
      {R"([{"type":"pcb_board"},{"type":"pcb_board","width":50,"height":50,"center":{"x":1,"y":1}}])", 1},
      {R"([{"type":"pcb_board","width":20,"height":10},
           {"type":"pcb_board","width":50,"height":50,"center":{"x":1,"y":1}}])",
       1},
      {R"([{"type":"pcb_board","width":"20","height":10,"center":{"x":0,"y":0}},
           {"type":"pcb_board","width":5,"height":5,"center":{"x":0,"y":"0"}}])",
       0},
      {R"([{"type":"pcb_board","width":20,"height":10,"center":[0,0]},{"type":"pcb_board","width":20}])", 0},
      {R"([1,null,{"type":7},{"type":"source_component","width":1,"height":1,"center":{"x":0,"y":0}},
           {"type":"pcb_board"}])",
       4},
      {R"([{"type":"source_component"}])", -1},
      {R"([])", -1},
      {R"({"type":"pcb_board","width":1,"height":1,"center":{"x":0,"y":0}})", -1},
  };
  for (const auto& c : cases) {
    const json elements = json::parse(c.elements);
    const json* board = find_pcb_board(elements);
    if (c.want < 0) {
      EXPECT_EQ(board, nullptr) << c.elements;
    } else {
      // Equal addresses show that the result points into the parsed array, so it is usable only
      // while that array lives.
      EXPECT_EQ(board, &elements[static_cast<size_t>(c.want)]) << c.elements;
    }
  }
}

}  // namespace
}  // namespace brixel
