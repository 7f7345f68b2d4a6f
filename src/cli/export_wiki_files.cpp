/*
 * Wraps file system calls and child processes so that a failed call comes back as an Error with
 * the system's text, not as an exception. The functions share no state. Staging starts with
 * make_fresh_folder, which removes, creates through make_folders and then checks what is really at
 * the path.
 */
#include "cli/export_wiki_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/utf8.h"

namespace brixel {

namespace fs = std::filesystem;

std::string export_temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return (tmp && *tmp) ? std::string(tmp) : std::string("/tmp");
}

// 1,500,000 bytes / 1,048,576 is 1.43, shown as "1.4".
std::string megabytes_text(uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

std::string exit_words(const ExitStatus& status) {
  if (auto code = status.code()) return "exit " + std::to_string(*code);
  if (auto sig = status.signal()) return "signal " + std::to_string(*sig);
  // Neither an exit code nor a signal: the raw wait status is shown instead.
  return "status " + std::to_string(status.raw);
}

Result<ExitStatus> run_with_terminal(std::vector<std::string> argv, const std::string& cwd,
                                     int* spawn_errno) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.cwd = cwd;
  options.in = Stdio::Inherit;
  options.out = Stdio::Inherit;
  options.err = Stdio::Inherit;
  int errnum = 0;
  auto child = spawn_process(options, &errnum);
  if (!child) {
    if (spawn_errno) *spawn_errno = errnum;
    return std::move(child).error();
  }
  return wait_child(child->pid);
}

Status make_folders(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Error(os_error_text(ec.value()));
  return {};
}

Status make_fresh_folder(const std::string& dir) {
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  // This succeeds when the folder is already there, even one the removal could not touch, hence
  // the owner check below.
  if (auto made = make_folders(dir); !made) return made;
  struct stat st;
  // lstat does not follow a link, so a link to a folder fails the S_ISDIR test.
  if (lstat(dir.c_str(), &st) != 0) return Error(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return Error(utf8_lossy(dir) + " is not a folder of this user");
  return {};
}

Status copy_file_over(const std::string& src, const std::string& dst) {
  std::error_code ec;
  fs::copy_file(src, dst, fs::copy_options::overwrite_existing, ec);
  if (ec) return Error(os_error_text(ec.value()));
  return {};
}

Status write_file(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error(os_error_text(errno));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may change errno.
      int err = errno;
      close(fd);
      return Error(os_error_text(err));
    }
    // write may take fewer bytes than asked; the loop goes on with the rest.
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close.
  if (close(fd) != 0) return Error(os_error_text(errno));
  return {};
}

Result<uint64_t> file_size_of(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Error(os_error_text(errno));
  return static_cast<uint64_t>(st.st_size);
}

bool path_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace brixel
