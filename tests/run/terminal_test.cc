// The built tovask binary on a real terminal: a detached tmux pane of 80x25, captured while the
// run counts down and after it ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "support/tmux_session.h"

namespace tovask::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kSquare = "\xe2\x96\xa0";  // code page 437 character 254 in UTF-8

std::string shell_quoted(std::string_view word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Countdown {
  int row;  // from 1
  int value;
};

std::optional<Countdown> find_countdown(const std::vector<std::string>& rows) {
  static const std::regex pausing("Pausing ?(-?[0-9]+) seconds *");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::smatch match;
    if (std::regex_match(rows[i], match, pausing)) {
      return Countdown{static_cast<int>(i) + 1, std::stoi(match[1])};
    }
  }
  return std::nullopt;
}

// The pane's command: tovask on the demo board with `pause` (its pid in `pid_file`), then a
// sleep that keeps the pane for the captures after the end.
std::string demo_command(const TempDir& board, const char* pause, const fs::path& pid_file) {
  std::string run = "echo $$ > " + shell_quoted(pid_file.string()) + "; exec env -i";
  const char* path = std::getenv("PATH");
  for (const std::string& variable :
       {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), std::string("LANG=C.UTF-8"),
        std::string("TERM=screen"), std::string("TZ=UTC"),
        std::string("SOURCE_DATE_EPOCH=644576700"), "TOVASK_DRIVE_C=" + board.str()}) {
    run += " " + shell_quoted(variable);
  }
  for (const char* word : {TOVASK_BINARY, "/f", "/pC:\\BBS\\DOWNLOAD\\", "/aarchive.sh", "/c",
                           "/tDemo Board Files", pause}) {
    run += " " + shell_quoted(word);
  }
  return "sh -c " + shell_quoted(run) + "; sleep 5";
}

struct Cursor {
  int column;  // from 0, as tmux counts
  int row;
};

// Where the cursor stands once tovask has ended and the pane runs the sleep after it.
std::optional<Cursor> cursor_after_the_run(const TmuxSession& session) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string shown = session.display("#{pane_current_command} #{cursor_x} #{cursor_y}");
    int column = 0;
    int row = 0;
    if (std::sscanf(shown.c_str(), "sleep %d %d", &column, &row) == 2) return Cursor{column, row};
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

