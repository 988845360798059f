#include "system/interrupt_cleanup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "system/posix_files.h"
#include "system/posix_shell.h"

namespace tovask {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempDir;

TEST(InterruptCleanupTest, TemporariesTakeAFixedNumberOfSlots) {
  ASSERT_EQ(registered_temporaries(), 0);
  std::vector<int> slots;
  for (int i = 0; i < kTemporarySlots; ++i) {
    slots.push_back(register_temporary("/board/.FILE" + std::to_string(i) + ".tovask-tmp"));
    EXPECT_GE(slots.back(), 0);
  }
  EXPECT_EQ(registered_temporaries(), kTemporarySlots);
  EXPECT_EQ(register_temporary("/board/.ONE.MORE.tovask-tmp"), -1);

  clear_temporary(slots[3]);
  EXPECT_EQ(registered_temporaries(), kTemporarySlots - 1);
  EXPECT_EQ(register_temporary("/board/.AGAIN.tovask-tmp"), slots[3]);
  for (int slot : slots) clear_temporary(slot);
  clear_temporary(-1);
  EXPECT_EQ(registered_temporaries(), 0);

  // A path the slot cannot hold whole is not registered at all.
  EXPECT_EQ(register_temporary(std::string(5000, 'x')), -1);
  EXPECT_EQ(register_temporary(""), -1);
  EXPECT_EQ(registered_temporaries(), 0);
}

std::optional<long> read_pid(const TempDir& dir, const char* name,
                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (dir.exists(name)) {
      const std::string text = dir.read(name);
      if (!text.empty() && text.back() == '\n') return std::stol(text);
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

extern "C" void clean_up_and_exit(int signal_number) {
  clean_up_after_signal(signal_number);
  _exit(128 + signal_number);
}

// A process that stands for a run: two replacements open (and one already finished), waiting
// for a batch command, until `signal_number` arrives. The batch writes its shell's pid to
// sh.pid, after starting whatever else it starts.
class InterruptedRun {
 public:
  InterruptedRun(const TempDir& dir, int signal_number, const std::string& batch) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::chdir(dir.str().c_str()) != 0) _exit(120);
    struct sigaction action {};
    action.sa_handler = clean_up_and_exit;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
    PosixFileSystem files;
    auto listing = files.create_replacement("FILELIST.LST");
    auto summary = files.create_replacement("SUMMARY.RPT");
    auto message = files.create_replacement("FILEMSG.BBS");
    message->write("done");
    message->close();
    PosixCommandInterpreter shell(files);
    shell.run(batch);
    _exit(121);  // the signal should have ended it first
  }
  ~InterruptedRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait_status();
    }
  }

  void send(int signal_number) { ::kill(pid_, signal_number); }
  int wait_status() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

TEST(InterruptCleanupTest, ASignalRemovesTheTemporariesAndEndsTheBatchWithWhatItStarted) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    // A background job of a script starts with SIGINT ignored: it goes only on a SIGTERM.
    InterruptedRun run(dir, signal_number,
                       "sleep 60 & echo $! > sleep.pid; echo $$ > sh.pid; wait");
    const std::optional<long> shell = read_pid(dir, "sh.pid", 10s);
    const std::optional<long> sleeper = read_pid(dir, "sleep.pid", 10s);
    ASSERT_TRUE(shell && sleeper);
    EXPECT_TRUE(dir.exists(".FILELIST.LST.tovask-tmp"));

    const auto start = std::chrono::steady_clock::now();
    run.send(signal_number);
    const int status = run.wait_status();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);

    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(dir.path())) {
      left.push_back(item.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"FILEMSG.BBS", "sh.pid", "sleep.pid"}));
    EXPECT_EQ(dir.read("FILEMSG.BBS"), "done");
    EXPECT_TRUE(testing::gone_within(*shell, 2s));
    EXPECT_TRUE(testing::gone_within(*sleeper, 2s));
  }
}

TEST(InterruptCleanupTest, ABatchThatIgnoresTheSignalIsKilledAfterAWhile) {
  TempDir dir;
  InterruptedRun run(dir, SIGTERM, "trap '' TERM; echo $$ > sh.pid; sleep 60; sleep 60");
  const std::optional<long> shell = read_pid(dir, "sh.pid", 10s);
  ASSERT_TRUE(shell);
  const auto start = std::chrono::steady_clock::now();
  run.send(SIGTERM);
  const int status = run.wait_status();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 10s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_TRUE(testing::gone_within(*shell, 2s));
  EXPECT_FALSE(dir.exists(".FILELIST.LST.tovask-tmp"));
}

}  // namespace
}  // namespace tovask
