// Whole-file reads with the system's error as the failure.
#pragma once

#include <filesystem>
#include <string>

#include "common/error.h"

namespace brixel {

Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Everything from fd's current offset to its end; the descriptor stays open.
Result<std::string> read_fd_bytes(int fd);

// As read_file_bytes; bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8".
Result<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace brixel
