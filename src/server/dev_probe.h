// Whether tsci dev answers.
#pragma once

#include <cstdint>
#include <string_view>

namespace brixel {

// GET http://127.0.0.1:<port>/ with the run's secret (server/tsci_secret.h)
// within 800 ms; true for a status below 400.
bool tsci_dev_reachable(uint16_t tsci_port, std::string_view secret);

}  // namespace brixel
