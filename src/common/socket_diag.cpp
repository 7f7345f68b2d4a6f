/*
 * Asks the kernel about TCP sockets over netlink: each query opens its own descriptor, sends one
 * request, parses the answer and closes the descriptor. An exact lookup that finds nothing is
 * followed by a second one with the ends swapped, which shows whether the first answer means
 * anything. A listener query instead reads a dump that may span several datagrams and counts only
 * when its end marker arrives.
 */
#include "common/socket_diag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brixel {
namespace {

// The kernel gives addresses and ports in network order. An IPv4 address fills just the first word
// and goes through ipv4_end, which takes host order and maps it, so ends of both families compare
// alike.
TcpEnd end_of_diag(uint8_t family, const __be32 (&address)[4], __be16 port) {
  if (family == AF_INET) return ipv4_end(ntohl(address[0]), ntohs(port));
  TcpEnd end;
  std::memcpy(end.address.data(), address, 16);
  end.port = ntohs(port);
  return end;
}

// Header and body are sent as one message, so nlmsg_len has to cover the whole struct.
struct DiagRequest {
  nlmsghdr header;
  inet_diag_req_v2 request;
};

// A socket of the kernel's socket diagnostics; -1 when there is none.
int open_diag_socket() {
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return -1;
  const timeval limit{1, 0};  // the kernel answers at once; never wait long on it
  (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

bool send_diag_request(int fd, const DiagRequest& message) {
  // The port id stays 0 from the initialisation, which addresses the kernel.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
         static_cast<ssize_t>(sizeof message);
}

// One exact lookup, its ENOENT taken at its word.
Diagnosis lookup_socket(const TcpEnd& local, const TcpEnd& remote, DiagnosedSocket& out) {
  const int fd = open_diag_socket();
  if (fd < 0) return Diagnosis::CannotTell;
  DiagRequest message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  inet_diag_req_v2& req = message.request;
  req.sdiag_protocol = IPPROTO_TCP;
  // Every state bit is set, so the request excludes no state.
  req.idiag_states = ~0u;
  req.id.idiag_sport = htons(local.port);
  req.id.idiag_dport = htons(remote.port);
  // The socket's cookie is not known beforehand; this value tells the kernel not to compare it.
  req.id.idiag_cookie[0] = req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  // The IPv4 lookup needs both ends mapped and takes the last four of the 16 bytes: 7F 00 00 01
  // for ::ffff:127.0.0.1. They are already in network order, unlike the ports, which need htons.
  if (is_v4_mapped(local) && is_v4_mapped(remote)) {
    req.sdiag_family = AF_INET;
    std::memcpy(&req.id.idiag_src[0], local.address.data() + 12, 4);
    std::memcpy(&req.id.idiag_dst[0], remote.address.data() + 12, 4);
  } else {
    req.sdiag_family = AF_INET6;
    std::memcpy(req.id.idiag_src, local.address.data(), 16);
    std::memcpy(req.id.idiag_dst, remote.address.data(), 16);
  }
  Diagnosis result = Diagnosis::CannotTell;
  if (send_diag_request(fd, message)) {
    alignas(nlmsghdr) char answer[4096];
    ssize_t n;
    // When the receive limit runs out, recv gives -1 with EAGAIN. That ends this loop, n > 0 keeps
    // the parsing below from starting, and CannotTell stands.
    do n = recv(fd, answer, sizeof answer, 0);
    while (n < 0 && errno == EINTR);
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    for (int left = static_cast<int>(n); n > 0 && NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        // The length is checked before the error field is read, and an error other than ENOENT
        // leaves CannotTell.
        if (h->nlmsg_len >= NLMSG_LENGTH(sizeof *error) && error->error == -ENOENT) result = Diagnosis::NotFound;
        break;
      }
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
      const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // out is written only on this path, so for any other result it keeps what the caller had in
      // it.
      out.state = d->idiag_state;
      out.uid = d->idiag_uid;
      out.inode = d->idiag_inode;
      out.local = end_of_diag(d->idiag_family, d->id.idiag_src, d->id.idiag_sport);
      out.remote = end_of_diag(d->idiag_family, d->id.idiag_dst, d->id.idiag_dport);
      result = Diagnosis::Found;
      break;
    }
  }
  close(fd);
  return result;
}

}  // namespace

Diagnosis diagnose_socket(const TcpEnd& local, const TcpEnd& remote, DiagnosedSocket& out) {
  const Diagnosis found = lookup_socket(local, remote, out);
  if (found != Diagnosis::NotFound) return found;
  // Serves only as proof that the diagnostics cover TCP; its contents are dropped.
  DiagnosedSocket ours;
  return lookup_socket(remote, local, ours) == Diagnosis::Found ? Diagnosis::NotFound : Diagnosis::CannotTell;
}

bool diagnosed_listeners(uint8_t family, uint16_t port, std::vector<std::pair<TcpEnd, uid_t>>& out) {
  const int fd = open_diag_socket();
  if (fd < 0) return false;
  DiagRequest message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // A dump returns every match as a series of messages closed by NLMSG_DONE, not one socket.
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  // States are chosen by bit: TCP_LISTEN is 10, so the mask is 0x400.
  message.request.idiag_states = 1u << TCP_LISTEN;
  message.request.id.idiag_sport = htons(port);
  message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  bool ok = send_diag_request(fd, message);
  bool done = false;
  alignas(nlmsghdr) char answer[16384];
  while (ok && !done) {
    ssize_t n;
    do n = recv(fd, answer, sizeof answer, 0);
    while (n < 0 && errno == EINTR);
    // A timeout or failure before the end marker leaves done false, so the function returns false
    // even though out may already hold some listeners.
    if (n <= 0) break;
    const auto* h = reinterpret_cast<const nlmsghdr*>(answer);
    for (int left = static_cast<int>(n); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      if (h->nlmsg_type == NLMSG_ERROR) {
        ok = false;
        break;
      }
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      const TcpEnd end = end_of_diag(d->idiag_family, d->id.idiag_src, d->id.idiag_sport);
      // State and port are compared again, so the list does not depend on the kernel's filtering.
      if (d->idiag_state == TCP_LISTEN && end.port == port) out.emplace_back(end, d->idiag_uid);
    }
  }
  close(fd);
  return ok && done;
}

}  // namespace brixel
