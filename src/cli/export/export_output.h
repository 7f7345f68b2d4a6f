// Moving the file tsci wrote to its place inside the project. A project is
// somebody else's files: no link in it is followed, so a committed link
// cannot send the output elsewhere.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brixel {

// An output path below one of the project's roots (the folder as found and
// as given), taken lexically: the root and the parts below it, folders first
// and the file's own name last. No parts: the path lies under none of them.
struct ProjectPlace {
  std::filesystem::path root;
  std::vector<std::string> parts;
};
ProjectPlace place_in_project(const std::filesystem::path& output, const std::vector<std::filesystem::path>& roots);

// Renames `temp_name` of the project folder to `place`. Each folder is
// opened without following a link (and made when missing), and the rename
// replaces a link at the file's own name instead of writing through it. A
// folder that is a link is refused with one "ERROR:" line naming it. A
// rename across file systems (a mount inside the project) copies instead.
Status move_into_project(const std::filesystem::path& project_dir, std::string_view temp_name,
                         const ProjectPlace& place);

}  // namespace brixel
