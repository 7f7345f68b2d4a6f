/*
 * Reads project files and their times for the routes, and turns each failure into an empty
 * optional, so a caller learns that there is no result but not why. The time file_modified returns
 * can be passed to unix_duration, which splits it into whole seconds and leftover nanoseconds.
 */
#include "server/project/files.h"
#include "common/file_read.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "common/utf8.h"

namespace brixel {

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  auto text = read_utf8_regular_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path, const JsonPick& pick) {
  JsonRead read = read_picked_file(path, pick, kProjectJsonBounds);
  if (!read.ok()) return std::nullopt;
  return std::move(read.value);
}

std::optional<UnixDuration> unix_duration(std::chrono::system_clock::time_point time) {
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
  // Tested before the casts to unsigned below, where a negative count would wrap to a huge value.
  if (since.count() < 0) return std::nullopt;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  // 1.5 s after the epoch gives secs 1 and nanos 500000000; the remainder stays under one second,
  // so it fits 32 bits.
  return UnixDuration{static_cast<uint64_t>(secs.count()), static_cast<uint32_t>((since - secs).count())};
}

std::optional<std::chrono::system_clock::time_point> file_modified(const std::filesystem::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

}  // namespace brixel
