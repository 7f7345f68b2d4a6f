// The kernel's TCP tables as text (/proc/net/tcp and /proc/net/tcp6): their
// rows, fields and addresses, from a text or from the file row by row.
#pragma once

#include <array>
#include <charconv>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/tcp_end.h"

namespace brixel {

inline constexpr const char* kProcNetTcp = "/proc/net/tcp";
inline constexpr const char* kProcNetTcp6 = "/proc/net/tcp6";

// The states of a row, as the tables write them.
inline constexpr std::string_view kEstablishedState = "01";
inline constexpr std::string_view kSynReceivedState = "03";
inline constexpr std::string_view kListenState = "0A";

// The fields of a row up to the inode: "sl local rem st tx:rx tr:when
// retrnsmt uid timeout inode ...".
using TcpRow = std::array<std::string_view, 10>;
using TcpRowCallback = std::function<void(const TcpRow&)>;

// Each row of a table's text, the heading and rows too short left out.
void for_each_tcp_row(std::string_view table, const TcpRowCallback& on_row);

// The same read from a file piece by piece into a buffer of fixed size,
// however long the file is (another user can make it long); a line longer
// than the buffer (the kernel writes none) is left out. False when the file
// cannot be opened or read to its end.
bool for_each_tcp_row_of_file(const char* path, const TcpRowCallback& on_row);

// An "address:port" field (eight hex digits for tcp, 32 for tcp6).
std::optional<TcpEnd> tcp_row_end(std::string_view field);

// A decimal field (the uid, the inode); nothing for anything else.
template <class T>
std::optional<T> decimal_field(std::string_view field) {
  T value{};
  auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
  return value;
}

// The blank-separated fields of a line of a /proc text.
std::vector<std::string_view> proc_fields(std::string_view line);

}  // namespace brixel
