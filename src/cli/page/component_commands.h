// Commands on the page's components by name or kind: toggle-component,
// toggle-group, list-chips, fit-to-component.
#pragma once

#include <optional>
#include <string>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

// Snippets sent to the page (exposed for tests).
std::string promote_snippet(const std::string& name);
std::string group_visibility_snippet(const std::string& kind, bool visible);
std::string camera_fit_snippet(const std::string& name, std::optional<double> radius);

Status run_toggle_component(const ToggleComponentArgs& args);
Status run_toggle_group(const ToggleGroupArgs& args);
Status run_list_chips(const ListChipsArgs& args);
Status run_fit_to_component(const FitToComponentArgs& args);

}  // namespace brixel
