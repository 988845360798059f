#include "system/posix_shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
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
      // The exit status is not looked at; the run goes on once the command has ended.
      {"sleep 0.2; echo late > late.txt; exit 7", "late.txt", "late\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    shell_.run(c.command);
    ASSERT_TRUE(dir_.exists(c.file));
    EXPECT_EQ(dir_.read(c.file), c.content);
  }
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
