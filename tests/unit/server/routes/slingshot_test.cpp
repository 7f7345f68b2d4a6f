/*
 * Checks the text and header filters around the runframe page and its proxy. One group rewrites
 * the page: its API base and script address become relative, then the token is worked in. The
 * other decides what may go upstream: which request headers are kept and which targets are
 * refused. All of them are called directly with literal input, so no connection is made.
 */
#include "server/routes/slingshot.h"

#include <gtest/gtest.h>

#include "common/embedded_assets.h"

namespace brixel {
namespace {

TEST(RunframeRewrite, Table) {
  // Each row is a page and its rewritten form. The API assignment changes once at most, but every
  // standalone script address loses its leading slash. A matched assignment is written back with
  // plain spacing, whatever white space it had.
  const std::pair<std::string, std::string> cases[] = {
      {R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "http://127.0.0.1:3040/api";)",
       R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api";)"},
      // Only the first assignment changes.
      {R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL="a"; window.TSCIRCUIT_FILESERVER_API_BASE_URL = "b";)",
       R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api"; window.TSCIRCUIT_FILESERVER_API_BASE_URL = "b";)"},
      // Single quotes and an empty value are left alone.
      {R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = 'x';)", R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = 'x';)"},
      {R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "";)", R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "";)"},
      // Any Unicode white space around "=", line breaks included.
      {"window.TSCIRCUIT_FILESERVER_API_BASE_URL\xC2\xA0=\n\t\"x\";",
       R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api";)"},
      // "$" in the page stays as it is.
      {R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "$1\\0";)",
       R"(window.TSCIRCUIT_FILESERVER_API_BASE_URL = "api";)"},
      {R"(<script src="/standalone.min.js"></script><script src="/standalone.min.js">)",
       R"(<script src="standalone.min.js"></script><script src="standalone.min.js">)"},
      {R"(<script src="/extra-runframe-tabs.js">)", R"(<script src="/extra-runframe-tabs.js">)"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(rewrite_runframe_page(in), want) << in;
}

// The token script goes first into the head (before the page's own
// scripts), filled in; the page's script address takes the token too.
TEST(RunframeRewrite, CarriesTheToken) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  const auto script = embedded_text("runframe-token.js");
  ASSERT_TRUE(script.has_value());
  std::string filled(*script);
  // 16 is the length of the placeholder. If the script lacked it, find would return npos and
  // replace would throw.
  filled.replace(filled.find("__BRIXEL_TOKEN__"), 16, token);
  const std::string tag = "<script>" + filled + "</script>";
  // The head tag is matched in any case and with attributes, but "<header>" does not count as one.
  // Without a head the script goes before everything else.
  const std::pair<std::string, std::string> cases[] = {
      {R"(<html><head><script src="standalone.min.js"></script></head>)",
       "<html><head>" + tag + R"(<script src="standalone.min.js?brixel_token=)" + token + R"("></script></head>)"},
      {R"(<HEAD lang="en">x)", R"(<HEAD lang="en">)" + tag + "x"},
      {"<header>x</header>", tag + "<header>x</header>"},
      {"no head", tag + "no head"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(add_token_to_runframe_page(in, token), want) << in;
  // One replacement must have been enough: a second placeholder in the script would still be found
  // here.
  EXPECT_EQ(filled.find("__BRIXEL_TOKEN__"), std::string::npos);
}

TEST(RunframeProxy, ForwardedRequestHeadersTable) {
  using H = std::vector<HttpHeader>;
  // A refused value does not block a later good one with the same name. The value with a NUL is
  // built with its length, 12, since a plain literal would end after "text/plain" and pass.
  const std::pair<H, H> cases[] = {
      // The page's content type, under any spelling; nothing else.
      {{{"content-type", "application/json"}, {"Cookie", "a=b"}, {"Authorization", "x"}, {"Accept", "*/*"}},
       {{"content-type", "application/json"}}},
      // Values that would end the header line in libcurl's request.
      {{{"Content-Type", "text/plain\r\nX-Evil: 1"}}, {}},
      {{{"Content-Type", "text/plain\nX"}}, {}},
      {{{"Content-Type", std::string("text/plain\0x", 12)}}, {}},
      {{{"Content-Type", "a\rb"}, {"Content-Type", "text/plain"}}, {{"Content-Type", "text/plain"}}},
      // Hop-by-hop headers never, nor what Connection names.
      {{{"Connection", "keep-alive"},
        {"Keep-Alive", "timeout=5"},
        {"Proxy-Authorization", "x"},
        {"TE", "trailers"},
        {"Trailer", "X"},
        {"Transfer-Encoding", "chunked"},
        {"Upgrade", "websocket"},
        {"Content-Type", "a/b"}},
       {{"Content-Type", "a/b"}}},
      {{{"Connection", "close, Content-Type"}, {"Content-Type", "a/b"}}, {}},
      {{{"Connection", " content-type\t"}, {"Content-Type", "a/b"}}, {}},
      {{}, {}},
  };
  for (const auto& [in, want] : cases) {
    const H got = forwarded_request_headers(in);
    // Fatal on purpose: the loop below indexes both lists by the size of the first.
    ASSERT_EQ(got.size(), want.size()) << (in.empty() ? "" : in.back().value);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, want[i].name);
      EXPECT_EQ(got[i].value, want[i].value);
    }
  }
}

TEST(RunframeProxy, TargetsWithControlsAreNotForwarded) {
  // Percent-encoded controls are ordinary characters here and pass, as do bytes above 0x7F; only
  // raw control bytes, DEL included, are refused.
  for (const char* ok : {"/api/files/get?file_path=lib%2Findex.tsx", "/a%0D%0Ab", "/", "/\xC3\xA9"})
    EXPECT_TRUE(is_forwardable_target(ok)) << ok;
  for (const char* bad : {"/a\rX-Evil: 1", "/a\nb", "/a\tb", "/a\x7F", "/a\x01"})
    EXPECT_FALSE(is_forwardable_target(bad)) << bad;
  // The explicit length keeps the NUL inside the string; as a plain literal it would be just "/a".
  EXPECT_FALSE(is_forwardable_target(std::string("/a\0b", 4)));
}

}  // namespace
}  // namespace brixel
