/*
 * Looks up files by name in a table linked into the program. The first call builds a sorted index
 * of views over that table, and later ones search it without copying file bytes. Browser files,
 * their gzip copies and the texts share the index, told apart by name prefix.
 */
#include "common/embedded_assets.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Rows of the table in the assembler file that src/assets/build.mjs generates.
struct BrixelEmbeddedRow {
  // Field order and widths must match the generated rows; the linker does not check them.
  const char* name;
  const char* data;
  std::uint64_t size;
};

extern "C" const BrixelEmbeddedRow brixel_embedded_table[];
extern "C" const std::uint64_t brixel_embedded_count;

namespace brixel {

namespace {

constexpr std::string_view kTextPrefix = "texts/";
constexpr std::string_view kGzipPrefix = "gzip/";

std::vector<EmbeddedFile> build_index() {
  std::vector<EmbeddedFile> files;
  files.reserve(brixel_embedded_count);
  for (std::uint64_t i = 0; i < brixel_embedded_count; ++i) {
    const BrixelEmbeddedRow& e = brixel_embedded_table[i];
    files.push_back({std::string_view(e.name), std::string_view(e.data, e.size)});
  }
  // find() depends on this order for its binary search.
  std::sort(files.begin(), files.end(), [](const EmbeddedFile& a, const EmbeddedFile& b) { return a.name < b.name; });
  return files;
}

const std::vector<EmbeddedFile>& index() {
  static const std::vector<EmbeddedFile> files = build_index();
  return files;
}

std::optional<std::string_view> find(std::string_view name) {
  const auto& files = index();
  auto it = std::lower_bound(files.begin(), files.end(), name,
                             [](const EmbeddedFile& f, std::string_view n) { return f.name < n; });
  // lower_bound stops at the first name not less than the one asked for, so a missing name lands
  // on a neighbour or the end.
  if (it == files.end() || it->name != name) return std::nullopt;
  return it->bytes;
}

}  // namespace

std::span<const EmbeddedFile> embedded_files() { return index(); }

std::optional<std::string_view> embedded_asset(std::string_view name) {
  if (name.starts_with(kTextPrefix) || name.starts_with(kGzipPrefix)) return std::nullopt;
  return find(name);
}

std::optional<std::string_view> embedded_asset_gzip(std::string_view name) {
  if (name.starts_with(kTextPrefix) || name.starts_with(kGzipPrefix)) return std::nullopt;
  // "velk.css" is looked up as "gzip/velk.css".
  return find(std::string(kGzipPrefix) + std::string(name));
}

std::optional<std::string_view> embedded_text(std::string_view name) {
  return find(std::string(kTextPrefix) + std::string(name));
}

}  // namespace brixel
