#include "common/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace brixel {

std::string base64_text(std::string_view bytes) {
  // EVP_EncodeBlock takes an int length: whole groups of three bytes at a
  // time, so the pieces join without padding in between.
  constexpr size_t kPiece = 3u << 20;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::string piece_text(kPiece / 3 * 4 + 1, '\0');
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), kPiece);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(piece_text.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(take));
    out.append(piece_text.data(), static_cast<size_t>(written));
    bytes.remove_prefix(take);
  }
  return out;
}

}  // namespace brixel
