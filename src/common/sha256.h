// SHA-256 as lower-case hexadecimal.
#pragma once

#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace brixel {

std::string sha256_hex(std::string_view bytes);

// The same digest over bytes that arrive in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given so far; once.
  std::string hex();

 private:
  evp_md_ctx_st* ctx_;
};

}  // namespace brixel