TEST(TerminalRun, DemoInAnEightyByTwentyFivePane) {
  const std::optional<fs::path> tmux = TmuxSession::find_tmux();
  if (!tmux) GTEST_SKIP() << "tmux is not on PATH";

  TempDir scratch;
  TempDir board;
  fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples/board", board.path(),
           fs::copy_options::recursive);
  const std::string command = demo_command(board, "/d3", scratch.path() / "tovask.pid");

  TmuxSession session(*tmux, scratch, "run", board.path(), command);
  ASSERT_EQ(session.started().exit_status, 0) << session.started().output;
  EXPECT_EQ(session.display("#{pane_width}x#{pane_height}"), "80x25\n");

  // The countdown: the same row shows different numbers as the seconds pass.
  std::vector<std::pair<Countdown, std::vector<std::string>>> seen;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<std::string> rows = session.capture();
    if (holds(rows, "Thanks for Using Tovask!")) break;
    const std::optional<Countdown> countdown = find_countdown(rows);
    if (countdown && (seen.empty() || seen.back().first.value != countdown->value)) {
      seen.emplace_back(*countdown, std::move(rows));
      if (seen.size() == 2) break;
    }
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(seen.size(), 2u) << "the countdown was not seen changing";
  const auto& [first, first_rows] = seen[0];
  const auto& [second, second_rows] = seen[1];
  EXPECT_EQ(first.row, second.row);
  EXPECT_LE(first.value, 3);
  EXPECT_LT(second.value, first.value);
  for (const auto& [countdown, rows] : seen) {
    ASSERT_GE(countdown.row, 3);
    const auto countdown_row = static_cast<std::size_t>(countdown.row);
    EXPECT_EQ(rows[countdown_row - 2], "");
    EXPECT_TRUE(starts_with(rows[countdown_row - 3], "Took ")) << rows[countdown_row - 3];
  }

  const std::vector<std::string> rows =
      session.wait_for("Thanks for Using Tovask!", deadline, {.history = true});
  ASSERT_TRUE(holds(rows, "Thanks for Using Tovask!")) << "the run did not end";

  // From the first row, scrolled ones included: the banner on row 2, the settings from row 5.
  ASSERT_GE(rows.size(), 13u);
  EXPECT_EQ(rows[0], "");
  EXPECT_EQ(rows[1], "Tovask ver 1.3                      03/18/88");
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], kSquare + " Destination Path is C:\\BBS\\DOWNLOAD\\");
  std::size_t row = 4;
  while (row < rows.size() && starts_with(rows[row], kSquare + " ")) ++row;
  ASSERT_LT(row, rows.size());
  EXPECT_EQ(rows[row - 1], kSquare + " Pausing for 3 seconds on Completion");
  EXPECT_EQ(rows[row], "");

  // One countdown line, rewritten in place, ending at 0 (below, if a second was missed).
  int pausing_rows = 0;
  for (const std::string& line : rows) pausing_rows += starts_with(line, "Pausing") ? 1 : 0;
  EXPECT_EQ(pausing_rows, 1);
  const std::optional<Countdown> last = find_countdown(rows);
  ASSERT_TRUE(last);
  EXPECT_LE(last->value, 0);
  ASSERT_LT(static_cast<std::size_t>(last->row + 1), rows.size());
  const auto last_row = static_cast<std::size_t>(last->row);
  EXPECT_EQ(rows[last_row], "");
  EXPECT_EQ(rows[last_row + 1], "Thanks for Using Tovask!");

  // The shell's prompt comes on the row below the last line, not over the top of the screen.
  const std::optional<Cursor> cursor = cursor_after_the_run(session);
  ASSERT_TRUE(cursor) << "the run did not end";
  const std::vector<std::string> shown = session.capture();
  ASSERT_GE(cursor->row, 1);
  ASSERT_LT(static_cast<std::size_t>(cursor->row), shown.size());
  const auto cursor_row = static_cast<std::size_t>(cursor->row);
  EXPECT_EQ(shown[cursor_row - 1], "Thanks for Using Tovask!");
  EXPECT_EQ(cursor->column, 0);
}

TEST(TerminalRun, ASignalLeavesTheCursorBelowTheLastLine) {
  const std::optional<fs::path> tmux = TmuxSession::find_tmux();
  if (!tmux) GTEST_SKIP() << "tmux is not on PATH";

  TempDir scratch;
  TempDir board;
  fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples/board", board.path(),
           fs::copy_options::recursive);
  const fs::path pid_file = scratch.path() / "tovask.pid";
  TmuxSession session(*tmux, scratch, "stopped", board.path(),
                      demo_command(board, "/d30", pid_file));
  ASSERT_EQ(session.started().exit_status, 0) << session.started().output;

  std::optional<Countdown> countdown;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!countdown && std::chrono::steady_clock::now() < deadline) {
    countdown = find_countdown(session.capture());
    if (!countdown) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(countdown) << "no countdown";
  const pid_t pid = static_cast<pid_t>(std::stol(scratch.read("tovask.pid")));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);

  const std::optional<Cursor> cursor = cursor_after_the_run(session);
  ASSERT_TRUE(cursor) << "the run did not end";
  // The countdown's row stays, the stop line follows it where the countdown left the cursor
  // (over as many rows as it takes), and the cursor is below that line.
  const std::vector<std::string> shown = session.capture();
  const std::optional<Countdown> stopped = find_countdown(shown);
  ASSERT_TRUE(stopped) << ::testing::PrintToString(shown);
  const auto line_row = static_cast<std::size_t>(stopped->row);  // the row below, from 0
  const auto cursor_row = static_cast<std::size_t>(cursor->row);
  ASSERT_GT(cursor_row, line_row);
  ASSERT_LT(cursor_row, shown.size());
  std::string line;
  for (std::size_t row = line_row; row < cursor_row; ++row) line += shown[row];
  EXPECT_EQ(line,
            "*** Stopped by SIGTERM: FILELIST.LST, FILES.BBS, SUMMARY.RPT, FILEMSG.BBS, "
            "FILEMSG.CLR are new");
  EXPECT_EQ(cursor->column, 0);
}

