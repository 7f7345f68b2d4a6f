// Which "pcb_board" element of circuit.json is the board, for every reader
// that needs its size or place: the one rule, so the model's texture, lint
// and the walkthrough all measure the same board.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace brixel {

// The members of a pcb_board the rule and its readers look at.
inline constexpr std::array<std::string_view, 3> kPcbBoardMembers = {"width", "height", "center"};

// An object whose "type" is the text "pcb_board".
bool is_pcb_board(const nlohmann::json& element);

// A numeric "width" and "height" and a "center" object with numeric "x" and "y".
bool has_size_and_center(const nlohmann::json& board);

// In an array of elements: the first pcb_board that has a size and centre,
// else the first pcb_board, else nullptr. Anything but an array holds none.
const nlohmann::json* find_pcb_board(const nlohmann::json& elements);

}  // namespace brixel
