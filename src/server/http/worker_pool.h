// A fixed set of threads that run the route handlers, with a bounded queue
// in front of them: a request that finds every thread busy and the queue
// full is refused instead of waiting without limit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brixel {

class WorkerPool {
 public:
  // Starts the threads; throws std::system_error when none can be made.
  WorkerPool(size_t threads, size_t queue_limit);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when every thread is busy and queue_limit tasks already wait.
  bool try_post(std::function<void()> task);

  // Lets running tasks finish, drops the waiting ones and joins the threads.
  void stop();

 private:
  void run();

  const size_t queue_limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace brixel
