#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>

#include "system/interrupt_cleanup.h"

// libstdc++ built without a thread model has no std::thread: the work is done one by one.
#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#define TOVASK_PARALLEL_THREADS 1
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#else
#define TOVASK_PARALLEL_THREADS 0
#endif

namespace tovask {

// A task's end, for the one who gave it (TaskPool::give(), ready(), wait()).
class TaskDone {
  friend class TaskPool;
  std::exception_ptr failure_;
  bool done_ = false;
};

// Threads that run the tasks given them, in the order given, as they come free. A task given
// with a TaskDone has its failure kept there for wait(); one given without catches its own (one
// that escapes it ends the program). Dropped, the pool runs no task not begun and waits for
// those running. Where there are no threads to be had, threads() is 0 and the caller does the
// work itself.
class TaskPool {
 public:
  // Up to `most` threads, one fewer than the host's cores (the caller's thread works too).
  explicit TaskPool(unsigned most) {
#if TOVASK_PARALLEL_THREADS
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned wanted = std::min(most, cores - 1);
    const StopSignalsBlocked blocked;
    for (unsigned t = 0; t < wanted; ++t) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had
      }
    }
#else
    (void)most;
#endif
  }
  ~TaskPool() {
#if TOVASK_PARALLEL_THREADS
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
#endif
  }
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  std::size_t threads() const {
#if TOVASK_PARALLEL_THREADS
    return threads_.size();
#else
    return 0;
#endif
  }
  // Runs `task` on a thread of the pool (at once on the caller's where the pool has none).
  void give(std::function<void()> task) {
#if TOVASK_PARALLEL_THREADS
    if (!threads_.empty()) {
      {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
      }
      ready_.notify_one();
      return;
    }
#endif
    task();
  }
  // The same, its end (a failure too) in `done`, which lives until the task is waited for.
  void give(TaskDone& done, std::function<void()> task) {
    give([this, &done, task = std::move(task)] {
      std::exception_ptr failure;
      try {
        task();
      } catch (...) {
        failure = std::current_exception();
      }
#if TOVASK_PARALLEL_THREADS
      {
        const std::lock_guard lock(mutex_);
        done.failure_ = failure;
        done.done_ = true;
      }
      finished_.notify_all();
#else
      done.failure_ = failure;
      done.done_ = true;
#endif
    });
  }
  // Whether the task is done.
  bool ready(const TaskDone& done) {
#if TOVASK_PARALLEL_THREADS
    const std::lock_guard lock(mutex_);
#endif
    return done.done_;
  }
  // Until the task is done; then its failure, if any, thrown.
  void wait(TaskDone& done) {
#if TOVASK_PARALLEL_THREADS
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done.done_; });
#endif
    if (done.failure_) std::rethrow_exception(done.failure_);
  }

 private:
#if TOVASK_PARALLEL_THREADS
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable finished_;  // a task given with a TaskDone ended
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
#endif
};

}  // namespace tovask
