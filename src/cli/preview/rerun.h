// `brixel rerun`: rebuild the board of a running preview and reload it.
#pragma once

#include <cstdint>

#include "cli/cli_args.h"
#include "common/error.h"

namespace brixel {

// Whether /tmp/brixel-<port>.pid is a plain file of ours naming a process of
// ours that holds the port's listening socket: `rerun` runs what the server
// names only for a brixel of this user. kNoLock: there is no such file, so
// nothing tells.
enum class ServerOwner { kThisUser, kNoLock, kOther };
ServerOwner server_owner(uint16_t port);

Status run_rerun(const RerunArgs& args);

}  // namespace brixel
