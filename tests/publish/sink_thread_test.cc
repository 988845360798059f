#include "publish/sink_thread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "publish/atom_feed.h"
#include "publish/html_page.h"
#include "publish/json_catalogue.h"
#include "publish/side_outputs.h"
#include "support/area_feed.h"
#include "support/board.h"
#include "support/memory_files.h"
#include "support/news_by_name.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

// Every call as text, in order.
class RecordingSink : public AreaSink {
 public:
  explicit RecordingSink(std::string& record) : record_(record) {}
  void begin_area(const ListedArea& area) override {
    record_ += "begin " + std::to_string(area.number) + " " + area.name + " " +
               std::to_string(area.security) + " " + area.dos_path + "\n";
  }
  void line(std::string_view line) override {
    record_ += "line ";
    record_ += line;
    record_ += "\n";
  }
  void end_area(const AreaTotals& totals) override {
    record_ += "end " + std::to_string(totals.entry_count) + " " +
               std::to_string(totals.byte_count) + "\n";
  }
  void finish(const BoardSummary& summary) override { record_ += "finish " + summary.title + "\n"; }
  void commit() override { record_ += "commit\n"; }

 private:
  std::string& record_;
};

// Many areas of long lines: the calls fill many blocks, and lines cross where one would end.
std::vector<FedArea> many_areas() {
  std::vector<FedArea> areas;
  for (int n = 1; n <= 400; ++n) {
    std::vector<std::string> lines = {" Area " + std::to_string(n)};
    for (int i = 0; i < 40; ++i) {
      const std::string name = "F" + std::to_string(n) + "_" + std::to_string(i) + ".ZIP";
      lines.push_back(entry(name, std::to_string(1000 + i * 37), "Description " + name,
                            i % 2 ? "01-02-93" : "12-31-25"));
      if (i % 7 == 0) lines.push_back("   | " + std::string(static_cast<std::size_t>(i * 20), 'x'));
      if (i % 11 == 0) lines.push_back(std::string(static_cast<std::size_t>(300 + i), 'L'));
    }
    areas.push_back({{n, "Area " + std::to_string(n), static_cast<std::int16_t>(n % 9),
                      "C:\\A" + std::to_string(n)},
                     crlf(lines)});
  }
  // One line far longer than a block.
  areas.push_back({{401, "Huge", 0, "C:\\HUGE"}, crlf({"HUGE.ZIP  " + std::string(600000, 'h')})});
  return areas;
}

// The threads of this process (Linux): none may be left behind.
std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// The threads of this process once they are down to `expected`, or after `patience`: the
// kernel may still list a joined thread for a moment after the join has returned.
std::size_t settled_thread_count(std::size_t expected,
                                 std::chrono::milliseconds patience = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::size_t count = thread_count();
  while (count > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = thread_count();
  }
  return count;
}

// The threads of this process with no sink running, once a sink has run: a sanitizer starts
// a helper thread of its own at the first thread the process makes.
std::size_t threads_at_rest() {
  const std::size_t before = thread_count();
  {
    std::string record;
    on_own_thread(std::make_unique<RecordingSink>(record));
  }
  return settled_thread_count(before, std::chrono::milliseconds(500));
}

TEST(SinkThread, MakesTheSameCallsInTheSameOrder) {
  if (!sink_threads_available()) GTEST_SKIP() << "no threads in this build";
  const std::vector<FedArea> areas = many_areas();
  BoardSummary summary;
  summary.title = "Order";
  std::string direct;
  RecordingSink plain(direct);
  feed_board(plain, areas, summary);
  plain.commit();
  std::string threaded;
  auto sink = on_own_thread(std::make_unique<RecordingSink>(threaded));
  feed_board(*sink, areas, summary);
  sink->commit();
  EXPECT_EQ(threaded.size(), direct.size());
  EXPECT_TRUE(threaded == direct);
}

// A stop signal must reach the run's own thread: a handler on the worker would clean up while
// the run goes on writing.
class SignalMaskSink : public AreaSink {
 public:
  explicit SignalMaskSink(std::vector<int>& blocked) : blocked_(blocked) {}
  void begin_area(const ListedArea&) override {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      if (sigismember(&mask, signal_number) == 1) blocked_.push_back(signal_number);
    }
  }
  void line(std::string_view) override {}
  void end_area(const AreaTotals&) override {}
  void finish(const BoardSummary&) override {}
  void commit() override {}

 private:
  std::vector<int>& blocked_;
};

TEST(SinkThread, TheWorkerTakesNoStopSignalAndTheCallerStillDoes) {
  if (!sink_threads_available()) GTEST_SKIP() << "no threads in this build";
  std::vector<int> blocked;
  auto sink = on_own_thread(std::make_unique<SignalMaskSink>(blocked));
  sink->begin_area(ListedArea{1, "One", 0, "C:\\ONE"});
  sink->finish(BoardSummary{});
  sink->commit();
  sink.reset();
  EXPECT_EQ(blocked, (std::vector<int>{SIGINT, SIGTERM, SIGHUP, SIGQUIT}));
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGINT), 0) << "the caller's mask is as it was";
}

