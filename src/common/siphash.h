// SipHash with zero or chosen keys, fed incrementally. The re-bake cache names
// files by SipHash-1-3, so those names stay stable across builds and machines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brixel {

class SipHasher {
 public:
  // c and d are the compression and finalisation round counts (1, 3 for
  // SipHash-1-3; 2, 4 for the original SipHash-2-4).
  SipHasher(int c_rounds, int d_rounds, uint64_t k0 = 0, uint64_t k1 = 0);

  void write(const void* data, size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  void write_u32_le(uint32_t value);
  void write_u64_le(uint64_t value);

  // The 64-bit hash of everything written so far.
  uint64_t finish() const;

 private:
  void compress(uint64_t m);

  int c_rounds_, d_rounds_;
  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;  // pending bytes, little-endian
  size_t tail_len_ = 0;
  uint64_t total_ = 0;
};

// SipHash-1-3 of one byte string with both keys zero.
uint64_t siphash13(std::string_view bytes);

}  // namespace brixel
