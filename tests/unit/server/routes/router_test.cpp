/*
 * Checks the route table in two ways: which handler a path and method lead to, and what access a
 * path demands. The lookups are called directly on plain strings, so no handler runs and no server
 * state is needed. Access is asked by path alone, without the method, which is why a separate test
 * holds the table's rows for one path to the same access.
 */
#include <gtest/gtest.h>

#include "server/routes/control_routes.h"
#include "server/routes/eval_routes.h"
#include "server/routes/mailbox_routes.h"
#include "server/routes/report_routes.h"
#include "server/routes/routes.h"
#include "server/routes/slingshot.h"
#include "server/routes/ticket_routes.h"

namespace brixel {
namespace {

TEST(RouteTable, PathsAndMethodsFindTheirRoute) {
  struct Case {
    const char* method;
    const char* path;
    RouteHandler want;  // nullptr: 404
  };
  // Paths are compared as sent: case, a trailing slash and percent-encoding all count, so
  // "/%73tate" is not "/state". Some rows take any method, as DELETE on "/state" shows, while
  // others refuse even HEAD. The id in "/eval/" may be empty or hold slashes for a GET, but a GET
  // ending in "/result" finds nothing.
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
    const Route* r = find_route(c.path, c.method);
    // Comparing handler pointers tells apart routes that share a path; a missing route reads as
    // nullptr and so matches the 404 rows.
    EXPECT_EQ(r ? r->handler : nullptr, c.want) << c.method << " " << c.path;
  }
  // The patterns of the other modules' routes.
  const std::pair<const char*, bool> patterns[] = {
      {"/chip-footprint/", true},  {"/chip-footprint/U1", true}, {"/chip-glb/.glb", true},
      {"/chip-glb/a/b.glb", true}, {"/chip-glb/", false},        {"/chip-footprint", false},
  };
  for (const auto& [path, routed] : patterns) {
    EXPECT_EQ(find_route(path, "GET") != nullptr, routed) << path;
  }
}

// What a sender must show comes from the table: rows of one path agree, and
// only the page, its files and the ticket exchange go without the token.
TEST(RouteTable, AccessOfEachPath) {
  // Compares every row with every other, so a new row for an existing path cannot quietly ask for
  // less than its neighbours.
  for (const Route& a : route_table()) {
    for (const Route& b : route_table()) {
      if (a.path == b.path && a.match == b.match) EXPECT_EQ(a.access, b.access) << a.path;
    }
  }
  using enum RouteAccess;
  // A path without a route still asks for the token, and so does a near miss such as
  // "/index.html/" or another file under "/js/".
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

}  // namespace
}  // namespace brixel
