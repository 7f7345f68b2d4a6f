// Whether tsci dev answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "common/http_client.h"

namespace brixel {

// GET http://127.0.0.1:<port>/ with the run's secret (server/tsci_secret.h)
// and the given overall time limit.
HttpRequest tsci_dev_probe(uint16_t tsci_port, std::string_view secret, std::chrono::milliseconds timeout);

// One probe within 800 ms; true for a status below 400.
bool tsci_dev_reachable(uint16_t tsci_port, std::string_view secret);

}  // namespace brixel
