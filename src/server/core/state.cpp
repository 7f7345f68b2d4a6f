/*
 * Implements the shared server record: its starting values, the console ring and the queue of
 * evaluation jobs. The ring and the queue take no lock themselves; callers hold the Guarded slot's
 * mutex around them. A job waits until it is dispatched, answered or past its deadline, and leaves
 * the queue through remove(), which keeps the finished count in step.
 */
#include "server/core/state.h"

#include <algorithm>
#include <chrono>

#include "common/page_toolbar.h"
#include "server/http/http.h"

namespace brixel {

std::string locked_json_text(Guarded<nlohmann::json>& slot) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  return json_reply_text(slot.value);
}

void ConsoleRing::push(ConsoleEntry entry) {
  // When full with head_ at 0, the new entry overwrites slot 0 and head_ moves to 1, so at(0) is
  // the next oldest and at(1999) the new one.
  if (size_ == kCapacity) {
    slots_[head_] = std::move(entry);
    head_ = (head_ + 1) % kCapacity;
  } else {
    slots_[(head_ + size_) % kCapacity] = std::move(entry);
    ++size_;
  }
}

EvalJob* EvalQueue::find(std::string_view id) {
  auto it = std::find_if(jobs.begin(), jobs.end(), [&](const EvalJob& job) { return job.id == id; });
  return it == jobs.end() ? nullptr : &*it;
}

void EvalQueue::complete(EvalJob& job, nlohmann::json result) {
  // A second result for the same job replaces the first without counting the job twice, but makes
  // it the newest again.
  if (!job.done) ++finished;
  job.result = std::move(result);
  job.done = true;
  job.finished_seq = ++results;
  while (finished > kFinishedKept) {
    auto oldest = jobs.end();
    for (auto it = jobs.begin(); it != jobs.end(); ++it)
      if (it->done && (oldest == jobs.end() || it->finished_seq < oldest->finished_seq)) oldest = it;
    // More than kFinishedKept are done, so `oldest` is always set. Erasing shifts the vector, so
    // `job` must not be used after this loop.
    remove(*oldest);
  }
}

void EvalQueue::remove(const EvalJob& job) {
  if (job.done) --finished;
  // The index comes from the address, so `job` must be an element of `jobs`, not a copy.
  jobs.erase(jobs.begin() + (&job - jobs.data()));
}

bool EvalQueue::waiting(const EvalJob& job, Clock::time_point now) {
  return !job.done && !job.result && !job.dispatched && (!job.deadline || now < *job.deadline);
}

size_t EvalQueue::waiting_count(Clock::time_point now) const {
  return static_cast<size_t>(
      std::count_if(jobs.begin(), jobs.end(), [&](const EvalJob& job) { return waiting(job, now); }));
}

void EvalQueue::drop_abandoned(Clock::time_point now) {
  // Runs backwards, so an erase shifts only jobs already looked at.
  for (size_t i = jobs.size(); i-- > 0;) {
    const EvalJob& job = jobs[i];
    if (job.deadline && now - *job.deadline >= kAbandonedKept) remove(job);
  }
}

ServerState::ServerState(ServerConfig config)
    : project_dir(std::move(config.project_dir)),
      texture_resolution(config.texture_resolution),
      port(config.port),
      tsci_port(config.tsci_port),
      access_token(std::move(config.access_token)),
      tsci_secret(std::move(config.tsci_secret)),
      after_rebuild(std::move(config.after_rebuild)) {
  glb_mtime_ms.value = 0;
  toolbar_flags.value = nlohmann::json::object();
  for (const ToolbarFlag& flag : kToolbarFlags) toolbar_flags.value[std::string(flag.name)] = flag.on;
  component_visibility.value = nlohmann::json::object();
  components.value = nlohmann::json::array();
  walkthrough_status.value = {{"active", false}};
}

Result<std::string> issue_tab_ticket(ServerState& state) {
  std::lock_guard lock(state.tab_tickets.mutex);
  return state.tab_tickets.value.issue(TabTickets::Clock::now());
}

uint64_t unix_now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace brixel
