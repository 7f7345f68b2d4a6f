// Beast parses requests (server/http/request_reader.h) and Asio carries the
// bytes; this file keeps one connection's exchange in order: head, the
// head-stage gate, body, the route, the reply, then the next request
// (already buffered ones included, so pipelining works). Quick routes run on
// the network thread itself: handing each request to another thread costs
// two wake-ups, which made /state several times slower. Slow routes go to
// a worker pool (the ticket's table lookups to one of their own); such a
// route is tried here first and goes there only when it cannot answer at
// once.
//
// Replies go out by hand, without Asio's write loop, so that the frame sees
// when a client takes a reply (the socket's buffer has room again); files
// by sendfile, straight from the page cache.
//
// Connections of other users that have not shown the access token share a
// few places of their own (server/http/strangers.h), so that whoever holds them
// cannot lock out the owner; the server's own user's connections take none.
// Bodies share one budget in memory.
//
// The reply head is written here rather than through beast::http::fields,
// which would group repeated header names: routes get their exact order.
#include "server/http/http_frame.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "server/http/http_limits.h"
#include "server/http/request_reader.h"
#include "server/http/strangers.h"
#include "server/http/worker_pool.h"

namespace brixel {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using beast::error_code;
using Clock = std::chrono::steady_clock;

// What is read and dropped per call while lingering.
constexpr size_t kDrainChunkBytes = 16 * 1024;
// Pause before accepting again when descriptors or memory ran out.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);
// Connections taken per wake-up of the listener.
constexpr int kAcceptBurst = 64;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

const std::pair<const char*, const char*> kCrossOrigin[] = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "GET,POST,OPTIONS"},
    {"Access-Control-Allow-Headers", "Content-Type,X-Brixel-Token"},
};

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The frame alone frames the message; a header that would break the head
// (a line break from some outside text) is dropped.
bool writable_header(const HttpHeader& h) {
  if (h.name.empty() || same_name(h.name, "Content-Length") || same_name(h.name, "Transfer-Encoding") ||
      same_name(h.name, "Connection"))
    return false;
  auto clean = [](std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
  };
  return clean(h.name) && clean(h.value) && h.name.find(':') == std::string::npos;
}

bool status_has_body(int status) { return status >= 200 && status != 204 && status != 304; }

std::string reason_phrase(int status) {
  const http::status known = http::int_to_status(static_cast<unsigned>(status));
  if (known == http::status::unknown) return "";
  const auto reason = http::obsolete_reason(known);
  return std::string(reason.data(), reason.size());
}

void append_header(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\r\n");
}

// Status line, the route's headers in its order, the cross-origin headers,
// then the frame's own. The empty 500 of a failed request has none but the
// frame's.
std::string reply_head(const Reply& reply, uint64_t length, bool keep_alive, int version) {
  const int status = reply.status == 0 ? 500 : reply.status;
  std::string out;
  out.reserve(320);
  out.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(reason_phrase(status)).append("\r\n");
  if (reply.status != 0) {
    for (const auto& h : reply.headers) {
      if (writable_header(h)) append_header(out, h.name, h.value);
    }
    if (reply.cross_origin) {
      for (const auto& [name, value] : kCrossOrigin) append_header(out, name, value);
    }
  }
  if (status_has_body(status)) append_header(out, "Content-Length", std::to_string(length));
  if (!keep_alive) {
    append_header(out, "Connection", "close");
  } else if (version == 10) {
    append_header(out, "Connection", "keep-alive");
  }
  out.append("\r\n");
  return out;
}

Reply text_reply(int status, std::string text) {
  Reply reply;
  send_text(reply, status, std::move(text));
  return reply;
}

