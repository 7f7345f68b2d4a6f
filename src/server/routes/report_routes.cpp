/*
 * Takes JSON that the page posts about itself and hands it back to readers. Console entries go
 * into a ring under rising sequence numbers, and a reader passes back the next_since of its last
 * reply to get only newer ones. The component list and the walkthrough status are single slots in
 * which a new value replaces the old. A body that cannot be read returns an error, while JSON of
 * an unexpected shape still gets the empty reply.
 */
#include "server/routes/report_routes.h"

#include "server/core/state.h"

namespace brixel {
namespace {

void store_value(Guarded<nlohmann::json>& slot, nlohmann::json value) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.value = std::move(value);
}

constexpr size_t kMaxConsoleText = 64 * 1024;

// A page that logs megabytes would otherwise fill the ring with them: the
// text keeps its first 64 KiB (whole characters) and says how much it had.
void cut_console_text(std::string& text) {
  if (text.size() <= kMaxConsoleText) return;
  const size_t total = text.size();
  // text[end] is the first byte to go. If it continues a character, the cut moves back to that
  // character's lead byte: a three-byte character starting at 65535 is dropped whole and end
  // becomes 65535.
  size_t end = kMaxConsoleText;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  // Added after the cut, so a stored text can exceed 64 KiB by the length of this note.
  text += " [message cut: " + std::to_string(end) + " of " + std::to_string(total) + " bytes shown]";
}

}  // namespace

void push_console_entry(ServerState& state, std::string level, std::string text) {
  cut_console_text(level);
  cut_console_text(text);
  // Read before the lock is taken, so with concurrent callers only seq, not ts_ms, is sure to
  // follow ring order.
  const uint64_t ts_ms = unix_now_ms();
  std::lock_guard<std::mutex> lock(state.console_ring.mutex);
  // Numbered under the ring's lock, so ring order is sequence order.
  const uint64_t seq = state.next_console_seq.fetch_add(1);
  state.console_ring.value.push(ConsoleEntry{seq, ts_ms, std::move(level), std::move(text)});
}

Status console_append(ServerState& state, const Request& request, Reply& reply) {
  auto body = request.body_json();
  if (!body) return std::move(body).error();
  auto messages = body->is_object() ? body->find("messages") : body->end();
  // An object whose "messages" is not an array is treated as a single entry. Inside a batch, a
  // message without text is still stored, with an empty one.
  if (body->is_object() && messages != body->end() && messages->is_array()) {
    for (const auto& message : *messages) {
      push_console_entry(state, json_text_at(message, "level").value_or("log"),
                         json_text_at(message, "text").value_or(""));
    }
  } else {
    auto text = json_text_at(*body, "text");
    // A single entry without text, or with an empty one, stores nothing.
    if (text && !text->empty()) {
      push_console_entry(state, json_text_at(*body, "level").value_or("log"), std::move(*text));
    }
  }
  send_empty(reply);
  return {};
}

// A malformed piece is skipped, not fatal: "since=x&since=5" gives 5. One leading plus is
// accepted, but digits must follow it.
std::optional<uint64_t> parse_since(std::string_view query) {
  for (std::string_view piece : query_pieces(query)) {
    if (!piece.starts_with("since=")) continue;
    std::string_view digits = piece.substr(6);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    bool ok = !digits.empty();
    uint64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      const uint64_t d = static_cast<uint64_t>(c - '0');
      // Tests for overflow before multiplying: after 1844674407370955161 a 5 still fits (it gives
      // UINT64_MAX), a 6 does not.
      if (value > (UINT64_MAX - d) / 10) {
        ok = false;
        break;
      }
      value = value * 10 + d;
    }
    if (ok) return value;
  }
  return std::nullopt;
}

Status console_read(ServerState& state, const Request& request, Reply& reply) {
  auto query = request.query();
  const uint64_t since = query ? parse_since(*query).value_or(0) : 0;
  nlohmann::json messages = nlohmann::json::array();
  uint64_t next_since = since;
  {
    std::lock_guard<std::mutex> lock(state.console_ring.mutex);
    const ConsoleRing& ring = state.console_ring.value;
    for (size_t i = 0; i < ring.size(); ++i) {
      const ConsoleEntry& e = ring.at(i);
      if (e.seq < since) continue;
      messages.push_back({{"level", e.level}, {"seq", e.seq}, {"text", e.text}, {"ts_ms", e.ts_ms}});
    }
    // With entries 5 to 7 and since=6, the reply holds 6 and 7 and next_since is 8. A since beyond
    // the newest entry also comes back as 8; an empty ring returns since unchanged.
    if (!ring.empty()) next_since = ring.newest().seq + 1;
  }
  send_json(reply, 200, {{"messages", std::move(messages)}, {"next_since", next_since}});
  return {};
}

Status components_store(ServerState& state, const Request& request, Reply& reply) {
  auto body = request.body_json();
  if (!body) return std::move(body).error();
  if (body->is_object()) {
    auto it = body->find("components");
    // A body without "components" leaves the stored list as it was.
    if (it != body->end()) store_value(state.components, std::move(*it));
  }
  send_empty(reply);
  return {};
}

Status components_read(ServerState& state, const Request&, Reply& reply) {
  send_json_text(reply, 200, locked_json_text(state.components));
  return {};
}

Status walkthrough_status_store(ServerState& state, const Request& request, Reply& reply) {
  auto body = request.body_json();
  if (!body) return std::move(body).error();
  store_value(state.walkthrough_status, std::move(*body));
  send_empty(reply);
  return {};
}

Status walkthrough_status_read(ServerState& state, const Request&, Reply& reply) {
  send_json_text(reply, 200, locked_json_text(state.walkthrough_status));
  return {};
}

}  // namespace brixel
