#include "common/file_read.h"
#include "cli/pid_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <random>

#include "cli/status_line.h"
#include "common/utf8.h"

namespace brixel {
namespace {

// Unicode White_Space, for trimming the file's text at both ends.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes one code point of valid UTF-8 starting at i; returns its length.
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
  unsigned char b = static_cast<unsigned char>(s[i]);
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
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
  }
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// A PID of 0 or less would make kill() address a whole group, so it can
// never name a live owner. EPERM means the process exists.
bool owner_alive(int32_t pid) {
  if (pid <= 0) return false;
  return kill(pid, 0) == 0 || errno == EPERM;
}

std::string companion_name(uint16_t port) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 rng{std::random_device{}()};
  return "/tmp/brixel-" + std::to_string(port) + "." + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + "-" + std::to_string(rng() % 1000000) + ".tmp";
}

Error io_failure(const char* what, int err) { return Error(what, {os_error_text(err)}); }

}  // namespace

std::string pid_lock_path(uint16_t port) { return "/tmp/brixel-" + std::to_string(port) + ".pid"; }

Status check_pid_lock(uint16_t port) {
  const std::string path = pid_lock_path(port);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return {};
  auto read = read_utf8_file(path);
  if (!read) return {};
  const std::string& text = *read;
  int32_t pid = 0;
  if (!parse_i32(trim_white_space(text), pid) || !owner_alive(pid)) {
    (void)unlink(path.c_str());
    return {};
  }
  const std::string p = std::to_string(pid);
  print_error_string("another brixel is already running (PID " + p + ") on port " +
                     std::to_string(port) + ". Use `brixel stop` or `kill " + p +
                     "` to free it first.");
  print_hint("use `brixel stop` to clean up the previous instance");
  return Error("port " + std::to_string(port) + " already in use by another brixel");
}

Status write_pid_lock(uint16_t port) {
  const std::string digits = std::to_string(getpid());
  // A fresh name opened exclusively and without following links, so nothing
  // planted in /tmp can redirect the write.
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = companion_name(port);
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return io_failure("writing pid lock tmp file", errno);
  size_t off = 0;
  while (off < digits.size()) {
    ssize_t n = write(fd, digits.data() + off, digits.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      close(fd);
      (void)unlink(tmp.c_str());
      return io_failure("writing pid lock tmp file", err);
    }
    off += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    int err = errno;
    (void)unlink(tmp.c_str());
    return io_failure("writing pid lock tmp file", err);
  }
  if (rename(tmp.c_str(), pid_lock_path(port).c_str()) != 0) {
    int err = errno;
    // Fresh names are never reused, so a leftover would only pile up.
    (void)unlink(tmp.c_str());
    return io_failure("renaming pid lock tmp file", err);
  }
  return {};
}

}  // namespace brixel