// The demo command of a run with a 30-second pause, without the pane's closing sleep, for a
// shell line that goes on after it.
std::string paused_run_command(const TempDir& board, const fs::path& pid_file) {
  std::string command = demo_command(board, "/d30", pid_file);
  const std::string keep = "; sleep 5";
  EXPECT_TRUE(command.size() > keep.size() &&
              command.compare(command.size() - keep.size(), keep.size(), keep) == 0);
  command.resize(command.size() - std::min(keep.size(), command.size()));
  return command;
}

// Waits until the countdown's number has changed: the wait for keys has begun by then.
bool countdown_changes(const TmuxSession& session, std::chrono::steady_clock::time_point deadline) {
  std::optional<Countdown> first;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<Countdown> now = find_countdown(session.capture());
    if (now && !first) first = now;
    if (now && first && now->value != first->value) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The pause waits for a key on a terminal: a key ends it at once and the run ends with status
// 0; a signal during the wait ends the run as before. Either way the terminal's mode is as it
// was (line input, echo), which the pane's shell checks after the run.
TEST(TerminalRun, AKeyEndsThePauseAndTheTerminalKeepsItsMode) {
  const std::optional<fs::path> tmux = TmuxSession::find_tmux();
  if (!tmux) GTEST_SKIP() << "tmux is not on PATH";
  struct Case {
    bool key;  // else SIGTERM
    std::string status;
  };
  for (const Case& c : {Case{true, "status 0"}, Case{false, "status 143"}}) {
    SCOPED_TRACE(c.status);
    TempDir scratch;
    TempDir board;
    fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples/board", board.path(),
             fs::copy_options::recursive);
    const std::string command =
        "before=$(stty -g); " + paused_run_command(board, scratch.path() / "tovask.pid") +
        "; status=$?; [ \"$(stty -g)\" = \"$before\" ] && echo 'mode kept'; echo "
        "\"status $status\"; sleep 5";
    TmuxSession session(*tmux, scratch, c.key ? "key" : "signal", board.path(), command);
    ASSERT_EQ(session.started().exit_status, 0) << session.started().output;

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    ASSERT_TRUE(countdown_changes(session, deadline)) << "the countdown was not seen changing";
    const auto pressed = std::chrono::steady_clock::now();
    if (c.key) {
      ASSERT_TRUE(session.send_keys("x"));
    } else {
      ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(scratch.read("tovask.pid"))), SIGTERM), 0);
    }
    const std::vector<std::string> rows = session.wait_for("status ", deadline);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - pressed;
    ASSERT_TRUE(holds(rows, "status ")) << "the run did not end";
    EXPECT_LT(took.count(), 5.0);  // not the 25 seconds left of the pause
    EXPECT_TRUE(holds(rows, c.status)) << ::testing::PrintToString(rows);
    EXPECT_TRUE(holds(rows, "mode kept")) << ::testing::PrintToString(rows);
    EXPECT_EQ(holds(rows, "Thanks for Using Tovask!"), c.key);
    // The key is taken, not echoed.
    EXPECT_FALSE(holds(rows, "x")) << ::testing::PrintToString(rows);
  }
}

