// stop, status, reload and health: one request each to a running preview.
#pragma once

#include "cli_args.h"
#include "common/error.h"

namespace brixel {

Status run_stop(const StopArgs& args);
Status run_status(const StatusArgs& args);
Status run_reload(const ReloadArgs& args);
Status run_health(const HealthArgs& args);

}  // namespace brixel
