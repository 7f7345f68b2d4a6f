// stop, status, reload and health: one request each to a running preview.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

Status run_stop(const StopArgs& args);
Status run_status(const StatusArgs& args);

// The one line `status --json` prints when no server answers.
std::string offline_status_json(const std::string& error_text);
Status run_reload(const ReloadArgs& args);
Status run_health(const HealthArgs& args);

// How the server's tsci dev ended, from a /health reply ("exited (exit
// status: 1)", "exited (signal: 9 (SIGKILL))", "has exited"); nothing
// while it runs or when the reply does not say.
std::optional<std::string> tsci_dev_end_in_health(const nlohmann::json& reply);
// The same asked of the server on the port; nothing when it does not answer.
std::optional<std::string> ended_tsci_dev(uint16_t port);

// Advice once tsci dev has ended.
inline constexpr const char* kRestartTsciDevHint =
    "the 3D view keeps serving; restart the preview for RunFrame and rerun: `brixel stop`, then `brixel start "
    "<project-dir>`";

}  // namespace brixel
