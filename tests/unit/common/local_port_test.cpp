/*
 * Checks how the holder of a loopback TCP port, or of the client end of a loopback connection, is
 * found: in made-up tables laid out like /proc/net/tcp and tcp6, and against real sockets held by
 * this process and by others. The table tests build rows from word() and hand them over as strings
 * or, through table_file(), as files. The live tests use ports picked by the kernel, and children
 * forked here report theirs through a pipe before they are killed and reaped. An owner is given
 * only when the matching rows agree on one; otherwise the answer is empty.
 */
#include "common/local_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/process.h"
#include "loopback_listener.h"
#include "temp_folder.h"

namespace brixel {
namespace {

using Inodes = std::vector<unsigned long>;

// A table's text as a file, for the readers that take it row by row.
std::string table_file(const testing::TempFolder& dir, const std::string& name, const std::string& text) {
  // A second call with the same name replaces the file, which lets a loop reuse one path per
  // table. The stream is a temporary, so the text is flushed and the file closed before the path
  // is returned.
  const std::string path = (dir.dir() / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// One word of an address as the kernel prints it: the network-order value
// as a native integer.
// A forked child tells its parent a port through a pipe, then waits to be
// killed; the parent reads it (0 when the child gave none).
[[noreturn]] void tell_port_and_wait(int fd, uint16_t port) {
  (void)!write(fd, &port, sizeof port);
  // pause() returns only after a caught signal; _exit then leaves without running the test cleanup
  // that fork copied from the parent.
  pause();
  _exit(0);
}

uint16_t port_from_child(int ready[2]) {
  // read() reports end of file only once every write end is closed, so the parent gives up its own
  // first.
  close(ready[1]);
  uint16_t port = 0;
  // A short or failed read becomes 0, which no listener can have as its port, so callers check for
  // that.
  if (read(ready[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) port = 0;
  close(ready[0]);
  return port;
}

std::string word(uint32_t host_order) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", htonl(host_order));
  return hex;
}

// The port is passed as the table's hex text and the uid column is fixed at 0, since the lookup
// fed with these rows answers with inodes.
std::string row(const std::string& address, const char* port_hex, const char* state, int inode) {
  return "   0: " + address + ":" + port_hex + " 00000000:0000 " + state +
         " 00000000:00000000 00:00000000 00000000     0        0 " + std::to_string(inode) +
         " 1 0000000000000000 100 0 0 10 0\n";
}

TEST(LocalPort, ListenersThatTakeLoopbackConnections) {
  const std::string heading =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  const std::string loopback = word(INADDR_LOOPBACK);
  // 0BE0 is port 3040 and 0BE1 is 3041; state 0A is listening, 01 established. Each row has its
  // own inode, so the result shows exactly which rows were taken.
  const std::string tcp = heading + row(loopback, "0BE0", "0A", 11) + row(word(INADDR_ANY), "0BE0", "0A", 12) +
                          row(word(0x0A000005), "0BE0", "0A", 13) +  // 10.0.0.5: another address
                          row(loopback, "0BE0", "01", 14) +          // a connection, not a listener
                          row(loopback, "0BE1", "0A", 15);           // another port
  const std::string zero = word(0);
  const std::string tcp6 = heading + row(zero + zero + zero + zero, "0BE0", "0A", 21) +
                           row(zero + zero + zero + word(1), "0BE0", "0A", 22) +  // ::1
                           row(zero + zero + word(0xFFFF) + loopback, "0BE0", "0A", 23);
  // Matches from tcp come first, then those from tcp6, each in row order; 13, 14 and 15 drop out
  // by address, state and port.
  EXPECT_EQ(loopback_listener_inodes(tcp, tcp6, 3040), (Inodes{11, 12, 21, 23}));
  EXPECT_EQ(loopback_listener_inodes(tcp, "", 3041), (Inodes{15}));
  EXPECT_EQ(loopback_listener_inodes(tcp, tcp6, 3042), Inodes{});
  EXPECT_EQ(loopback_listener_inodes("", "", 3040), Inodes{});
  // Lines that do not parse are passed over and yield no inode.
  EXPECT_EQ(loopback_listener_inodes(heading + "garbage\n   1: zz:0BE0 x 0A\n", "", 3040), Inodes{});
}

TEST(LocalPort, OwnerOfTheListenersFromTheTables) {
  const testing::TempFolder dir;
  const std::string heading =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  // Unlike row(), this varies the uid and keeps port 3040 and the inode fixed, because here the
  // owner is the answer.
  auto rows = [&](std::vector<std::tuple<std::string, const char*, int>> list) {
    std::string out = heading;
    for (const auto& [address, state, uid] : list)
      out += "   0: " + address + ":0BE0 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000  " +
             std::to_string(uid) + "        0 9 1 0000000000000000 100 0 0 10 0\n";
    return out;
  };
  const std::string lo = word(INADDR_LOOPBACK);
  const std::string zero = word(0);
  const std::optional<uid_t> none;
  struct Case {
    const char* name;
    std::string tcp, tcp6;
    std::optional<uid_t> want;
  };
  const Case cases[] = {
      {"one on 127.0.0.1", rows({{lo, "0A", 1000}}), heading, 1000},
      {"and one on 0.0.0.0, the same user's", rows({{lo, "0A", 1000}, {word(INADDR_ANY), "0A", 1000}}), heading, 1000},
      {"and one on :: of another user", rows({{lo, "0A", 1000}}), rows({{zero + zero + zero + zero, "0A", 1001}}),
       none},
      {"another address's is none of them", rows({{lo, "0A", 1000}, {word(0x0A000005), "0A", 1001}}), heading, 1000},
      {"a connection is no listener", rows({{lo, "01", 1001}}), heading, none},
      {"nobody listens", heading, heading, none},
  };
  for (const auto& c : cases) {
    const std::string tcp = table_file(dir, "tcp", c.tcp);
    const std::string tcp6 = table_file(dir, "tcp6", c.tcp6);
    EXPECT_EQ(loopback_listener_owner_in_files(tcp.c_str(), tcp6.c_str(), 3040), c.want) << c.name;
  }
  // Tables that cannot be opened give no owner, the same as tables without a listener.
  EXPECT_EQ(loopback_listener_owner_in_files("/nonexistent/tcp", "/nonexistent/tcp6", 3040), none);
}

// A real connection on loopback, its client in another process: found by
// its two ends and owned by us. The server's accepted end, and a client this
// process holds itself, are the server's own sockets and never the client.
TEST(LocalPort, OwnerOfALoopbackClient) {
  testing::Listener server;
  testing::ForkedClient forked(server.port);
  const uint16_t port = forked.port;
  ASSERT_NE(port, 0);
  // Accepting makes the server's end a descriptor of this process, which the swapped case below
  // needs in order to be recognised as ours.
  const int accepted = accept(server.fd, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  testing::Client own(server.port);
  const int own_accepted = accept(server.fd, nullptr, nullptr);
  const TcpEnd lo_server = ipv4_end(INADDR_LOOPBACK, server.port);
  const std::optional<uid_t> none;
  struct Case {
    TcpEnd client, server;
    std::optional<uid_t> want;
    bool ours;  // the socket that matches is one this process holds
  };
  // In order: the forked client; the same connection asked from the server's end; the client held
  // here; then a wrong client address, a wrong server port and a client port of 0, none of which
  // match a connection.
  const Case cases[] = {
      {ipv4_end(INADDR_LOOPBACK, port), lo_server, getuid(), false},
      {lo_server, ipv4_end(INADDR_LOOPBACK, port), none, true},
      {ipv4_end(INADDR_LOOPBACK, own.port), lo_server, none, true},
      {ipv4_end(0x7F000002, port), lo_server, none, false},
      {ipv4_end(INADDR_LOOPBACK, port), ipv4_end(INADDR_LOOPBACK, static_cast<uint16_t>(server.port + 1)), none, false},
      {ipv4_end(INADDR_LOOPBACK, 0), lo_server, none, false},
  };
  // The kernel's diagnostics, where it has them, and the tables read row by
  // row (without this process's sockets to leave out) tell the same.
  bool diagnosed = false;
  for (const auto& c : cases) {
    EXPECT_EQ(loopback_client_owner(c.client, c.server), c.want) << c.client.port << " -> " << c.server.port;
    const OwnerLookup d = diagnosed_client_owner(c.client, c.server);
    // Without an answer from the kernel there is nothing to compare, so the case rests on the
    // other lookups.
    if (d.answered) {
      diagnosed = true;
      EXPECT_EQ(d.owner, c.want) << "diagnosed " << c.client.port << " -> " << c.server.port;
    }
    // The set of inodes to leave out is empty here, so for the cases marked `ours` this lookup
    // would find our own uid instead of nothing.
    if (!c.ours)
      EXPECT_EQ(loopback_client_owner_in_files("/proc/net/tcp", "/proc/net/tcp6", c.client, c.server, {}), c.want)
          << "tables " << c.client.port << " -> " << c.server.port;
  }
  if (!diagnosed) std::printf("note: this kernel has no TCP socket diagnostics; the tables answered alone\n");
  close(own_accepted);
  close(accepted);
}

// The owner of a connection by its rows: the client's end local, the
// server's remote, established, not one of the server's own sockets, and
// one owner among the rows that match.
TEST(LocalPort, OwnerColumnOfTheConnectionRow) {
  const std::string heading =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  // `local` and `remote` hold address and port together, already in the table's hex form.
  struct Row {
    std::string local, remote;
    const char* state;
    int uid, inode;
  };
  auto table = [&](const std::vector<Row>& rows) {
    std::string out = heading;
    for (const auto& r : rows)
      out += "   0: " + r.local + " " + r.remote + " " + r.state + " 00000000:00000000 00:00000000 00000000  " +
             std::to_string(r.uid) + "        0 " + std::to_string(r.inode) + " 1 0000000000000000 100 0 0 10 0\n";
    return out;
  };
  const std::string zero = word(0);
  const std::string lo = word(INADDR_LOOPBACK) + ":2292";      // 127.0.0.1:8850, the server
  const std::string other = word(0x7F000002) + ":2292";        // 127.0.0.2:8850, another user's client
  const std::string client = word(INADDR_LOOPBACK) + ":D431";  // 127.0.0.1:54321
  const std::string third = word(0x7F000003) + ":2292";
  const std::string unknown = word(INADDR_LOOPBACK) + ":0000";
  const std::string lo6 = zero + zero + zero + word(1);
  const std::string mapped = zero + zero + word(0xFFFF) + word(INADDR_LOOPBACK);
  const TcpEnd server = ipv4_end(INADDR_LOOPBACK, 8850);
  const TcpEnd attacker = ipv4_end(0x7F000002, 8850);
  const TcpEnd ours = ipv4_end(INADDR_LOOPBACK, 54321);
  TcpEnd server6, client6;  // [::1]:8850, [::1]:54321
  // The address is 16 bytes in network order, so a 1 in the last byte makes ::1.
  server6.address[15] = client6.address[15] = 1;
  server6.port = 8850;
  client6.port = 54321;
  // These two rows are the two ends of one connection, with local and remote swapped. Both ends
  // use port 8850 on different addresses, so a lookup that compared ports alone would mix them up.
  const Row accepted{lo, other, "01", 1000, 70};  // the server's end of the attack
  const Row stolen{other, lo, "01", 1001, 71};
  const Row mine{client, lo, "01", 1000, 72};
  const Row v6{lo6 + ":D431", lo6 + ":2292", "01", 1002, 76};
  const Row v4_mapped{mapped + ":D431", mapped + ":2292", "01", 1003, 77};
  const std::optional<uid_t> none;
  struct Case {
    const char* name;
    std::vector<Row> tcp, tcp6;
    TcpEnd client, server;
    std::optional<uid_t> want;
  };
  const Case cases[] = {
      {"our client", {mine}, {}, ours, server, 1000},
      {"another user from the server's port", {accepted, stolen}, {}, attacker, server, 1001},
      {"the same, the server's row last", {stolen, accepted}, {}, attacker, server, 1001},
      {"only the server's own socket has the ends", {{other, lo, "01", 1000, 70}}, {}, attacker, server, none},
      {"another address, the same ports", {{third, lo, "01", 1000, 73}}, {}, attacker, server, none},
      {"rows that disagree", {mine, {client, lo, "01", 1001, 74}}, {}, ours, server, none},
      {"rows that agree", {mine}, {{mapped + ":D431", mapped + ":2292", "01", 1000, 75}}, ours, server, 1000},
      {"no row", {accepted}, {}, ours, server, none},
      {"not established", {{client, lo, "06", 1000, 0}}, {}, ours, server, none},
      {"IPv6", {}, {v6}, client6, server6, 1002},
      {"IPv6 asked as IPv4", {}, {v6}, ours, server, none},
      {"v4-mapped", {}, {v4_mapped}, ours, server, 1003},
      {"unknown client port", {{unknown, lo, "01", 1000, 72}}, {}, ipv4_end(INADDR_LOOPBACK, 0), server, none},
  };
  testing::TempFolder dir;
  for (const auto& c : cases) {
    // Inode 70 is passed as the server's own socket in every case. That is why the case whose only
    // matching row has inode 70 finds no owner, although its ends and state fit.
    EXPECT_EQ(loopback_client_owner(table(c.tcp), table(c.tcp6), c.client, c.server, {70}), c.want) << c.name;
    const std::string tcp = table_file(dir, "tcp", table(c.tcp));
    const std::string tcp6 = table_file(dir, "tcp6", table(c.tcp6));
    EXPECT_EQ(loopback_client_owner_in_files(tcp.c_str(), tcp6.c_str(), c.client, c.server, {70}), c.want)
        << c.name << " (from files)";
  }

  // Read from files row by row: long tables, whatever falls on the reader's
  // buffer bounds, a line longer than the buffer, no trailing line feed, a
  // missing tcp6 (no IPv6), a missing tcp.
  std::string filler;
  // At 56 bytes a row this is about 2.2 MB of rows that must not match: another address, not
  // established. Their uid 1001 would spoil the expected 1000 if one were taken.
  for (int i = 0; i < 40000; ++i) filler += "   1: " + third + " " + lo + " 06 0 0 0 0 1001 0 0 0\n";
  const std::string last_unterminated = table({mine}).substr(0, table({mine}).size() - 1);
  // The reader has to drop all 100000 characters and be back in step at the next line, where the
  // matching row stands.
  const std::string overlong = heading + std::string(100000, 'x') + "\n" + table({mine}).substr(heading.size());
  // Cutting off the heading leaves the bare row, which sits between two runs of filler.
  const std::string long_table = table({}) + filler + table({mine}).substr(heading.size()) + filler;
  const std::pair<std::string, std::string> files[] = {
      {"a long table", long_table},
      {"the last row unterminated", last_unterminated},
      {"after an overlong line", overlong},
  };
  for (const auto& [name, text] : files) {
    const std::string tcp = table_file(dir, "tcp", text);
    EXPECT_EQ(loopback_client_owner_in_files(tcp.c_str(), "/nonexistent/tcp6", ours, server, {}), 1000u) << name;
  }
  // The second match, uid 1001, comes after all the filler, so a reader that stopped at the first
  // match would wrongly answer 1000.
  const std::string tcp =
      table_file(dir, "tcp", long_table + table({{client, lo, "01", 1001, 74}}).substr(heading.size()));
  EXPECT_EQ(loopback_client_owner_in_files(tcp.c_str(), "", ours, server, {}), none) << "a disagreeing row at the end";
  EXPECT_EQ(loopback_client_owner_in_files("/nonexistent/tcp", tcp.c_str(), ours, server, {}), none);
}

TEST(LocalPort, WhoHoldsARealListener) {
  // SOCK_CLOEXEC keeps the listener out of the `sleep` started below; a descriptor inherited
  // through exec would make that process a holder too.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The socket was bound to port 0, so the kernel's choice has to be read back.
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
  // As leader of a new session the child has a session id equal to its pid, so one number serves
  // both lookups.
  o.new_session = true;
  auto other = spawn_process(o);
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(process_listens_on_loopback_port(other->pid, port));
  EXPECT_FALSE(session_listens_on_loopback_port(other->pid, port));
  kill(other->pid, SIGKILL);
  (void)wait_child(other->pid);
  // A pid that names no process holds nothing.
  EXPECT_FALSE(process_listens_on_loopback_port(-1, port));

  close(fd);
  EXPECT_FALSE(loopback_port_in_use(port));
  EXPECT_FALSE(process_listens_on_loopback_port(getpid(), port));
}

TEST(LocalPort, OwnerOfTheListenersOfAPort) {
  uint16_t port = 0;
  {
    // The block's end closes the listener while `port` lives on, so the next lookup asks for a
    // port just given up.
    testing::Listener ours;
    port = ours.port;
    EXPECT_EQ(loopback_listener_owner(port), std::optional<uid_t>(getuid()));
  }
  EXPECT_EQ(loopback_listener_owner(port), std::nullopt) << "nobody listens";
  // Only root can switch to another user, so the rest is left out for ordinary users.
  if (geteuid() != 0) return;
  // Another user's, made as nobody in a forked process.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    // The group goes first: once the user id is no longer root, the process may not change its
    // group.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(1);
    // Opened after the switch, so the socket belongs to uid 65534. A failed switch exits before
    // writing, and the parent's read then comes up short.
    testing::Listener theirs;
    (void)!write(ready[1], &theirs.port, sizeof theirs.port);
    pause();
    _exit(0);
  }
  close(ready[1]);
  uint16_t theirs = 0;
  ASSERT_EQ(read(ready[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
  close(ready[0]);
  EXPECT_EQ(loopback_listener_owner(theirs), std::optional<uid_t>(65534));
  kill(child, SIGKILL);
  (void)waitpid(child, nullptr, 0);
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
    // The listener belongs to this grandchild alone; the leader only stays alive so that its pid
    // keeps naming the session.
    if (fork() == 0) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) _exit(1);
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      const uint16_t p = ntohs(a.sin_port);
      tell_port_and_wait(ready[1], p);
    }
    pause();
    _exit(0);
  }
  const uint16_t port = port_from_child(ready);
  ASSERT_NE(port, 0);
  // The session lookup must find the socket through another member, while the leader itself and
  // the test's own session do not hold it.
  EXPECT_TRUE(session_listens_on_loopback_port(leader, port));
  EXPECT_FALSE(process_listens_on_loopback_port(leader, port));
  EXPECT_FALSE(session_listens_on_loopback_port(getpid(), port));
  // A negative pid signals a whole process group. setsid made the leader head of one and the
  // grandchild inherited it, so both end; only the leader is our child to reap.
  kill(-leader, SIGKILL);
  (void)waitpid(leader, nullptr, 0);
}

}  // namespace
}  // namespace brixel
