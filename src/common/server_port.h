// The preview server's port when --port is not given; clients find the
// server by this port alone.
#pragma once

#include <cstdint>

namespace brixel {

inline constexpr uint16_t kDefaultServerPort = 8850;

}  // namespace brixel
