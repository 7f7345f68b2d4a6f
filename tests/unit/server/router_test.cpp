/*
 * Exercises request routing, the access and sender checks, the parsing of ids and queries, the
 * console ring, and a few complete requests. Most tests call one function with a table of inputs
 * and need no server. The later ones go through Direct, which runs handle_request in process on a
 * server state of its own. Calls on one Direct share that state, so a POST can be checked by the
 * GET that follows it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/control_routes.h"
#include "server/eval_routes.h"
#include "server/mailbox_routes.h"
#include "server/report_routes.h"
#include "server/routes.h"
#include "server/sender_check.h"
#include "server/slingshot.h"
#include "server/state.h"
#include "server/tab_tickets.h"

namespace brixel {
namespace {

// Handlers are compared as function pointers, so a row proves which route was chosen without
// running it. An unknown path and a known path with the wrong method both give nullptr.
TEST(RouteTable, PathsAndMethodsFindTheirRoute) {
  struct Case {
    const char* method;
    const char* path;
    RouteHandler want;  // nullptr: 404
  };
  // Paths are matched as sent: case counts, escapes are not decoded and a trailing slash makes a
  // different path. HEAD is not accepted wherever GET is: /health takes it, /eval/pending does
  // not.
  const Case cases[] = {
      {"GET", "/health", report_health},
      {"HEAD", "/health", report_health},
      {"DELETE", "/state", report_state},
      {"POST", "/shutdown", shutdown_server},
      {"GET", "/shutdown", nullptr},
      {"GET", "/reload", nullptr},
      {"POST", "/ticket", issue_ticket_route},
      {"GET", "/ticket", nullptr},
      {"POST", "/ticket/exchange", exchange_ticket_route},
      {"GET", "/ticket/exchange", nullptr},  // a link or a prefetch spends no ticket
      {"GET", "/eval", nullptr},
      {"POST", "/eval", eval_enqueue},
      {"GET", "/eval/pending", eval_hand_out},
      {"HEAD", "/eval/pending", nullptr},
      {"POST", "/eval/pending", nullptr},  // the fixed path wins over the patterns
      {"POST", "/eval/pending/result", eval_job_result},
      {"GET", "/eval/abc", eval_job_state},
      {"GET", "/eval/", eval_job_state},
      {"GET", "/eval//eval/abc", eval_job_state},
      {"GET", "/eval/abc/result", nullptr},
      {"POST", "/eval/abc", nullptr},
      {"POST", "/eval/abc/result", eval_job_result},
      {"POST", "/eval/", nullptr},
      {"GET", "/api/walkthrough", walkthrough_status_read},
      {"POST", "/api/walkthrough", queue_walkthrough},
      {"HEAD", "/api/components", nullptr},
      {"POST", "/api/components", components_store},
      {"GET", "/console", console_read},
      {"POST", "/console", console_append},
      {"GET", "/console/", nullptr},
      {"GET", "/state/", nullptr},
      {"GET", "/State", nullptr},
      {"GET", "/%73tate", nullptr},
      {"PATCH", "/api/camera-command", take_page_command},
      {"GET", "/glb/", nullptr},
      {"GET", "/chip-glb", nullptr},
      {"GET", "/chip-glb/x.txt", nullptr},
      {"GET", "/runframe/", serve_runframe_page},
      {"GET", "/runframe/x", serve_runframe_proxy},
      {"GET", "/runframex", nullptr},
  };
  for (const auto& c : cases) {
    // find_route returns null when nothing matches, so the pointer is tested before its handler is
    // read; a missing route then fails its row instead of crashing the test.
    const Route* r = find_route(c.path, c.method);
    EXPECT_EQ(r ? r->handler : nullptr, c.want) << c.method << " " << c.path;
  }
  // The patterns of the other modules' routes.
  const std::pair<const char*, bool> patterns[] = {
      {"/chip-footprint/", true}, {"/chip-footprint/U1", true}, {"/chip-glb/.glb", true},
      {"/chip-glb/a/b.glb", true}, {"/chip-glb/", false},       {"/chip-footprint", false},
  };
  // Only the existence of a route is checked here, not its handler. The part after the prefix may
  // be empty, as in /chip-glb/.glb, or contain slashes, as in /chip-glb/a/b.glb.
  for (const auto& [path, routed] : patterns) {
    EXPECT_EQ(find_route(path, "GET") != nullptr, routed) << path;
  }
}

// What a sender must show comes from the table: rows of one path agree, and
// only the page, its files and the ticket exchange go without the token.
TEST(RouteTable, AccessOfEachPath) {
  // route_access is given a path but no method, so two rows for one path with different access
  // would leave its answer unclear. Rows that differ in their kind of match are not compared.
  for (const Route& a : route_table()) {
    for (const Route& b : route_table()) {
      if (a.path == b.path && a.match == b.match) EXPECT_EQ(a.access, b.access) << a.path;
    }
  }
  using enum RouteAccess;
  // Token is also the answer for paths that resemble an open one, such as /index.html/ and
  // /js/other.js, and for /nowhere. A new file the page loads before it has a token therefore
  // needs Open access of its own.
  const std::pair<const char*, RouteAccess> cases[] = {
      {"/", Open},
      {"/index.html", Open},
      {"/preview/", Open},
      {"/velk.css", Open},
      {"/favicon.ico", Open},
      {"/js/tscircuit-alphabet.js", Open},
      {"/ticket/exchange", Ticket},
      {"/ticket", Token},
      {"/state", Token},
      {"/circuit.json", Token},
      {"/runframe/", Token},
      {"/runframe/x", Token},
      {"/eval/abc", Token},
      {"/js/other.js", Token},
      {"/index.html/", Token},
      {"/nowhere", Token},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(route_access(path), want) << path;
}

// The prefix is removed as long as the rest still starts with /eval/. From /eval//eval/x the first
// pass leaves /eval/x and the second x; from /eval/eval/x it leaves eval/x, which lacks the
// leading slash and stays. The suffix needs its slash too, so a bare result is kept.
TEST(EvalIds, StripEveryRepetition) {
  EXPECT_EQ(strip_eval_prefix("/eval//eval/x"), "x");
  EXPECT_EQ(strip_eval_prefix("/eval/eval/x"), "eval/x");
  EXPECT_EQ(strip_eval_prefix("/eval/x/eval/"), "x/eval/");
  EXPECT_EQ(strip_eval_prefix("/eval/"), "");
  EXPECT_EQ(strip_result_suffix("abc/result/result"), "abc");
  EXPECT_EQ(strip_result_suffix("result"), "result");
}

// Pieces between & signs are tried in order, and one that does not parse in full is skipped:
// x&since=1x&since=2 gives 2, not 1. A single leading + is allowed. The largest 64-bit value is
// accepted, and one more is refused rather than wrapped to 0.
TEST(ParseSince, FirstValidPieceWins) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"since=3", 3},
      {"since=abc&since=3", 3},
      {"since=+3", 3},
      {"since=-3", std::nullopt},
      {"since=", std::nullopt},
      {"since=+", std::nullopt},
      {"since=++3", std::nullopt},
      {"since=18446744073709551615", UINT64_MAX},
      {"since=18446744073709551616", std::nullopt},
      {"a=1&since=007", 7},
      {"x&since=1x&since=2", 2},
      {"", std::nullopt},
      {"Since=4", std::nullopt},
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(parse_since(query), want) << query;
}

// Host and Origin must both pass. An absent header passes, but one that is present and empty does
// not. The port of Host is free, as localhost:1 shows, whereas Origin must match in scheme and
// port, so 8851 is refused when the server has 8850.
TEST(SenderCheck, LoopbackNamesAndOwnOrigins) {
  const SenderPolicy policy = make_sender_policy(8850, std::nullopt);
  using O = std::optional<std::string_view>;
  struct Case {
    O host;
    O origin;
    bool allowed;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {"127.0.0.1:8850", std::nullopt, true},
      {"127.0.0.1", std::nullopt, true},
      {"localhost:1", std::nullopt, true},
      {"LocalHost:8850", std::nullopt, true},
      {"[::1]:8850", std::nullopt, true},
      {"[::1]", std::nullopt, true},
      {"evil.example", std::nullopt, false},
      {"127.0.0.1.evil.example", std::nullopt, false},
      {"localhost:80:80", std::nullopt, false},
      {"", std::nullopt, false},
      {"127.0.0.1:8850", "null", true},
      {"127.0.0.1:8850", "http://127.0.0.1:8850", true},
      {"127.0.0.1:8850", "http://localhost:8850", true},
      {"127.0.0.1:8850", "http://[::1]:8850", true},
      {"127.0.0.1:8850", "http://127.0.0.1:8851", false},
      {"127.0.0.1:8850", "https://127.0.0.1:8850", false},
      {"127.0.0.1:8850", "http://evil.example", false},
      {"127.0.0.1:8850", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sender_allowed(policy, c.host, c.origin), c.allowed)
        << c.host.value_or("(none)") << " / " << c.origin.value_or("(none)");
  }
}

// The policy's port replaces {{port}} in the template, and only scheme, host and port count for
// the origin, so the /proxy/ path plays no part. Host names compare without regard to case.
TEST(SenderCheck, WorkspaceProxyOriginAndHost) {
  const SenderPolicy path_proxy = make_sender_policy(8850, "https://ws.example.test/proxy/{{port}}/");
  EXPECT_TRUE(sender_allowed(path_proxy, "ws.example.test", "https://ws.example.test"));
  EXPECT_TRUE(sender_allowed(path_proxy, "127.0.0.1:8850", "https://WS.example.test"));
  EXPECT_FALSE(sender_allowed(path_proxy, "127.0.0.1:8850", "https://other.example.test"));

  // Here the port is part of the host name, so each server has an origin of its own: 8851-ws is
  // accepted, and 8850-ws, which belongs to another port, is refused.
  const SenderPolicy host_proxy = make_sender_policy(8851, "https://{{port}}-ws.example.test:8443");
  EXPECT_TRUE(sender_allowed(host_proxy, "8851-ws.example.test:8443", "https://8851-ws.example.test:8443"));
  EXPECT_FALSE(sender_allowed(host_proxy, "127.0.0.1", "https://8850-ws.example.test:8443"));
}

// Pushing sequence numbers 0 to 2004 into 2000 places drops the five oldest, 0 to 4. Index 0 is
// thus the oldest entry kept, number 5, and the loop checks that reading stays in order across the
// point where old entries were replaced.
TEST(ConsoleRingTest, KeepsTheNewest2000InOrder) {
  ConsoleRing ring;
  for (uint64_t i = 0; i < 2005; ++i) ring.push(ConsoleEntry{i, 0, "log", std::to_string(i)});
  ASSERT_EQ(ring.size(), 2000u);
  EXPECT_EQ(ring.at(0).seq, 5u);
  EXPECT_EQ(ring.newest().seq, 2004u);
  for (size_t i = 1; i < ring.size(); ++i) EXPECT_EQ(ring.at(i).seq, ring.at(i - 1).seq + 1);
}

// Runs a route directly, without HTTP.
struct Direct {
  // Built anew for each Direct, so queued jobs and commands never carry over from one test to
  // another.
  std::shared_ptr<ServerState> state = build_server_state(ServerConfig{"/nowhere", 8850, 3040, {}});
  // A status that is not ok fails the test, though the reply is still returned. A test that
  // expects such a status has to call handle_request itself.
  Reply call(const char* method, const char* target, std::string body = "") {
    Reply reply;
    Status s = handle_request(*state, Request(method, target, {}, std::move(body)), reply);
    EXPECT_TRUE(s.ok()) << target;
    return reply;
  }
};

// The loop is quick enough for many requests to fall within the same millisecond, where a number
// taken from the clock alone would repeat. The set reports a repeat through the second member of
// insert's result.
TEST(EvalQueue, IdsNeverRepeatWithinOneMillisecond) {
  Direct d;
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    auto body = nlohmann::json::parse(d.call("POST", "/eval", R"({"code":"x"})").body);
    std::string id = body["id"];
    // Searching backwards from position 0 can only match at the start, so this tests for the
    // prefix. The next check starts at 5, the length of eval_, and wants digits alone from there
    // on.
    ASSERT_EQ(id.rfind("eval_", 0), 0u);
    ASSERT_EQ(id.find_first_not_of("0123456789", 5), std::string::npos) << id;
    EXPECT_TRUE(ids.insert(id).second) << id;
  }
}

// Invalid UTF-8 fails the request itself, while JSON of an unexpected shape does not: the array
// [1,2] has no view, so the default isometric is queued.
TEST(RequestBody, NotUtf8IsARequestErrorNotJsonIsEmpty) {
  Direct d;
  Reply reply;
  Status s = handle_request(*d.state, Request("POST", "/api/tour", {}, "\xff"), reply);
  EXPECT_FALSE(s.ok());
  d.call("POST", "/api/set-view", "[1,2]");
  EXPECT_EQ(d.call("GET", "/api/camera-command").body, R"({"type":"set_view","view":"isometric"})");
  // Numbers come back as floating point, 1 as 1.0, and the text given for radius becomes null.
  // Replies are compared as exact text, so the alphabetical key order of nlohmann::json matters as
  // well.
  d.call("POST", "/api/set-camera", R"({"alpha":1,"beta":-2.5,"radius":"far"})");
  EXPECT_EQ(d.call("GET", "/api/camera-command").body,
            R"({"alpha":1.0,"beta":-2.5,"radius":null,"type":"set_camera"})");
}

}  // namespace
}  // namespace brixel
