/*
 * Builds and recognises TCP ends in one 16-byte address form, so that IPv4 and IPv6 ends can be
 * compared directly.
 */
#include "common/tcp_end.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace brixel {

TcpEnd ipv4_end(uint32_t address, uint16_t port) {
  TcpEnd end;
  end.address[10] = end.address[11] = 0xFF;
  const uint32_t network = htonl(address);
  std::memcpy(end.address.data() + 12, &network, 4);
  end.port = port;
  return end;
}

std::optional<TcpEnd> tcp_end_of(std::string_view address, uint16_t port) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return ipv4_end(ntohl(v4.s_addr), port);
  TcpEnd end;
  if (inet_pton(AF_INET6, text.c_str(), end.address.data()) != 1) return std::nullopt;
  end.port = port;
  return end;
}

bool is_v4_mapped(const TcpEnd& end) {
  return std::all_of(end.address.begin(), end.address.begin() + 10, [](uint8_t b) { return b == 0; }) &&
         end.address[10] == 0xFF && end.address[11] == 0xFF;
}

}  // namespace brixel