// Ctrl-Z during the wait gives the shell its terminal back in line mode with echo (a shell
// that does not set the mode itself would otherwise take no line); continued in the
// foreground, the wait takes keys again and a key ends it.
TEST(TerminalRun, CtrlZInThePauseLeavesTheShellItsModeAndFgWaitsForAKey) {
  const std::optional<fs::path> tmux = TmuxSession::find_tmux();
  if (!tmux) GTEST_SKIP() << "tmux is not on PATH";
  TempDir scratch;
  TempDir board;
  fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples/board", board.path(),
           fs::copy_options::recursive);
  const std::string run = paused_run_command(board, scratch.path() / "tovask.pid");
  const auto mode_into = [&](const char* name) {
    return "stty -g > " + shell_quoted((scratch.path() / name).string());
  };
  // A shell with job control, as the sysop's is: the run is its foreground job.
  const std::string command = "set -m; " + mode_into("before") + "; " + run + "; stopped=$?; " +
                              mode_into("stopped") +
                              "; echo \"stopped $stopped\"; fg >/dev/null; status=$?; " +
                              mode_into("after") + "; echo \"status $status\"; sleep 5";
  TmuxSession session(*tmux, scratch, "suspended", board.path(), command);
  ASSERT_EQ(session.started().exit_status, 0) << session.started().output;

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  ASSERT_TRUE(countdown_changes(session, deadline)) << "the countdown was not seen changing";
  ASSERT_TRUE(session.send_keys("C-z"));
  std::vector<std::string> rows = session.wait_for("stopped ", deadline);
  ASSERT_TRUE(holds(rows, "stopped 148")) << ::testing::PrintToString(rows);
  EXPECT_EQ(scratch.read("stopped"), scratch.read("before"));

  // fg has put the wait back on the terminal; when it takes keys again is up to the machine's
  // load (a key before that is dropped with the terminal's input), so the key is pressed again
  // each second until the run has ended.
  const auto key_deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < key_deadline) {
    ASSERT_TRUE(session.send_keys("x"));
    const auto next = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < next && !holds(rows = session.capture(), "status ")) {
      std::this_thread::sleep_for(50ms);
    }
    if (holds(rows, "status ")) break;
  }
  EXPECT_TRUE(holds(rows, "status 0")) << ::testing::PrintToString(rows);
  EXPECT_TRUE(holds(rows, "Thanks for Using Tovask!")) << ::testing::PrintToString(rows);
  EXPECT_EQ(scratch.read("after"), scratch.read("before"));
}

// Ctrl-C while the batch file runs: one line in place of the "^C" says that the run stopped,
// that the listing is new and that the later files are as they were; the status is 130.
TEST(TerminalRun, CtrlCMidRunSaysWhichFilesAreNewAndWhichAsTheyWere) {
  const std::optional<fs::path> tmux = TmuxSession::find_tmux();
  if (!tmux) GTEST_SKIP() << "tmux is not on PATH";
  TempDir scratch;
  TempDir board;
  fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples/board", board.path(),
           fs::copy_options::recursive);
  const fs::path started_file = scratch.path() / "batch.started";
  board.write("archive.sh", "#!/bin/sh\necho started > " + shell_quoted(started_file.string()) +
                                "\nexec sleep 30\n");
  fs::permissions(board.path() / "archive.sh", fs::perms(0755));
  const std::string command =
      paused_run_command(board, scratch.path() / "tovask.pid") + "; echo \"status $?\"; sleep 5";
  TmuxSession session(*tmux, scratch, "interrupted", board.path(), command);
  ASSERT_EQ(session.started().exit_status, 0) << session.started().output;

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(started_file) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(fs::exists(started_file)) << "the batch file did not start";
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_TRUE(session.send_keys("C-c"));
  // Wrapped rows joined: the line is longer than the pane is wide.
  const std::vector<std::string> rows = session.wait_for("status ", deadline, {.joined = true});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - pressed;
  ASSERT_TRUE(holds(rows, "status ")) << "the run did not end";
  EXPECT_LT(took.count(), 5.0);  // not the batch file's 30 seconds
  EXPECT_TRUE(holds(rows, "status 130")) << ::testing::PrintToString(rows);
  const std::string line =
      "*** Stopped by Ctrl-C: FILELIST.LST is new; FILES.BBS, SUMMARY.RPT, FILEMSG.BBS, "
      "FILEMSG.CLR as they were";
  EXPECT_EQ(std::count(rows.begin(), rows.end(), line), 1) << ::testing::PrintToString(rows);
  EXPECT_TRUE(board.exists("bbs/download/FILELIST.LST"));
  EXPECT_FALSE(board.exists("summary.rpt"));
}

}  // namespace
}  // namespace tovask::testing
