/*
 * Turns a JSON request for speech into an MP3 clip, from a disk cache or from a speech service on
 * a loopback port. A miss takes two calls in order: the synth call yields a clip id, and that id
 * names the clip to download. Both calls go through one helper that checks who owns the listener
 * and caps the answer's size. Failures past the body's parsing become plain-text replies, not
 * error statuses.
 */
#include "server/routes/tts_relay.h"
#include "common/sha256.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/http_client.h"
#include "common/own_listener.h"
#include "server/project/cache_files.h"
#include "server/project/unicode_space.h"

namespace brixel {

namespace {

constexpr uint16_t kServicePort = 8795;
constexpr const char* kService = "http://127.0.0.1:8795";
// What the relay keeps of one answer of the service, a clip or the synth's.
constexpr uint64_t kMaxAnswerBytes = 16u << 20;
constexpr const char* kDefaultVoice = "en-US-AndrewNeural";
constexpr const char* kDefaultRate = "+0%";

// The fallback covers a body that is not an object, a missing key and a value that is not a
// string; an empty string is kept as given.
std::string text_or(const nlohmann::json& body, const char* key, const char* fallback) {
  if (!body.is_object()) return fallback;
  auto it = body.find(key);
  return (it != body.end() && it->is_string()) ? it->get<std::string>() : std::string(fallback);
}

// Clip ids go into the download path, so only plain names are taken.
bool is_plain_clip_id(const std::string& id) {
  if (id.empty()) return false;
  // Slashes, dots and percent signs all fail here, so an id cannot change the path it is put into:
  // "a_1" passes, "../x" does not.
  for (unsigned char c : id) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

TtsReply text_reply(int status, const char* content_type, std::string text) {
  return {status, content_type, std::move(text), std::nullopt};
}

TtsReply clip_reply(std::string bytes, const char* cache) {
  return {200, "audio/mpeg", std::move(bytes), std::string(cache)};
}

// The texts go only to a service of this user's own: another user's
// program on the port is refused before a byte is sent, as a service that
// is down would be.
std::optional<std::string> foreign_service(const ConnectionEnds& ends, uint16_t port, std::optional<uid_t> owner,
                                           uid_t self) {
  // A reason from the check becomes the connection's error text; no reason lets the request go
  // ahead.
  auto reason = own_listener_refusal(ends, port, owner, self);
  if (reason) return "refused: " + *reason;
  return std::nullopt;
}

Result<HttpResponse> ask_service(HttpRequest request) {
  request.connection_check = own_listener_check(kServicePort, foreign_service);
  request.max_body_bytes = kMaxAnswerBytes;
  return http_send(request);
}

}  // namespace

std::string tts_cache_dir() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset and gives /tmp/brixel-tts.
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/brixel-tts";
}

std::string tts_cache_name(const std::string& text, const std::string& voice, const std::string& rate) {
  // The first 8 digest bytes name the clip.
  const std::string name = sha256_hex(text + "|" + voice + "|" + rate).substr(0, 16);
  return name + ".mp3";
}

TtsReply relay_tts(const nlohmann::json& request) {
  const std::string text = text_or(request, "text", "");
  const std::string voice = text_or(request, "voice", kDefaultVoice);
  const std::string rate = text_or(request, "rate", kDefaultRate);
  // Trimming only decides whether there is anything to say; the text is hashed and sent with its
  // spaces intact.
  if (trim_unicode_space(text).empty()) return text_reply(400, "text/plain; charset=UTF-8", "missing text");

  const std::string dir = tts_cache_dir();
  // A shared folder that is not private to this user is left alone entirely.
  const bool cache_usable = prepare_cache_dir(dir).ok() || !is_shared_tmp_path(dir);
  const std::string path = dir + "/" + tts_cache_name(text, voice, rate);
  if (cache_usable) {
    // A hit returns before the service is contacted, so cached clips play even while it is down.
    if (auto cached = read_cache_entry(path)) return clip_reply(std::move(cached).value(), "hit");
  }

  const nlohmann::json synth_body = {{"rate", rate}, {"text", text}, {"voice", voice}};
  auto synth = ask_service(post_json_request(std::string(kService) + "/synth", synth_body, std::chrono::seconds(45)));
  if (!synth) return text_reply(502, "text/plain", "tts synth failed: " + synth.error().one_line());
  // With exceptions off, bad JSON comes back as a discarded value, which has to be tested before
  // the lookups below.
  auto answer = nlohmann::json::parse(synth->body, nullptr, false);
  const nlohmann::json::json_pointer clip_id("/clip/id");
  if (answer.is_discarded() || !answer.contains(clip_id) || !answer[clip_id].is_string() ||
      !is_plain_clip_id(answer[clip_id].get<std::string>())) {
    return text_reply(502, "text/plain", "tts synth returned no clip id");
  }
  const std::string id = answer[clip_id].get<std::string>();

  auto clip = ask_service(get_request(std::string(kService) + "/history/" + id + ".mp3", std::chrono::seconds(30)));
  if (!clip) return text_reply(502, "text/plain", "tts fetch mp3 failed: " + clip.error().one_line());
  // A failed write is ignored: the clip still goes out, and a later request synthesises it again.
  // This must come before the next line, which moves the bytes away.
  if (cache_usable) (void)write_cache_entry(path, clip->body);
  return clip_reply(std::move(clip->body), "miss");
}

Status serve_tts(ServerState&, const Request& request, Reply& reply) {
  auto body = request.body_json();
  if (!body) return std::move(body).error();
  TtsReply relayed = relay_tts(*body);
  send_body(reply, relayed.status, std::move(relayed.body), relayed.content_type);
  // Only clips carry a cache value, so error replies go out without this header.
  if (relayed.cache) reply.add_header("X-Brixel-Tts-Cache", *relayed.cache);
  return {};
}

}  // namespace brixel
