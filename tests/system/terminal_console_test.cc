#include "system/terminal_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/temp_dir.h"
#include "system/run_error.h"

namespace tovask {
namespace {

using testing::TempDir;

// A console on a file descriptor of a temporary file, so every byte it wrote can be read back.
class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fd_ = ::open((dir_.path() / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { ::close(fd_); }

  std::unique_ptr<TerminalConsole> make(bool is_tty, bool utf8) {
    return std::make_unique<TerminalConsole>(fd_, is_tty, utf8);
  }
  // Starts the file afresh for the next console.
  void reset() {
    ASSERT_EQ(::ftruncate(fd_, 0), 0);
    ASSERT_EQ(::lseek(fd_, 0, SEEK_SET), 0);
  }
  // What has reached the file so far.
  std::string written() const { return dir_.read("out"); }
  // Everything one console wrote from creation to destruction.
  std::string output_of(bool is_tty, bool utf8, const std::function<void(Console&)>& steps) {
    {
      auto console = make(is_tty, utf8);
      steps(*console);
    }
    return written();
  }

  TempDir dir_;
  int fd_ = -1;
};

const std::string kRestore(TerminalConsole::kRestoreSequence);

TEST_F(TerminalConsoleTest, ClearScreenOnATtyBlanksRows1To24AndHomes) {
  std::string expected = "\x1b[1;25r";
  for (int r = 1; r <= 24; ++r) expected += "\x1b[" + std::to_string(r) + ";1H\x1b[2K";
  expected += "\x1b[1;1H";
  EXPECT_EQ(output_of(true, true, [](Console& c) { c.clear_screen(); }), expected + kRestore);
}

TEST_F(TerminalConsoleTest, MoveWriteAndLineEndOnATty) {
  const std::string out = output_of(true, false, [](Console& c) {
    c.move_to(3, 7);
    c.write("ab  ");
    c.end_line();
    c.move_to(25, 80);
  });
  // Blanks stay on a TTY: they wipe what stood there.
  EXPECT_EQ(out, "\x1b[3;7Hab  \r\n\x1b[25;80H" + kRestore);
}

TEST_F(TerminalConsoleTest, TextIsConvertedForTheTerminal) {
  struct Case {
    bool utf8;
    std::string cp437;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {true, "\xFE Writing SUMMARY.RPT", "\u25A0 Writing SUMMARY.RPT"},
      {true, "\xC9\xCD\xBB \xB3\xC4", "\u2554\u2550\u2557 \u2502\u2500"},
      {true, "\x1b[2J\x07\x0D", "\u2190[2J\u2022\u266A"},
      {false, "\xFE Writing SUMMARY.RPT", "* Writing SUMMARY.RPT"},
      {false, "\xC9\xCD\xBB \x81", "??? ?"},
      {false, "\x1b[2J\x07\x0D\x0A\x7F", "?[2J????"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    {
      auto console = make(true, c.utf8);
      console->write(c.cp437);
      console->flush();
      EXPECT_EQ(written(), c.shown);
    }
    reset();
  }
}

TEST_F(TerminalConsoleTest, TranscriptHasNoEscapesAndNoTrailingBlanks) {
  const std::string out = output_of(false, true, [](Console& c) {
    c.clear_screen();
    c.write("\xFE Archiving");
    c.end_line();
    c.move_to(2, 1);
    c.write("Pausing 4 seconds  ");
    c.end_line();
    c.write(std::string(79, ' '));
    c.end_line();
    c.write("a  ");
    c.write(" b ");
    c.end_line();
    c.beep();
  });
  EXPECT_EQ(out, "\u25A0 Archiving\nPausing 4 seconds\n\na   b\n");
  EXPECT_EQ(out.find_first_of("\x1b\a\r"), std::string::npos);
}

TEST_F(TerminalConsoleTest, TranscriptAppendsRowsWrittenOverAndLeavesOutTheirWipes) {
  const std::string out = output_of(false, false, [](Console& c) {
    c.clear_screen();
    write_line(c, "Archiving");
    write_line(c, "Took 1 Seconds");
    c.end_line();
    c.end_line();
    // The countdown rewrites the row above, then the run goes on below it.
    const int row = c.row();
    c.move_to(row - 1, 1);
    write_line(c, "Pausing 2 seconds  ");
    c.move_to(row - 1, 1);
    write_line(c, std::string(79, ' '));
    c.end_line();
    write_line(c, "Thanks");
    // A wipe of rows above, then an empty line meant as one.
    c.move_to(c.row() - 3, 1);
    for (int i = 0; i < 2; ++i) write_line(c, std::string(79, ' '));
    c.move_to(c.row() - 2, 1);
    c.end_line();
    write_line(c, "Writing");
  });
  EXPECT_EQ(out, "Archiving\nTook 1 Seconds\n\n\nPausing 2 seconds\n\nThanks\n\nWriting\n");
}

// A terminal gets each line at its end; a log gets its lines together (at 64 KiB, a second
// after the first, or when the run flushes), not a write an area.
TEST_F(TerminalConsoleTest, OutputIsWrittenAtLineEndsOnATtyAndInBatchesToALog) {
  auto tty = make(true, false);
  tty->write("Took");
  EXPECT_EQ(written(), "");
  tty->end_line();
  EXPECT_EQ(written(), "Took\r\n");
  tty.reset();
  reset();

  auto log = make(false, false);
  log->write("Took");
  log->end_line();
  EXPECT_EQ(written(), "");
  log->write("half");
  log->flush();
  EXPECT_EQ(written(), "Took\nhalf");
  const std::string line(1000, 'x');
  for (int i = 0; i < 70; ++i) {
    log->write(line);
    log->end_line();
  }
  EXPECT_GE(written().size(), 64u * 1024);
  EXPECT_LT(written().size(), 70u * 1001);
}

TEST_F(TerminalConsoleTest, OnlyATtyIsRestoredOnDestruction) {
  const std::string tty = output_of(true, true, [](Console& c) { c.write("x"); });
  // The cursor is saved around the reset of the scrolling, which would home it.
  EXPECT_EQ(tty,
            "x\x1b"
            "7\x1b[r\x1b"
            "8\x1b[?25h");
  reset();
  const std::string log = output_of(false, true, [](Console& c) { c.write("x"); });
  EXPECT_EQ(log, "x");
}

TEST_F(TerminalConsoleTest, BeepOnATtyRingsAndWaitsForTheTone) {
  auto console = make(true, true);
  const auto start = std::chrono::steady_clock::now();
  console->beep();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(written(), "\a");
  EXPECT_GE(took.count(), 0.24);
}

// Without a keyboard, or with one that is not a terminal, a wait is the clock's sleep, as in a
// log (the keys of a real terminal are tested through tmux in tests/run/terminal_test.cc).
TEST_F(TerminalConsoleTest, AWaitWithoutAKeyboardSleepsOnTheClock) {
  for (const int key_fd : {-1, fd_}) {
    SCOPED_TRACE(key_fd);
    testing::FakeClock clock({}, 100);
    TerminalConsole console(fd_, true, true, key_fd);
    EXPECT_FALSE(console.wait_for_key(clock, 0.75));
    EXPECT_FALSE(console.wait_for_key(clock, 0.25));
    EXPECT_EQ(clock.sleeps, (std::vector<double>{0.75, 0.25}));
  }
}

TEST_F(TerminalConsoleTest, FollowsTheScreenModelInBothModes) {
  for (bool is_tty : {true, false}) {
    SCOPED_TRACE(is_tty ? "tty" : "transcript");
    auto console = make(is_tty, true);
    console->clear_screen();
    console->write(std::string(80, 'x'));
    console->end_line();
    console->write(std::string(81, 'y'));
    EXPECT_EQ(console->row(), 3);
    console->flush();
    const std::string before = written();
    try {
      console->move_to(26, 1);
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kIllegalFunctionCall);
    }
    console->flush();
    EXPECT_EQ(written(), before);
    EXPECT_EQ(console->row(), 3);
    console->move_to(25, 1);
    EXPECT_EQ(console->row(), 25);
  }
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// make_terminal_console writes to standard output: it is pointed at a file for the test.
TEST_F(TerminalConsoleTest, StandardOutputConsoleReadsTheLocale) {
  struct Case {
    std::optional<std::string> lc_all, lc_ctype, lang;
    bool utf8;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "en_US.UTF-8", true},
      {std::nullopt, std::nullopt, "de_DE.utf8", true},
      {std::nullopt, std::nullopt, "en_US.Utf-8", true},
      {"", "C.UTF-8", "C", true},
      {"C", "en_US.UTF-8", "en_US.UTF-8", false},
      {std::nullopt, "POSIX", "en_US.UTF-8", false},
      {std::nullopt, std::nullopt, "en_US.ISO-8859-1", false},
      {std::nullopt, std::nullopt, std::nullopt, false},
  };
  std::vector<std::string> shown;
  std::fflush(stdout);
  const int saved_stdout = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved_stdout, 0);
  for (const auto& c : cases) {
    ScopedEnvironment environment;
    environment.set("LC_ALL", c.lc_all);
    environment.set("LC_CTYPE", c.lc_ctype);
    environment.set("LANG", c.lang);
    reset();
    ::dup2(fd_, STDOUT_FILENO);
    make_terminal_console()->write("\xFE");
    ::dup2(saved_stdout, STDOUT_FILENO);
    shown.push_back(written());
  }
  ::close(saved_stdout);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].lang.value_or("(LANG unset)"));
    // A file is no TTY: a plain transcript without the restore sequence.
    EXPECT_EQ(shown[i], cases[i].utf8 ? "\u25A0" : "*");
  }
}

}  // namespace
}  // namespace tovask
