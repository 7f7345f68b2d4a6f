// The report of a client whose request to the preview server failed outright.
#pragma once

#include "common/error.h"

namespace brixel {

// Prints "could not reach brixel: <error>" and the start hint; fails with
// the tag "unreachable".
Status report_unreachable(const Error& error);

}  // namespace brixel
