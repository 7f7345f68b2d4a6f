// File and process helpers shared by the steps of `export-wiki`: the
// temporary folder, fresh staging folders, copies, sizes and tools run with
// the terminal's own streams.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/process.h"

namespace brixel {

// TMPDIR when set and not empty, else "/tmp"; read anew on every call.
std::string export_temp_folder();

// Bytes as megabytes of 1,048,576 with one decimal: "5.5".
std::string megabytes_text(uint64_t bytes);

// "exit 2" for an exit code, "signal 9" for a child ended by a signal: the
// words inside the "(...)" of a failed tool's message.
std::string exit_words(const ExitStatus& status);

// Runs a tool with the terminal's streams and waits for it. A start failure
// leaves its errno in *spawn_errno and returns the system error.
Result<ExitStatus> run_with_terminal(std::vector<std::string> argv, const std::string& cwd,
                                     int* spawn_errno = nullptr);

// Removes dir with everything in it (errors ignored) and creates it again
// with its missing ancestors. The result must be a real folder of this user:
// in a shared temporary folder another user's folder of the same name could
// otherwise receive, and change, what we stage.
Status make_fresh_folder(const std::string& dir);

// Creates dir with its missing ancestors (0777 before the umask).
Status make_folders(const std::string& dir);

// Copies a file's content and permission bits (following links), replacing dst.
Status copy_file_over(const std::string& src, const std::string& dst);

// Writes bytes to path, replacing it.
Status write_file(const std::string& path, std::string_view bytes);

// Size of a file in bytes, following links.
Result<uint64_t> file_size_of(const std::string& path);

// True when the path's status can be read (following links).
bool path_exists(const std::string& path);

}  // namespace brixel
