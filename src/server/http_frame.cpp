// cpp-httplib parses requests and writes replies; this file gives it our own
// connection loop so that each connection runs on a detached thread of its
// own, accepted sockets get TCP_NODELAY, reply headers go out in the order the
// route built them (the library keeps headers sorted by name), and a failed
// write is noticed and reported.
#include "server/http_frame.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace brixel {
namespace {

// What the connection loop and the request adapter share about the request
// in progress on this thread.
struct Exchange {
  bool handled = false;             // our callback answered this request
  bool reorder_pending = false;     // the next header block is ours to order
  std::vector<std::string> order;   // header names in wire order
  int write_errno = 0;
  std::function<void()> after_write;
};

thread_local Exchange* tl_exchange = nullptr;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Rewrites "status line, headers, blank line" so that the named headers come
// first in the given order and the library's own ones (length, keep-alive)
// follow in the order the library wrote them.
std::string reorder_header_block(std::string_view block, const std::vector<std::string>& order) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < block.size()) {
    size_t end = block.find("\r\n", pos);
    if (end == std::string_view::npos) return std::string(block);
    lines.push_back(block.substr(pos, end - pos));
    pos = end + 2;
  }
  if (lines.size() < 2 || !lines.back().empty()) return std::string(block);
  lines.pop_back();
  auto name_of = [](std::string_view line) { return line.substr(0, line.find(':')); };
  std::vector<bool> used(lines.size(), false);
  std::string out(lines[0]);
  out += "\r\n";
  for (const auto& name : order) {
    for (size_t i = 1; i < lines.size(); ++i) {
      if (!used[i] && same_name(name_of(lines[i]), name)) {
        used[i] = true;
        out.append(lines[i]).append("\r\n");
        break;  // one line per listed header; repeats are listed again
      }
    }
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!used[i]) out.append(lines[i]).append("\r\n");
  }
  out += "\r\n";
  return out;
}

int poll_one(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

class SocketStream final : public httplib::Stream {
 public:
  SocketStream(int sock, int read_timeout_ms, int write_timeout_ms)
      : sock_(sock), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms) {}

  bool is_readable() const override {
    return off_ < len_ || poll_one(sock_, POLLIN, read_timeout_ms_) > 0;
  }
  bool is_writable() const override { return poll_one(sock_, POLLOUT, write_timeout_ms_) > 0; }

  // The library reads request lines a byte at a time: serve those from a buffer.
  ssize_t read(char* ptr, size_t size) override {
    if (off_ < len_) {
      size_t n = std::min(size, len_ - off_);
      std::memcpy(ptr, buf_ + off_, n);
      off_ += n;
      return static_cast<ssize_t>(n);
    }
    if (poll_one(sock_, POLLIN, read_timeout_ms_) <= 0) return -1;
    if (size >= sizeof buf_) return recv_some(ptr, size);
    ssize_t n = recv_some(buf_, sizeof buf_);
    if (n <= 0) return n;
    len_ = static_cast<size_t>(n);
    off_ = 0;
    return read(ptr, size);
  }

  ssize_t write(const char* ptr, size_t size) override {
    Exchange* ex = tl_exchange;
    if (ex && ex->reorder_pending && size >= 5 && std::memcmp(ptr, "HTTP/", 5) == 0) {
      ex->reorder_pending = false;
      std::string block = reorder_header_block(std::string_view(ptr, size), ex->order);
      return send_all(block.data(), block.size()) ? static_cast<ssize_t>(size) : -1;
    }
    return send_all(ptr, size) ? static_cast<ssize_t>(size) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) describe(addr, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) describe(addr, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  static void describe(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (addr.ss_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
      inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
      inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      port = ntohs(a->sin6_port);
    }
    ip = text;
  }

  ssize_t recv_some(char* ptr, size_t size) {
    for (;;) {
      ssize_t n = recv(sock_, ptr, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  bool send_all(const char* ptr, size_t size) {
    while (size > 0) {
      ssize_t n = send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          int ready = poll_one(sock_, POLLOUT, write_timeout_ms_);
          if (ready > 0) continue;
          errno = ready == 0 ? ETIMEDOUT : errno;
        }
        if (tl_exchange && tl_exchange->write_errno == 0) tl_exchange->write_errno = errno;
        return false;
      }
      ptr += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  int sock_;
  int read_timeout_ms_;
  int write_timeout_ms_;
  char buf_[4096];
  size_t off_ = 0;
  size_t len_ = 0;
};

// One detached thread per connection. shutdown() waits for the running ones,
// since they use the server object.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++active_;
    }
    try {
      std::thread([this, fn = std::move(fn)] {
        fn();
        std::lock_guard<std::mutex> lock(mutex_);
        if (--active_ == 0) idle_.notify_all();
      }).detach();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "brixel: cannot start a connection thread: %s\n", e.what());
      std::abort();
    }
  }
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return active_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t active_ = 0;
};

class FrameServer final : public httplib::Server {
 public:
  explicit FrameServer(WriteErrorCallback on_write_error)
      : on_write_error_(std::move(on_write_error)) {}

  // Serves on a socket bound and listening already.
  void adopt(int fd) { svr_sock_ = fd; }

