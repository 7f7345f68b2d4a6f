// Reading a request's Accept-Encoding header: whether the client takes a
// gzip-encoded body.
#pragma once

#include <optional>
#include <string_view>

namespace brixel {

// True when the header names gzip (or x-gzip), or "*" without naming gzip,
// with a quality above zero. No header, an empty one, or gzip at q=0 is no.
bool accepts_gzip(std::optional<std::string_view> accept_encoding);

}  // namespace brixel
