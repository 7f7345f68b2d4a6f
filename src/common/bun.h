// Where bun is: the one rule shared by every command that runs it.
#pragma once

#include <string>

namespace brixel {

// "$HOME/.bun/bin/bun" when that path exists, else "bun" (looked up on PATH
// at spawn time). HOME unset or not UTF-8 counts as /home/velk.
std::string locate_bun();

}  // namespace brixel
