// `measure` and `inspect`: the page's Measure tool and info card, by name.
#pragma once

#include <string>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

std::string measure_snippet(const std::string& from, const std::string& to);
std::string inspect_snippet(const std::string& feature);
std::string inspect_clear_snippet();

Status run_measure(const MeasureArgs& args);
Status run_inspect(const InspectArgs& args);

}  // namespace brixel
