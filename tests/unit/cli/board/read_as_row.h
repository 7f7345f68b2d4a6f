// A board as one reader alone would hold it, to show that a reader reads
// nothing its row in board_readers.cpp leaves out: run on this, it gives
// what it gives on the whole board.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "cli/board/board_readers.h"

namespace brixel::testing {

// The elements of the types the reads name, each with "type" and the
// members read of that type, in file order.
inline nlohmann::json as_read_by(const nlohmann::json& whole, const circuit::ElementReads& reads) {
  nlohmann::json held = nlohmann::json::array();
  for (const auto& el : whole) {
    const std::string* type = circuit::type_of(el);
    if (!type) continue;
    nlohmann::json kept = {{"type", *type}};
    bool read = false;
    for (const auto& r : reads) {
      if (!r.matches(*type)) continue;
      read = true;
      for (std::string_view m : r.members)
        if (auto it = el.find(m); it != el.end()) kept[std::string(m)] = *it;
    }
    if (read) held.push_back(std::move(kept));
  }
  return held;
}

// A lint check run on the board as its row reads it.
inline LintFindings run_as_read(LintCheck check, const nlohmann::json& whole) {
  for (const auto& row : lint_checks())
    if (row.run == check) return check(as_read_by(whole, row.reads));
  ADD_FAILURE() << "the check has no row in lint_checks()";
  return {};
}

}  // namespace brixel::testing
