#include "server/tsci/tsci_gate.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "loopback_listener.h"
#include "server/core/state.h"
#include "server/server.h"

namespace brixel {
namespace {

using namespace std::chrono_literals;

// A user that is not ours: nobody.
constexpr uid_t kStranger = 65534;

// How a forked listener takes its connections.
enum class Taking {
  kNever,     // left in the backlog, never accepted
  kAccepts,   // accepted at once
  kDeferred,  // accepted, but only once data arrives (TCP_DEFER_ACCEPT, as bun's server does)
};

// A listener on 127.0.0.1 in a forked process, its socket made as `user`
// (ours when not given). Taking one connection, it reports what arrived on
// it within a second and answers 200.
class ForkedListener {
 public:
  ForkedListener(std::optional<uid_t> user, Taking taking) {
    int ready[2], got[2];
    // After a failed pipe the port stays 0, which the tests assert against, and pid_ stays -1, so
    // the destructor has no process to end.
    if (pipe(ready) != 0 || pipe(got) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(got[0]);
      // The group goes first, because a process that has given up root may no longer change it.
      // This also comes before the socket is made, since a socket belongs to the user who creates
      // it. On failure the child exits without reporting a port.
      if (user && (setresgid(*user, *user, *user) != 0 || setresuid(*user, *user, *user) != 0)) _exit(1);
      testing::Listener listener;
      const int wait_secs = 5;
      // Set before the port is reported, so it is in force by the time a client can know where to
      // connect.
      if (taking == Taking::kDeferred)
        (void)setsockopt(listener.fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &wait_secs, sizeof wait_secs);
      (void)!write(ready[1], &listener.port, sizeof listener.port);
      // Waits here until the destructor kills it. Nothing is written to `got`, so received()
      // returns nothing.
      if (taking == Taking::kNever) pause();
      const int conn = accept(listener.fd, nullptr, nullptr);
      pollfd p{conn, POLLIN, 0};
      char buf[4096];
      // A connection that stays silent for a second, is closed or fails counts as 0 bytes. The
      // length is sent ahead of the bytes, so received() can tell an accepted but empty connection
      // (an empty string) from one never accepted (nothing).
      ssize_t n = poll(&p, 1, 1000) == 1 ? read(conn, buf, sizeof buf) : 0;
      if (n < 0) n = 0;
      (void)!write(got[1], &n, sizeof n);
      (void)!write(got[1], buf, static_cast<size_t>(n));
      static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      // The terminating null of the array is not part of the reply, hence the - 1.
      if (n > 0) (void)!write(conn, kReply, sizeof kReply - 1);
      // Keeps both sockets open until the destructor's SIGKILL, so the far end does not vanish
      // while a test is still looking at it.
      pause();
      _exit(0);
    }
    // The parent must drop its copies of the write ends. Otherwise the read of the port below
    // would block for good if the child exited early; now it sees end of file and the port becomes
    // 0.
    close(ready[1]);
    close(got[1]);
    got_ = got[0];
    if (read(ready[0], &port_, sizeof port_) != static_cast<ssize_t>(sizeof port_)) port_ = 0;
    close(ready[0]);
  }
  ~ForkedListener() {
    if (got_ >= 0) close(got_);
    // Also guards the kill: PID -1 would signal every process we may signal, and 0 our own process
    // group.
    if (pid_ <= 0) return;
    // The child pauses forever, so waiting for it without killing it first would hang.
    kill(pid_, SIGKILL);
    (void)waitpid(pid_, nullptr, 0);
  }
  uint16_t port() const { return port_; }
  // What reached the accepted connection; nothing when none was accepted
  // within three seconds.
  std::optional<std::string> received() {
    pollfd p{got_, POLLIN, 0};
    ssize_t n = -1;
    if (poll(&p, 1, 3000) != 1 || read(got_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return std::nullopt;
    std::string bytes(static_cast<size_t>(n), '\0');
    if (n > 0 && read(got_, bytes.data(), bytes.size()) != n) return std::nullopt;
    return bytes;
  }

 private:
  pid_t pid_ = -1;
  int got_ = -1;
  uint16_t port_ = 0;
};

// The secret is a known one, so a test can look for it in the bytes received. No child is stored
// here, and a tsci dev that was not started does not count as down, so requests may go.
std::shared_ptr<ServerState> state_for(uint16_t tsci_port) {
  ServerConfig config{"/nowhere", 8850, tsci_port, {}};
  config.tsci_secret = "s3cret";
  return build_server_state(std::move(config));
}

HttpRequest start_page(const ServerState& state) { return get_request(tsci_dev_address(state) + "/", 2s); }

TEST(TsciGate, AConnectionCarriesARequestOnlyTo127001OnTheTsciPortHeldByUs) {
  // A fixed number, so the table gives the same results whoever runs it.
  const uid_t self = 1000;
  struct Case {
    const char* address;
    uint16_t port;
    std::optional<uid_t> owner;
    const char* refusal;  // nullptr: the request may go
  };
  const Case cases[] = {
      {"127.0.0.1", 3040, self, nullptr},
      {"::ffff:127.0.0.1", 3040, self, nullptr},
      {"127.0.0.1", 3040, 1001, "refused: 127.0.0.1:3040 is held by another user (uid 1001), not by our tsci dev"},
      {"127.0.0.1", 3040, 0, "refused: 127.0.0.1:3040 is held by another user (uid 0), not by our tsci dev"},
      {"127.0.0.1", 3040, std::nullopt, "refused: the owner of the socket on 127.0.0.1:3040 cannot be told"},
      {"127.0.0.1", 3041, self, "refused: connected to 127.0.0.1 port 3041, not to tsci dev's 127.0.0.1:3040"},
      {"::1", 3040, self, "refused: connected to ::1 port 3040, not to tsci dev's 127.0.0.1:3040"},
      {"10.0.0.1", 3040, self, "refused: connected to 10.0.0.1 port 3040, not to tsci dev's 127.0.0.1:3040"},
      {"", 3040, self, "refused: connected to  port 3040, not to tsci dev's 127.0.0.1:3040"},
  };
  for (const auto& c : cases) {
    const ConnectionEnds ends{c.address, c.port, "127.0.0.1", 40000};
    const auto refusal = tsci_peer_refusal(ends, 3040, c.owner, self);
    if (c.refusal)
      EXPECT_EQ(refusal, std::optional<std::string>(c.refusal)) << c.address << " " << c.port;
    else
      EXPECT_EQ(refusal, std::nullopt) << c.address << " " << c.port;
  }
}

TEST(TsciGate, TheFarEndIsTheListenersUserHoweverItTakesConnections) {
  std::vector<std::optional<uid_t>> users = {std::nullopt};
  // Only root can make a listener of another user; otherwise just our own user is tried.
  if (geteuid() == 0) users.push_back(kStranger);
  for (const auto& user : users) {
    for (Taking taking : {Taking::kNever, Taking::kAccepts, Taking::kDeferred}) {
      ForkedListener listener(user, taking);
      ASSERT_NE(listener.port(), 0);
      testing::Client client(listener.port());
      // The far end is named first, then the client's own end. With kNever and kDeferred no
      // process has accepted the connection yet, and the owner must still be found.
      const auto owner =
          far_end_owner(ipv4_end(INADDR_LOOPBACK, listener.port()), ipv4_end(INADDR_LOOPBACK, client.port));
      EXPECT_EQ(owner, std::optional<uid_t>(user.value_or(getuid()))) << "taking " << static_cast<int>(taking);
    }
  }
}

TEST(TsciGate, RequestsReachOurOwnListenerWithTheSecret) {
  // kNever is left out, as nobody would answer the request.
  for (Taking taking : {Taking::kAccepts, Taking::kDeferred}) {
    ForkedListener ours(std::nullopt, taking);
    ASSERT_NE(ours.port(), 0);
    auto state = state_for(ours.port());
    auto answer = tsci_dev_send(*state, start_page(*state));
    ASSERT_TRUE(answer.ok()) << answer.error().one_line();
    EXPECT_EQ(answer->body, "ok");
    const auto got = ours.received();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->starts_with("GET / HTTP/1.1\r\n")) << *got;
    // The line breaks on both sides make this match a whole header line, not a part of one.
    EXPECT_NE(got->find("\r\nX-Brixel-Tsci-Secret: s3cret\r\n"), std::string::npos) << *got;
  }
}

TEST(TsciGate, AnotherUsersListenerGetsNoRequestHoweverItTakesConnections) {
  if (geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root";
  for (Taking taking : {Taking::kAccepts, Taking::kDeferred, Taking::kNever}) {
    ForkedListener stranger(kStranger, taking);
    ASSERT_NE(stranger.port(), 0);
    auto state = state_for(stranger.port());
    auto answer = tsci_dev_exchange(*state, start_page(*state));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message,
              tsci_dev_address(*state) + "/: refused: 127.0.0.1:" + std::to_string(stranger.port()) +
                  " is held by another user (uid " + std::to_string(kStranger) + "), not by our tsci dev");
    // Accepted or not (a deferred accept happens at our close), no byte of it.
    if (taking != Taking::kNever) EXPECT_EQ(stranger.received().value_or(""), "");
  }
}

TEST(TsciGate, NothingGoesToThePortOnceTsciDevIsDown) {
  // This listener is our own and on the right port, so the address and owner checks have no reason
  // to refuse; only the life set below can.
  testing::Listener listener;
  auto state = state_for(listener.port);
  struct Case {
    TsciDevLife life;
    const char* message;
  };
  const Case cases[] = {
      {{TsciDevLife::Phase::kExited, 42, ExitStatus{1 << 8}}, "tsci dev is not running: it exited (exit status: 1)"},
      {{TsciDevLife::Phase::kExited, 42, ExitStatus{SIGKILL}},
       "tsci dev is not running: it exited (signal: 9 (SIGKILL))"},
      {{TsciDevLife::Phase::kExited, 42, std::nullopt}, "tsci dev is not running: it has exited"},
      {{TsciDevLife::Phase::kStopping, 42, std::nullopt}, "tsci dev is not running: it is being stopped"},
  };
  for (const auto& c : cases) {
    state->tsci_dev_life.value = c.life;
    auto answer = tsci_dev_exchange(*state, start_page(*state));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().message, c.message);
    // A connection waiting to be accepted makes a listening socket readable, so a poll that times
    // out means that none arrived.
    pollfd p{listener.fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0) << "no connection was made";
  }
}

}  // namespace
}  // namespace brixel
