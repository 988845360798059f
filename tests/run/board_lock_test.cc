// Two processes of the built program on one board at once: a --write-areas beside another, or
// beside a run. The first is held up in its first fsync (strace delays it) while the second
// starts: the second is refused with error 70 in one line, and fileinfo.sys and fileinfo.bak
// hold the tables they must.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "areas/area_file.h"
#include "support/board.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "system/posix_files.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::optional<std::string> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string directory(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    const std::string candidate = directory + "/" + std::string(name);
    if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

enum class Kind { write_areas, run };

struct Pairing {
  Kind first;
  Kind second;
};

const std::string kRefused = "*** ERROR 70: Another run is working on this board; nothing written";
// How long the first process is held in its first fsync: far longer than the second needs to
// start and meet the lock, short enough for a hundred tries.
const std::string kDelayMicroseconds = "200000";

std::string tsv_of(std::string_view name) {
  return "security\tname\tpath\n0\t" + std::string(name) + "\tC:\\AREA1\n";
}

std::vector<std::string> command(Kind kind, const std::string& tsv) {
  if (kind == Kind::write_areas) return {TOVASK_BINARY, "--write-areas", tsv};
  return {TOVASK_BINARY, "/d-1"};
}

// A temporary of the first process is there: it holds the lock by then (it takes it before it
// makes any) and keeps it until its last rename, after the delayed fsync.
bool holds_a_temporary(const fs::path& board) {
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(board, ec)) {
    if (item.path().filename().string().ends_with(".tovask-tmp")) return true;
  }
  return false;
}

// One pairing on a fresh board; true when the second was refused. `label` names the try in
// every failure. A second that started only after the first had let go (a slow start on a
// loaded machine) may run, but then after the first: it must find the first's table.
bool contend(const Pairing& pairing, const std::string& strace, const std::string& label) {
  TempDir board;
  const std::string old = fileinfo_bytes({{0, "Old", "C:\\AREA1"}});
  const std::string first_table = fileinfo_bytes({{0, "First", "C:\\AREA1"}});
  board.write("fileinfo.sys", old);
  board.write("area1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha")}));
  board.write("first.tsv", tsv_of("First"));
  board.write("second.tsv", tsv_of("Second"));
  const char* path = std::getenv("PATH");
  const std::vector<std::string> environment = {
      std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "LANG=C", "TZ=UTC",
      "SOURCE_DATE_EPOCH=644576700", "TOVASK_DRIVE_C=" + board.str()};

  std::vector<std::string> held = {
      strace,        "-f",        "-qq",
      "-o",          "/dev/null", "-e",
      "trace=fsync", "-e",        "inject=fsync:delay_enter=" + kDelayMicroseconds + ":when=1"};
  for (const std::string& word : command(pairing.first, "first.tsv")) held.push_back(word);
  // LeakSanitizer (in the checked build) cannot work under strace: the held one goes without.
  std::vector<std::string> held_environment = environment;
  held_environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  ChildProcess first(held, held_environment, board.path());
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!holds_a_temporary(board.path()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  const ProcessResult second =
      run_process(command(pairing.second, "second.tsv"), environment, board.path());
  // Still there: the first held the board from before the second started until it ended.
  const bool held_throughout = holds_a_temporary(board.path());
  const ProcessResult done = first.wait();

  EXPECT_EQ(done.exit_status, 0) << label << ": the first: " << done.output;
  EXPECT_FALSE(holds_a_temporary(board.path())) << label;
  const bool refused = second.exit_status == 70;
  if (held_throughout) {
    EXPECT_TRUE(refused) << label << ": the second: " << second.output;
  }
  if (!refused) {
    EXPECT_EQ(second.exit_status, 0) << label << ": the second: " << second.output;
    if (pairing.second == Kind::write_areas) {
      EXPECT_EQ(board.read("fileinfo.sys"), fileinfo_bytes({{0, "Second", "C:\\AREA1"}})) << label;
      EXPECT_EQ(board.read("fileinfo.bak"), pairing.first == Kind::write_areas ? first_table : old)
          << label;
    } else {
      EXPECT_EQ(board.read("fileinfo.sys"), first_table) << label;
      EXPECT_EQ(board.read("fileinfo.bak"), old) << label;
      EXPECT_TRUE(contains(board.read("FILELIST.LST"), "First")) << label;
    }
    return false;
  }
  if (pairing.second == Kind::write_areas) {
    EXPECT_EQ(second.output, kRefused + ": tovask.lock (" + board.str() + "/tovask.lock)\n")
        << label;
  } else {
    const std::vector<std::string> lines = lines_of(second.output);
    EXPECT_TRUE(!lines.empty() && lines.back() == kRefused + ": tovask.lock")
        << label << ": " << second.output;
  }
  if (pairing.first == Kind::write_areas) {
    EXPECT_EQ(board.read("fileinfo.sys"), first_table) << label;
    EXPECT_TRUE(board.exists("fileinfo.bak") && board.read("fileinfo.bak") == old) << label;
  } else {
    EXPECT_EQ(board.read("fileinfo.sys"), old) << label;
    EXPECT_FALSE(board.exists("fileinfo.bak")) << label;
  }
  // The run's files are there exactly when the run was first.
  EXPECT_EQ(board.exists("FILELIST.LST"), pairing.first == Kind::run) << label;
  EXPECT_EQ(board.exists("summary.rpt"), pairing.first == Kind::run) << label;
  return true;
}

