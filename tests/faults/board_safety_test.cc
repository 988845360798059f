// The board a nightly run leaves behind, whatever stops it: a kill at any moment, or a second
// run that finds the board busy.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/process.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The outputs of what is new as well: the state, the list and the feed are old or new too.
const std::vector<std::string> kSwitches = {"--new-files", "news.txt",  "--atom", "news.atom",
                                            "--state",     "state.tsv", "/f",     "/pC:\\DEST\\",
                                            "/c",          "/d-1"};

std::vector<std::string> environment(const TempDir& board) {
  return {"PATH=/usr/bin:/bin", "SOURCE_DATE_EPOCH=574678800", "TZ=UTC", "LANG=C",
          "TOVASK_DRIVE_C=" + board.str()};
}

std::vector<std::string> command() {
  std::vector<std::string> argv = {TOVASK_BINARY};
  argv.insert(argv.end(), kSwitches.begin(), kSwitches.end());
  return argv;
}

// Enough areas that a run takes a while, so that kills land in every step.
void write_board(const TempDir& board, int areas) {
  std::vector<AreaSpec> records;
  std::vector<std::string> lines;
  for (int i = 0; i < 150; ++i) {
    // A few dated the week before the run, new on a first run.
    lines.push_back(entry("F" + std::to_string(i) + ".ZIP", std::to_string(1000 + i), "A file",
                          i % 25 == 0 ? "03-15-88" : "03-01-88"));
    lines.push_back("   and its description, continued on a second line");
  }
  const std::string files_bbs = crlf(lines);
  for (int n = 1; n <= areas; ++n) {
    const std::string dir = "AREA" + std::to_string(n);
    records.push_back({0, "Area number " + std::to_string(n), "C:\\" + dir});
    board.write(dir + "/FILES.BBS", files_bbs);
  }
  board.write("fileinfo.sys", fileinfo_bytes(records));
  board.write("DEST/FILES.BBS",
              crlf({entry("ZULU.ZIP", "9", "Zulu"), entry("ABLE.ZIP", "1", "A")}));
  board.write("DEST/FILELIST.LST", "yesterday's listing\r\n");
  board.write("SUMMARY.RPT", "yesterday's report\r\n");
  board.write("FILEMSG.BBS", crlf({"Welcome.", " File Area Statistics as of old", " old"}));
  board.write("FILEMSG.CLR", crlf({"Welcome in colour.", " File Area Statistics as of", " old"}));
}

const std::vector<std::string> kOutputs = {"DEST/FILELIST.LST", "DEST/FILES.BBS", "SUMMARY.RPT",
                                           "FILEMSG.BBS",       "FILEMSG.CLR",    "news.txt",
                                           "news.atom",         "state.tsv"};

TEST(BoardSafety, KilledAtAnyMomentEveryFileIsOldOrNewAndTheNextRunCleansUp) {
  constexpr int kAreas = 400;
  TempDir reference;
  write_board(reference, kAreas);
  const Snapshot before = snapshot(reference.path());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_process(command(), environment(reference), reference.path()).exit_status, 0);
  const auto run_time = std::chrono::steady_clock::now() - start;
  const Snapshot complete = snapshot(reference.path());
  // A second run over its own output changes nothing: the state the killed board must reach.
  ASSERT_EQ(run_process(command(), environment(reference), reference.path()).exit_status, 0);
  ASSERT_EQ(snapshot(reference.path()), complete);

  TempDir board;
  write_board(board, kAreas);
  std::mt19937 random(12);
  std::uniform_int_distribution<long> delay(
      0, std::chrono::duration_cast<std::chrono::microseconds>(run_time).count() * 6 / 5);
  int killed = 0;
  for (int i = 0; i < 40; ++i) {
    {
      ChildProcess child(command(), environment(board), board.path());
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      child.send_signal(SIGKILL);
      killed += child.wait().signal == SIGKILL ? 1 : 0;
    }
    const Snapshot now = snapshot(board.path());
    for (const std::string& output : kOutputs) {
      const auto entry = now.find(output);
      // The new-files outputs were not there before the first run: absent is their old state.
      if (!before.contains(output) && entry == now.end()) continue;
      ASSERT_NE(entry, now.end()) << output << " vanished after kill " << i;
      EXPECT_TRUE((before.contains(output) && entry->second == before.at(output)) ||
                  entry->second == complete.at(output))
          << output << " is neither old nor new after kill " << i << ": "
          << entry->second.substr(0, 120);
    }
  }
  RecordProperty("runs_killed", killed);
  EXPECT_GT(killed, 10) << "most runs should have been killed while working";

  const ProcessResult last = run_process(command(), environment(board), board.path());
  ASSERT_EQ(last.exit_status, 0) << last.output;
  EXPECT_EQ(snapshot(board.path()), complete);  // no temporary left, every file as a clean run's
}

TEST(BoardSafety, ASecondRunWhileTheBoardIsBusyChangesNothing) {
  TempDir board;
  write_board(board, 2);
  const Snapshot before = snapshot(board.path());
  // Another run holds the board: its lock on tovask.lock.
  const int held =
      ::open((board.path() / "tovask.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const ProcessResult second = run_process(command(), environment(board), board.path());
  ::close(held);
  EXPECT_EQ(second.exit_status, 70) << second.output;
  EXPECT_NE(second.output.find("*** ERROR 70: Another run is working on this board; nothing "
                               "written: tovask.lock"),
            std::string::npos)
      << second.output;
  EXPECT_EQ(snapshot(board.path()), before);
  // Once the board is free, the same run goes through.
  EXPECT_EQ(run_process(command(), environment(board), board.path()).exit_status, 0);
}

}  // namespace
}  // namespace tovask::testing
