#include "server/http/http_frame.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/process.h"
#include "loopback_server.h"
#include "server/http/http_limits.h"
#include "server/http/worker_pool.h"

namespace brixel {
namespace {

// Sends `request` on a fresh connection and reads until the server closes.
std::string exchange(uint16_t port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "";
  }
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

TEST(HttpFrame, ReplyHeadersGoOutInTheRoutesOrder) {
  LoopbackServer server({
      {"/order",
       [](const Request&, Reply& r) {
         send_text(r, 200, "hello");
         r.add_header("X-Zeta", "1");
         r.add_header("Cache-Control", "no-cache");
         r.add_header("X-Zeta", "2");  // a repeat keeps its own place
         r.add_header("x-alpha", "3");
         r.add_header("Content-Length", "99");  // the frame frames the message
         r.add_header("X-Split", "a\r\nInjected: yes");
       }},
      {"/bare",
       [](const Request&, Reply& r) {
         send_body(r, 404, "{}", "application/json");
         r.cross_origin = false;
       }},
      {"/failed",
       [](const Request&, Reply& r) {
         r.headers.push_back({"X-Lost", "1"});
       }},
      {"/empty", [](const Request&, Reply& r) { send_empty(r); }},
  });
  struct Case {
    const char* target;
    const char* wire;
  };
  const Case cases[] = {
      {"/order",
       "HTTP/1.1 200 OK\r\n"
       "Content-Type: text/plain; charset=UTF-8\r\n"
       "X-Zeta: 1\r\n"
       "Cache-Control: no-cache\r\n"
       "X-Zeta: 2\r\n"
       "x-alpha: 3\r\n"
       "Access-Control-Allow-Origin: *\r\n"
       "Access-Control-Allow-Methods: GET,POST,OPTIONS\r\n"
       "Access-Control-Allow-Headers: Content-Type,X-Brixel-Token\r\n"
       "Content-Length: 5\r\n"
       "Connection: close\r\n"
       "\r\n"
       "hello"},
      {"/bare",
       "HTTP/1.1 404 Not Found\r\n"
       "Content-Type: application/json\r\n"
       "Content-Length: 2\r\n"
       "Connection: close\r\n"
       "\r\n"
       "{}"},
      // Status left at 0: the empty 500, none of the route's headers.
      {"/failed",
       "HTTP/1.1 500 Internal Server Error\r\n"
       "Content-Length: 0\r\n"
       "Connection: close\r\n"
       "\r\n"},
      {"/empty",
       "HTTP/1.1 204 No Content\r\n"
       "Content-Type: text/plain; charset=UTF-8\r\n"
       "Access-Control-Allow-Origin: *\r\n"
       "Access-Control-Allow-Methods: GET,POST,OPTIONS\r\n"
       "Access-Control-Allow-Headers: Content-Type,X-Brixel-Token\r\n"
       "Connection: close\r\n"
       "\r\n"},
  };
  for (const auto& c : cases) {
    const std::string request =
        std::string("GET ") + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(exchange(server.port(), request), c.wire) << c.target;
  }
}

// Programs that routes start (builds, bun, converters) must not inherit the
// client connections.
TEST(HttpFrame, ProgramsStartedByRoutesHoldNoConnection) {
  LoopbackServer server({
      {"/spawn",
       [](const Request&, Reply& r) {
         SpawnOptions options;
         options.argv = {"sh", "-c", "for f in /proc/self/fd/*; do readlink \"$f\"; done"};
         options.out = Stdio::Pipe;
         auto ran = run_capture(options);
         send_text(r, 200, ran ? ran->out : "spawn failed");
       }},
  });
  const std::string reply =
      exchange(server.port(), "GET /spawn HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  ASSERT_NE(reply.find("HTTP/1.1 200 OK"), std::string::npos) << reply;
  const std::string fds = reply.substr(reply.find("\r\n\r\n") + 4);
  EXPECT_NE(fds.find("/dev/null"), std::string::npos) << fds;  // its standard input
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
}

// A task that throws is one failed request: reported, and the same worker
// takes the next task.
TEST(HttpFrame, AThrowingWorkerTaskIsReportedAndThePoolServesOn) {
  WorkerPool pool(1, 4);
  std::promise<void> served;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(pool.try_post([] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(pool.try_post([] { throw 7; }));
  ASSERT_TRUE(pool.try_post([&served] { served.set_value(); }));
  served.get_future().get();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "request error: boom\nrequest error: unknown failure\n");
}

// A client connection of this process, closed with the object. `before`
// learns the client's own port before it connects, so that a lookup can
// already tell whose it is.
class Socket {
 public:
  explicit Socket(uint16_t port, const std::function<void(uint16_t)>& before = {}) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (before) before(testing::bound_port(fd_));
    addr.sin_port = htons(port);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

  // One kept-alive GET: the reply's status, 0 when the connection ended
  // first.
  int get(const std::string& target) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
    std::string got;
    char buf[4096];
    for (;;) {
      const size_t end = got.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t at = got.find("Content-Length: ");
        const size_t length = at < end ? std::stoul(got.substr(at + 16)) : 0;
        if (got.size() >= end + 4 + length) return std::stoi(got.substr(9, 3));
      }
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      got.append(buf, static_cast<size_t>(n));
    }
  }

  // Whether the server closed the connection within `within`.
  bool closed_within(std::chrono::milliseconds within) {
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
    char byte;
    return recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

 private:
  int fd_ = -1;
};

// Whose each client port is, as the frame's lookup tells it: ours when
// marked, else another user's; or, as a kernel without socket diagnostics,
// nobody's it can tell.
class Users {
 public:
  explicit Users(bool can_tell = true) : can_tell_(can_tell) {}
  void mark_ours(uint16_t port) {
    std::lock_guard lock(mutex_);
    ours_.insert(port);
  }
  OwnerLookup operator()(const TcpEnd& client, const TcpEnd&) {
    std::lock_guard lock(mutex_);
    ++asked_;
    if (!can_tell_) return {};
    return {true, ours_.count(client.port) ? getuid() : getuid() + 1};
  }
  // How many lookups there were.
  int asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // The frame's callback, sharing this object.
  static ClientUserCallback callback(const std::shared_ptr<Users>& users) {
    return [users](const TcpEnd& client, const TcpEnd& server) { return (*users)(client, server); };
  }

 private:
  const bool can_tell_;
  std::mutex mutex_;
  std::set<uint16_t> ours_;
  int asked_ = 0;
};

void hello(const Request&, Reply& r) { send_text(r, 200, "hi"); }

// No request shows the token: a stranger's connection stays one.
Admission without_token(const RequestHead&, bool, Reply&) { return Admission::Open; }

constexpr auto kNoClose = std::chrono::milliseconds(200);
constexpr auto kShedWithin = std::chrono::milliseconds(5000);

// The server's own user's connections, idle or busy, take no place among
// the strangers (none of those is shed to make room for them) and lose none
// (strangers arriving shed only strangers).
TEST(HttpFrame, OwnersConnectionsNeverTakeOrLoseAStrangersPlace) {
  auto users = std::make_shared<Users>();
  LoopbackServer server({{"/hello", hello}}, [users](FrameHandlers& h) {
    h.limits.without_token = 4;
    h.client_user = Users::callback(users);
    h.admit = without_token;
  });
  auto ours = [&] { return Socket(server.port(), [&](uint16_t port) { users->mark_ours(port); }); };
  std::vector<Socket> strangers;
  for (int i = 0; i < 4; ++i) strangers.emplace_back(server.port());
  std::vector<Socket> busy, idle;
  for (int i = 0; i < 10; ++i) {
    busy.push_back(ours());
    EXPECT_EQ(busy.back().get("/hello"), 200);  // taken in by now
  }
  for (int i = 0; i < 10; ++i) idle.push_back(ours());
  for (auto& s : strangers) EXPECT_FALSE(s.closed_within(kNoClose)) << "a stranger shed for the owner";

  for (int i = 0; i < 4; ++i) strangers.emplace_back(server.port());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(strangers[i].closed_within(kShedWithin)) << "stranger " << i;
  for (int i = 4; i < 8; ++i) EXPECT_FALSE(strangers[i].closed_within(kNoClose)) << "stranger " << i;
  for (auto& s : busy) EXPECT_EQ(s.get("/hello"), 200);
  for (auto& s : idle) EXPECT_EQ(s.get("/hello"), 200);
}

// Where the user cannot be told (no lookup, or a kernel without socket
// diagnostics), every connection without the token takes a place, the
// owner's too: its fresh idle connection is shed like any. Told, it is not.
TEST(HttpFrame, WhereTheUserCannotBeToldEveryConnectionTakesAPlace) {
  enum class Lookup { Told, CannotTell, None };
  const struct {
    const char* what;
    Lookup lookup;
    bool owner_shed;
  } cases[] = {
      {"told", Lookup::Told, false},
      {"a kernel that cannot tell", Lookup::CannotTell, true},
      {"no lookup", Lookup::None, true},
  };
  for (const auto& c : cases) {
    auto users = std::make_shared<Users>(c.lookup == Lookup::Told);
    LoopbackServer server({{"/hello", hello}}, [&](FrameHandlers& h) {
      h.limits.without_token = 2;
      h.admit = without_token;
      if (c.lookup != Lookup::None) h.client_user = Users::callback(users);
    });
    Socket owner(server.port(), [&](uint16_t port) { users->mark_ours(port); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // taken in first
    std::vector<Socket> strangers;
    for (int i = 0; i < 3; ++i) strangers.emplace_back(server.port());
    // The oldest place went: the owner's, or (told) a stranger's; the
    // kernel may hand the strangers over in another order than they came.
    if (c.owner_shed) {
      EXPECT_TRUE(owner.closed_within(kShedWithin)) << c.what;
    } else {
      EXPECT_TRUE(strangers[0].closed_within(kShedWithin) || strangers[1].closed_within(kShedWithin) ||
                  strangers[2].closed_within(kShedWithin))
          << c.what;
      EXPECT_EQ(owner.get("/hello"), 200) << c.what;
    }
  }
}

// Where the user cannot be told, a download whose client reads on keeps its
// place while idle connections come and go; one whose client reads nothing
// goes first. The library is far larger than the socket's buffers take, so
// that the server still holds most of it when the newcomers arrive.
TEST(HttpFrame, WhereTheUserCannotBeToldADownloadBeingTakenOutlastsIdleNewcomers) {
  auto library = std::make_shared<const std::string>(32 << 20, 'x');
  LoopbackServer server(
      {{"/library", [&](const Request&, Reply& r) { send_shared_body(r, 200, library, "text/javascript"); }}},
      [](FrameHandlers& h) {
        h.limits.without_token = 3;
        h.admit = without_token;
      });
  const std::string ask = "GET /library HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  Socket stalled(server.port());
  ASSERT_EQ(send(stalled.fd(), ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
  Socket reader(server.port());
  ASSERT_EQ(send(reader.fd(), ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
  // A steady reader, slower than loopback.
  std::atomic<size_t> got{0};
  std::future<void> read = std::async(std::launch::async, [&] {
    char buf[64 * 1024];
    for (ssize_t n; got < library->size() && (n = recv(reader.fd(), buf, sizeof buf, 0)) > 0;) {
      got += static_cast<size_t>(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The newcomers once both replies are under way and the reader has
  // taken more than the socket's buffers held at first.
  auto under_way = [&stalled] {
    int queued = 0;
    return ioctl(stalled.fd(), FIONREAD, &queued) == 0 && queued > 0;
  };
  for (int i = 0; i < 1000 && (!under_way() || got < library->size() / 8); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(under_way());
  ASSERT_LT(got, library->size() / 2) << "the download is nearly over before any newcomer";
  std::vector<Socket> idle;
  for (int i = 0; i < 8; ++i) {
    idle.emplace_back(server.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  read.get();
  EXPECT_GE(got, library->size()) << "the download being read was cut";
  // The stalled one, read now: what the kernel held, then the end.
  size_t stalled_got = 0;
  bool ended = false;
  char buf[64 * 1024];
  for (pollfd p{stalled.fd(), POLLIN, 0}; !ended && poll(&p, 1, 2000) == 1;) {
    const ssize_t n = recv(stalled.fd(), buf, sizeof buf, 0);
    ended = n <= 0;
    if (n > 0) stalled_got += static_cast<size_t>(n);
  }
  EXPECT_TRUE(ended) << "the stalled download kept its place";
  EXPECT_LT(stalled_got, library->size());
}

// A route's requests held until the gate opens: at the latest when the
// guard of `held` goes, before the server that runs them does.
class Gate {
 public:
  void pass(Reply& reply) {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    send_text(reply, 200, "passed");
  }
  // Whether `count` requests in all have come in, within a few seconds.
  bool entered(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return entered_ == count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  struct Guard {
    Gate& gate;
    ~Guard() { gate.open(); }
  };

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool open_ = false;
};

// A shed connection gives its open-connection place back when it is shed,
// not when it is gone: here each shed one lives on in a route that has not
// returned, and more strangers than the cap still all get in, the owner
// after them too.
TEST(HttpFrame, AShedConnectionGivesItsOpenConnectionPlaceBackAtOnce) {
  auto users = std::make_shared<Users>();
  Gate gate;
  LoopbackServer server({{"/hold", [&](const Request&, Reply& r) { gate.pass(r); }}}, [users](FrameHandlers& h) {
    h.limits.open_connections = 6;
    h.limits.without_token = 2;
    h.admit = without_token;
    h.client_user = Users::callback(users);
  });
  Gate::Guard held{gate};
  std::vector<Socket> strangers;
  constexpr int kStrangers = 12;
  const std::string hold = "GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int i = 0; i < kStrangers; ++i) {
    strangers.emplace_back(server.port());
    ASSERT_EQ(send(strangers.back().fd(), hold.data(), hold.size(), MSG_NOSIGNAL), static_cast<ssize_t>(hold.size()));
    ASSERT_TRUE(gate.entered(i + 1)) << "stranger " << i << " did not get in";
  }
  Socket owner(server.port(), [&](uint16_t port) { users->mark_ours(port); });
  std::future<int> answered = std::async(std::launch::async, [&] { return owner.get("/hold"); });
  EXPECT_TRUE(gate.entered(kStrangers + 1));
  gate.open();
  EXPECT_EQ(answered.get(), 200);
}

// The frame asks once per connection, and every request on it carries the
// answer; without a lookup, requests carry none.
TEST(HttpFrame, EachConnectionsUserIsAskedOnceAndHandedToItsRequests) {
  auto describe = [](const Request& request, Reply& r) {
    const auto& user = request.client_user();
    std::string text = !user                     ? "not asked"
                       : !user->answered         ? "cannot tell"
                       : user->owner == getuid() ? "ours"
                                                 : "other";
    send_text(r, 200, text);
  };
  for (bool lookup : {true, false}) {
    auto users = std::make_shared<Users>();
    std::vector<std::string> seen;
    std::mutex mutex;
    LoopbackServer server({{"/who",
                            [&](const Request& request, Reply& r) {
                              describe(request, r);
                              std::lock_guard lock(mutex);
                              seen.push_back(r.body);
                            }}},
                          [&](FrameHandlers& h) {
                            if (lookup) h.client_user = Users::callback(users);
                          });
    Socket owner(server.port(), [&](uint16_t port) { users->mark_ours(port); });
    Socket other(server.port());
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(owner.get("/who"), 200);
      EXPECT_EQ(other.get("/who"), 200);
    }
    const std::vector<std::string> expected =
        lookup ? std::vector<std::string>{"ours", "other", "ours", "other", "ours", "other"}
               : std::vector<std::string>(6, "not asked");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(users->asked(), lookup ? 2 : 0);
  }
}

// The table-lookup lane has a bound of its own: with its workers busy and
// its queue full, the next such request gets 503 at once, while the slow
// lane still answers.
TEST(HttpFrame, TheLookupLaneHasABoundOfItsOwn) {
  Gate gate;
  LoopbackServer server(
      {{"/lookup", [&](const Request&, Reply& r) { gate.pass(r); }}, {"/slow", hello}}, [](FrameHandlers& h) {
        h.lane = [](const RequestHead& head) { return head.path() == "/lookup" ? WorkLane::Lookup : WorkLane::Slow; };
      });
  constexpr size_t kInFlight = kLookupWorkers + kLookupQueue;
  std::vector<Socket> waiting;
  waiting.reserve(kInFlight);  // each is read from a thread of its own
  std::vector<std::future<int>> answers;
  Gate::Guard held{gate};  // before the answers, which wait for it
  for (size_t i = 0; i < kInFlight; ++i) {
    waiting.emplace_back(server.port());
    Socket* s = &waiting.back();
    answers.push_back(std::async(std::launch::async, [s] { return s->get("/lookup"); }));
    if (i + 1 == kLookupWorkers) ASSERT_TRUE(gate.entered(static_cast<int>(kLookupWorkers)));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the rest queued
  Socket refused(server.port());
  EXPECT_EQ(refused.get("/lookup"), 503);
  Socket slow(server.port());
  EXPECT_EQ(slow.get("/slow"), 200);
  gate.open();
  for (auto& a : answers) EXPECT_EQ(a.get(), 200);
}

}  // namespace
}  // namespace brixel
