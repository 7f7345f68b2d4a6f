// Whether tsci dev answers.
#pragma once

#include <cstdint>

namespace brixel {

// GET http://127.0.0.1:<port>/ within 800 ms; true for a status below 400.
bool tsci_dev_reachable(uint16_t tsci_port);

}  // namespace brixel
