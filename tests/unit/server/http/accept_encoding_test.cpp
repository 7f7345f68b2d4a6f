// Which Accept-Encoding headers get the precompressed page files.
#include <gtest/gtest.h>

#include "server/http/accept_encoding.h"

namespace brixel {
namespace {

// Case and spaces don't matter, and x-gzip counts as gzip. A named coding outranks '*', so "gzip;
// q=0.0, *" is refused, yet "gzip;q=0, x-gzip" passes by its second name. Names must match whole,
// hence no for gzipped.
TEST(AcceptEncoding, GzipOnlyWhenNamedOrCoveredWithNonZeroQuality) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"gzip, deflate, br, zstd", true},  // Chromium's
      {"br;q=1.0, gzip;q=0.8, *;q=0.1", true},
      {"GZip", true},
      {"x-gzip", true},
      {" deflate ,  gzip ", true},
      {"gzip;q=0.001", true},
      {"gzip; Q=1", true},
      {"*", true},
      {"br, *;q=0.5", true},
      {"", false},
      {"identity", false},
      {"deflate, br", false},
      {"gzip;q=0", false},
      {"gzip;q=0.000", false},
      {"gzip; q=0.0, *", false},  // naming gzip outranks the wildcard
      {"*;q=0", false},
      {"gzipped", false},
      {"gzip;q=0, x-gzip", true},
  };
  for (const auto& c : cases) EXPECT_EQ(accepts_gzip(c.header), c.gzip) << '"' << c.header << '"';
  // A header that was not sent gives no gzip, just as an empty one does.
  EXPECT_FALSE(accepts_gzip(std::nullopt));
}

}  // namespace
}  // namespace brixel
