#include "server/dev_probe.h"

#include "common/http_client.h"

namespace brixel {

bool tsci_dev_reachable(uint16_t tsci_port) {
  HttpRequest request;
  request.url = server_address(tsci_port) + "/";
  request.timeout = std::chrono::milliseconds(800);
  return http_send(request).ok();
}

}  // namespace brixel