bool is_parse_error(const error_code& ec) {
  return &ec.category() == &http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

class Connection;
using StrangerPlaces = Strangers<Connection>;

// What every connection shares.
struct FrameCore {
  explicit FrameCore(FrameHandlers h) : handlers(std::move(h)), strangers(handlers.limits.without_token) {}
  FrameHandlers handlers;
  WorkerPool slow{kSlowWorkers, kSlowQueue};
  WorkerPool lookups{kLookupWorkers, kLookupQueue};
  std::atomic<size_t> open_connections{0};
  StrangerPlaces strangers;
  BodyBudget bodies{kMaxBodyBytesInFlight};
};

TcpEnd tcp_end_of(const tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  if (address.is_v4()) return ipv4_end(address.to_v4().to_uint(), endpoint.port());
  return {address.to_v6().to_bytes(), endpoint.port()};
}

Reply run_route(FrameCore& core, Request& request) {
  Reply reply;
  try {
    core.handlers.on_request(request, reply);
  } catch (...) {
    reply = Reply{};  // the callback reports its own failures; this is a last guard
  }
  return reply;
}

// One network thread per core, within bounds.
size_t network_thread_count() {
  const size_t cores = std::thread::hardware_concurrency();
  return std::clamp(cores, kMinNetworkThreads, kMaxNetworkThreads);
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `counted`: holds one of the open-connection places.
  Connection(tcp::socket socket, FrameCore& core, bool counted)
      : socket_(std::move(socket)), core_(core), counted_(counted), holds_count_(counted) {
    error_code ec;
    const auto peer = socket_.remote_endpoint(ec);
    if (!ec) peer_ = tcp_end_of(peer);
    const auto local = socket_.local_endpoint(ec);
    if (!ec) local_ = tcp_end_of(local);
  }
  ~Connection() {
    give_count_back();
    if (stranger_) core_.strangers.leave(place_);
  }

  // On the accepting thread, so that places are taken in arrival order and
  // each newcomer sheds before the next is taken in: were that left to the
  // connections' own threads, a flood could pile up accepted connections
  // that hold open-connection places and have shed no one yet.
  void start() {
    if (counted_) take_place();
    net::dispatch(socket_.get_executor(), [self = shared_from_this()] {
      if (self->counted_) {
        self->read_head(kFirstHeadTimeout);
      } else {
        self->refuse(text_reply(503, "Service Unavailable"));
      }
    });
  }

 private:
  // A connection of the server's own user takes no place among the
  // strangers, so none of theirs can shed it; one of another user, or of a
  // user the kernel cannot tell, does. The lookup is one exact query of the
  // kernel, a few microseconds for another user's connection.
  void take_place() {
    if (core_.handlers.client_user) {
      try {
        client_user_ = core_.handlers.client_user(peer_, local_);
      } catch (...) {
        client_user_ = OwnerLookup{};  // cannot tell
      }
      if (client_user_->answered && client_user_->owner == getuid()) return;
    }
    stranger_ = true;
    if (auto shed = core_.strangers.enter(place_, weak_from_this())) {
      shed->give_count_back();
      net::post(shed->socket_.get_executor(), [shed] { shed->shed(); });
    }
  }

  // Its open-connection place, once: when it is shed (a newcomer should not
  // find the cap full of connections on their way out) or when it is gone.
  void give_count_back() {
    if (holds_count_.exchange(false)) core_.open_connections.fetch_sub(1);
  }

  void read_head(std::chrono::seconds within) {
    if (stranger_) core_.strangers.active(place_);
    reader_.emplace();
    expires_after(within);
    http::async_read_header(socket_, buffer_, *reader_,
                            [self = shared_from_this()](error_code ec, size_t) { self->on_head(ec); });
  }

  // The head counts as come only once the gate has seen it: one that shows
  // the token leaves its place in that same step, so it is never picked in
  // between as the one place whose head has come.
  void on_head(error_code ec) {
    if (stranger_ && !core_.strangers.active(place_)) return close();
    if (ec == http::error::header_limit) return refuse(text_reply(431, "Request Header Fields Too Large"));
    if (is_parse_error(ec)) return refuse(text_reply(400, "Bad Request"));
    if (ec) return close();  // the client left, or its head did not come in time
    RequestReader& reader = *reader_;
    version_ = reader.version();
    keep_alive_ = reader.keep_alive();
    head_only_ = reader.head().method == "HEAD";
    if (reader.fault() == HeadFault::UnsupportedCoding) return refuse(text_reply(501, "Not Implemented"));
    if (reader.fault() != HeadFault::None) return refuse(text_reply(400, "Bad Request"));
    const auto length = reader.content_length();
    Admission admission = Admission::ShowedToken;
    if (core_.handlers.admit) {
      Reply refusal;
      try {
        admission = core_.handlers.admit(reader.head(), reader.chunked() || length.value_or(0) > 0, refusal);
      } catch (...) {
        admission = Admission::Refused;
        refusal = Reply{};  // the empty 500
      }
      if (admission == Admission::Refused) return refuse(std::move(refusal));
    }
    if (admission == Admission::ShowedToken && stranger_) {
      stranger_ = false;
      if (!core_.strangers.leave(place_)) return close();
    } else if (stranger_ && !core_.strangers.active(place_, StrangerPlaces::Activity::HeadCame)) {
      return close();
    }
    if (length && *length > kMaxRequestBodyBytes) return refuse(text_reply(413, "Payload Too Large"));
    if (reader.is_done()) return dispatch();
    reader.set_body_limit(kMaxRequestBodyBytes, core_.bodies);
    if (length && !reader.take_from_budget(*length)) return refuse(text_reply(503, "Service Unavailable"));
    if (reader.expects_continue() && version_ == 11) {
      expires_after(kIdleTimeout);
      net::async_write(socket_, net::buffer(kContinue.data(), kContinue.size()),
                       [self = shared_from_this()](error_code ec, size_t) {
                         if (ec) return self->close();
                         self->read_body();
                       });
      return;
    }
    read_body();
  }

  void read_body() {
    expires_after(kIdleTimeout);
    http::async_read(socket_, buffer_, *reader_, [self = shared_from_this()](error_code ec, size_t) {
      if (ec && self->reader_ && self->reader_->over_budget())
        return self->refuse(text_reply(503, "Service Unavailable"));
      if (ec == http::error::body_limit) return self->refuse(text_reply(413, "Payload Too Large"));
      if (ec == http::error::header_limit) return self->refuse(text_reply(431, "Request Header Fields Too Large"));
      if (is_parse_error(ec)) return self->refuse(text_reply(400, "Bad Request"));
      if (ec) return self->close();
      self->dispatch();
    });
  }

  // Runs a quick route here and now, and tries any other here first; what
  // that leaves goes to a worker of its lane, whose reply comes back to this
  // connection's thread.
  void dispatch() {
    expires_never();
    const WorkLane lane = core_.handlers.lane ? core_.handlers.lane(reader_->head()) : WorkLane::Quick;
    // The body's share of the budget goes back once the body is gone.
    body_hold_ = reader_->take_hold();
    auto request = std::make_shared<Request>(std::move(reader_->head()), reader_->take_body());
    request->set_ends(peer_, local_);
    request->set_client_user(client_user_);
    reader_.reset();
    // Answered here: the request and its body go before the reply is written.
    auto answer = [&](Reply reply) {
      request.reset();
      body_hold_.release();
      write_reply(std::move(reply));
    };
    if (lane == WorkLane::Quick) return answer(run_route(core_, *request));
    if (core_.handlers.try_quick) {
      Reply reply;
      bool answered = false;
      try {
        answered = core_.handlers.try_quick(*request, reply);
      } catch (...) {
        answered = false;  // the worker runs the route in full
      }
      if (answered) return answer(std::move(reply));
    }
    WorkerPool& workers = lane == WorkLane::Lookup ? core_.lookups : core_.slow;
    const bool queued = workers.try_post([self = shared_from_this(), request]() mutable {
      Reply reply = run_route(self->core_, *request);
      request.reset();
      net::post(self->socket_.get_executor(), [self, reply = std::move(reply)]() mutable {
        self->body_hold_.release();
        self->write_reply(std::move(reply));
      });
    });
    if (!queued) answer(text_reply(503, "Service Unavailable"));
  }

  void write_reply(Reply reply) {
    reply_ = std::move(reply);
    const int status = reply_.status == 0 ? 500 : reply_.status;
    const std::string_view body = reply_.body_view();
    uint64_t length = 0;
    if (reply_.status != 0) length = reply_.file ? reply_.file->size : body.size();
    head_ = reply_head(reply_, length, keep_alive_, version_);
    send_body_ = status_has_body(status) && !head_only_ && length > 0;
    head_sent_ = 0;
    body_sent_ = 0;
    expires_after(kIdleTimeout);
    send_reply_part();
  }

  // As far as the socket takes it without waiting, by hand, so that what
  // goes out once the client has read some is told from the first parts,
  // which fill the socket's buffers whether it reads or not. The head and a
  // body from memory in one call; before a file, the head with MSG_MORE, so
  // that it shares a packet with the file's first bytes.
  void send_reply_part() {
    const int socket = socket_.native_handle();
    const bool from_file = send_body_ && reply_.file;
    const std::string_view body = send_body_ && !from_file ? reply_.body_view() : std::string_view();
    while (head_sent_ < head_.size() || body_sent_ < body.size()) {
      iovec parts[2];
      size_t count = 0;
      if (head_sent_ < head_.size()) parts[count++] = {head_.data() + head_sent_, head_.size() - head_sent_};
      if (body_sent_ < body.size())
        parts[count++] = {const_cast<char*>(body.data()) + body_sent_, body.size() - body_sent_};
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = count;
      const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL | (from_file ? MSG_MORE : 0));
      if (n >= 0) {
        const size_t of_head = std::min(static_cast<size_t>(n), head_.size() - head_sent_);
        head_sent_ += of_head;
        body_sent_ += static_cast<size_t>(n) - of_head;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return wait_writable();
      } else if (errno != EINTR) {
        return write_failed(os_error_text(errno));
      }
    }
    if (from_file) {
      const FileBody& file = *reply_.file;
      while (body_sent_ < file.size) {
        off_t offset = static_cast<off_t>(body_sent_);
        const ssize_t n = ::sendfile(socket, *file.fd, &offset, file.size - body_sent_);
        if (n > 0) {
          body_sent_ += static_cast<uint64_t>(n);
        } else if (n == 0) {
          return write_failed("the file ended early");
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
          return wait_writable();
        } else if (errno != EINTR) {
          return write_failed(os_error_text(errno));
        }
      }
    }
    reply_written();
  }

  // The socket's buffer is full: go on once it drains, or fail when the
  // client takes nothing for the idle time.
  void wait_writable() {
    expires_after(kIdleTimeout);
    socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
      if (ec) return self->write_failed(ec.message());
      self->client_took();
      self->send_reply_part();
    });
  }

  // Room in the socket's buffer again: the client read some of the reply.
  void client_took() {
    if (stranger_) core_.strangers.active(place_, StrangerPlaces::Activity::ClientTook);
  }

  void write_failed(const std::string& cause) {
    if (core_.handlers.on_write_error && !shed_)
      core_.handlers.on_write_error(Error("failed to write reply", {timed_out_ ? "timed out" : cause}));
    reply_ = Reply{};
    close();
  }

  void reply_written() {
    auto after_write = std::move(reply_.after_write);
    reply_ = Reply{};  // lets go of the body and any file
    if (after_write) after_write();
    if (!keep_alive_) return linger();
    read_head(kIdleTimeout);
  }

  // Answers without reading any more of the request, then closes.
  void refuse(Reply reply) {
    keep_alive_ = false;
    reply_ = std::move(reply);
    const uint64_t length = reply_.status == 0 ? 0 : reply_.body.size();
    head_ = reply_head(reply_, length, false, version_);
    const bool send_body = status_has_body(reply_.status) && !head_only_ && length > 0;
    expires_after(kIdleTimeout);
    auto done = [self = shared_from_this()](error_code ec, size_t) {
      if (ec) return self->close();
      self->linger();
    };
    if (send_body) {
      net::async_write(socket_, std::array{net::buffer(head_), net::buffer(reply_.body)}, std::move(done));
    } else {
      net::async_write(socket_, net::buffer(head_), std::move(done));
    }
  }

  // Half-closes, then reads and drops what the client still sends (for a
  // bounded time and amount), so that closing does not reset the
  // connection before the client has read the reply.
  void linger() {
    if (stranger_) core_.strangers.active(place_, StrangerPlaces::Activity::HeadCame);
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.consume(buffer_.size());
    reader_.reset();
    drained_ = 0;
    drain_.resize(kDrainChunkBytes);
    expires_after(kLingerTimeout);
    drain();
  }

  void drain() {
    socket_.async_read_some(net::buffer(drain_), [self = shared_from_this()](error_code ec, size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > kMaxLingerBytes) return self->close();
      self->drain();
    });
  }

  void close() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    deadline_timer_.cancel();
  }

  // One timer per connection, moved only when it fires: each step of an
  // exchange just sets its deadline, which spares a timer-queue update and
  // a timerfd call per request. At the deadline the socket is closed, which
  // ends whatever it waits for with an error.
  void expires_after(Clock::duration within) {
    deadline_ = Clock::now() + within;
    if (!timer_armed_ || deadline_ < timer_at_) arm_timer();
  }
  // While a route runs: it may take as long as it needs.
  void expires_never() { deadline_ = Clock::time_point::max(); }

  void arm_timer() {
    timer_armed_ = true;
    timer_at_ = deadline_;
    deadline_timer_.expires_at(deadline_);
    deadline_timer_.async_wait([self = shared_from_this()](error_code ec) { self->on_timer(ec); });
  }

  void on_timer(error_code ec) {
    if (ec || !socket_.is_open()) return;  // moved, or closing
    timer_armed_ = false;
    if (deadline_ == Clock::time_point::max()) return;  // the next step arms it again
    if (Clock::now() < deadline_) return arm_timer();
    timed_out_ = true;
    error_code ignored;
    socket_.close(ignored);
  }

  // Its place went to a newer connection without the token.
  void shed() {
    shed_ = true;
    close();
  }

  tcp::socket socket_;
  beast::flat_buffer buffer_;
  FrameCore& core_;
  const bool counted_;
  std::atomic<bool> holds_count_;
  // Holds (or held, until it was shed) a place among the strangers: of
  // another user, and the token not shown.
  bool stranger_ = false;
  TcpEnd peer_;
  TcpEnd local_;
  std::optional<OwnerLookup> client_user_;  // when the frame asked
  bool shed_ = false;
  StrangerPlaces::Place place_;
  std::optional<RequestReader> reader_;
  BodyHold body_hold_;
  int version_ = 11;
  bool keep_alive_ = true;
  bool head_only_ = false;
  Reply reply_;             // the reply being written
  std::string head_;        // its head
  bool send_body_ = false;  // whether a body follows it (not for HEAD, 204 and the like)
  size_t head_sent_ = 0;
  uint64_t body_sent_ = 0;  // from memory or the file
  net::steady_timer deadline_timer_{socket_.get_executor()};
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point timer_at_;  // when the armed timer fires
  bool timer_armed_ = false;
  bool timed_out_ = false;
  std::vector<char> drain_;
  uint64_t drained_ = 0;
};

