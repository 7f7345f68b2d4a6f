/*
 * Checks the exact bytes a server puts on the wire, the descriptors a program started by a route
 * can see, and a worker pool whose tasks throw. The first two tests give a LoopbackServer inline
 * routes, then exchange() sends one raw request to its port and collects the reply. It returns
 * once the peer closes, which is why the requests carry Connection: close. The pool test opens no
 * connection and posts to a WorkerPool directly.
 */
#include "server/http_frame.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stdexcept>
#include <string>

#include "common/process.h"
#include "loopback_server.h"
#include "server/worker_pool.h"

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
  // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would end
  // the whole test program.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string out;
  char buf[4096];
  // recv gives 0 on close and -1 on error, and both end the loop with what has arrived so far. The
  // length is passed along because buf has no terminating null.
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
         // The expected reply has neither X-Split nor Injected: a value holding a line break costs
         // the header its place, since the text after the break would read as a header of its own.
         r.add_header("X-Split", "a\r\nInjected: yes");
       }},
      {"/bare",
       [](const Request&, Reply& r) {
         send_body(r, 404, "{}", "application/json");
         // Takes the three Access-Control lines out of the reply; /order and /empty leave the flag
         // alone and get them.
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
         // The shell expands the list of descriptors, and each readlink child inherits them and
         // prints what they point to. An inherited connection would print as "socket:[...]".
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
  // Also proves that the listing ran: an empty one would pass the next check for the wrong reason.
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
  // An int is no std::exception and has no what(), hence the "unknown failure" in the expected
  // text.
  ASSERT_TRUE(pool.try_post([] { throw 7; }));
  ASSERT_TRUE(pool.try_post([&served] { served.set_value(); }));
  // With a single worker, the third task runs after both throwing ones, so their reports are
  // written before the captured text is read.
  served.get_future().get();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "request error: boom\nrequest error: unknown failure\n");
}

}  // namespace
}  // namespace brixel
