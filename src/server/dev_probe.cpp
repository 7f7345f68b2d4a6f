#include "server/dev_probe.h"

#include "common/http_client.h"
#include "server/tsci_secret.h"

namespace brixel {

bool tsci_dev_reachable(uint16_t tsci_port, std::string_view secret) {
  HttpRequest request;
  request.url = server_address(tsci_port) + "/";
  request.timeout = std::chrono::milliseconds(800);
  add_tsci_secret(request, secret);
  return http_send(request).ok();
}

}  // namespace brixel
