// Ends `tsci dev` processes that an earlier run left behind for a project.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brixel {

// Finds every `bun .../node_modules/.bin/tsci dev` of the project (by an
// argument naming the project's path, or by its working folder), sends
// SIGTERM, waits up to 2 s for them to go and sends SIGKILL to the rest.
// Progress lines go to standard error; nothing found means no output and no
// pause. Never fails.
void kill_stale_tsci_dev(const std::filesystem::path& project_dir);

// Whether a process with these arguments is a tsci dev of the project.
// `cwd` reads the process's working folder; asked only for tsci dev runs.
bool is_project_tsci_dev(const std::vector<std::string>& args,
                         const std::filesystem::path& project_dir,
                         const std::function<std::optional<std::filesystem::path>()>& cwd);

}  // namespace brixel
