/*
 * Tasks pass from try_post through a mutex-guarded deque to threads looping in run, which execute
 * them outside the lock until stop raises a flag and joins them.
 */
#include "server/http/worker_pool.h"

#include <system_error>

#include "common/error.h"

namespace brixel {

WorkerPool::WorkerPool(size_t threads, size_t queue_limit) : queue_limit_(queue_limit) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      // With no thread at all, queued tasks would never run, so the failure reaches the caller.
      if (threads_.empty()) throw;
      break;  // fewer threads than asked still serve
    }
  }
}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::try_post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Running tasks are not counted: with one thread and a limit of 8, a ninth may be running.
    if (stopping_ || queue_.size() >= queue_limit_) return false;
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
  return true;
}

void WorkerPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Dropped tasks are destroyed on return, after the joins and outside the lock.
    dropped.swap(queue_);
  }
  ready_.notify_all();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task that throws costs its own request, not the thread.
    try {
      task();
    } catch (...) {
      report_error_line("request error", caught_error());
    }
  }
}

}  // namespace brixel