TEST(SinkThread, TheOutputsAreByteIdentical) {
  const std::vector<FedArea> areas = many_areas();
  std::map<std::string, EntryNews> news;
  for (int n = 1; n <= 400; n += 3)
    news["" + std::to_string(n) + "/F" + std::to_string(n) + "_1.ZIP"] = new_on(17);
  BoardSummary summary;
  summary.title = "Threaded";
  summary.new_since = CalendarDate{2026, 3, 11};
  const AtomFeedSettings feed{"https://bbs.example.org/", "page.htm", std::nullopt};
  MemoryFiles files;
  const auto outputs_to = [&](const std::string& suffix, EntryTracker& tracker) {
    std::vector<std::unique_ptr<ModernSink>> outputs;
    outputs.push_back(html_page_output(files.create_replacement("P." + suffix), {.news = true}));
    outputs.push_back(
        json_catalogue_output(files.create_replacement("C." + suffix), {.news = true}));
    outputs.push_back(atom_feed_output(files.create_replacement("F." + suffix), feed));
    return make_side_outputs(std::move(outputs), 2026, &tracker);
  };
  NewsByName plain_news(news);
  auto plain = outputs_to("ONE", plain_news);
  feed_board(*plain, areas, summary);
  plain->commit();
  NewsByName threaded_news(news);
  auto threaded = on_own_thread(outputs_to("TWO", threaded_news));
  feed_board(*threaded, areas, summary);
  threaded->commit();
  for (const std::string name : {"P", "C", "F"}) {
    SCOPED_TRACE(name);
    const std::string& one = files.files.at(name + ".ONE");
    if (name != "F") {
      EXPECT_GT(one.size(), 1'000'000u);
    }
    EXPECT_TRUE(files.files.at(name + ".TWO") == one);
  }
}

// A replacement whose Nth write fails as a full disk does (or runs out of memory).
class FailingFiles : public MemoryFiles {
 public:
  FailingFiles(int failing_write, bool out_of_memory)
      : failing_write_(failing_write), out_of_memory_(out_of_memory) {}
  std::unique_ptr<OutputFile> create_replacement(std::string_view path) override {
    return std::make_unique<Failing>(*this, MemoryFiles::create_replacement(path));
  }

 private:
  class Failing : public OutputFile {
   public:
    Failing(FailingFiles& owner, std::unique_ptr<OutputFile> file)
        : owner_(owner), file_(std::move(file)) {}
    void write(std::string_view bytes) override {
      if (++owner_.writes_ == owner_.failing_write_) {
        if (owner_.out_of_memory_) throw std::bad_alloc();
        throw RunError(kDiskFull, "Disk full", "FILES.HTM", "files.htm");
      }
      file_->write(bytes);
    }
    void close() override { file_->close(); }
    const FileName& name() const override { return file_->name(); }

   private:
    FailingFiles& owner_;
    std::unique_ptr<OutputFile> file_;
  };

  int failing_write_;
  bool out_of_memory_;

 public:
  int writes_ = 0;
};

// The worker's error stops the caller with that error, at the latest at finish(), and nothing
// is committed; wherever it comes out, no thread is left.
TEST(SinkThread, AWriteErrorOfTheWorkerStopsTheCallerAndCommitsNothing) {
  if (!sink_threads_available()) GTEST_SKIP() << "no threads in this build";
  const std::vector<FedArea> areas = many_areas();
  const std::size_t threads_before = threads_at_rest();
  const auto sides_to = [](FailingFiles& files) {
    std::vector<std::unique_ptr<ModernSink>> outputs;
    outputs.push_back(html_page_output(files.create_replacement("FILES.HTM")));
    outputs.push_back(json_catalogue_output(files.create_replacement("FILES.JSN")));
    return on_own_thread(make_side_outputs(std::move(outputs), 2026));
  };
  BoardSummary summary;
  summary.title = "Full";
  FailingFiles counted(0, false);
  feed_board(*sides_to(counted), areas, summary);
  const int all_writes = counted.writes_;
  ASSERT_GT(all_writes, 4);
  for (const bool out_of_memory : {false, true}) {
    // The first write, one amid the areas, and the last (the end of the page, written at
    // finish on the caller's thread).
    for (const int failing_write : {1, all_writes / 2, all_writes}) {
      SCOPED_TRACE(std::to_string(failing_write) + (out_of_memory ? " bad_alloc" : " disk full"));
      FailingFiles files(failing_write, out_of_memory);
      {
        auto sink = sides_to(files);
        try {
          feed_board(*sink, areas, summary);
          sink->commit();
          ADD_FAILURE() << "the write error was lost";
        } catch (const RunError& error) {
          EXPECT_FALSE(out_of_memory);
          EXPECT_EQ(error.number(), kDiskFull);
        } catch (const std::bad_alloc&) {
          EXPECT_TRUE(out_of_memory);
        }
        // Called again after its error, the sink fails again rather than going on.
        EXPECT_ANY_THROW(sink->finish(summary));
      }
      EXPECT_TRUE(files.files.empty());
      EXPECT_EQ(settled_thread_count(threads_before), threads_before);
    }
  }
}

// The caller stops of its own accord (its listing failed) at any point: dropping the sink
// leaves no thread and commits nothing.
TEST(SinkThread, DroppedMidwayItLeavesNoThreadAndNoOutput) {
  if (!sink_threads_available()) GTEST_SKIP() << "no threads in this build";
  const std::vector<FedArea> areas = many_areas();
  const std::size_t threads_before = threads_at_rest();
  for (const std::size_t stop_after : {0u, 1u, 200u, 400u}) {
    SCOPED_TRACE(stop_after);
    MemoryFiles files;
    {
      std::vector<std::unique_ptr<ModernSink>> outputs;
      outputs.push_back(html_page_output(files.create_replacement("FILES.HTM")));
      auto sink = on_own_thread(make_side_outputs(std::move(outputs), 2026));
      EXPECT_EQ(thread_count(), threads_before + 1);
      const std::vector<FedArea> begun(areas.begin(),
                                       areas.begin() + static_cast<std::ptrdiff_t>(stop_after));
      for (const FedArea& fed : begun) {
        sink->begin_area(fed.area);
        sink->line(fed.files_bbs);
      }
    }
    EXPECT_EQ(settled_thread_count(threads_before), threads_before);
    EXPECT_TRUE(files.files.empty());
  }
}

}  // namespace
}  // namespace tovask::testing
