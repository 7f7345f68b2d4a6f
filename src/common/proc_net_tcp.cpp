/*
 * Splits the kernel's TCP tables into rows of ten fields and turns their hex addresses into TcpEnd
 * values. One reader walks a text in memory; the other reads a file through a fixed buffer and
 * carries an unfinished line over to the next read. The fields are views into that text or buffer,
 * so a callback on a file must copy what it wants to keep.
 */
#include "common/proc_net_tcp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brixel {
namespace {

// The next blank-separated field of `line` from `at` on, `at` moved past
// it; empty when none is left.
std::string_view next_field(std::string_view line, size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  const size_t start = at;
  while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  return line.substr(start, at - start);
}

template <class T>
bool parse_hex(std::string_view text, T& out) {
  // from_chars stops at the first character that is no hex digit, so ptr must have reached the
  // end; a value too large for T fails through ec.
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// False for a row too short.
bool fields_of_row(std::string_view line, TcpRow& f) {
  size_t at = 0;
  for (auto& field : f) {
    field = next_field(line, at);
    if (field.empty()) return false;
  }
  return true;
}

constexpr size_t kTableBufferBytes = 32 * 1024;

}  // namespace

std::vector<std::string_view> proc_fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (std::string_view f; !(f = next_field(line, at)).empty();) out.push_back(f);
  return out;
}

void for_each_tcp_row(std::string_view table, const TcpRowCallback& on_row) {
  size_t at = table.find('\n');  // the heading
  TcpRow f;
  while (at != std::string_view::npos && at < table.size()) {
    const size_t end = table.find('\n', at + 1);
    // at stands on the newline before the row. A last row without a newline has end at npos and
    // takes the rest of the text, after which the loop stops.
    const std::string_view line = table.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
    at = end;
    if (fields_of_row(line, f)) on_row(f);
  }
}

bool for_each_tcp_row_of_file(const char* path, const TcpRowCallback& on_row) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buffer(kTableBufferBytes);
  size_t held = 0;
  bool heading = true;
  bool overlong = false;  // dropping the rest of a line that filled the buffer
  TcpRow f;
  auto line_done = [&](std::string_view line) {
    if (overlong) {
      overlong = false;
    } else if (heading) {
      heading = false;
    } else if (fields_of_row(line, f)) {
      on_row(f);
    }
  };
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer.data() + held, buffer.size() - held);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    held += static_cast<size_t>(n);
    const std::string_view text(buffer.data(), held);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string_view::npos; start = nl + 1)
      line_done(text.substr(start, nl - start));
    // The unfinished line moves to the front for the next read to append to: with 100 bytes held
    // and the last newline at 79, start is 80 and 20 bytes stay.
    held -= start;
    std::memmove(buffer.data(), buffer.data() + start, held);
    // A full buffer would make the next read ask for 0 bytes, and its 0 would pass for the end of
    // the file, so the partial line is thrown away.
    if (held == buffer.size()) {
      overlong = true;
      held = 0;
    }
  }
  if (ok && held > 0) line_done(std::string_view(buffer.data(), held));
  close(fd);
  return ok;
}

// The kernel prints each 32-bit word of an address as a native integer, so
// the word's bytes in memory are the address's bytes in order.
std::optional<TcpEnd> tcp_row_end(std::string_view field) {
  const size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hex = field.substr(0, colon);
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  TcpEnd end = ipv4_end(0, 0);
  // An IPv4 address fills only the last four of the sixteen bytes; the twelve before it keep what
  // ipv4_end put there. On a little-endian machine "0100007F:1F90" becomes the bytes 127, 0, 0, 1
  // and port 8080.
  uint8_t* at = hex.size() == 8 ? end.address.data() + 12 : end.address.data();
  for (size_t k = 0; k < hex.size() / 8; ++k) {
    uint32_t word = 0;
    if (!parse_hex(hex.substr(k * 8, 8), word)) return std::nullopt;
    std::memcpy(at + k * 4, &word, 4);
  }
  if (!parse_hex(field.substr(colon + 1), end.port)) return std::nullopt;
  return end;
}

}  // namespace brixel
