// The report of a failed command on standard error.
#pragma once

#include <string>

#include "common/error.h"

namespace brixel {

// "Error: <message>" and, where there are causes, "Caused by:" with each indented.
std::string render_error(const Error& error);

}  // namespace brixel
