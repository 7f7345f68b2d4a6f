// `brixel upgrade`: bun's updater run in a tscircuit project.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

// bun's arguments: update --latest, then the named packages in order.
std::vector<std::string> upgrade_arguments(const UpgradeArgs& args);

Status run_upgrade(const UpgradeArgs& args);

}  // namespace brixel
