// SipHasher itself; the re-bake cache name built on it is checked with the
// cache (assets_cache_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "common/siphash.h"

namespace brixel {
namespace {

TEST(SipHash, IncrementalWritesEqualOneWrite) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<char>(i * 7));
  for (size_t split : {0, 1, 7, 8, 9, 64, 199, 200}) {
    SipHasher h(1, 3);
    h.write(std::string_view(bytes).substr(0, split));
    h.write(std::string_view(bytes).substr(split));
    EXPECT_EQ(h.finish(), siphash13(bytes)) << split;
  }
}

TEST(SipHash, IntegersAreWrittenLittleEndian) {
  SipHasher ints(1, 3);
  ints.write_u32_le(0x04030201u);
  ints.write_u64_le(0x0c0b0a0908070605ULL);
  EXPECT_EQ(ints.finish(), siphash13("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"));
}

// The published SipHash-2-4 vectors (key 00..0f) check the shared rounds.
TEST(SipHash, ReferenceVectorsOf24) {
  const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  SipHasher empty(2, 4, k0, k1);
  EXPECT_EQ(empty.finish(), 0x726fdb47dd0e0e31ULL);
  SipHasher fifteen(2, 4, k0, k1);
  for (unsigned char b = 0; b < 15; ++b) fifteen.write(&b, 1);
  EXPECT_EQ(fifteen.finish(), 0xa129ca6149be45e5ULL);
}

}  // namespace
}  // namespace brixel
