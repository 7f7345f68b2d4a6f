// The short name a project goes by, from the "name" of its package.json:
// tscircuit packages are named "@tsci/<user>.<board>", so the board is the
// text after the last ".".
#pragma once

#include <string>
#include <string_view>

namespace brixel {

// The text after the last "." of the name, the whole name without one.
std::string package_name_after_last_dot(std::string_view package_name);

// The same with every leading "@" removed, so a scoped name without a dot
// loses its at-sign: "@scope/board" gives "scope/board".
std::string package_base_name(std::string_view package_name);

}  // namespace brixel
