/*
 * Passes commands from clients to the page through a single slot, which the page empties by
 * polling. The toggle routes also record their result in a flag map before they store the command.
 * Those maps outlast the slot, so a command that is replaced before a page takes it still leaves
 * its flag set, and the state report shows it.
 */
#include "server/routes/mailbox_routes.h"

#include "server/core/state.h"

namespace brixel {
namespace {

// A new command replaces one no page has taken yet.
void store_command(ServerState& state, nlohmann::json command) {
  std::lock_guard<std::mutex> lock(state.page_command.mutex);
  state.page_command.value = std::move(command);
}

// A missing number is sent as an explicit null, so the command has the same keys whatever the
// client left out.
nlohmann::json number_or_null(const nlohmann::json& body, std::string_view key) {
  auto n = json_number_at(body, key);
  return n ? nlohmann::json(*n) : nlohmann::json(nullptr);
}

// Flips or sets one boolean of a flag map; `unset` is what a name never seen counts as.
bool set_flag(Guarded<nlohmann::json>& flags, const std::string& name, std::optional<bool> value, bool unset) {
  // Reading and writing under one lock makes two simultaneous flips of one name both count.
  std::lock_guard<std::mutex> lock(flags.mutex);
  auto it = flags.value.find(name);
  const bool current = it != flags.value.end() && it->is_boolean() ? it->get<bool>() : unset;
  // Without a value the flag flips: a name never seen becomes false when unset is true, and true
  // when unset is false.
  const bool next = value.value_or(!current);
  flags.value[name] = next;
  return next;
}

// The routes that only store one command from one text key.
Status queue_action(ServerState& state, const Request& request, Reply& reply, const char* type, const char* key,
                    const char* fallback) {
  auto body = request.body_json();
  // A body that cannot be read returns here, before the slot is touched, so a waiting command
  // survives.
  if (!body) return std::move(body).error();
  std::string value = json_text_at(*body, key).value_or(fallback);
  store_command(state, {{"type", type}, {key, std::move(value)}});
  send_empty(reply);
  return {};
}

}  // namespace

Status take_page_command(ServerState& state, const Request&, Reply& reply) {
  std::optional<nlohmann::json> command;
  {
    std::lock_guard<std::mutex> lock(state.page_command.mutex);
    command = std::move(state.page_command.value);
    // Moving out of an optional leaves it engaged, so without the reset the next poll would get a
    // moved-from command instead of null.
    state.page_command.value.reset();
  }
  send_json(reply, 200, command ? *command : nlohmann::json(nullptr));
  return {};
}

Status queue_set_view(ServerState& state, const Request& request, Reply& reply) {
  return queue_action(state, request, reply, "set_view", "view", "isometric");
}

Status queue_tour(ServerState& state, const Request& request, Reply& reply) {
  return queue_action(state, request, reply, "tour", "action", "start");
}

Status queue_walkthrough(ServerState& state, const Request& request, Reply& reply) {
  return queue_action(state, request, reply, "walkthrough", "action", "start");
}

Status queue_set_camera(ServerState& state, const Request& request, Reply& reply) {
  auto body = request.body_json();
  if (!body) return std::move(body).error();
  store_command(state, {{"type", "set_camera"},
                        {"alpha", number_or_null(*body, "alpha")},
                        {"beta", number_or_null(*body, "beta")},
                        {"radius", number_or_null(*body, "radius")}});
  send_empty(reply);
  return {};
}

Status toggle_flag(ServerState& state, const Request& request, Reply& reply) {
  auto body = request.body_json();
  if (!body) return std::move(body).error();
  std::string name = json_text_at(*body, "name").value_or("");
  // The command carries the resulting value, not the request to flip, so the page need not know
  // the earlier state.
  const bool value = set_flag(state.toolbar_flags, name, json_bool_at(*body, "value"), false);
  store_command(state, {{"type", "toggle"}, {"name", name}, {"value", value}});
  send_json(reply, 200, {{"name", name}, {"value", value}});
  return {};
}

Status toggle_component(ServerState& state, const Request& request, Reply& reply) {
  auto body = request.body_json();
  if (!body) return std::move(body).error();
  std::string name = json_text_at(*body, "name").value_or("");
  // Refused before set_flag runs, so the visibility map gets no entry under an empty name.
  if (name.empty()) {
    send_json(reply, 400, {{"error", "missing name"}});
    return {};
  }
  // Components count as visible until told otherwise, so a first toggle without "visible" hides
  // one.
  const bool visible = set_flag(state.component_visibility, name, json_bool_at(*body, "visible"), true);
  store_command(state, {{"type", "toggle_component"}, {"name", name}, {"visible", visible}});
  send_json(reply, 200, {{"name", name}, {"visible", visible}});
  return {};
}

}  // namespace brixel
