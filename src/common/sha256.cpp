/*
 * Hashes bytes through OpenSSL's EVP interface, in one call or in pieces through a context that a
 * Sha256 object owns from construction to destruction.
 */
#include "common/sha256.h"

#include <openssl/evp.h>

#include "common/hex_text.h"

namespace brixel {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  // For SHA-256 len comes back as 32, so the rest of the larger buffer stays unread.
  return lower_hex(digest, len);
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Finalising ends the context's digest, and no method starts it again, so neither update nor hex
  // may follow.
  EVP_DigestFinal_ex(ctx_, digest, &len);
  return lower_hex(digest, len);
}

}  // namespace brixel
