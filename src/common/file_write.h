// Whole-file writes by path, with the system's error as the failure.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/error.h"

namespace brixel {

// Writes bytes to path, replacing it; a new file gets `mode` (before the umask).
Status write_file(const std::string& path, std::string_view bytes, mode_t mode = 0666);

// Every byte to fd, through interrupted writes.
Status write_all(int fd, std::string_view bytes);

// Closes fd after writing to it: the write's failure first, else the close's.
Status close_written(int fd, Status written);

}  // namespace brixel
