#pragma once

#include <algorithm>
#include <cstddef>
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

// each(0) ... each(n - 1), on a few threads (at most 8, one for each `per_thread` of them)
// where there are threads and cores for them; the first exception of one comes out here, once
// all are done. The threads take no stop signal: the handler runs where the run can be stopped.
template <typename Each>
void run_in_parallel(std::size_t n, std::size_t per_thread, Each&& each) {
#if TOVASK_PARALLEL_THREADS
  const std::size_t threads =
      std::min<std::size_t>({(n + per_thread - 1) / std::max<std::size_t>(per_thread, 1), 8,
                             std::max(1u, std::thread::hardware_concurrency())});
  if (threads > 1) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    const auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < n;) {
        try {
          each(i);
        } catch (...) {
          const std::lock_guard lock(failure_mutex);
          if (!failure) failure = std::current_exception();
        }
      }
    };
    std::vector<std::thread> helpers;
    {
      const StopSignalsBlocked blocked;
      for (std::size_t t = 1; t < threads; ++t) {
        try {
          helpers.emplace_back(work);
        } catch (const std::system_error&) {
          break;  // no more threads to be had: those there are do the work
        }
      }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
    return;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) each(i);
}

// Threads that run the tasks given them, in the order given, as they come free. A task catches
// its own failures (what escapes one is lost). Dropped, the pool runs no task not begun and
// waits for those running. Where there are no threads to be had, threads() is 0 and the caller
// does the work itself.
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
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
#endif
};

}  // namespace tovask
