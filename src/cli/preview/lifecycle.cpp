/*
 * Turns one HTTP exchange with the preview server on a port into status lines and the Status of a
 * command. Where the answer matters, the body is parsed and its fields are type-checked before
 * use, so a reply of an unexpected shape gives a default or an error Status, not a JSON exception.
 * The reading of how tsci dev ended is shared by run_health and ended_tsci_dev, so both word it
 * alike.
 */
#include "cli/preview/lifecycle.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/client/server_client.h"
#include "cli/output/plain_output.h"
#include "cli/output/status_line.h"
#include "common/http_client.h"
#include "common/process.h"

namespace brixel {
namespace {

using nlohmann::json;
using std::chrono::seconds;

std::string port_text(uint16_t port) { return std::to_string(port); }

// A non-negative integer of the reply, else 0.
std::string count_or_zero(const json& doc, const char* key) {
  if (doc.is_object()) {
    auto it = doc.find(key);
    if (it != doc.end()) {
      // Tested first: is_number_integer also holds for unsigned values, and one above the int64_t
      // maximum would turn negative there and be shown as 0. Values such as -1 or 3.5 do end as 0.
      if (it->is_number_unsigned()) return std::to_string(it->get<uint64_t>());
      if (it->is_number_integer() && it->get<int64_t>() >= 0) return std::to_string(it->get<int64_t>());
    }
  }
  return "0";
}

// A whole number from 0 to 255 under the key, else nothing.
std::optional<int> small_int_at(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // An unsigned value too large for int64_t comes out negative here, so the range test rejects it
  // too.
  const int64_t value = it->get<int64_t>();
  if (value < 0 || value > 255) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

// The code is tried before the signal: code 1 becomes the word 256, signal 9 stays 9. A null
// tsci_exit gives nothing, while an object with neither value usable still counts as an end.
std::optional<std::string> tsci_dev_end_in_health(const json& reply) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find("tsci_exit");
  if (it == reply.end() || !it->is_object()) return std::nullopt;
  // Back into the word waitpid gives, to be told as the server tells it.
  if (auto code = small_int_at(*it, "code")) return "exited (" + exit_status_text(ExitStatus{*code << 8}) + ")";
  // In a wait status a low part of 0 means a normal exit and 0x7f a stopped process, so only 1 to
  // 126 can stand for a signal.
  if (auto sig = small_int_at(*it, "signal"); sig && *sig > 0 && *sig < 0x7f)
    return "exited (" + exit_status_text(ExitStatus{*sig}) + ")";
  return "has exited";
}

// A failed request or an unparsable body also gives nothing, so an empty result does not prove
// that tsci dev is running.
std::optional<std::string> ended_tsci_dev(uint16_t port) {
  auto reply = server_get(port, "/health", seconds(2));
  if (!reply) return std::nullopt;
  auto doc = parse_json_reply(reply->body);
  if (!doc) return std::nullopt;
  return tsci_dev_end_in_health(*doc);
}

Status run_stop(const StopArgs& args) {
  auto reply = server_post_empty(args.port, "/shutdown", seconds(3));
  if (reply) {
    print_ok("stopped");
    return {};
  }
  print_error_string("could not reach running instance on port " + port_text(args.port) + ": " + reply.error().message);
  print_hint("pass --port if you started with a non-default port");
  return Error("stop failed");
}

// Joined by hand to keep "running" first, since a json object would sort "error" before it.
// Invalid UTF-8 is replaced, where the default handler would throw.
std::string offline_status_json(const std::string& error_text) {
  // A fixed shape; the text is escaped so that a quote or backslash in it
  // cannot break the line (ordinary texts come out unchanged).
  return "{\"running\":false,\"error\":" + json(error_text).dump(-1, ' ', false, json::error_handler_t::replace) + "}";
}

// A server that does not answer is a valid result here and returns success, unlike in run_health;
// only an unparsable reply fails.
Status run_status(const StatusArgs& args) {
  auto reply = server_get(args.port, "/state", seconds(2));
  if (!reply) {
    if (args.json)
      write_stdout_json(offline_status_json(reply.error().message) + "\n");
    else
      print_error_string("not running on port " + port_text(args.port) + ": " + reply.error().message);
    return {};
  }
  auto doc = parse_json_reply(reply->body);
  if (!doc) return std::move(doc).error();
  if (args.json) {
    write_stdout_json(doc->dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
    return {};
  }
  std::string project = "?";
  if (doc->is_object()) {
    auto it = doc->find("project_dir");
    if (it != doc->end() && it->is_string()) project = it->get<std::string>();
  }
  print_ok_string("running \xE2\x80\x94 project=" + project + " tsci_port=" + count_or_zero(*doc, "tsci_port") +
                  " port=" + count_or_zero(*doc, "port"));
  return {};
}

Status run_reload(const ReloadArgs& args) {
  auto reply = server_post_empty(args.port, "/reload", seconds(2));
  if (reply) {
    print_ok("reload triggered");
    return {};
  }
  print_error_string("reload failed: " + reply.error().message);
  return Error("reload failed");
}

Status run_health(const HealthArgs& args) {
  auto reply = server_get(args.port, "/health", seconds(2));
  if (!reply) {
    print_error_string("not running on port " + port_text(args.port) + ": " + reply.error().message);
    print_hint("start it with `brixel start <project-dir>`");
    return Error("not running");
  }
  auto doc = parse_json_reply(reply->body);
  if (!doc) return std::move(doc).error();
  // Checked before reachability, so that an ended child gets the restart advice instead of the
  // hint to look at the logs.
  if (auto ended = tsci_dev_end_in_health(*doc)) {
    print_error_string("tsci dev is not running: it " + *ended);
    print_hint(kRestartTsciDevHint);
    return Error("unhealthy");
  }
  if (doc->is_object()) {
    auto it = doc->find("tsci_reachable");
    // The type test guards get<bool>, which throws on other types; a missing or non-boolean field
    // counts as unreachable.
    if (it != doc->end() && it->is_boolean() && it->get<bool>()) {
      print_ok("healthy \xE2\x80\x94 tsci=true");
      return {};
    }
  }
  print_error("tsci dev is not reachable");
  print_hint("check `brixel status` and the tsci dev logs");
  return Error("unhealthy");
}

}  // namespace brixel
