/*
 * Finds the board in parsed JSON, testing each value's type before reading it, so that malformed
 * elements are passed over instead of throwing.
 */
#include "common/pcb_board.h"

#include <nlohmann/json.hpp>

namespace brixel {

namespace {

bool has_number(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number();
}

}  // namespace

bool is_pcb_board(const nlohmann::json& element) {
  if (!element.is_object()) return false;
  auto type = element.find("type");
  // get_ref throws when the value is not a string, so is_string has to come first.
  return type != element.end() && type->is_string() && type->get_ref<const std::string&>() == "pcb_board";
}

bool has_size_and_center(const nlohmann::json& board) {
  if (!board.is_object() || !has_number(board, "width") || !has_number(board, "height")) return false;
  auto center = board.find("center");
  return center != board.end() && center->is_object() && has_number(*center, "x") && has_number(*center, "y");
}

const nlohmann::json* find_pcb_board(const nlohmann::json& elements) {
  if (!elements.is_array()) return nullptr;
  const nlohmann::json* first = nullptr;
  for (const auto& element : elements) {
    if (!is_pcb_board(element)) continue;
    // A complete board wins even after an incomplete one, which is kept only as the fallback. The
    // result points into elements and is valid only as long as that array is.
    if (has_size_and_center(element)) return &element;
    if (!first) first = &element;
  }
  return first;
}

}  // namespace brixel