 private:
  // Waits for the next request on a kept-alive connection; false when the
  // client stays quiet too long or the listener stopped.
  bool wait_for_request(int sock) const {
    const auto limit = std::chrono::seconds(keep_alive_timeout_sec_);
    const auto start = std::chrono::steady_clock::now();
    while (svr_sock_ != INVALID_SOCKET) {
      int n = poll_one(sock, POLLIN, 100);
      if (n < 0) return false;
      if (n > 0) return true;
      if (std::chrono::steady_clock::now() - start > limit) return false;
    }
    return false;
  }

  bool process_and_close_socket(socket_t sock) override {
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int read_ms = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
    const int write_ms = static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
    SocketStream stream(sock, read_ms, write_ms);
    bool ok = false;
    for (size_t count = keep_alive_max_count_; count > 0 && wait_for_request(sock); --count) {
      Exchange exchange;
      tl_exchange = &exchange;
      bool connection_closed = false;
      ok = process_request(stream, count == 1, connection_closed, nullptr);
      tl_exchange = nullptr;
      if (exchange.handled) {
        if (exchange.write_errno != 0) {
          on_write_error_(Error("failed to write reply", {os_error_text(exchange.write_errno)}));
          ok = false;
        } else if (exchange.after_write) {
          exchange.after_write();
        }
      }
      if (!ok || connection_closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
  }

  WriteErrorCallback on_write_error_;
};

bool is_pseudo_header(const std::string& name) {
  // The library files the peer's address under these names.
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

const std::pair<const char*, const char*> kCrossOrigin[] = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "GET,POST,OPTIONS"},
    {"Access-Control-Allow-Headers", "Content-Type"},
};

void answer(const RequestCallback& on_request, const httplib::Request& hreq,
            httplib::Response& hres) {
  Exchange* ex = tl_exchange;
  std::vector<HttpHeader> headers;
  headers.reserve(hreq.headers.size());
  for (const auto& [name, value] : hreq.headers) {
    if (!is_pseudo_header(name)) headers.push_back({name, value});
  }
  auto& writable = const_cast<httplib::Request&>(hreq);
  // The library is done with the body once routing starts.
  std::string body = std::move(writable.body);
  // Replies go out uncompressed: on loopback, compressing costs far more
  // than it saves (gzip made a small JSON reply four times slower).
  writable.headers.erase("Accept-Encoding");
  Request request(hreq.method, hreq.target, std::move(headers), std::move(body));
  Reply reply;
  try {
    on_request(request, reply);
  } catch (...) {
    reply = Reply{};  // the callback reports its own failures; this is a last guard
  }

  hres.headers.clear();
  hres.body.clear();
  if (ex) ex->handled = true;
  if (reply.status == 0) {
    hres.status = 500;  // the empty 500 of a failed request: no headers at all
    return;
  }
  hres.status = reply.status;
  if (reply.cross_origin) {
    for (const auto& [name, value] : kCrossOrigin) reply.add_header(name, value);
  }
  std::string file_type;
  for (auto& h : reply.headers) {
    if (ex) ex->order.push_back(h.name);
    if (reply.file && same_name(h.name, "Content-Type")) {
      file_type = h.value;  // the content provider sets this one itself
      continue;
    }
    hres.headers.emplace(h.name, h.value);
  }
  if (reply.file && reply.file->size > 0) {
    auto fd = reply.file->fd;
    hres.set_content_provider(
        reply.file->size, file_type,
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          char chunk[64 * 1024];
          size_t n = std::min(length, sizeof chunk);
          ssize_t got = pread(*fd, chunk, n, static_cast<off_t>(offset));
          if (got <= 0) return false;
          return sink.write(chunk, static_cast<size_t>(got));
        });
  } else {
    if (reply.file) hres.headers.emplace("Content-Type", file_type);
    hres.body = std::move(reply.body);
  }
  if (ex) {
    ex->reorder_pending = true;
    ex->after_write = std::move(reply.after_write);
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
  auto failed = [&](int err) {
    return Error("failed to bind " + address + ": " + os_error_text(err));
  };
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
  if (bind(sock.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(sock.fd(), SOMAXCONN) != 0)
    return failed(errno);
  return sock;
}

Status serve_http(ListeningSocket listener, RequestCallback on_request,
                  WriteErrorCallback on_write_error, std::function<void()> on_listening) {
  FrameServer server(std::move(on_write_error));
  server.new_task_queue = [] { return new ThreadPerConnection; };
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000000);

  auto handler = [on_request](const httplib::Request& req, httplib::Response& res) {
    answer(on_request, req, res);
  };
  const std::string any_path = "[\\s\\S]*";
  server.Get(any_path, handler);  // HEAD comes here too; the route tells them apart
  server.Post(any_path, handler);
  server.Put(any_path, handler);
  server.Patch(any_path, handler);
  server.Delete(any_path, handler);
  server.Options(any_path, handler);
  // Methods the library parses but has no handler list for.
  server.set_pre_routing_handler([handler](const httplib::Request& req, httplib::Response& res) {
    static const char* const kListed[] = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    for (const char* m : kListed) {
      if (req.method == m) return httplib::Server::HandlerResponse::Unhandled;
    }
    handler(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Never the library's default, which puts the exception text in a header.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.headers.clear();
    res.body.clear();
    res.status = 500;
  });

  server.adopt(listener.release());
  if (on_listening) on_listening();
  server.listen_after_bind();
  return {};
}

}  // namespace brixel
