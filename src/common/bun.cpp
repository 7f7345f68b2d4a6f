/*
 * Prefers a bun under the home folder, found by stat, and otherwise falls back to the bare name.
 */
#include "common/bun.h"

#include <sys/stat.h>

#include <cstdlib>

#include "common/path_lookup.h"
#include "common/utf8.h"

namespace brixel {

std::string locate_bun() {
  const char* env = std::getenv("HOME");
  std::string home = env && is_valid_utf8(env) ? env : "/home/velk";
  std::string candidate = home + "/.bun/bin/bun";
  struct stat st;
  if (stat(candidate.c_str(), &st) == 0) return candidate;
  return "bun";
}

std::optional<std::string> find_bun() {
  std::string bun = locate_bun();
  // Any answer but the bare name has already passed stat.
  if (bun != "bun" || find_on_path(bun)) return bun;
  return std::nullopt;
}

}  // namespace brixel
