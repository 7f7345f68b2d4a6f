#include "cli/output/error_report.h"

#include "common/terminal_text.h"

namespace brixel {

std::string render_error(const Error& error) {
  // Messages and causes hold paths and names from the project: each stays
  // on its own line.
  std::string out = "Error: " + escape_controls(error.message, LineFeeds::Escape) + "\n";
  if (!error.causes.empty()) {
    out += "\nCaused by:\n";
    for (const auto& cause : error.causes) out += "    " + escape_controls(cause, LineFeeds::Escape) + "\n";
  }
  return out;
}

}  // namespace brixel
