/*
 * Hands the parsed JSON body to relay_tts and copies the result into the reply; a body that does
 * not parse returns its error before the relay is called.
 */
#include "server/tts_route.h"

#include <nlohmann/json.hpp>

#include "server/tts_relay.h"

namespace brixel {

Status serve_tts(ServerState&, const Request& request, Reply& reply) {
  auto body = request.body_json();
  if (!body) return std::move(body).error();
  TtsReply relayed = relay_tts(*body);
  send_body(reply, relayed.status, std::move(relayed.body), relayed.content_type);
  if (relayed.cache) reply.add_header("X-Brixel-Tts-Cache", *relayed.cache);
  return {};
}

}  // namespace brixel