// One single-threaded io_context per network thread, connections dealt out
// in turn: a connection's handlers all run on its own thread, so nothing is
// handed between threads on the way from a request to its reply.
class NetworkThreads {
 public:
  explicit NetworkThreads(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      contexts_.push_back(std::make_unique<net::io_context>(1));
      guards_.emplace_back(contexts_.back()->get_executor());
    }
  }
  net::io_context& first() { return *contexts_.front(); }
  net::io_context& next() { return *contexts_[next_++ % contexts_.size()]; }
  size_t size() const { return contexts_.size(); }
  net::io_context& at(size_t i) { return *contexts_[i]; }
  void stop() {
    for (auto& c : contexts_) c->stop();
  }

 private:
  std::vector<std::unique_ptr<net::io_context>> contexts_;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards_;
  size_t next_ = 0;  // used by the accepting thread only
};

// Accepts connections until the acceptor fails for good. accept4 with
// SOCK_CLOEXEC, since Asio's own accept leaves the descriptor open across
// exec: programs the slow routes start must never hold a client's
// connection.
class AcceptLoop {
 public:
  AcceptLoop(NetworkThreads& network, tcp::acceptor& acceptor, FrameCore& core)
      : network_(network), acceptor_(acceptor), core_(core), retry_(network.first()) {}

