/*
 * Tries the folders of PATH in order and returns the first candidate that passes executable_file.
 */
#include "common/path_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace brixel {
namespace {

bool executable_file(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a program counts; the S_ISREG test is needed because a folder
  // can pass X_OK too.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_on_path(std::string_view program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string_view::npos) {
    std::string path(program);
    if (executable_file(path)) return path;
    return std::nullopt;
  }
  const char* env = std::getenv("PATH");
  std::string_view folders = env ? env : "/bin:/usr/bin";
  while (true) {
    const size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    // For the program "x", the PATH "/a::/b" gives "/a/x", "x" and "/b/x" in turn.
    std::string candidate = folder.empty() ? std::string(program) : std::string(folder) + "/" + std::string(program);
    if (executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace brixel
