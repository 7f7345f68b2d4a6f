/*
 * Answers which footprint a named chip has by matching patterns against the project's sources
 * instead of parsing them. A lookup checks the name, then asks for the whole map; the scan first
 * lists and stamps the files, and reads them only if that list differs from the remembered one.
 * The remembered scan belongs to the caller and covers one project at a time. Its mutex is held
 * while comparing or storing, not while reading, so parallel callers may scan the same files and
 * the last to store wins.
 */
#include "server/project/chip_footprints.h"

#include <re2/re2.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_error.h"
#include "server/project/cache_files.h"
#include "server/project/files.h"

namespace brixel {

namespace {

// Unicode white space, as "\s" means in the patterns (RE2's own "\s" is ASCII only).
constexpr std::string_view kSpace =
    "[\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}]";

// The replacement is itself a bracketed class, so a pattern may use "\s" only outside brackets.
// Other escapes are copied unchanged.
std::string with_unicode_space(std::string_view pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.substr(i, 2) == "\\s") {
      out += kSpace;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Name before footprint, and footprint before name, within one opening tag.
constexpr std::string_view kNameThenFootprint =
    R"(name\s*=\s*["']([A-Za-z_][A-Za-z_0-9]*)["'][^>]*?footprint\s*=\s*["']([A-Za-z0-9_\-\.]+)["'])";
// The groups come out the other way round here, footprint then name, which is why
// scan_footprint_text swaps a and b for this pattern.
constexpr std::string_view kFootprintThenName =
    R"(footprint\s*=\s*["']([A-Za-z0-9_\-\.]+)["'][^>]*?name\s*=\s*["']([A-Za-z_][A-Za-z_0-9]*)["'])";

// Only the last dot counts: "amp.test.tsx" passes, while a file called just ".tsx" has no
// extension.
bool has_tsx_extension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  return name.compare(dot + 1, std::string::npos, "tsx") == 0;
}

// Compiled on the first call and shared by all threads afterwards; matching does not change an RE2
// object.
const RE2& name_first_pattern() {
  static const RE2 pattern(with_unicode_space(kNameThenFootprint));
  return pattern;
}

const RE2& footprint_first_pattern() {
  static const RE2 pattern(with_unicode_space(kFootprintThenName));
  return pattern;
}

using SourceStamps = decltype(FootprintScan::sources);

// A file changed this recently may change again within its time stamp's
// granularity without a new stamp, so its scan is not kept.
bool settled(const SourceStamps& sources) {
  using namespace std::chrono;
  const int64_t now_ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  const int64_t margin_ns = duration_cast<nanoseconds>(seconds(2)).count();
  for (const auto& [path, stamp] : sources) {
    // A file changed 1.5 s ago is inside the 2 s margin and blocks keeping, as does a stamp in the
    // future. The change time is tested too because a program can set the modification time back.
    if (stamp.modified_ns > now_ns - margin_ns || stamp.changed_ns > now_ns - margin_ns) return false;
  }
  return true;
}

}  // namespace

bool is_valid_refdes(std::string_view refdes) {
  if (refdes.empty()) return false;
  for (unsigned char c : refdes) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

void scan_footprint_text(std::string_view text, std::map<std::string, std::string>& map) {
  re2::StringPiece input(text.data(), text.size());
  std::string a, b;
  while (RE2::FindAndConsume(&input, name_first_pattern(), &a, &b)) map[a] = b;
  // The first pass moved input past its matches, so the second starts again from the full text. If
  // both find the same name, the second pass's value stays.
  input = re2::StringPiece(text.data(), text.size());
  while (RE2::FindAndConsume(&input, footprint_first_pattern(), &a, &b)) map[b] = a;
}

Result<std::map<std::string, std::string>> scan_footprints(FootprintScan& last, const std::string& project_dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> map;
  const fs::path lib = fs::path(project_dir) / "lib";
  std::error_code ec;
  (void)fs::status(lib, ec);
  // Any failure to get the folder's status ends here with an empty map; failures from the listing
  // onwards are reported as errors.
  if (ec) return map;
  fs::directory_iterator it(lib, ec);
  if (ec) return file_error("reading folder", lib, ec.value());
  SourceStamps sources;
  bool stamped = true;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return file_error("reading folder", lib, ec.value());
    fs::file_status st = it->symlink_status(ec);
    if (ec) return file_error("reading folder", lib, ec.value());
    if (!fs::is_regular_file(st) || !has_tsx_extension(it->path().filename().string())) continue;
    // Stamped before it is read: a change after the stamp shows next time.
    auto stamp = file_stamp(it->path().string());
    // One file without a stamp turns off both reuse and storing for this call, as its empty stamp
    // proves nothing.
    stamped = stamped && stamp.has_value();
    sources.emplace_back(it->path().string(), stamp.value_or(FileStamp{}));
  }
  // A failed increment makes the iterator equal to the end, so the loop stops with ec set. Without
  // this test a partial listing would pass for a complete one.
  if (ec) return file_error("reading folder", lib, ec.value());

  if (stamped) {
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.project_dir == project_dir && last.sources == sources) return last.map;
  }
  for (const auto& [path, stamp] : sources) {
    // A source that cannot be read adds no names and does not fail the scan.
    if (auto text = read_text_file(path)) scan_footprint_text(*text, map);
  }
  if (stamped && settled(sources)) {
    std::lock_guard<std::mutex> lock(last.mutex);
    last.project_dir = project_dir;
    last.sources = std::move(sources);
    last.map = map;
  }
  return map;
}

Result<std::string> footprint_for_refdes(FootprintScan& last, const std::string& project_dir, std::string_view refdes) {
  if (!is_valid_refdes(refdes)) return Error("invalid refdes");
  auto map = scan_footprints(last, project_dir);
  if (!map) return std::move(map).error();
  // The match is exact, so "u1" does not find "U1".
  auto found = map->find(std::string(refdes));
  if (found == map->end()) {
    return Error("no footprint prop for '" + std::string(refdes) + "' in lib/*.tsx");
  }
  return found->second;
}

}  // namespace brixel