  void accept() {
    acceptor_.async_wait(tcp::acceptor::wait_read, [this](error_code ec) { on_ready(ec); });
  }

 private:
  void on_ready(error_code ec) {
    if (ec) return stop_serving();
    for (int i = 0; i < kAcceptBurst; ++i) {
      int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        adopt(fd);
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        retry_.expires_after(kAcceptRetryDelay);
        retry_.async_wait([this](error_code) { accept(); });
        return;
      }
      if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) return stop_serving();
      // The client gave up before it was accepted, and the like: go on.
    }
    accept();
  }

  // The listener is gone: serving ends.
  void stop_serving() { network_.stop(); }

  void adopt(int fd) {
    tcp::socket socket(network_.next());
    error_code ec;
    socket.assign(tcp::v4(), fd, ec);
    if (ec) {
      ::close(fd);
      return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    const bool counted = core_.open_connections.fetch_add(1) < core_.handlers.limits.open_connections;
    if (!counted) core_.open_connections.fetch_sub(1);
    std::make_shared<Connection>(std::move(socket), core_, counted)->start();
  }

  NetworkThreads& network_;
  tcp::acceptor& acceptor_;
  FrameCore& core_;
  net::steady_timer retry_;
};

// A handler that throws must not end the server.
void run_network(net::io_context& ioc) {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "brixel: server: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "brixel: server: unknown failure\n");
    }
  }
}

}  // namespace

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ListeningSocket::~ListeningSocket() {
  if (fd_ >= 0) close(fd_);
}

