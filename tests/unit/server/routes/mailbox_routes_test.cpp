/*
 * Sends malformed or mistyped bodies through the request handler and reads the resulting camera
 * command back with a GET.
 */
#include "server/routes/mailbox_routes.h"

#include <gtest/gtest.h>

#include "direct_routes.h"

namespace brixel {
namespace {

TEST(RequestBody, NotUtf8IsARequestErrorNotJsonIsEmpty) {
  testing::DirectRoutes d;
  Reply reply;
  Status s = handle_request(*d.state, Request("POST", "/api/tour", {}, "\xff"), reply);
  EXPECT_FALSE(s.ok());
  // Valid JSON, but no object: the view falls back to isometric.
  d.call("POST", "/api/set-view", "[1,2]");
  EXPECT_EQ(d.call("GET", "/api/camera-command").body, R"({"type":"set_view","view":"isometric"})");
  // A radius that is not a number is handed on as null.
  d.call("POST", "/api/set-camera", R"({"alpha":1,"beta":-2.5,"radius":"far"})");
  EXPECT_EQ(d.call("GET", "/api/camera-command").body,
            R"({"alpha":1.0,"beta":-2.5,"radius":null,"type":"set_camera"})");
}

}  // namespace
}  // namespace brixel
