// The board a nightly run leaves behind, whatever stops it: a kill at any moment, or a second
// run that finds the board busy.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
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

// The program run as an unprivileged user (nobody, when the tests run as root; root writes in
// a read-only directory): its exit status and what it printed.
ProcessResult run_unprivileged(const std::vector<std::string>& argv,
                               const std::vector<std::string>& environment,
                               const fs::path& directory) {
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& word : environment) envp.push_back(const_cast<char*>(word.c_str()));
  envp.push_back(nullptr);
  const std::string dir = directory.string();
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    if (::dup2(fds[1], STDOUT_FILENO) < 0 || ::dup2(fds[1], STDERR_FILENO) < 0 ||
        ::chdir(dir.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ProcessResult result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Outputs in a directory the run cannot write in, or that are one of the run's own files:
// the run stops before it writes anything, with one line that names the file, and --check
// says the same. The board file is named from the caller's directory, as a sysop's crontab
// would, and the run works in the board's.
TEST(BoardSafety, AnOutputTheRunMayNotWriteStopsItBeforeAnyFileChanges) {
  struct Case {
    std::string name;
    std::string publish;    // the board file's [publish]
    std::string read_only;  // a directory of the board the run may not write in, or none
    int status;
    std::string line;  // the error line's start
  };
  const std::vector<Case> cases = {
      {"state directory read-only", "new_files = \"news.txt\"\nstate = \"STATE/state.tsv\"\n",
       "STATE", 70,
       "*** ERROR 70: Permission denied (its directory cannot be written): "
       "STATE/state.tsv"},
      {"page directory read-only", "html = \"WEB/files.html\"\n", "WEB", 70,
       "*** ERROR 70: Permission denied (its directory cannot be written): WEB/files.html"},
      {"destination directory read-only", "", "DEST", 70,
       "*** ERROR 70: Permission denied (its directory cannot be written): C:\\DEST\\FILELIST.LST"},
      {"board file as its own page", "html = \"tovask.toml\"\n", "", 58,
       "*** ERROR 58: The web page would overwrite the board file, "},
      {"board file as the state, but for case",
       "new_files = \"news.txt\"\nstate = \"Tovask.TOML\"\n", "", 58,
       "*** ERROR 58: The state file would take the place of the board file, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caller;
    const fs::path bbs = caller.path() / "bbs";
    TempDir board_dir;  // written here, then moved under the caller's directory
    write_board(board_dir, 2);
    fs::rename(board_dir.path(), bbs);
    fs::create_directories(bbs / "STATE");
    fs::create_directories(bbs / "WEB");
    write_file(bbs / "tovask.toml",
               "[drives]\nC = \"" + bbs.string() +
                   "\"\n[run]\nprinter_format = true\ndestination = \"C:\\\\DEST\\\\\"\n"
                   "messages = \"both\"\npause = -1\n[publish]\n" +
                   c.publish);
    fs::permissions(caller.path(), fs::perms(0777));
    for (const auto& item : fs::recursive_directory_iterator(caller.path())) {
      fs::permissions(item.path(), item.is_directory() ? fs::perms(0777) : fs::perms(0666));
    }
    if (!c.read_only.empty()) fs::permissions(bbs / c.read_only, fs::perms(0555));
    const Snapshot before = snapshot(bbs);
    const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "SOURCE_DATE_EPOCH=574678800",
                                          "TZ=UTC", "LANG=C"};
    const ProcessResult check = run_unprivileged(
        {TOVASK_BINARY, "--check", "--board", "bbs/tovask.toml"}, env, caller.path());
    const ProcessResult run =
        run_unprivileged({TOVASK_BINARY, "--board", "bbs/tovask.toml"}, env, caller.path());
    if (!c.read_only.empty()) fs::permissions(bbs / c.read_only, fs::perms(0755));
    EXPECT_EQ(run.exit_status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    const Snapshot after = snapshot(bbs);
    for (const auto& [path, what] : after) {
      EXPECT_TRUE(before.contains(path) && before.at(path) == what) << path << " changed";
    }
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(check.exit_status, c.status) << check.output;
  }
}

}  // namespace
}  // namespace tovask::testing
