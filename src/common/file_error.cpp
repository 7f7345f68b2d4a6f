/*
 * Puts the step and the path in front of a cause through Error::context, so that the cause and its
 * own chain stay underneath it.
 */
#include "common/file_error.h"

#include "common/utf8.h"

namespace brixel {

std::string shown_path(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

Error file_error(std::string_view step, const std::filesystem::path& path, const Error& cause) {
  // Step "reading", path a.json and cause "denied" give the message "reading a.json" with "denied"
  // as causes[0].
  return cause.context(std::string(step) + " " + shown_path(path));
}

Error file_error(std::string_view step, const std::filesystem::path& path, int errnum) {
  return file_error(step, path, os_error(errnum));
}

Error file_error(std::string_view step, const std::filesystem::path& from, const std::filesystem::path& to,
                 int errnum) {
  return os_error(errnum).context(std::string(step) + " " + shown_path(from) + " to " + shown_path(to));
}

Error parse_error_in(const std::filesystem::path& path, const Error& cause) {
  return file_error("parsing", path, cause);
}

}  // namespace brixel
