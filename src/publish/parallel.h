#pragma once

#include <algorithm>
#include <cstddef>

#include "system/interrupt_cleanup.h"

// libstdc++ built without a thread model has no std::thread: the work is done one by one.
#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#define TOVASK_PARALLEL_THREADS 1
#include <atomic>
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

}  // namespace tovask