Result<ListeningSocket> bind_listener(const std::string& host, uint16_t port) {
  const std::string address = host + ":" + std::to_string(port);
  auto failed = [&](int err) { return Error("failed to bind " + address + ": " + os_error_text(err)); };
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return failed(EINVAL);
  ListeningSocket sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.fd() < 0) return failed(errno);
  // Never SO_REUSEPORT, which would let a second server bind the same port
  // beside us; the bind must fail instead.
  int yes = 1;
  setsockopt(sock.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(sock.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(sock.fd(), SOMAXCONN) != 0)
    return failed(errno);
  return sock;
}

Status serve_http(ListeningSocket listener, FrameHandlers handlers) {
  std::unique_ptr<FrameCore> core;
  try {
    core = std::make_unique<FrameCore>(std::move(handlers));
  } catch (const std::system_error& e) {
    return Error("cannot start the server's worker threads", {e.what()});
  }
  {
    NetworkThreads network(network_thread_count());
    tcp::acceptor acceptor(network.first());
    error_code ec;
    acceptor.assign(tcp::v4(), listener.fd(), ec);
    if (ec) return Error("cannot serve on the listening socket", {ec.message()});
    listener.release();
    acceptor.non_blocking(true, ec);
    if (ec) return Error("cannot serve on the listening socket", {ec.message()});
    std::vector<std::thread> threads;
    for (size_t i = 1; i < network.size(); ++i) {
      try {
        threads.emplace_back([&network, i] { run_network(network.at(i)); });
      } catch (const std::system_error& e) {
        network.stop();
        for (auto& t : threads) t.join();
        return Error("cannot start the server's network threads", {e.what()});
      }
    }
    AcceptLoop accept_loop(network, acceptor, *core);
    std::optional<std::stop_callback<std::function<void()>>> on_stop;
    if (core->handlers.stop.stop_possible())
      on_stop.emplace(core->handlers.stop, std::function<void()>([&network] { network.stop(); }));
    accept_loop.accept();
    if (core->handlers.on_listening) core->handlers.on_listening();
    run_network(network.first());
    network.stop();
    for (auto& t : threads) t.join();
    on_stop.reset();
    // Workers finish what they run before the connections they hold go.
    core->slow.stop();
    core->lookups.stop();
  }
  return {};
}

Status serve_http(ListeningSocket listener, RequestCallback on_request, WriteErrorCallback on_write_error,
                  std::function<void()> on_listening) {
  FrameHandlers handlers;
  handlers.on_request = std::move(on_request);
  handlers.on_write_error = std::move(on_write_error);
  handlers.on_listening = std::move(on_listening);
  return serve_http(std::move(listener), std::move(handlers));
}

}  // namespace brixel
