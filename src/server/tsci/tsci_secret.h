// brixel alone reaches its tsci dev: tsci dev's guard
// (assets/texts/tsci-dev-guard.mjs) answers only requests that carry the
// run's secret in a header. `start` makes the secret and hands it to tsci
// dev in its environment, never on its command line; it never appears in a
// URL, a page or a log line.
#pragma once

#include <string>
#include <string_view>

#include "common/http_client.h"

namespace brixel {

inline constexpr std::string_view kTsciSecretHeader = "X-Brixel-Tsci-Secret";
// The guard's environment: the secret, and the preview server's port, which
// names brixel's own origins and the address a refused visitor is sent to.
inline constexpr std::string_view kTsciSecretEnv = "BRIXEL_TSCI_SECRET";
inline constexpr std::string_view kPreviewPortEnv = "BRIXEL_PREVIEW_PORT";

inline void add_tsci_secret(HttpRequest& request, std::string_view secret) {
  request.headers.push_back({std::string(kTsciSecretHeader), std::string(secret)});
}

}  // namespace brixel
