#include "cli/preview/lifecycle.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brixel {
namespace {

TEST(OfflineStatusJson, OrdinaryTextIsInsertedAsItIs) {
  const std::string text =
      "http://127.0.0.1:8850/state: Couldn't connect to server (Failed to connect to 127.0.0.1 port "
      "8850 after 0 ms: Couldn't connect to server)";
  EXPECT_EQ(offline_status_json(text), "{\"running\":false,\"error\":\"" + text + "\"}");
}

TEST(OfflineStatusJson, QuotesAndBackslashesStayValidJson) {
  for (const std::string text : {"say \"hi\"", "C:\\path", "line\nbreak", "bad \xff byte"}) {
    auto doc = nlohmann::json::parse(offline_status_json(text));
    EXPECT_EQ(doc["running"], false);
    EXPECT_TRUE(doc["error"].is_string());
  }
}

}  // namespace
}  // namespace brixel
