/*
 * Runs a snippet in the page by queueing it at the server and polling for its result.
 * eval_and_wait posts the code, takes the job's id from the reply and asks for that id until the
 * job is done or the deadline passes. EvalWait lets each caller choose the messages, while
 * run_eval adds the command's own wording and prints the result as JSON.
 */
#include "cli/page/eval.h"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/client/server_client.h"
#include "cli/client/unreachable.h"
#include "cli/output/plain_output.h"
#include "cli/output/status_line.h"
#include "common/http_client.h"

namespace brixel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string with_id(std::string text, const std::string& id) {
  // Replaces the first pair of braces; text without one is returned unchanged.
  if (size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, id);
  return text;
}

// now + secs, held at the clock's end when it cannot be represented.
Clock::time_point deadline_after(uint64_t secs) {
  const auto now = Clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  // Compared in whole seconds before adding, because a huge timeout would overflow the signed time
  // value.
  if (secs >= static_cast<uint64_t>(room.count())) return Clock::time_point::max();
  return now + std::chrono::seconds(secs);
}

void write_stderr_line(const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The server's own reason for a refusal, when its reply gives one.
std::string refusal_reason(const HttpResponse& reply, std::string fallback) {
  // A body that is not JSON, or has no text under "error", gives the fallback.
  auto body = parse_json_reply(reply.body);
  if (body && body->is_object()) {
    auto it = body->find("error");
    if (it != body->end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

// A snippet the server would not queue: too large, or too many waiting.
Status report_refused(const HttpResponse& reply) {
  const bool too_large = reply.status == 413;
  print_error_string("brixel refused the evaluation: " +
                     refusal_reason(reply, too_large ? "code too large" : "the server is busy"));
  if (too_large) {
    print_hint("one evaluation holds at most 1 MiB of code");
  } else {
    print_hint("the page takes waiting evaluations one by one; is the webview open and loaded?");
  }
  return Error(too_large ? "code too large" : "busy");
}

}  // namespace

Result<nlohmann::json> eval_and_wait(uint16_t port, std::string_view snippet, uint64_t timeout_secs,
                                     const EvalWait& wait) {
  // The server keeps the job only as long as this client waits for it.
  const nlohmann::json job_body = {{"code", std::string(snippet)}, {"timeout_secs", timeout_secs}};
  auto posted = server_exchange_json(port, "/eval", job_body, 2s);
  if (!posted) return report_unreachable(posted.error()).error();
  // These two statuses mean that the server is there but declined the job, so they get their own
  // report instead of the unreachable one.
  if (posted->status == 413 || posted->status == 503) return report_refused(*posted).error();
  if (posted->status >= 400)
    return report_unreachable(http_status_error(*posted, server_address(port) + "/eval")).error();
  auto reply = parse_json_reply(posted->body);
  if (!reply) return std::move(reply).error();
  // find is called on objects only; for other JSON the end iterator stands in, and the test below
  // rejects the reply before using it.
  auto id_it = reply->is_object() ? reply->find("id") : reply->end();
  if (!reply->is_object() || id_it == reply->end() || !id_it->is_string()) {
    // Invalid UTF-8 is replaced here, since a strict dump would throw while the error is being
    // built.
    return Error("server returned no id: " + reply->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  const std::string id = id_it->get<std::string>();
  if (wait.print_queued) write_stderr_line("queued " + id);

  const auto deadline = deadline_after(timeout_secs);
  const std::string poll_route = "/eval/" + id;
  for (;;) {
    // Checked before each poll: a timeout of 0 gives up without asking once, and a poll begun just
    // before the deadline may still finish after it.
    if (Clock::now() >= deadline) {
      print_error_string(with_id(wait.timeout_message, id));
      if (wait.timeout_hint) print_hint(*wait.timeout_hint);
      return Error("timeout");
    }
    auto polled = server_get(port, poll_route, 2s);
    // One failed poll ends the wait; there is no retry.
    if (!polled) {
      if (wait.report_poll_failure) print_error_string("eval poll failed: " + polled.error().one_line());
      return std::move(polled).error();
    }
    auto job = parse_json_reply(polled->body);
    if (!job) return std::move(job).error();
    if (job->is_object()) {
      auto done = job->find("done");
      // Anything but a boolean true, a missing field included, means not done yet.
      if (done != job->end() && done->is_boolean() && done->get<bool>()) {
        auto result = job->find("result");
        // A finished job without a result gives JSON null, so callers can tell it from a failure.
        return result == job->end() ? nlohmann::json(nullptr) : *result;
      }
    }
    std::this_thread::sleep_for(200ms);
  }
}

Status run_eval(const EvalArgs& args) {
  EvalWait wait;
  wait.timeout_message = "timeout waiting for result of {}";
  wait.timeout_hint = "is the webview open and loaded? `velk-cli ostrel webview refresh --name '<tab>'` may help";
  wait.report_poll_failure = false;
  // The queued line goes to standard error, which leaves standard output to the JSON.
  wait.print_queued = !args.quiet;
  auto answer = eval_and_wait(args.port, args.code, args.timeout_secs, wait);
  if (!answer) return std::move(answer).error();
  std::string text;
  try {
    // dump throws on strings that are not valid UTF-8; that becomes a returned Error before
    // anything is written.
    text = answer->dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  write_stdout_json(text);
  return {};
}

}  // namespace brixel
