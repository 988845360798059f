#include "publish/sink_thread.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/interrupt_cleanup.h"

// libstdc++ built without a thread model (mingw-w64's win32 one, before GCC 13) has no
// std::thread; every other library this builds with has.
#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#define TOVASK_SINK_THREADS 1
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#else
#define TOVASK_SINK_THREADS 0
#endif

namespace tovask {

#if TOVASK_SINK_THREADS

namespace {

// The lines of a block take about this many bytes before it goes to the worker; a longer line
// makes its block longer.
constexpr std::size_t kBlockBytes = 256 * 1024;
// Blocks handed over and not yet taken by the worker, at most.
constexpr std::size_t kQueuedBlocks = 3;

enum class Call { begin_area, line, end_area, skip_area };

struct Event {
  Call call;
  std::size_t at;    // a line: where its bytes start; an area: its index in the block
  std::size_t size;  // a line's length
};

struct Block {
  std::string bytes;
  std::vector<Event> events;
  std::vector<ListedArea> areas;
  std::vector<AreaTotals> totals;

  void clear() {
    bytes.clear();
    events.clear();
    areas.clear();
    totals.clear();
  }
  bool empty() const { return events.empty(); }
};

class ThreadedSink : public AreaSink {
 public:
  explicit ThreadedSink(std::unique_ptr<AreaSink> inner) : inner_(std::move(inner)) {
    current_.bytes.reserve(kBlockBytes + kBlockBytes / 8);
    // The worker takes no stop signal: the handler runs where the run can be stopped.
    const StopSignalsBlocked blocked;
    worker_ = std::thread([this] { work(); });
  }

  ~ThreadedSink() override { stop(true); }

  void begin_area(const ListedArea& area) override {
    check();
    current_.events.push_back(Event{Call::begin_area, current_.areas.size(), 0});
    current_.areas.push_back(area);
  }

  void line(std::string_view line) override {
    check();
    current_.events.push_back(Event{Call::line, current_.bytes.size(), line.size()});
    current_.bytes.append(line);
    if (current_.bytes.size() >= kBlockBytes) hand_over();
  }

  void end_area(const AreaTotals& totals) override {
    check();
    current_.events.push_back(Event{Call::end_area, current_.totals.size(), 0});
    current_.totals.push_back(totals);
  }

  void skip_area(const ListedArea& area) override {
    check();
    current_.events.push_back(Event{Call::skip_area, current_.areas.size(), 0});
    current_.areas.push_back(area);
  }

  void finish(const BoardSummary& summary) override {
    check();
    if (!current_.empty()) hand_over();
    stop(false);
    rethrow_failure();
    try {
      inner_->finish(summary);
    } catch (...) {
      failure_ = std::current_exception();
      failed_ = true;
      throw;
    }
  }

  void commit() override {
    // Only after finish(): the worker is gone and every call has reached `inner`.
    stop(false);
    rethrow_failure();
    inner_->commit();
  }

 private:
  // The worker's exception, if it had one, on the caller's thread (again at every later call:
  // `inner` is never called after it).
  void check() {
    if (failed_.load(std::memory_order_relaxed)) {
      stop(true);
      rethrow_failure();
    }
  }

  void rethrow_failure() {
    if (failure_) std::rethrow_exception(failure_);
  }

  void hand_over() {
    Block next;
    {
      std::unique_lock lock(mutex_);
      taken_.wait(lock, [this] { return queued_.size() < kQueuedBlocks || failed_; });
      if (failed_) {
        lock.unlock();
        current_.clear();
        check();
        return;
      }
      queued_.push_back(std::move(current_));
      if (!spare_.empty()) {
        next = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    handed_.notify_one();
    current_ = std::move(next);
    if (current_.bytes.capacity() < kBlockBytes) {
      current_.bytes.reserve(kBlockBytes + kBlockBytes / 8);
    }
  }

  // Waits for the worker: with `abandon`, once its current block is done; otherwise once
  // every queued block is.
  void stop(bool abandon) {
    if (!worker_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      if (abandon) abandoned_ = true;
    }
    handed_.notify_one();
    worker_.join();
  }

  void work() {
    for (;;) {
      Block block;
      {
        std::unique_lock lock(mutex_);
        handed_.wait(lock, [this] { return !queued_.empty() || closing_; });
        if (abandoned_ || queued_.empty()) return;
        block = std::move(queued_.front());
        queued_.pop_front();
      }
      taken_.notify_one();
      try {
        replay(block);
      } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        failed_ = true;
        queued_.clear();
        taken_.notify_one();
        return;
      }
      block.clear();
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(block));
    }
  }

  void replay(const Block& block) {
    AreaSink& inner = *inner_;
    const std::string_view bytes = block.bytes;
    for (const Event& event : block.events) {
      switch (event.call) {
        case Call::begin_area:
          inner.begin_area(block.areas[event.at]);
          break;
        case Call::line:
          inner.line(bytes.substr(event.at, event.size));
          break;
        case Call::end_area:
          inner.end_area(block.totals[event.at]);
          break;
        case Call::skip_area:
          inner.skip_area(block.areas[event.at]);
          break;
      }
    }
  }

  std::unique_ptr<AreaSink> inner_;
  Block current_;  // the caller's, filling

  std::mutex mutex_;
  std::condition_variable handed_;  // a block queued, or closing
  std::condition_variable taken_;   // a block taken, or the worker failed
  std::deque<Block> queued_;
  std::vector<Block> spare_;  // blocks the worker is done with, their memory kept
  bool closing_ = false;
  bool abandoned_ = false;
  std::atomic<bool> failed_ = false;
  std::exception_ptr failure_;  // the worker's; read by the caller once the worker is joined
  std::thread worker_;          // last: started once the rest is made
};

}  // namespace

bool sink_threads_available() { return true; }

std::unique_ptr<AreaSink> on_own_thread(std::unique_ptr<AreaSink> inner) {
  if (!inner) return inner;
  return std::make_unique<ThreadedSink>(std::move(inner));
}

#else

bool sink_threads_available() { return false; }

std::unique_ptr<AreaSink> on_own_thread(std::unique_ptr<AreaSink> inner) { return inner; }

#endif

}  // namespace tovask
