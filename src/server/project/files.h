// Small file helpers of the server's routes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "common/element_filter.h"

namespace brixel {

// The whole file as UTF-8 text; nothing when unreadable, no regular file,
// above kMaxProjectFileBytes or not UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

// The file parsed as JSON, only the part `pick` names built and never the
// whole text held (kProjectJsonBounds); nothing when unreadable, not UTF-8,
// not JSON or past a bound.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path, const JsonPick& pick);

struct UnixDuration {
  uint64_t secs = 0;
  uint32_t nanos = 0;
  uint64_t millis() const { return secs * 1000 + nanos / 1000000; }
};

// Time from the Unix epoch to `time`; nothing when it lies before the epoch.
std::optional<UnixDuration> unix_duration(std::chrono::system_clock::time_point time);

// The file's modification time; nothing when it cannot be read.
std::optional<std::chrono::system_clock::time_point> file_modified(const std::filesystem::path& path);

}  // namespace brixel
