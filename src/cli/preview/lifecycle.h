// stop, status, reload and health: one request each to a running preview.
#pragma once

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

Status run_stop(const StopArgs& args);
Status run_status(const StatusArgs& args);

// The one line `status --json` prints when no server answers.
std::string offline_status_json(const std::string& error_text);
Status run_reload(const ReloadArgs& args);
Status run_health(const HealthArgs& args);

}  // namespace brixel
