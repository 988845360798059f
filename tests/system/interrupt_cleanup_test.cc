/*
 * Checks what a run leaves behind when a signal stops it: its temporary files gone, its batch
 * command ended, and one line that says which files are new. The first tests call the slot table
 * and the stop line directly, then through PosixFileSystem. The last two fork a child that opens
 * replacements and runs a batch, send it a signal, and look at its exit status, directory and
 * output. The registered files and temporaries are state of the whole process, so tests clear what
 * they register.
 */
#include "system/interrupt_cleanup.h"

#include <fcntl.h>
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
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "system/posix_files.h"
#include "system/posix_shell.h"
#include "system/run_error.h"

namespace tovask {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::TempDir;

TEST(InterruptCleanupTest, TemporariesTakeAFixedNumberOfSlots) {
  // The slots are shared by the whole process: one left taken by an earlier test would make the
  // counts below wrong, so the test stops here.
  ASSERT_EQ(registered_temporaries(), 0);
  std::vector<int> slots;
  for (int i = 0; i < kTemporarySlots; ++i) {
    slots.push_back(register_temporary("/board/.FILE" + std::to_string(i) + ".tovask-tmp"));
    EXPECT_GE(slots.back(), 0);
  }
  EXPECT_EQ(registered_temporaries(), kTemporarySlots);
  // With every slot taken the answer is -1 and no older entry gives way.
  EXPECT_EQ(register_temporary("/board/.ONE.MORE.tovask-tmp"), -1);

  // Freeing one slot in the middle makes room for exactly one more path, which gets the same
  // number back.
  clear_temporary(slots[3]);
  EXPECT_EQ(registered_temporaries(), kTemporarySlots - 1);
  EXPECT_EQ(register_temporary("/board/.AGAIN.tovask-tmp"), slots[3]);
  for (int slot : slots) clear_temporary(slot);
  // -1 is what a failed registration returns, so clearing it has to be harmless: a caller may pass
  // on its slot without a check.
  clear_temporary(-1);
  EXPECT_EQ(registered_temporaries(), 0);

  // A path the slot cannot hold whole is not registered at all.
  EXPECT_EQ(register_temporary(std::string(5000, 'x')), -1);
  EXPECT_EQ(register_temporary(""), -1);
  EXPECT_EQ(registered_temporaries(), 0);
}

// Builds the stop line in a buffer 16 bytes larger than the capacity it reports, filled with '#',
// so that a write just past the end shows up. The result is made from the returned size, as a
// terminating NUL is not relied on. With "SIGTERM" and a capacity of 20, the 15 characters of "***
// Stopped by " leave room for "SIGTE".
std::string line_now(const char* cause, std::size_t capacity = 4096) {
  std::vector<char> out(capacity + 16, '#');
  const std::size_t size = stop_line(cause, out.data(), capacity);
  EXPECT_LE(size, capacity);
  EXPECT_EQ(out[capacity], '#');  // nothing written past the room given
  return std::string(out.data(), size);
}

TEST(InterruptCleanupTest, TheStopLineSaysWhichFilesAreNewAndWhichAsTheyWere) {
  struct Case {
    std::vector<std::pair<std::string, bool>> files;  // path, a DOS path
    std::vector<std::string> placed;
    std::vector<std::string> removed;
    std::string line;
  };
  // The names come out in this order within each group. DOS paths lose their directory and turn to
  // capitals, so "DEST\\filelist.lst" shows as FILELIST.LST; host paths lose the directory only,
  // so "www/Files.html" shows as Files.html.
  const std::vector<std::pair<std::string, bool>> run = {{"DEST\\filelist.lst", true},
                                                         {"DEST\\FILES.BBS", true},
                                                         {"summary.rpt", true},
                                                         {"www/Files.html", false},
                                                         {"state.tsv", false}};
  const std::vector<Case> cases = {
      {{}, {}, {}, "*** Stopped by Ctrl-C"},
      {{{"C:FILELIST.LST", true}}, {}, {}, "*** Stopped by Ctrl-C: FILELIST.LST as it was"},
      {run,
       {},
       {},
       "*** Stopped by Ctrl-C: FILELIST.LST, FILES.BBS, SUMMARY.RPT, Files.html, state.tsv as "
       "they were"},
      {run,
       {"DEST\\filelist.lst"},
       {},
       "*** Stopped by Ctrl-C: FILELIST.LST is new; FILES.BBS, SUMMARY.RPT, Files.html, state.tsv "
       "as they were"},
      // A path the run did not name changes nothing; /k deletes the listing once it is packed.
      {run,
       {"DEST\\filelist.lst", "DEST\\FILES.BBS", "other.txt"},
       {"DEST\\filelist.lst"},
       "*** Stopped by Ctrl-C: FILES.BBS is new; FILELIST.LST is deleted; SUMMARY.RPT, "
       "Files.html, state.tsv as they were"},
      {run,
       {"DEST\\filelist.lst", "DEST\\FILES.BBS", "summary.rpt", "www/Files.html", "state.tsv"},
       {},
       "*** Stopped by Ctrl-C: FILELIST.LST, FILES.BBS, SUMMARY.RPT, Files.html, state.tsv are "
       "new"},
      {{{"caf\x82\x1b.htm", false}, {"a.json", false}},
       {"a.json"},
       {},
       "*** Stopped by Ctrl-C: a.json is new; caf??.htm as it was"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Without this the files of the case before would still be registered and appear in this line.
    clear_run_files();
    for (const auto& [path, dos] : c.files) register_run_file(path, dos);
    // Placed before removed, as in a run: the listing that is in both lists has to end up as
    // deleted and no longer as new.
    for (const std::string& path : c.placed) run_file_placed(path);
    for (const std::string& path : c.removed) run_file_removed(path);
    EXPECT_EQ(line_now("Ctrl-C"), c.line);
  }
  // A line longer than the room given is cut, never written past it.
  EXPECT_EQ(line_now("SIGTERM", 20), "*** Stopped by SIGTE");
  clear_run_files();
}

// The real file system tells of a replacement once it has taken its place (complete() keeps
// the old file and the temporary), and of a removal.
TEST(InterruptCleanupTest, TheFileSystemTellsOfEachFileInPlaceAndEachRemoval) {
  TempDir dir;
  dir.write("FILELIST.LST", "old listing");
  dir.write("SUMMARY.RPT", "old report");
  PosixFileSystem files(dir.str());
  clear_run_files();
  register_run_file("FILELIST.LST", true);
  register_run_file("SUMMARY.RPT", true);
  register_run_file("files.html", false);

  auto listing = files.create_replacement("FILELIST.LST");
  listing->write("new listing");
  // After complete() the new bytes are still in the temporary and further writes throw; only
  // close() puts them under the real name and changes the stop line.
  listing->complete();
  EXPECT_EQ(dir.read("FILELIST.LST"), "old listing");
  EXPECT_TRUE(dir.exists(".FILELIST.LST.tovask-tmp"));
  EXPECT_THROW(listing->write("more"), RunError);
  EXPECT_EQ(line_now("Ctrl-C"),
            "*** Stopped by Ctrl-C: FILELIST.LST, SUMMARY.RPT, files.html as they were");
  listing->close();
  EXPECT_EQ(dir.read("FILELIST.LST"), "new listing");
  {
    // Destroyed without complete() or close(), so the old report stays in place and the stop line
    // goes on counting it as it was.
    auto dropped = files.create_replacement("SUMMARY.RPT");
    dropped->write("never in place");
  }
  auto page = files.create_host_replacement("files.html");
  page->write("<p>");
  page->close();
  EXPECT_EQ(line_now("Ctrl-C"),
            "*** Stopped by Ctrl-C: FILELIST.LST, files.html are new; SUMMARY.RPT as it was");
  files.remove_file("FILELIST.LST");
  EXPECT_EQ(line_now("Ctrl-C"),
            "*** Stopped by Ctrl-C: files.html is new; FILELIST.LST is deleted; SUMMARY.RPT as "
            "it was");
  clear_run_files();
  EXPECT_EQ(line_now("Ctrl-C"), "*** Stopped by Ctrl-C");
}

// Waits for a pid file that a batch writes. The shell creates the file before echo fills it, so
// existence is not enough: only a final line end shows that the number is whole. Returns none when
// the time runs out.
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

// Cleans up first and reports second, so the line is printed once the files are in their final
// state. It leaves by _exit, which runs no destructors or exit handlers; those are not allowed in
// a signal handler. The status is 128 plus the signal: 130 for SIGINT (2), 143 for SIGTERM (15).
extern "C" void clean_up_and_exit(int signal_number) {
  clean_up_after_signal(signal_number);
  report_stop_from_handler(signal_number == SIGINT ? "Ctrl-C" : "SIGTERM", false);
  _exit(128 + signal_number);
}

// A process that stands for a run: two replacements open (and one already finished), waiting
// for a batch command, until `signal_number` arrives. The batch writes its shell's pid to
// sh.pid, after starting whatever else it starts. Its standard output, where the stop line
// goes, is read by console().
class InterruptedRun {
 public:
  // Forks inside the constructor: the parent returns with the child's pid, while the child stays
  // in here until a signal or one of the _exit calls ends it. It must not return, or a second copy
  // of the test would go on running with the same TempDir.
  InterruptedRun(const TempDir& dir, int signal_number, const std::string& batch) {
    if (::pipe(console_) != 0) return;
    pid_ = ::fork();
    // Also true for -1, a failed fork. The parent gives up its write end, so that reading can meet
    // the end of the pipe, and the -1 put in its place keeps the destructor from closing it twice.
    if (pid_ != 0) {
      ::close(std::exchange(console_[1], -1));
      return;
    }
    if (::dup2(console_[1], STDOUT_FILENO) < 0) _exit(119);
    // The file system and the batch both use relative names, so the child has to be in the test's
    // directory before either starts.
    if (::chdir(dir.str().c_str()) != 0) _exit(120);
    // The fork copied whatever the parent had registered; the child starts from an empty list.
    clear_run_files();
    for (const char* name : {"FILELIST.LST", "SUMMARY.RPT", "FILEMSG.BBS"}) {
      register_run_file(name, true);
    }
    struct sigaction action {};
    action.sa_handler = clean_up_and_exit;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
    PosixFileSystem files;
    // These two stay open while the batch runs, so their temporaries are there when the signal
    // comes. The third is closed before that and has to survive.
    auto listing = files.create_replacement("FILELIST.LST");
    auto summary = files.create_replacement("SUMMARY.RPT");
    auto message = files.create_replacement("FILEMSG.BBS");
    message->write("done");
    message->close();
    PosixCommandInterpreter shell(files);
    shell.run(batch);
    // 119, 120 and 121 differ from 128 plus a signal, so the exit status tells a failed set-up or
    // a batch that returned from a proper stop.
    _exit(121);  // the signal should have ended it first
  }
  ~InterruptedRun() {
    // Still set when a test gave up before wait_status(): the child is then killed and reaped, so
    // none outlives the test.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait_status();
    }
    for (int fd : console_) {
      if (fd >= 0) ::close(fd);
    }
  }

  // What the process wrote to its standard output, once it has ended.
  std::string console() {
    ::fcntl(console_[0], F_SETFL, O_NONBLOCK);  // the batch's leftovers may hold the pipe open
    std::string text;
    char buffer[512];
    // Ends at the end of the pipe or, as the descriptor does not block, as soon as nothing is left
    // to read. That is why it is called after the process has ended.
    for (ssize_t n; (n = ::read(console_[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  // Call this before wait_status(), which sets pid_ to -1: to kill(), -1 means every process the
  // caller may signal.
  void send(int signal_number) { ::kill(pid_, signal_number); }
  int wait_status() {
    int status = 0;
    // A wait broken off by a signal in the test process is started again.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int console_[2] = {-1, -1};
};

TEST(InterruptCleanupTest, ASignalRemovesTheTemporariesAndEndsTheBatchWithWhatItStarted) {
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    // A background job of a script starts with SIGINT ignored: it goes only on a SIGTERM.
    InterruptedRun run(dir, signal_number,
                       "sleep 60 & echo $! > sleep.pid; echo $$ > sh.pid; wait");
    // The batch writes sleep.pid before sh.pid, so once this one is whole the other is there too.
    const std::optional<long> shell = read_pid(dir, "sh.pid", 10s);
    const std::optional<long> sleeper = read_pid(dir, "sleep.pid", 10s);
    ASSERT_TRUE(shell && sleeper);
    // Shows that the temporary existed before the signal, so that its absence afterwards is due to
    // the clean-up.
    EXPECT_TRUE(dir.exists(".FILELIST.LST.tovask-tmp"));

    const auto start = std::chrono::steady_clock::now();
    run.send(signal_number);
    const int status = run.wait_status();
    // Less than the 4 seconds that a stubborn batch is given in the next test: a batch that obeys
    // must not be waited for that long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);

    std::vector<std::string> left;
    for (const auto& item : fs::directory_iterator(dir.path())) {
      left.push_back(item.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    // Sorted because a directory is listed in no set order. The two open replacements leave
    // neither a temporary nor a file under the real name.
    EXPECT_EQ(left, (std::vector<std::string>{"FILEMSG.BBS", "sh.pid", "sleep.pid"}));
    EXPECT_EQ(dir.read("FILEMSG.BBS"), "done");
    EXPECT_EQ(run.console(), std::string("*** Stopped by ") +
                                 (signal_number == SIGINT ? "Ctrl-C" : "SIGTERM") +
                                 ": FILEMSG.BBS is new; FILELIST.LST, SUMMARY.RPT as they were\n");
    // The shell and its sleeper are no children of this process, so waitpid cannot be used on
    // them.
    EXPECT_TRUE(testing::gone_within(*shell, 2s));
    EXPECT_TRUE(testing::gone_within(*sleeper, 2s));
  }
}

TEST(InterruptCleanupTest, ABatchThatIgnoresTheSignalIsKilledAfterAWhile) {
  TempDir dir;
  // An ignored signal stays ignored in the programs a shell starts, so the sleeps do not end on
  // SIGTERM either.
  InterruptedRun run(dir, SIGTERM, "trap '' TERM; echo $$ > sh.pid; sleep 60; sleep 60");
  const std::optional<long> shell = read_pid(dir, "sh.pid", 10s);
  ASSERT_TRUE(shell);
  const auto start = std::chrono::steady_clock::now();
  run.send(SIGTERM);
  const int status = run.wait_status();
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the batch got time to end by itself, the upper one that the run did
  // not sit out the 60-second sleep.
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 10s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_TRUE(testing::gone_within(*shell, 2s));
  // The temporaries have to go even when the batch had to be killed.
  EXPECT_FALSE(dir.exists(".FILELIST.LST.tovask-tmp"));
}

}  // namespace
}  // namespace tovask
