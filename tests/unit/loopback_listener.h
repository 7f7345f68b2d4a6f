// A listening socket of this process on 127.0.0.1, closed with the object,
// and a client connected to it (from this process or a forked one): the two
// ends of a real loopback connection.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace brixel::testing {

// The port a bound socket got.
inline uint16_t bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(fd, 1), 0);
    port = bound_port(fd);
  }
  ~Listener() { close(fd); }
  int fd = -1;
  uint16_t port = 0;
};

// A connection to the listener's port; its own port is the client's end.
struct Client {
  explicit Client(uint16_t server_port) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server_port);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    port = bound_port(fd);
  }
  ~Client() { close(fd); }
  int fd = -1;
  uint16_t port = 0;
};

// A client connected to the listener's port from a forked process, so that
// its socket is not one this process holds; the child is killed with the
// object. `port` is 0 when the child could not connect.
struct ForkedClient {
  explicit ForkedClient(uint16_t server_port) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      Client client(server_port);
      (void)!::write(ready[1], &client.port, sizeof client.port);
      pause();
      _exit(0);
    }
    close(ready[1]);
    if (::read(ready[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) port = 0;
    close(ready[0]);
  }
  ~ForkedClient() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    (void)waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
  uint16_t port = 0;
};

}  // namespace brixel::testing
