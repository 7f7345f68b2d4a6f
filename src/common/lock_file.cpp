/*
 * Builds the per-port lock path in /tmp, reads such a file only when it is a regular file of the
 * effective user, and turns its text into a PID. Reads go through read_user_file, which checks the
 * entry both before and after opening it; lock_file_pid then parses the text, and
 * pids_named_by_locks applies both steps to the matching names in /tmp. An absent file gives an
 * empty optional, while a refused or unreadable one gives an error.
 */
#include "common/lock_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "common/utf8.h"

namespace brixel {
namespace {

// A lock holds a PID; anything longer was not written by us.
constexpr size_t kLockReadLimit = 32;

// Unicode White_Space, for trimming the file's text at both ends.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one code point of valid UTF-8 starting at i; returns its length.
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  // The lead byte alone sets the length and nothing checks the end of s, so the text must be
  // validated first, as lock_file_pid does. Example: E2 80 83 has length 3 and builds 0x2, 0x80,
  // then 0x2003, which counts as white space.
  size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  out = c;
  return len;
}

std::string_view trim_white_space(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    char32_t c;
    size_t len = decode_at(s, start, c);
    if (!is_white_space(c)) break;
    start += len;
  }
  // Scans forward because characters vary in length: end moves past each one that is not white
  // space, so inner spaces stay and trailing ones fall off. Text of white space alone leaves end
  // at start, giving an empty view.
  size_t end = start;
  for (size_t i = start; i < s.size();) {
    char32_t c;
    size_t len = decode_at(s, i, c);
    i += len;
    if (!is_white_space(c)) end = i;
  }
  return s.substr(start, end - start);
}

// A signed 32-bit decimal with an optional sign, nothing else.
bool parse_i32(std::string_view text, int32_t& out) {
  // from_chars accepts a minus but no plus, so the plus is removed here. The second sign check
  // keeps "+-5" from being read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
  }
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Both tests are needed: "12a" converts but stops before the end, while 2147483648 is out of
  // range and sets ec.
  return ec == std::errc() && ptr == text.data() + text.size();
}

const char* kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "a special file";
}

// Why the entry cannot be our lock, or nothing when it can.
std::optional<std::string> refusal(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return std::string("it is ") + kind_of(st.st_mode) + ", not a regular file of this user";
  if (st.st_uid != geteuid()) return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  return std::nullopt;
}

Error refused(const std::string& what, const std::string& path, const std::string& why) {
  return Error("refusing " + what + " " + path + ": " + why);
}

Result<std::string> read_at_most(int fd, size_t limit) {
  std::string out(limit, '\0');
  size_t got = 0;
  // A read may return fewer bytes than asked, so it repeats until the limit or end of file. A
  // longer file is cut at the limit without an error.
  while (got < limit) {
    ssize_t n = read(fd, out.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace

std::string pid_lock_path(uint16_t port) { return "/tmp/brixel-" + std::to_string(port) + ".pid"; }

void remove_pid_lock(uint16_t port) { remove_own_file(pid_lock_path(port)); }

Result<std::optional<std::string>> read_user_file(const std::string& path, size_t limit, const std::string& what,
                                                  FileIdentity* read) {
  struct stat before;
  // lstat looks at the entry itself, so a link is refused here rather than followed, and a FIFO or
  // device is refused without being opened.
  if (lstat(path.c_str(), &before) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return os_error(errno).context("reading " + what + " " + path);
  }
  if (auto why = refusal(before)) return refused(what, path, *why);
  // The entry may have been swapped since lstat: the open neither follows a
  // link nor waits on a FIFO, and the opened file must be the one checked.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // The entry was there for lstat but has gone since, which counts as absent, not as a failure.
    if (errno == ENOENT) return std::optional<std::string>();
    if (errno == ELOOP) return refused(what, path, "it is a symbolic link, not a regular file of this user");
    return os_error(errno).context("reading " + what + " " + path);
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    close(fd);
    return os_error(err).context("reading " + what + " " + path);
  }
  if (auto why = refusal(opened)) {
    close(fd);
    return refused(what, path, *why);
  }
  if (opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
    close(fd);
    return refused(what, path, "it was replaced while being read");
  }
  auto text = read_at_most(fd, limit);
  close(fd);
  if (!text) return text.error().context("reading " + what + " " + path);
  // Filled only on success and from the opened descriptor, so it identifies the file whose text is
  // returned.
  if (read) *read = FileIdentity{opened.st_dev, opened.st_ino};
  return std::optional<std::string>(std::move(*text));
}

Result<std::optional<std::string>> read_lock_file(const std::string& path, FileIdentity* read) {
  return read_user_file(path, kLockReadLimit, "lock file", read);
}

std::optional<int32_t> lock_file_pid(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  int32_t pid = 0;
  if (!parse_i32(trim_white_space(text), pid)) return std::nullopt;
  return pid;
}

std::vector<int32_t> pids_named_by_locks() {
  std::vector<int32_t> out;
  DIR* tmp = opendir("/tmp");
  if (!tmp) return out;
  while (dirent* entry = readdir(tmp)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with("brixel-") || !name.ends_with(".pid")) continue;
    // 7 and 4 are the lengths of the prefix and suffix: "brixel-8080.pid" has 15 characters,
    // leaving 4, "8080". The two cannot overlap, so the subtraction never wraps.
    std::string_view digits = name.substr(7, name.size() - 7 - 4);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    auto text = read_lock_file("/tmp/" + std::string(name));
    // One refused, unreadable or vanished file is skipped so that the remaining locks are still
    // listed.
    if (!text || !*text) continue;
    if (auto pid = lock_file_pid(**text)) out.push_back(*pid);
  }
  closedir(tmp);
  return out;
}

}  // namespace brixel
