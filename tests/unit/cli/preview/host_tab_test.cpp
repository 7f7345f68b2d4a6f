/*
 * Checks the preview address and the JSON state made from it. viewer_url takes a port, an optional
 * proxy template, a time and a ticket; initial_state_json wraps a finished address in an object
 * with a single url key.
 */
#include "cli/preview/host_tab.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace brixel {
namespace {

TEST(ViewerUrl, Table) {
  struct Case {
    uint16_t port;
    std::optional<std::string> proxy;
    const char* want;
  };
  // The query starts with ? unless the address already has one; then & is used, even right after a
  // closing ?. A proxy that is set but empty is used as it is.
  const Case cases[] = {
      {8850, std::nullopt, "http://127.0.0.1:8850/?_cb=1700000000123&brixel_ticket=t1ck"},
      {9001, "https://host/proxy/{{port}}/", "https://host/proxy/9001/?_cb=1700000000123&brixel_ticket=t1ck"},
      {9001, "https://h/{{port}}/x?p={{port}}", "https://h/9001/x?p=9001&_cb=1700000000123&brixel_ticket=t1ck"},
      {9001, "https://h/?", "https://h/?&_cb=1700000000123&brixel_ticket=t1ck"},
      {9001, "{{port}}{{port}}", "90019001?_cb=1700000000123&brixel_ticket=t1ck"},
      {9001, "", "?_cb=1700000000123&brixel_ticket=t1ck"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(viewer_url(c.port, c.proxy, 1700000000123ull, "t1ck"), c.want) << c.proxy.value_or("<unset>");
}

TEST(ViewerUrl, InvalidUtf8ProxyFallsBackToLoopback) {
  setenv("VSCODE_PROXY_URI", "https://h/\xFF/{{port}}", 1);
  // This overload takes no time, so the test compares the part before it.
  std::string url = viewer_url(8850, "t1ck");
  unsetenv("VSCODE_PROXY_URI");
  EXPECT_EQ(url.rfind("http://127.0.0.1:8850/?_cb=", 0), 0u) << url;
}

TEST(InitialState, OrdinaryUrlIsTheTemplateAndOddOnesStayOneString) {
  EXPECT_EQ(initial_state_json("http://127.0.0.1:8850/?_cb=5"), R"({"url":"http://127.0.0.1:8850/?_cb=5"})");
  // Pasted in unescaped, the quote and brace would end the string and add a second key "x".
  const std::string odd = "https://h/\"},\"x\":\"\\/?_cb=1";
  auto parsed = nlohmann::json::parse(initial_state_json(odd));
  ASSERT_TRUE(parsed.is_object());
  EXPECT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed["url"], odd);
}

}  // namespace
}  // namespace brixel
