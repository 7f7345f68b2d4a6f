// A throwaway HTTP server on a free loopback port for unit tests, on the
// preview server's own frame: one handler per path (any method), 404
// "Not found" for the rest; `adjust` may change the frame's handlers and
// limits before it serves. Stops and joins on destruction.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include "loopback_listener.h"
#include "server/http/http_frame.h"

namespace brixel {

class LoopbackServer {
 public:
  using Handler = std::function<void(const Request&, Reply&)>;

  explicit LoopbackServer(std::map<std::string, Handler> routes, std::function<void(FrameHandlers&)> adjust = {})
      : routes_(std::move(routes)) {
    auto listener = bind_listener("127.0.0.1", 0);
    if (!listener) throw std::runtime_error(listener.error().one_line());
    port_ = testing::bound_port(listener->fd());
    thread_ = std::jthread([this, sock = std::make_shared<ListeningSocket>(std::move(*listener)),
                            adjust = std::move(adjust)](std::stop_token stop) mutable {
      FrameHandlers handlers;
      handlers.on_request = [this](Request& request, Reply& reply) {
        auto route = routes_.find(std::string(request.path()));
        if (route == routes_.end()) {
          send_text(reply, 404, "Not found");
          return;
        }
        route->second(request, reply);
      };
      // Some handlers sleep: none may hold up a network thread.
      handlers.lane = [](const RequestHead&) { return WorkLane::Slow; };
      handlers.stop = stop;
      if (adjust) adjust(handlers);
      (void)serve_http(std::move(*sock), std::move(handlers));
    });
  }

  uint16_t port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  std::map<std::string, Handler> routes_;
  uint16_t port_ = 0;
  std::jthread thread_;  // requests a stop and joins when destroyed
};

}  // namespace brixel
