// Whole-file writes and folders by path. A failure names the file:
// "writing <path>" over the system's error.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"

namespace brixel {

// Writes bytes to path, replacing it; a new file gets `mode` (before the umask).
Status write_file(const std::string& path, std::string_view bytes, mode_t mode = 0666);

// The folder with every missing parent (0777 before the umask); fails with
// "creating folder <dir>" over the system's error.
Status create_folders(const std::filesystem::path& dir);

// Every byte to fd, through interrupted writes. The failures of this and
// close_written are the bare cause: the caller knows the file.
Status write_all(int fd, std::string_view bytes);

// Closes fd after writing to it: the write's failure first, else the close's.
Status close_written(int fd, Status written);

}  // namespace brixel
