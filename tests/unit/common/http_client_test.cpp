/*
 * Runs the HTTP client calls against real servers on loopback and checks the status, body,
 * headers, redirects, limits and error texts they give back. Most tests build their own Upstream,
 * whose routes each provoke one behaviour, and ask it through up.url(). A result holds either a
 * reply or an error, so ok() is asserted before either side is read. http_get turns a 404 into an
 * error, while http_exchange returns it as a reply. Connections stay open between requests, and
 * the close-on-exec and connection-check tests depend on that.
 */
#include "common/http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "loopback_server.h"

namespace brixel {
namespace {

using namespace std::chrono_literals;

// gzip of `text`, as an upstream that compresses would send it.
std::string gzip(const std::string& text) {
  // Zeroing the stream leaves its allocator hooks null, which makes zlib use its own.
  z_stream z{};
  // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer instead of its
  // own format.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // The gzip wrapping is larger than the zlib one; the 64 spare bytes cover it, so a single
  // Z_FINISH call can complete the stream.
  std::string out(compressBound(text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Without this cut the unused NUL bytes would be sent after the gzip trailer.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// `to` is a bare path, so the client has to resolve it against the URL it asked for.
void redirect(Reply& reply, const char* to) {
  send_text(reply, 302, "");
  reply.add_header("Location", to);
}

// A throwaway upstream on a free loopback port.
class Upstream : public LoopbackServer {
 public:
  // The /json body has blanks around the object, so a test that gets {"a":1} from dump() knows the
  // body was parsed and not passed through. /hop and /hop-ok differ only in how their target ends,
  // 404 or 200.
  Upstream()
      : LoopbackServer({
            {"/json", [](const Request&, Reply& r) { send_body(r, 200, R"( {"a":1} )", "application/json"); }},
            {"/text", [](const Request&, Reply& r) { send_body(r, 200, "not json", "text/plain"); }},
            {"/missing", [](const Request&, Reply& r) { send_body(r, 404, "gone", "text/plain"); }},
            {"/hop", [](const Request&, Reply& r) { redirect(r, "/missing"); }},
            {"/hop-ok", [](const Request&, Reply& r) { redirect(r, "/json"); }},
            {"/big",
             [](const Request& req, Reply& r) {
               // One repeated character packs into well under 1000 bytes, which puts the encoded
               // and decoded sizes on different sides of a small bound.
               const std::string text(100000, 'z');
               // One route serves both forms; the request's Accept-Encoding picks which.
               const bool gz = req.header("Accept-Encoding").value_or("").find("gzip") != std::string::npos;
               send_body(r, 200, gz ? gzip(text) : text, "text/plain");
               if (gz) r.add_header("Content-Encoding", "gzip");
             }},
            {"/echo",
             [](const Request& req, Reply& r) {
               // A header that did not arrive is echoed as an empty string.
               nlohmann::json out = {{"body", req.body_bytes()},
                                     {"content_type", req.header("Content-Type").value_or("")},
                                     {"extra", req.header("X-Extra").value_or("")}};
               send_body(r, 200, out.dump(), "application/json");
             }},
            {"/slow",
             [](const Request&, Reply& r) {
               std::this_thread::sleep_for(1500ms);
               send_body(r, 200, "late", "text/plain");
             }},
        }) {}
};

TEST(HttpClient, ReadsJsonAndReplyFields) {
  Upstream up;
  auto json = http_get_json(up.url("/json"), 2s);
  ASSERT_TRUE(json.ok()) << json.error().one_line();
  EXPECT_EQ(json->dump(), R"({"a":1})");

  auto raw = http_get(up.url("/json"), 2s);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->status, 200);
  EXPECT_EQ(raw->content_type, "application/json");
  // For a compressed reply the announced length counts encoded bytes, so it is compared with the
  // body only when no encoding is named.
  if (raw->header("Content-Encoding").empty()) EXPECT_EQ(raw->content_length, raw->body.size());
  EXPECT_FALSE(raw->redirected);
}

// The kept-alive connection is close-on-exec from its start: a program
// spawned meanwhile by any thread does not inherit it.
TEST(HttpClient, ConnectionsCloseAtExec) {
  Upstream up;
  ASSERT_TRUE(http_get(up.url("/json"), 2s).ok());
  int found = 0;
  // Each entry is named after a descriptor number. The iterator's own directory descriptor is
  // listed too; getpeername fails on it and it is skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) continue;
    // The server runs in this process, but its accepted sockets have the client's port as their
    // peer, so only the client's ends pass.
    if (ntohs(peer.sin_port) != up.port()) continue;
    ++found;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  // With no connection kept, the loop above would check nothing and still pass.
  EXPECT_GT(found, 0) << "no connection kept to the upstream";
}

TEST(HttpClient, NonJsonBodyGivesTheReadingError) {
  Upstream up;
  auto json = http_get_json(up.url("/text"), 2s);
  ASSERT_FALSE(json.ok());
  // rfind with position 0 tests for a prefix; the parser's own wording after it is left open.
  EXPECT_EQ(json.error().message.rfind("Failed to read JSON: ", 0), 0u) << json.error().message;
}

TEST(HttpClient, StatusErrorsNameTheUrlAndRedirects) {
  Upstream up;
  auto direct = http_get(up.url("/missing"), 2s);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().message, up.url("/missing") + ": status code 404");

  auto hopped = http_get(up.url("/hop"), 2s);
  ASSERT_FALSE(hopped.ok());
  EXPECT_EQ(hopped.error().message, up.url("/missing") + ": status code 404 (redirected from " + up.url("/hop") + ")");

  // A followed redirect that ends well is a plain success.
  auto fine = http_get(up.url("/hop-ok"), 2s);
  ASSERT_TRUE(fine.ok());
  EXPECT_TRUE(fine->redirected);
  EXPECT_EQ(fine->url, up.url("/json"));

  // The exchange form hands back any status.
  HttpRequest req;
  req.url = up.url("/missing");
  auto exchanged = http_exchange(req);
  ASSERT_TRUE(exchanged.ok());
  EXPECT_EQ(exchanged->status, 404);
  EXPECT_EQ(exchanged->body, "gone");
}

TEST(HttpClient, PostsJsonWithContentTypeAndExtraHeaders) {
  Upstream up;
  // The library keeps object keys sorted, so "a" is sent before "z", and the accented letter goes
  // out as its two UTF-8 bytes, not as an escape.
  nlohmann::json body = {{"z", 1}, {"a", "\xC3\xA9"}};
  auto posted = http_post_json(up.url("/echo"), body, 2s);
  ASSERT_TRUE(posted.ok()) << posted.error().one_line();
  auto echo = nlohmann::json::parse(posted->body);
  EXPECT_EQ(echo["body"], "{\"a\":\"\xC3\xA9\",\"z\":1}");
  EXPECT_EQ(echo["content_type"], "application/json");

  HttpRequest req;
  req.method = "POST";
  req.url = up.url("/echo");
  req.headers.push_back({"X-Extra", "yes"});
  auto bare = http_send(req);
  ASSERT_TRUE(bare.ok());
  echo = nlohmann::json::parse(bare->body);
  EXPECT_EQ(echo["body"], "");
  EXPECT_EQ(echo["content_type"], "");  // no invented form type
  EXPECT_EQ(echo["extra"], "yes");
}

TEST(HttpClient, DecodesGzipReplies) {
  Upstream up;
  auto big = http_get(up.url("/big"), 2s);
  ASSERT_TRUE(big.ok());
  // The header stays as received although the body is already decoded, so a caller must not take
  // it as a sign to decode again.
  EXPECT_EQ(big->header("Content-Encoding"), "gzip");
  EXPECT_EQ(big->body, std::string(100000, 'z'));
}

// The bound holds for the body as announced and as decoded (a small gzip
// body can unpack into a large one).
TEST(HttpClient, ARepliesBodyPastItsBoundFailsTheRequest) {
  Upstream up;
  // Exactly 100000 bytes fit a bound of 100000 and fail at 99999, plain or gzip. At 1000 the gzip
  // form itself would fit, so only the decoded size can break the bound.
  const struct {
    bool gzip;
    uint64_t bound;
    bool fits;
  } cases[] = {
      {false, 100000, true}, {false, 99999, false}, {true, 100000, true}, {true, 99999, false}, {true, 1000, false},
  };
  for (const auto& c : cases) {
    HttpRequest request = get_request(up.url("/big"), 2s);
    request.accept_gzip = c.gzip;
    request.max_body_bytes = c.bound;
    auto got = http_send(request);
    if (c.fits) {
      ASSERT_TRUE(got.ok()) << got.error().one_line();
      EXPECT_EQ(got->body.size(), 100000u);
    } else {
      ASSERT_FALSE(got.ok()) << c.gzip << " " << c.bound;
      EXPECT_EQ(got.error().message,
                up.url("/big") + ": the reply is larger than " + std::to_string(c.bound) + " bytes");
    }
  }
}

TEST(HttpClient, TransportFailuresNameTheUrl) {
  // A port that was just free: nothing listens there.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
  close(fd);

  auto refused = http_get(url, 2s);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message.rfind(url + ": ", 0), 0u) << refused.error().message;
}

TEST(HttpClient, ConnectionCheckSeesBothEndsAndCanRefuseBeforeAByteIsSent) {
  // Declared before the server, so it outlives the handler that refers to it; atomic because the
  // handler runs on another thread.
  std::atomic<int> served{0};
  LoopbackServer up({{"/count", [&](const Request&, Reply& r) {
                        ++served;
                        send_body(r, 200, "counted", "text/plain");
                      }}});
  std::vector<ConnectionEnds> seen;
  HttpRequest req = get_request(up.url("/count"), 2s);
  req.connection_check = [&](const ConnectionEnds& ends) -> std::optional<std::string> {
    seen.push_back(ends);
    return std::nullopt;
  };
  auto passed = http_send(req);
  ASSERT_TRUE(passed.ok()) << passed.error().one_line();
  EXPECT_EQ(passed->body, "counted");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].peer_address, "127.0.0.1");
  EXPECT_EQ(seen[0].peer_port, up.port());
  EXPECT_EQ(seen[0].local_address, "127.0.0.1");
  EXPECT_NE(seen[0].local_port, 0);

  // Asked again on the connection kept alive, and a refusal sends nothing.
  req.connection_check = [&](const ConnectionEnds& ends) -> std::optional<std::string> {
    seen.push_back(ends);
    return "not this one";
  };
  auto refused = http_exchange(req);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, up.url("/count") + ": not this one");
  ASSERT_EQ(seen.size(), 2u);
  // The same local port means the same connection was reused.
  EXPECT_EQ(seen[1].local_port, seen[0].local_port);
  // Gives a request sent by mistake time to reach the counter.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(served.load(), 1);
}

TEST(HttpClient, OverallTimeLimitCoversTheWholeExchange) {
  Upstream up;
  auto start = std::chrono::steady_clock::now();
  auto slow = http_get(up.url("/slow"), 300ms);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(slow.ok());
  EXPECT_NE(slow.error().message.find("imeout"), std::string::npos) << slow.error().message;
  // The handler sleeps 1500 ms, so a client that waited for the reply could not finish in time.
  EXPECT_LT(took, 1400ms);
}

}  // namespace
}  // namespace brixel
