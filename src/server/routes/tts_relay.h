// The page's narration: text relayed to the local speech service on
// 127.0.0.1:8795 when that port is held by this user's own program, clips of
// up to 16 MiB cached in the temporary folder.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "server/routes/route.h"

namespace brixel {

struct TtsReply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> cache;  // "hit" or "miss" on success
};

// The clip for a request body {"text", "voice", "rate"}.
TtsReply relay_tts(const nlohmann::json& request);

Status serve_tts(ServerState& state, const Request& request, Reply& reply);  // POST "/api/tts"

// <TMPDIR or /tmp>/brixel-tts.
std::string tts_cache_dir();

// Cache file name: the first 16 hex digits of SHA-256(text|voice|rate), ".mp3".
std::string tts_cache_name(const std::string& text, const std::string& voice, const std::string& rate);

}  // namespace brixel
