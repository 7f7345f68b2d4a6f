/*
 * Checks two helpers that report a server's state: the JSON given when it is not running, and the
 * text telling how tsci ended, read from the tsci_exit object of a health reply.
 */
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
  // parse throws on bad JSON, so a missing escape or the raw FF byte fails the test before the
  // field checks.
  for (const std::string text : {"say \"hi\"", "C:\\path", "line\nbreak", "bad \xff byte"}) {
    auto doc = nlohmann::json::parse(offline_status_json(text));
    EXPECT_EQ(doc["running"], false);
    EXPECT_TRUE(doc["error"].is_string());
  }
}

TEST(TsciDevEndInHealth, TellsTheEndAsTheServerDoes) {
  // A usable code or signal is named; an exit object whose values are null, out of range or of the
  // wrong type still counts as an end. Without such an object there is no text.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"ok":true,"tsci_reachable":true})", std::nullopt},
      {R"({"ok":true,"tsci_exit":{"code":1,"signal":null},"tsci_reachable":false})", "exited (exit status: 1)"},
      {R"({"tsci_exit":{"code":null,"signal":9}})", "exited (signal: 9 (SIGKILL))"},
      {R"({"tsci_exit":{"code":null,"signal":null}})", "has exited"},
      {R"({"tsci_exit":{"code":-1,"signal":300}})", "has exited"},
      {R"({"tsci_exit":{"code":"1"}})", "has exited"},
      {R"({"tsci_exit":"exited"})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const auto& [reply, text] : cases)
    EXPECT_EQ(tsci_dev_end_in_health(nlohmann::json::parse(reply)), text) << reply;
}

}  // namespace
}  // namespace brixel
