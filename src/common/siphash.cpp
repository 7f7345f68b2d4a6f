/*
 * Computes SipHash over a stream of bytes: write packs them into 64-bit words, compress mixes each
 * full word into the four state words, and finish folds in the leftover bytes and the length.
 * Splitting the input differently between write calls gives the same hash, because a partial word
 * is carried from one call to the next.
 */
#include "common/siphash.h"

namespace brixel {

namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

SipHasher::SipHasher(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1)
    : c_rounds_(c_rounds),
      d_rounds_(d_rounds),
      v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

void SipHasher::compress(uint64_t m) {
  v3_ ^= m;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHasher::write(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  total_ += size;
  for (size_t i = 0; i < size; ++i) {
    // The first byte takes the lowest bits whatever the host's byte order: 01 02 gives 0x0201.
    tail_ |= static_cast<uint64_t>(p[i]) << (8 * tail_len_);
    if (++tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }
}

void SipHasher::write_u32_le(uint32_t value) {
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
  write(b, sizeof b);
}

void SipHasher::write_u64_le(uint64_t value) {
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
  write(b, sizeof b);
}

// Works on copies of the state, so writing may go on afterwards.
uint64_t SipHasher::finish() const {
  uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // At most seven bytes are pending, which leaves the top byte for the length modulo 256: after 10
  // bytes, two are in the tail and 0x0A is on top.
  const uint64_t last = tail_ | (total_ << 56);
  v3 ^= last;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < d_rounds_; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t siphash13(std::string_view bytes) {
  SipHasher h(1, 3);
  h.write(bytes);
  return h.finish();
}

}  // namespace brixel
