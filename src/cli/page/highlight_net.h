// `highlight` (components of one kind) and `net` (the Nets panel), both
// answered by the page through the evaluation queue.
#pragma once

#include <string>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

std::string kind_census_snippet();
std::string highlight_clear_snippet();
std::string highlight_group_snippet(const std::string& kind, bool fit);
std::string net_list_snippet();
std::string net_on_snippet();
std::string net_off_snippet();
std::string net_clear_snippet();
std::string net_select_snippet(const std::string& name);

Status run_highlight(const HighlightArgs& args);
Status run_net(const NetArgs& args);

}  // namespace brixel