TEST(BoardLock, TheSecondOfTwoAtOnceIsRefusedAndNoTableIsLost) {
  const std::optional<std::string> strace = find_program("strace");
  if (!strace) GTEST_SKIP() << "strace is not installed: the first process cannot be held";
  if (run_process({*strace, "-qq", "-o", "/dev/null", "/bin/true"}, {}, fs::current_path())
          .exit_status != 0) {
    GTEST_SKIP() << "strace cannot trace a process here";
  }
  // A hundred refusals of two --write-areas, and a hundred of one beside a run (the run first
  // and second in turn), several boards at a time so that they take seconds. A try whose
  // second came too late to meet the first is made again, at most twice.
  constexpr int kTries = 100;
  constexpr int kAttempts = 3;
  constexpr int kWorkers = 10;
  std::atomic<int> next{0};
  std::atomic<int> late{0};
  const auto work = [&] {
    for (int i; (i = next++) < 2 * kTries;) {
      const int n = i / 2;
      const bool beside = i % 2 == 1;
      const Pairing pairing = !beside ? Pairing{Kind::write_areas, Kind::write_areas}
                              : n % 2 ? Pairing{Kind::run, Kind::write_areas}
                                      : Pairing{Kind::write_areas, Kind::run};
      const std::string label = "try " + std::to_string(n) +
                                (!beside ? ", two --write-areas"
                                 : n % 2 ? ", --write-areas beside a run"
                                         : ", a run beside --write-areas");
      int attempt = 1;
      while (!contend(pairing, *strace, label + ", attempt " + std::to_string(attempt))) {
        ++late;
        if (++attempt > kAttempts) {
          ADD_FAILURE() << label << ": the second never met the first";
          break;
        }
      }
    }
  };
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  RecordProperty("late_seconds", late.load());
}

// The lock file is no output: a listing or a side output under its name would truncate the
// file every run locks.
TEST(BoardLock, NoOutputIsWrittenOverTheLockFile) {
  TempDir board;
  board.write("fileinfo.sys", fileinfo_bytes({{0, "General", "C:\\AREA1"}}));
  board.write("area1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha")}));
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LANG=C",
                                                "TOVASK_DRIVE_C=" + board.str()};
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"/nTOVASK.LOCK", "/d-1"},
        std::vector<std::string>{"--html", "tovask.lock", "/d-1"}}) {
    std::vector<std::string> argv = {TOVASK_BINARY};
    argv.insert(argv.end(), words.begin(), words.end());
    const ProcessResult result = run_process(argv, environment, board.path());
    EXPECT_EQ(result.exit_status, 58) << words[0] << ": " << result.output;
    EXPECT_TRUE(contains(result.output, "the board's lock file, tovask.lock")) << result.output;
    EXPECT_EQ(board.read("tovask.lock"), "");
  }
}

// Anything but a file under the lock's name is error 75, found without waiting on it (a FIFO
// opened for reading would wait for a writer).
TEST(BoardLock, WhatIsNoFileUnderTheLocksNameIsError75) {
  const std::vector<std::function<void(const fs::path&)>> makers = {
      [](const fs::path& lock) { fs::create_directory(lock); },
      [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
  };
  for (const auto& make : makers) {
    TempDir board;
    make(board.path() / "tovask.lock");
    PosixFileSystem files(board.str());
    try {
      lock_board(files);
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kPathFileAccessError) << error.report_line();
    }
  }
}

// A board file's run and its --write-areas lock the run directory's tovask.lock, wherever they
// are started from.
TEST(BoardLock, ABoardFileLocksItsRunDirectory) {
  TempDir root;
  root.write("board/fileinfo.sys", fileinfo_bytes({{0, "General", "C:\\AREA1"}}));
  root.write("board/area1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha")}));
  root.write("areas.tsv", tsv_of("General"));  // relative to where the command is given
  root.write("tovask.toml", "directory = \"board\"\n[drives]\nC = \"" + root.str() +
                                "/board\"\n[run]\npause = -1\n");
  const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LANG=C"};
  const std::string board_file = root.str() + "/tovask.toml";
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{TOVASK_BINARY, "--board", board_file},
        std::vector<std::string>{TOVASK_BINARY, "--board", board_file, "--write-areas",
                                 "areas.tsv"}}) {
    SCOPED_TRACE(words.back());
    const ProcessResult result = run_process(words, environment, root.path());
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_TRUE(root.exists("board/tovask.lock"));
    EXPECT_FALSE(root.exists("tovask.lock"));
  }
}

}  // namespace
}  // namespace tovask::testing
