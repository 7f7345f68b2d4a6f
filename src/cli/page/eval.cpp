#include "cli/page/eval.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/output/status_line.h"
#include "cli/page/unreachable.h"
#include "cli/preview/server_client.h"
#include "common/http_client.h"

namespace brixel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string with_id(std::string text, const std::string& id) {
  if (size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, id);
  return text;
}

// now + secs, held at the clock's end when it cannot be represented.
Clock::time_point deadline_after(uint64_t secs) {
  const auto now = Clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  if (secs >= static_cast<uint64_t>(room.count())) return Clock::time_point::max();
  return now + std::chrono::seconds(secs);
}

void write_stderr_line(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Result<nlohmann::json> eval_and_wait(uint16_t port, std::string_view snippet,
                                     uint64_t timeout_secs, const EvalWait& wait) {
  auto posted = server_post_json(port, "/eval", {{"code", std::string(snippet)}}, 2s);
  if (!posted) return report_unreachable(posted.error()).error();
  auto reply = parse_json_reply(posted->body);
  if (!reply) return std::move(reply).error();
  auto id_it = reply->is_object() ? reply->find("id") : reply->end();
  if (!reply->is_object() || id_it == reply->end() || !id_it->is_string()) {
    return Error("server returned no id: " +
                 reply->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  const std::string id = id_it->get<std::string>();
  if (wait.print_queued) write_stderr_line("queued " + id);

  const auto deadline = deadline_after(timeout_secs);
  const std::string poll_route = "/eval/" + id;
  for (;;) {
    if (Clock::now() >= deadline) {
      print_error_string(with_id(wait.timeout_message, id));
      if (wait.timeout_hint) print_hint(*wait.timeout_hint);
      return Error("timeout");
    }
    auto polled = server_get(port, poll_route, 2s);
    if (!polled) {
      if (wait.report_poll_failure) print_error_string("eval poll failed: " + polled.error().one_line());
      return std::move(polled).error();
    }
    auto job = parse_json_reply(polled->body);
    if (!job) return std::move(job).error();
    if (job->is_object()) {
      auto done = job->find("done");
      if (done != job->end() && done->is_boolean() && done->get<bool>()) {
        auto result = job->find("result");
        return result == job->end() ? nlohmann::json(nullptr) : *result;
      }
    }
    std::this_thread::sleep_for(200ms);
  }
}

Status run_eval(const EvalArgs& args) {
  EvalWait wait;
  wait.timeout_message = "timeout waiting for result of {}";
  wait.timeout_hint =
      "is the webview open and loaded? `velk-cli ostrel webview refresh --name '<tab>'` may help";
  wait.report_poll_failure = false;
  wait.print_queued = !args.quiet;
  auto answer = eval_and_wait(args.port, args.code, args.timeout_secs, wait);
  if (!answer) return std::move(answer).error();
  std::string text;
  try {
    text = answer->dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return {};
}

}  // namespace brixel
