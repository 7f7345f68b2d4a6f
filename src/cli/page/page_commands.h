// Clients that post one page command to the server's mailbox: view, camera,
// tour, walkthrough (and its status read) and toggle.
#pragma once

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

Status run_view(const ViewArgs& args);
Status run_camera(const CameraArgs& args);
Status run_tour(const TourArgs& args);
Status run_walkthrough(const WalkthroughArgs& args);
Status run_toggle(const ToggleArgs& args);

}  // namespace brixel
