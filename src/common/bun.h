// Where bun is: the one rule shared by every command that runs it.
#pragma once

#include <optional>
#include <string>

namespace brixel {

// "$HOME/.bun/bin/bun" when that path exists, else "bun" (looked up on PATH
// at spawn time). HOME unset or not UTF-8 counts as /home/velk.
std::string locate_bun();

// locate_bun()'s answer when there is such a bun: the file under HOME, or
// "bun" when PATH holds an executable bun. nullopt when there is none, so
// a command can refuse before it reports anything.
std::optional<std::string> find_bun();

// What the commands say when find_bun() finds none.
inline constexpr const char* kBunNotFound = "bun not found \xE2\x80\x94 install bun (~/.bun/bin/bun) or put it on PATH";

}  // namespace brixel
