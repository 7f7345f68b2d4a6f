// Base64 with padding (RFC 4648), for data: addresses and digests in headers.
#pragma once

#include <string>
#include <string_view>

namespace brixel {

std::string base64_text(std::string_view bytes);

}  // namespace brixel
