#include "system/posix_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "system/interrupt_cleanup.h"
#include "system/posix_files.h"

namespace tovask {
namespace {

using testing::TempDir;

// A board directory that is also the process's current directory, as for a real run (the
// shell's child runs there).
class PosixShellTest : public ::testing::Test {
 protected:
  PosixShellTest() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~PosixShellTest() override { std::filesystem::current_path(previous_); }

  // A script that records its arguments in `marker` (relative to the current directory).
  void script(const std::string& relative, const std::string& marker, bool executable = true) {
    dir_.write(relative, "#!/bin/sh\necho \"ran $*\" > " + marker + "\n");
    std::filesystem::permissions(
        dir_.path() / relative,
        executable ? std::filesystem::perms::owner_all
                   : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  std::filesystem::path previous_;
  TempDir dir_;
  // No drive is mapped: a command with a drive letter is not ours to resolve.
  PosixFileSystem files_{".", [](std::string_view) { return std::optional<std::string>(); }};
  PosixCommandInterpreter shell_{files_};
};

TEST_F(PosixShellTest, FirstWordNamingAFileRunsFromThere) {
  script("ARCHIVE.SH", "m1");
  script("BIN/ARC.SH", "m2");
  script("PLAIN.SH", "m3", /*executable=*/false);
  script("IT'S.SH", "m4");
  dir_.write("NOTES", "");
  std::filesystem::create_directory(dir_.path() / "TOOLS");
  struct Case {
    std::string typed;
    std::string handed_to_sh;
  };
  const std::vector<Case> cases = {
      {"archive.sh", "'./ARCHIVE.SH'"},
      {"ARCHIVE.SH a  b > log", "'./ARCHIVE.SH' a  b > log"},
      {"  archive.sh\tx", "  './ARCHIVE.SH'\tx"},
      {"bin\\arc.sh", "'./BIN/ARC.SH'"},
      {"Bin/Arc.Sh 1", "'./BIN/ARC.SH' 1"},
      {"plain.sh", "/bin/sh './PLAIN.SH'"},
      {"it's.sh", "'./IT'\\''S.SH'"},
      {"notes", "/bin/sh './NOTES'"},
      // Left as typed: no such file, a directory, a path that does not resolve, a name DOS
      // cannot hold, an unmapped drive, nothing at all.
      {"echo hi > out.txt", "echo hi > out.txt"},
      {"tools", "tools"},
      {"missing\\arc.sh x", "missing\\arc.sh x"},
      {"a<b", "a<b"},
      {"archive.sh>log", "archive.sh>log"},
      {"Q:\\ARCHIVE.SH", "Q:\\ARCHIVE.SH"},
      {"", ""},
      {"   ", "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(shell_.shell_command(c.typed), c.handed_to_sh);
  }
}

TEST_F(PosixShellTest, AnAbsoluteHostPathIsQuotedAsItIs) {
  script("ARCHIVE.SH", "m");
  PosixFileSystem files(dir_.str());
  PosixCommandInterpreter shell(files);
  EXPECT_EQ(shell.shell_command("archive.sh now"),
            "'" + (dir_.path() / "ARCHIVE.SH").string() + "' now");
}

TEST_F(PosixShellTest, RunsTheCommandAndWaitsForIt) {
  script("ARCHIVE.SH", "m1");
  script("BIN/ARC.SH", "m2");
  script("PLAIN.SH", "m3", /*executable=*/false);
  struct Case {
    std::string command;
    std::string file;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"archive.sh one", "m1", "ran one\n"},
      {"BIN\\ARC.SH", "m2", "ran \n"},
      {"plain.sh", "m3", "ran \n"},
      {"echo hi > out.txt", "out.txt", "hi\n"},
      {"sleep 0.2; echo late > late.txt", "late.txt", "late\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(shell_.run(c.command), 0);
    ASSERT_TRUE(dir_.exists(c.file));
    EXPECT_EQ(dir_.read(c.file), c.content);
  }
}

TEST_F(PosixShellTest, ReturnsTheExitStatusOr128AndTheSignal) {
  dir_.write("FAILS.SH", "exit 3\n");
  const std::vector<std::pair<std::string, int>> cases = {
      {"true", 0},
      {"fails.sh", 3},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
      {"no-such-program-anywhere", 127},
  };
  for (const auto& [command, status] : cases) {
    SCOPED_TRACE(command);
    EXPECT_EQ(shell_.run(command), status);
  }
}

// Field `n` (from 1) of a /proc/<pid>/stat text; the name in field 2 may hold blanks.
long stat_field(const std::string& stat, int n) {
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= n; ++i) rest >> field;
  return std::stol(field);
}

TEST_F(PosixShellTest, ABatchRunsInAProcessGroupOfItsOwnAndIsRegisteredMeanwhile) {
  ASSERT_EQ(registered_batch_group(), 0);
  int status = -1;
  std::thread batch([&] {
    status = shell_.run(
        "cat /proc/$$/stat > s.tmp && mv s.tmp stat.txt; while [ ! -e go ]; do sleep 0.01; done");
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!dir_.exists("stat.txt") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::string stat = dir_.exists("stat.txt") ? dir_.read("stat.txt") : "";
  const int registered = registered_batch_group();
  dir_.write("go", "");
  batch.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(registered_batch_group(), 0);
  ASSERT_FALSE(stat.empty()) << "the batch did not start";
  const long pid = std::stol(stat);
  EXPECT_EQ(stat_field(stat, 5), pid) << stat;  // the shell leads its own group
  EXPECT_NE(stat_field(stat, 5), ::getpgrp());
  EXPECT_EQ(registered, pid);
}

// The operator's interpreter reads the terminal, which only its foreground group may; what
// they type there (Ctrl-C, which reaches the whole group) does not stop the run.
TEST_F(PosixShellTest, TheOperatorsInterpreterSharesOurGroupAndItsSignals) {
  dir_.write("typed",
             "cat /proc/$$/stat > stat.txt\nkill -INT $PPID\nkill -QUIT $PPID\n"
             "echo survived > answer.txt\nexit\n");
  const int saved_stdin = ::dup(STDIN_FILENO);
  const int typed = ::open("typed", O_RDONLY);
  ASSERT_GE(typed, 0);
  ::dup2(typed, STDIN_FILENO);
  ::close(typed);
  shell_.run("");
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  EXPECT_EQ(stat_field(dir_.read("stat.txt"), 5), ::getpgrp());
  EXPECT_EQ(registered_batch_group(), 0);
  EXPECT_EQ(dir_.read("answer.txt"), "survived\n");
  // Afterwards a Ctrl-C is the run's again.
  struct sigaction now {};
  ::sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// The mask of `name` ("SigIgn", "SigBlk") in a /proc/<pid>/status text.
unsigned long long signal_mask(const std::string& status, const std::string& name) {
  const std::size_t at = status.find(name + ":");
  return std::stoull(status.substr(at + name.size() + 1), nullptr, 16);
}

TEST_F(PosixShellTest, TheBatchStartsWithTheSignalsTheRunChangedForItself) {
  // As main has them while a run waits for its batch.
  struct sigaction ignore {
  }, old_pipe{}, old_size{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  ::sigaction(SIGXFSZ, &ignore, &old_size);
  // The shell becomes cat, which reads the mask it started with: the shell's own status would
  // show the signals it blocks for a moment while it forks.
  EXPECT_EQ(shell_.run("exec cat /proc/self/status > status.txt"), 0);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGXFSZ, &old_size, nullptr);

  const std::string status = dir_.read("status.txt");
  const auto bit = [](int signal_number) { return 1ULL << (signal_number - 1); };
  EXPECT_EQ(signal_mask(status, "SigIgn") & (bit(SIGPIPE) | bit(SIGXFSZ)), 0u) << status;
  EXPECT_EQ(signal_mask(status, "SigBlk") & (bit(SIGINT) | bit(SIGTERM)), 0u) << status;
  // And the run's own mask is as it was.
  sigset_t now;
  ::sigprocmask(SIG_BLOCK, nullptr, &now);
  EXPECT_FALSE(sigismember(&now, SIGTERM));
}

// With no command the interpreter is started for the operator, who types at it; the run goes
// on when they leave it.
TEST_F(PosixShellTest, AnEmptyCommandStartsTheInterpreterForTheOperator) {
  dir_.write("typed", "echo typed > answer.txt\nexit\n");
  const int saved_stdin = ::dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  const int typed = ::open("typed", O_RDONLY);
  ASSERT_GE(typed, 0);
  ::dup2(typed, STDIN_FILENO);
  ::close(typed);
  shell_.run("");
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  ASSERT_TRUE(dir_.exists("answer.txt"));
  EXPECT_EQ(dir_.read("answer.txt"), "typed\n");
}

}  // namespace
}  // namespace tovask
