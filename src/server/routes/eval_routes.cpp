#include "server/routes/eval_routes.h"

#include <algorithm>
#include <chrono>

#include "server/core/state.h"

namespace brixel {

namespace {

using Clock = EvalQueue::Clock;
using Deadline = std::optional<Clock::time_point>;  // none: the caller waits for ever

constexpr size_t kMaxCodeBytes = size_t{1} << 20;

// When the caller stops waiting, from its "timeout_secs" (whole seconds);
// nothing when that is not a whole number. A caller that names no time, or
// one past the clock's range, waits for ever.
std::optional<Deadline> caller_deadline(const nlohmann::json& body, Clock::time_point now) {
  auto it = body.find("timeout_secs");
  if (it == body.end()) return Deadline();
  if (!it->is_number_unsigned()) return std::nullopt;
  const uint64_t secs = it->get<uint64_t>();
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  if (secs >= static_cast<uint64_t>(room.count())) return Deadline();
  return Deadline(now + std::chrono::seconds(secs));
}

}  // namespace

std::string_view strip_eval_prefix(std::string_view path) {
  while (path.starts_with("/eval/")) path.remove_prefix(6);
  return path;
}

std::string_view strip_result_suffix(std::string_view text) {
  while (text.ends_with("/result")) text.remove_suffix(7);
  return text;
}

Status eval_enqueue(ServerState& state, const Request& request, Reply& reply) {
  auto body = request.body_json();
  if (!body) return std::move(body).error();
  auto code = json_text_at(*body, "code");
  if (!code || code->empty()) {
    send_json(reply, 400, {{"error", "missing code"}});
    return {};
  }
  if (code->size() > kMaxCodeBytes) {
    send_json(reply, 413, {{"error", "code too large (at most 1 MiB)"}});
    return {};
  }
  // The job carries its caller's deadline, so that a caller that died or
  // gave up leaves nothing for the next page to run.
  const Clock::time_point received = Clock::now();
  const auto deadline = caller_deadline(*body, received);
  if (!deadline) {
    send_json(reply, 400, {{"error", "timeout_secs must be a whole number of seconds"}});
    return {};
  }
  const uint64_t now = unix_now_ms();
  if (now == 0) return Error("system clock is before 1970");
  std::string id;
  {
    std::lock_guard<std::mutex> lock(state.eval_jobs.mutex);
    EvalQueue& queue = state.eval_jobs.value;
    queue.drop_abandoned(received);
    if (queue.waiting_count(received) >= EvalQueue::kMaxWaiting) {
      send_json(reply, 503, {{"error", "too many evaluations waiting for the page (at most 1000)"}});
      return {};
    }
    // A second job within one millisecond takes the next number.
    const uint64_t ms = std::max(now, queue.last_id_ms + 1);
    queue.last_id_ms = ms;
    id = "eval_" + std::to_string(ms);
    queue.jobs.push_back(EvalJob{id, std::move(*code), std::nullopt, false, false, 0, *deadline});
  }
  send_json(reply, 200, {{"id", id}});
  return {};
}

Status eval_hand_out(ServerState& state, const Request&, Reply& reply) {
  // Find and mark under one lock, so two polling pages never get one job.
  std::lock_guard<std::mutex> lock(state.eval_jobs.mutex);
  const Clock::time_point now = Clock::now();  // after the wait for the lock
  EvalQueue& queue = state.eval_jobs.value;
  queue.drop_abandoned(now);
  for (EvalJob& job : queue.jobs) {
    if (EvalQueue::waiting(job, now)) {
      job.dispatched = true;
      send_json(reply, 200, {{"code", job.code}, {"id", job.id}});
      return {};
    }
  }
  send_empty(reply);
  return {};
}

Status eval_job_state(ServerState& state, const Request& request, Reply& reply) {
  const std::string_view id = strip_eval_prefix(request.path());
  std::lock_guard<std::mutex> lock(state.eval_jobs.mutex);
  EvalQueue& queue = state.eval_jobs.value;
  const EvalJob* job = queue.find(id);
  if (!job) {
    send_json(reply, 404, {{"error", "no such job"}});
    return {};
  }
  send_json(reply, 200, {{"done", job->done}, {"id", job->id}, {"result", job->result.value_or(nullptr)}});
  // The poll that sees the job done is its client's last: the result has
  // been delivered.
  if (job->done) queue.remove(*job);
  return {};
}

Status eval_job_result(ServerState& state, const Request& request, Reply& reply) {
  const std::string_view id = strip_result_suffix(strip_eval_prefix(request.path()));
  auto body = request.body_json();
  if (!body) return std::move(body).error();
  nlohmann::json result = nullptr;
  if (body->is_object()) {
    auto it = body->find("result");
    if (it != body->end()) result = std::move(*it);
  }
  {
    std::lock_guard<std::mutex> lock(state.eval_jobs.mutex);
    EvalQueue& queue = state.eval_jobs.value;
    if (EvalJob* job = queue.find(id)) queue.complete(*job, std::move(result));
  }
  send_empty(reply);
  return {};
}

}  // namespace brixel
