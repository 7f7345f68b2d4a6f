// How a failure on a file names it: "<step> <path>" over the cause, so that
// "Error: reading /p/x.json" leads and the system's text follows under
// "Caused by:".
#pragma once

#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace brixel {

// The path as text: bytes that are no UTF-8 shown as U+FFFD.
std::string shown_path(const std::filesystem::path& path);

// cause under "<step> <path>" ("reading", "writing", "creating folder", ...).
Error file_error(std::string_view step, const std::filesystem::path& path, const Error& cause);
Error file_error(std::string_view step, const std::filesystem::path& path, int errnum);
// "<step> <from> to <to>" ("moving", "copying", "renaming") over the system's error.
Error file_error(std::string_view step, const std::filesystem::path& from, const std::filesystem::path& to, int errnum);

// The parser's message under "parsing <path>".
Error parse_error_in(const std::filesystem::path& path, const Error& cause);

}  // namespace brixel
