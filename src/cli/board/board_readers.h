// Every reader of circuit.json with what it reads of the board: lint's
// checks in report order, then the walkthrough's readers. The board is held
// with the union of these rows and nothing else, so a reader finds missing
// whatever its row leaves out: a new reader, or one that reads more, says
// so in its row.
#pragma once

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "cli/board/circuit_json.h"
#include "cli/board/lint_finding.h"
#include "common/element_filter.h"
#include "common/error.h"

namespace brixel {

// Whether a check's passes count in the summary under --quiet, which hides them.
enum class QuietPasses { kCounted, kNotCounted };

struct LintCheckRow {
  std::string_view name;
  LintCheck run;
  QuietPasses quiet_passes;
  circuit::ElementReads reads;
};

// In report order. Built once.
const std::vector<LintCheckRow>& lint_checks();

// A reader of the board outside lint.
struct BoardReaderRow {
  std::string_view name;
  circuit::ElementReads reads;
};

// walkthrough-gen's parts and edges, its net step, and the freshness
// check's component names. Built once.
const std::vector<BoardReaderRow>& walkthrough_readers();

namespace circuit {

// What the rows above read, all together. Built once.
const ElementPick& every_reader_pick();

// The board as every reader reads it: parse_element_array and
// read_element_array of circuit_json.h with every_reader_pick().
Result<nlohmann::json> parse_element_array(std::string_view text);
JsonRead read_element_array(const std::filesystem::path& path, bool with_sha256 = false);

}  // namespace circuit
}  // namespace brixel
