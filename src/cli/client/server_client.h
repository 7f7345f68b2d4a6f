// The command-line clients' requests to a running preview server. Each
// carries the server's access token, read from the port's token file
// (common/access_token.h); a port without a readable token file has no
// brixel server of this user, so the request fails the way one to a port
// where nothing listens does, under the caller's usual message. So does a
// port held by another user's program: the token goes out only on a
// connection whose far end is this user's socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/http_client.h"

namespace brixel {

// The token of the server on the port; "<url>: no brixel server on this
// port (...)" when its file is missing or unusable, `url` naming the request.
Result<std::string> server_token(uint16_t port, std::string_view url);

// GET and POST of a route ("/state") of the server on the port, as
// http_get, http_post_json and http_post_empty; "<url>: no brixel server on
// this port (127.0.0.1:<port> is held by another user (uid <n>))" with
// nothing sent where another user listens.
Result<HttpResponse> server_get(uint16_t port, std::string_view route, std::chrono::milliseconds timeout);
Result<HttpResponse> server_post_json(uint16_t port, std::string_view route, const nlohmann::json& body,
                                      std::chrono::milliseconds timeout);
// POST as server_post_json, but a reply of any status is a reply, for a
// caller that tells the user what a refusal means.
Result<HttpResponse> server_exchange_json(uint16_t port, std::string_view route, const nlohmann::json& body,
                                          std::chrono::milliseconds timeout);
Result<HttpResponse> server_post_empty(uint16_t port, std::string_view route, std::chrono::milliseconds timeout);

}  // namespace brixel
