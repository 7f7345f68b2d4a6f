// One end of a TCP connection, as the kernel's tables and diagnostics
// name it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brixel {

// One end of a TCP connection: its address as IPv6 bytes (an IPv4 one
// v4-mapped, ::ffff:a.b.c.d) and its port.
struct TcpEnd {
  std::array<uint8_t, 16> address{};
  uint16_t port = 0;
  bool operator==(const TcpEnd&) const = default;
};
// An IPv4 address, in host order, with a port.
TcpEnd ipv4_end(uint32_t address, uint16_t port);
// A numeric address ("127.0.0.1", "::1") with a port; nothing for any other text.
std::optional<TcpEnd> tcp_end_of(std::string_view address, uint16_t port);
// Whether the address is an IPv4 one, v4-mapped.
bool is_v4_mapped(const TcpEnd& end);

}  // namespace brixel
