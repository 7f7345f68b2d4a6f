/*
 * Checks the SipHash code against a fixed cache key, against itself with the input cut in two at
 * various places, and against known SipHash-2-4 results.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/siphash.h"

namespace brixel {
namespace {

// The re-bake cache key stream: resolution (u32 LE), length (u64 LE), bytes.
uint64_t cache_key(uint32_t resolution, std::string_view circuit) {
  // One round for each 8-byte word and three at the end.
  SipHasher h(1, 3);
  h.write_u32_le(resolution);
  h.write_u64_le(circuit.size());
  h.write(circuit);
  return h.finish();
}

TEST(SipHash, RebakeKeyOfEmptyArrayAt2048) {
  EXPECT_EQ(cache_key(2048, "[]"), 0x91c79c1fb5bbe19aULL);
}

TEST(SipHash, IncrementalWritesEqualOneWrite) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<char>(i * 7));
  // The cuts fall just before, on and after an 8-byte word; 0 and 200 make one of the two writes
  // empty.
  for (size_t split : {0, 1, 7, 8, 9, 64, 199, 200}) {
    SipHasher h(1, 3);
    h.write(std::string_view(bytes).substr(0, split));
    h.write(std::string_view(bytes).substr(split));
    EXPECT_EQ(h.finish(), siphash13(bytes)) << split;
  }
  EXPECT_NE(cache_key(2048, "[]"), cache_key(4096, "[]"));
  EXPECT_NE(cache_key(2048, "[]"), cache_key(2048, "[ ]"));
}

// The published SipHash-2-4 vectors (key 00..0f) check the shared rounds.
TEST(SipHash, ReferenceVectorsOf24) {
  const uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  SipHasher empty(2, 4, k0, k1);
  EXPECT_EQ(empty.finish(), 0x726fdb47dd0e0e31ULL);
  SipHasher fifteen(2, 4, k0, k1);
  // Fifteen single bytes, 00 to 0e, fill one word and leave seven bytes for the last.
  for (unsigned char b = 0; b < 15; ++b) fifteen.write(&b, 1);
  EXPECT_EQ(fifteen.finish(), 0xa129ca6149be45e5ULL);
}

}  // namespace
}  // namespace brixel
