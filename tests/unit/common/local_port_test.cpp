#include "common/local_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/process.h"
#include "loopback_listener.h"

namespace brixel {
namespace {

using Inodes = std::vector<unsigned long>;

// One word of an address as the kernel prints it: the network-order value
// as a native integer.
std::string word(uint32_t host_order) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", htonl(host_order));
  return hex;
}

std::string row(const std::string& address, const char* port_hex, const char* state, int inode) {
  return "   0: " + address + ":" + port_hex + " 00000000:0000 " + state +
         " 00000000:00000000 00:00000000 00000000     0        0 " + std::to_string(inode) +
         " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(LocalPort, ListenersThatTakeLoopbackConnections) {
  const std::string heading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  const std::string loopback = word(INADDR_LOOPBACK);
  const std::string tcp = heading + row(loopback, "0BE0", "0A", 11) + row(word(INADDR_ANY), "0BE0", "0A", 12) +
                          row(word(0x0A000005), "0BE0", "0A", 13) +  // 10.0.0.5: another address
                          row(loopback, "0BE0", "01", 14) +          // a connection, not a listener
                          row(loopback, "0BE1", "0A", 15);            // another port
  const std::string zero = word(0);
  const std::string tcp6 = heading + row(zero + zero + zero + zero, "0BE0", "0A", 21) +
                           row(zero + zero + zero + word(1), "0BE0", "0A", 22) +  // ::1
                           row(zero + zero + word(0xFFFF) + loopback, "0BE0", "0A", 23);
  EXPECT_EQ(loopback_listener_inodes(tcp, tcp6, 3040), (Inodes{11, 12, 21, 23}));
  EXPECT_EQ(loopback_listener_inodes(tcp, "", 3041), (Inodes{15}));
  EXPECT_EQ(loopback_listener_inodes(tcp, tcp6, 3042), Inodes{});
  EXPECT_EQ(loopback_listener_inodes("", "", 3040), Inodes{});
  EXPECT_EQ(loopback_listener_inodes(heading + "garbage\n   1: zz:0BE0 x 0A\n", "", 3040), Inodes{});
}

// A real connection on loopback: its client end is found by the port pair,
// owned by us; the server's end, a wrong pair or an unknown port is not.
TEST(LocalPort, OwnerOfALoopbackClient) {
  testing::Listener server;
  testing::Client client(server.port);
  EXPECT_EQ(loopback_client_owner(client.port, server.port), getuid());
  EXPECT_EQ(loopback_client_owner(server.port, client.port), getuid());  // the accepted end, also ours
  EXPECT_EQ(loopback_client_owner(client.port, static_cast<uint16_t>(server.port + 1)), std::nullopt);
  EXPECT_EQ(loopback_client_owner(0, server.port), std::nullopt);
}

// The uid column of the row for the pair, whichever table holds it.
TEST(LocalPort, OwnerColumnOfTheConnectionRow) {
  const std::string heading = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  auto conn = [](const std::string& local, const std::string& remote, const char* state, int uid) {
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " +
           std::to_string(uid) + "        0 77 1 0000000000000000 100 0 0 10 0\n";
  };
  const std::string lo = word(INADDR_LOOPBACK);
  const std::string tcp = heading + conn(lo + ":D431", lo + ":2292", "01", 1001) +  // 54321 -> 8850
                          conn(lo + ":D432", lo + ":2292", "06", 1002);             // TIME_WAIT: no owner
  const std::string zero = word(0);
  const std::string mapped = zero + zero + word(0xFFFF) + lo;
  const std::string tcp6 = heading + conn(mapped + ":D433", mapped + ":2292", "01", 1003);
  EXPECT_EQ(loopback_client_owner(tcp, tcp6, 54321, 8850), uid_t{1001});
  EXPECT_EQ(loopback_client_owner(tcp, tcp6, 54322, 8850), std::nullopt);
  EXPECT_EQ(loopback_client_owner(tcp, tcp6, 54323, 8850), uid_t{1003});
  EXPECT_EQ(loopback_client_owner(tcp, tcp6, 54321, 8851), std::nullopt);
}

TEST(LocalPort, WhoHoldsARealListener) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const uint16_t port = ntohs(a.sin_port);
  // Bound but not listening yet: taken, but nobody listens.
  EXPECT_TRUE(loopback_port_in_use(port));
  EXPECT_FALSE(process_listens_on_loopback_port(getpid(), port));
  ASSERT_EQ(listen(fd, 1), 0);
  EXPECT_TRUE(process_listens_on_loopback_port(getpid(), port));

  // Not held by the fresh session of another process.
  SpawnOptions o;
  o.argv = {"sleep", "30"};
  o.new_session = true;
  auto other = spawn_process(o);
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(process_listens_on_loopback_port(other->pid, port));
  EXPECT_FALSE(session_listens_on_loopback_port(other->pid, port));
  kill(other->pid, SIGKILL);
  (void)wait_child(other->pid);
  EXPECT_FALSE(process_listens_on_loopback_port(-1, port));

  close(fd);
  EXPECT_FALSE(loopback_port_in_use(port));
  EXPECT_FALSE(process_listens_on_loopback_port(getpid(), port));
}


// A listener opened by a child of a session leader counts for the session.
// The session is made here: under a PID namespace our own may read as 0.
TEST(LocalPort, SessionHoldsItsMembersListeners) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t leader = fork();
  ASSERT_GE(leader, 0);
  if (leader == 0) {
    (void)setsid();
    if (fork() == 0) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) _exit(1);
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      const uint16_t p = ntohs(a.sin_port);
      (void)!write(ready[1], &p, sizeof p);
      pause();
      _exit(0);
    }
    pause();
    _exit(0);
  }
  close(ready[1]);
  uint16_t port = 0;
  ASSERT_EQ(read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  close(ready[0]);
  EXPECT_TRUE(session_listens_on_loopback_port(leader, port));
  EXPECT_FALSE(process_listens_on_loopback_port(leader, port));
  EXPECT_FALSE(session_listens_on_loopback_port(getpid(), port));
  kill(-leader, SIGKILL);
  (void)waitpid(leader, nullptr, 0);
}

}  // namespace
}  // namespace brixel
