#include "publish/sink_thread.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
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

// A block holds this many bytes of lines; a longer line has a block of its own.
constexpr std::size_t kBlockBytes = 256 * 1024;
// Blocks handed over and not yet taken by the worker, at most.
constexpr std::size_t kQueuedBlocks = 3;

// A block's bytes are records one after the other, each a head (unaligned) and, for a line,
// its bytes. A line's head is its length; the other calls' heads are lengths no line has, and
// their areas and totals wait in the block's own lists, in order.
using Head = std::size_t;
constexpr Head kBeginArea = static_cast<Head>(-1);
constexpr Head kEndArea = static_cast<Head>(-2);
constexpr Head kSkipArea = static_cast<Head>(-3);

struct Block {
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::size_t used = 0;
  std::vector<ListedArea> areas;
  std::vector<AreaTotals> totals;

  explicit Block(std::size_t size = kBlockBytes) : bytes(new char[size]), capacity(size) {}

  void clear() {
    used = 0;
    areas.clear();
    totals.clear();
  }
};

class ThreadedSink : public AreaSink {
 public:
  explicit ThreadedSink(std::unique_ptr<AreaSink> inner) : inner_(std::move(inner)) {
    start_filling();
    // The worker takes no stop signal: the handler runs where the run can be stopped.
    const StopSignalsBlocked blocked;
    worker_ = std::thread([this] { work(); });
  }

  ~ThreadedSink() override { stop(true); }

  void begin_area(const ListedArea& area) override {
    check();
    put_head(kBeginArea);
    current_.areas.push_back(area);
  }

  // The line's head and bytes go where the block is filled to; the worker is looked at only
  // when a block is handed over.
  void line(std::string_view line) override {
    const Head size = line.size();
    if (static_cast<std::size_t>(limit_ - filled_) < sizeof(Head) + size) {
      line_in_new_block(line);
      return;
    }
    char* const at = filled_;
    filled_ = at + sizeof(Head) + size;
    std::memcpy(at, &size, sizeof(Head));
    if (size != 0) std::memcpy(at + sizeof(Head), line.data(), size);
  }

  void end_area(const AreaTotals& totals) override {
    check();
    put_head(kEndArea);
    current_.totals.push_back(totals);
  }

  void skip_area(const ListedArea& area) override {
    check();
    put_head(kSkipArea);
    current_.areas.push_back(area);
  }

  void finish(const BoardSummary& summary) override {
    check();
    if (filled_ != current_.bytes.get()) hand_over();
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

  void start_filling() {
    filled_ = current_.bytes.get();
    limit_ = filled_ + current_.capacity;
  }

  void put_head(Head head) {
    if (static_cast<std::size_t>(limit_ - filled_) < sizeof(Head)) make_room(sizeof(Head));
    std::memcpy(filled_, &head, sizeof(Head));
    filled_ += sizeof(Head);
  }

  // The line of a full block: with no call but memcpy's line() saves no register.
  [[gnu::noinline]] void line_in_new_block(std::string_view line) {
    make_room(sizeof(Head) + line.size());
    ThreadedSink::line(line);
  }

  // Room for a record of `size` bytes: the block filled so far goes to the worker, and a
  // record longer than a block has a block of that size.
  void make_room(std::size_t size) {
    if (filled_ != current_.bytes.get()) hand_over();
    if (current_.capacity < size) {
      current_ = Block(size);
      start_filling();
    }
  }

  void hand_over() {
    current_.used = static_cast<std::size_t>(filled_ - current_.bytes.get());
    std::optional<Block> next;
    {
      std::unique_lock lock(mutex_);
      taken_.wait(lock, [this] { return queued_.size() < kQueuedBlocks || failed_; });
      if (failed_) {
        lock.unlock();
        current_.clear();
        start_filling();
        check();
        return;
      }
      queued_.push_back(std::move(current_));
      if (!spare_.empty()) {
        next.emplace(std::move(spare_.back()));
        spare_.pop_back();
      }
    }
    handed_.notify_one();
    // A block made for a long line is not kept.
    if (!next || next->capacity != kBlockBytes) next.emplace();
    current_ = std::move(*next);
    start_filling();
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
      std::optional<Block> block;
      {
        std::unique_lock lock(mutex_);
        handed_.wait(lock, [this] { return !queued_.empty() || closing_; });
        if (abandoned_ || queued_.empty()) return;
        block.emplace(std::move(queued_.front()));
        queued_.pop_front();
      }
      taken_.notify_one();
      try {
        replay(*block);
      } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        failed_ = true;
        queued_.clear();
        taken_.notify_one();
        return;
      }
      block->clear();
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(*block));
    }
  }

  void replay(const Block& block) {
    AreaSink& inner = *inner_;
    const char* at = block.bytes.get();
    const char* const end = at + block.used;
    std::size_t area = 0;
    std::size_t totals = 0;
    while (at != end) {
      Head head;
      std::memcpy(&head, at, sizeof(Head));
      at += sizeof(Head);
      switch (head) {
        case kBeginArea:
          inner.begin_area(block.areas[area++]);
          break;
        case kEndArea:
          inner.end_area(block.totals[totals++]);
          break;
        case kSkipArea:
          inner.skip_area(block.areas[area++]);
          break;
        default:
          inner.line(std::string_view(at, head));
          at += head;
          break;
      }
    }
  }

  std::unique_ptr<AreaSink> inner_;
  Block current_;           // the caller's, filling
  char* filled_ = nullptr;  // where current_ is filled to
  char* limit_ = nullptr;   // and its end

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
