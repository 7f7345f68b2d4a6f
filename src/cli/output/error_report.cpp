#include "cli/output/error_report.h"

namespace brixel {

std::string render_error(const Error& error) {
  std::string out = "Error: " + error.message + "\n";
  if (!error.causes.empty()) {
    out += "\nCaused by:\n";
    for (const auto& cause : error.causes) out += "    " + cause + "\n";
  }
  return out;
}

}  // namespace brixel
