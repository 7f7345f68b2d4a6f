// Where a program named without a folder would be found: the lookup exec
// does over PATH, done ahead of time so a command can say what is missing
// before it reports any success.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brixel {

// The first executable regular file named `program` in the folders of PATH
// (unset: /bin:/usr/bin; an empty entry: the current folder). A name with a
// "/" stands for itself. nullopt when there is none.
std::optional<std::string> find_on_path(std::string_view program);

}  // namespace brixel
