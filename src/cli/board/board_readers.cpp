/*
 * Lists, row by row, which element types and members each reader uses, and joins all the rows into
 * one filter for the parser. A row of lint_checks also carries the function to run, so adding one
 * both schedules a check and widens what is held. every_reader_pick builds the filter from both
 * tables on first use, and the overloads of parse_element_array and read_element_array at the end
 * pass it on, so each board read through them is cut the same way.
 */
#include "cli/board/board_readers.h"

#include <nlohmann/json.hpp>

#include "cli/board/board_checks.h"
#include "cli/board/schematic_overlap.h"
#include "cli/board/usbc_check.h"
#include "common/pcb_board.h"

namespace brixel {

// The rows hold string views, so the names in them must outlive the table, as literals do.
// run_lint runs and prints the checks in the order given here.
const std::vector<LintCheckRow>& lint_checks() {
  static const std::vector<LintCheckRow> rows = {
      {"build errors",
       check_build_errors,
       QuietPasses::kCounted,
       {{.type = "_error", .members = {"message", "error_type"}, .by_ending = true}}},
      // The one check whose pass --quiet leaves out of the count.
      {"traces", check_traces, QuietPasses::kNotCounted, {{"pcb_trace", {}}, {"source_trace", {}}}},
      {"ghost chips",
       check_ghost_chips,
       QuietPasses::kCounted,
       {
           {"source_component", {"ftype", "name", "source_component_id"}},
           {"pcb_component", {"source_component_id", "pcb_component_id", "do_not_place"}},
           {"cad_component", {"pcb_component_id"}},
       }},
      {"USB-C receptacles",
       check_usb_c_receptacles,
       QuietPasses::kCounted,
       {
           {"source_component", {"supplier_part_numbers", "name", "source_component_id"}},
           {"pcb_component", {"source_component_id", "pcb_component_id"}},
           {"cad_component", {"pcb_component_id", "position", "rotation"}},
           {"pcb_smtpad", {"pcb_component_id", "x", "y"}},
           {"pcb_board", {kPcbBoardMembers.begin(), kPcbBoardMembers.end()}},  // find_pcb_board
       }},
      {"schematic overlap",
       check_schematic_overlap,
       QuietPasses::kCounted,
       {
           {"schematic_component", {"source_component_id", "center", "size"}},
           {"source_component", {"source_component_id", "name"}},
       }},
  };
  return rows;
}

// These rows carry no function and only widen what is held, so a member dropped from one can
// vanish for its reader.
const std::vector<BoardReaderRow>& walkthrough_readers() {
  static const std::vector<BoardReaderRow> rows = {
      {"walkthrough parts and edges",
       {
           {"source_component", {"name", "ftype", "manufacturer_part_number", "source_component_id"}},
           {"pcb_component", {"source_component_id", "center"}},
           {"pcb_board", {kPcbBoardMembers.begin(), kPcbBoardMembers.end()}},  // find_pcb_board
       }},
      {"walkthrough net step",
       {
           {"source_component", {"source_component_id", "name"}},
           {"source_net", {"source_net_id", "name", "is_power", "is_ground"}},
           {"source_port", {"source_port_id", "source_component_id", "pin_number", "port_hints"}},
           {"source_trace",
            {"subcircuit_connectivity_map_key", "source_trace_id", "connected_source_port_ids",
             "connected_source_net_ids"}},
           {"pcb_trace", {"connection_name", "source_trace_id"}},
       }},
      {"walkthrough freshness", {{"source_component", {"name"}}}},
  };
  return rows;
}

namespace circuit {

const ElementPick& every_reader_pick() {
  // The pick is built in place because it can't be copied. The joined list dies after the
  // constructor, which is fine because the pick keeps only views of the names. Repeats are fine
  // too: source_component comes in several rows and their members merge.
  static const ElementPick pick([] {
    ElementReads reads;
    for (const auto& row : lint_checks()) reads.insert(reads.end(), row.reads.begin(), row.reads.end());
    for (const auto& row : walkthrough_readers()) reads.insert(reads.end(), row.reads.begin(), row.reads.end());
    return reads;
  }());
  return pick;
}

Result<nlohmann::json> parse_element_array(std::string_view text) {
  return parse_element_array(text, every_reader_pick());
}

JsonRead read_element_array(const std::filesystem::path& path, bool with_sha256) {
  return read_element_array(path, every_reader_pick(), with_sha256);
}

}  // namespace circuit
}  // namespace brixel
