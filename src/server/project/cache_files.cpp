/*
 * Keeps cache entries whole and, under /tmp, private to the user. A caller prepares the folder
 * first; bytes then go into a temporary file that a rename moves to the entry's name, so a reader
 * meets the old entry, the new one or none. Reading goes through one open step that turns anything
 * but a non-empty regular file into "no entry". Nothing is remembered between calls: the file
 * system holds all the state.
 */
#include "server/project/cache_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/atomic_file.h"
#include "common/file_error.h"
#include "common/file_read.h"
#include "common/utf8.h"

namespace brixel {

namespace {

constexpr std::string_view kSharedTmp = "/tmp/";

Status check_private_dir(const std::string& dir) {
  struct stat st;
  // lstat looks at the name itself, so a link fails the folder test below even when it points to a
  // good folder.
  if (lstat(dir.c_str(), &st) != 0) return Error(os_error_text(errno)).context("cache folder " + dir);
  if (!S_ISDIR(st.st_mode)) return Error("cache folder " + dir + " is not a folder");
  if (st.st_uid != geteuid()) return Error("cache folder " + dir + " belongs to another user");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    return Error("cache folder " + dir + " is writable by other users");
  }
  return {};
}

// Each folder below /tmp on the way to dir: made 0700, or checked when it exists.
Status prepare_shared_tmp_dir(const std::string& dir) {
  // For "/tmp/.cache/brixel" this visits /tmp/.cache, then /tmp/.cache/brixel. /tmp itself is not
  // checked, being open to everyone.
  std::string current = "/tmp";
  size_t at = kSharedTmp.size();
  while (at < dir.size()) {
    size_t next = dir.find('/', at);
    if (next == std::string::npos) next = dir.size();
    std::string part = dir.substr(at, next - at);
    at = next + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return Error("cache folder " + dir + " leaves /tmp");
    current += "/" + part;
    if (mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
      return Error(os_error_text(errno)).context("creating cache folder " + current);
    }
    // Runs for new and existing folders alike, before anything is made inside them: each step down
    // starts from a folder that other users cannot write.
    if (auto ok = check_private_dir(current); !ok) return ok;
  }
  return {};
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return file_stamp_of(st);
}

FileStamp file_stamp_of(const struct stat& st) {
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return FileStamp{st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

std::string user_cache_dir() {
  const char* home = std::getenv("HOME");
  // A HOME that is unset, empty or not UTF-8 leads to /tmp, where prepare_cache_dir applies its
  // stricter rules.
  std::string base = (home && *home && is_valid_utf8(home)) ? std::string(home) : std::string("/tmp");
  return base + "/.cache/brixel";
}

bool is_shared_tmp_path(std::string_view dir) { return dir.starts_with(kSharedTmp); }

Status prepare_cache_dir(const std::string& dir) {
  if (is_shared_tmp_path(dir)) return prepare_shared_tmp_dir(dir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return Error(os_error_text(ec.value())).context("creating cache folder " + dir);
  return {};
}

int open_cache_entry(const std::string& path, struct stat* status) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Asks the open descriptor, not the path, so the answer describes the very file the caller will
  // read even if the name is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    close(fd);
    // Set after close, which may change errno; read_cache_entry builds its error from this value.
    errno = ENOENT;  // not an entry, whatever it is
    return -1;
  }
  if (status) *status = st;
  return fd;
}

Result<std::string> read_cache_entry(const std::string& path) {
  int fd = open_cache_entry(path);
  if (fd < 0) return file_error("reading", path, errno);
  auto bytes = read_fd_bytes(fd);
  close(fd);
  if (!bytes) return file_error("reading", path, bytes.error());
  return bytes;
}

Status commit_cache_file(const std::string& temp, const std::string& path) {
  struct stat st;
  if (lstat(temp.c_str(), &st) != 0) return file_error("reading", temp, errno);
  if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    unlink(temp.c_str());
    return Error(path + " would be empty");
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    // Saved first because unlink may overwrite errno.
    int err = errno;
    unlink(temp.c_str());
    return Error(os_error_text(err)).context("moving " + temp + " to " + path);
  }
  return {};
}

Status write_cache_entry(const std::string& path, std::string_view bytes) {
  if (bytes.empty()) return Error(path + " would be empty");
  const auto failure = write_file_atomically(path, bytes, [&path] { return temp_path_beside(path); });
  if (!failure) return {};
  const Error cause(os_error_text(failure->err));
  // The failed step decides the text: a failed rename names both paths, any other step only the
  // temporary file.
  if (failure->step == AtomicWriteFailure::Step::kRename)
    return cause.context("moving " + failure->temp + " to " + path);
  return cause.context("writing " + failure->temp);
}

}  // namespace brixel
