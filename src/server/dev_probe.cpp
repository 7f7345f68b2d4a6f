/*
 * Builds the probe separately from sending it, so a caller can send the same request under a time
 * limit of its own.
 */
#include "server/dev_probe.h"

#include "common/http_client.h"
#include "server/tsci_secret.h"

namespace brixel {

HttpRequest tsci_dev_probe(uint16_t tsci_port, std::string_view secret, std::chrono::milliseconds timeout) {
  HttpRequest request = get_request(server_address(tsci_port) + "/", timeout);
  add_tsci_secret(request, secret);
  return request;
}

bool tsci_dev_reachable(uint16_t tsci_port, std::string_view secret) {
  return http_send(tsci_dev_probe(tsci_port, secret, std::chrono::milliseconds(800))).ok();
}

}  // namespace brixel
