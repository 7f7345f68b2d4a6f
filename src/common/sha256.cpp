#include "common/sha256.h"

#include <openssl/evp.h>

#include "common/hex_text.h"

namespace brixel {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  return lower_hex(digest, len);
}

}  // namespace brixel
