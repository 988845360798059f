#include "run/sysop_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "system/posix_files.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Every file under `root` with its bytes, and every directory: what a step may not change.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).string();
    entries[relative] = item.is_directory() ? "<dir>" : read_file(item.path());
  }
  return entries;
}

struct Outcome {
  std::optional<int> status;
  std::string output;
};

Outcome run_words(const std::vector<std::string>& words, FileSystem& files) {
  std::ostringstream out;
  testing::FakeShell shell;
  shell.known = {"-"};  // finds nothing a board names
  const std::optional<int> status =
      run_sysop_option(words, files, shell, out);
  return {status, out.str()};
}

TEST(SysopOptions, HelpShowsEverySwitchAndAnExample) {
  Board board;
  const Outcome outcome = run_words({"--help"}, board.files);
  EXPECT_EQ(outcome.status, 0);
  for (const char* item : {"--check", "--version", "TOVASK_DRIVE_X", "Example:\n",
                           "\n  tovask /f '/pC:\\BBS\\DOWNLOAD\\' /aarchive.sh"}) {
    EXPECT_TRUE(contains(outcome.output, item)) << item;
  }
  for (const char* letter : {"s", "f", "p", "n", "t", "a", "e", "k", "q", "c", "b", "d"}) {
    EXPECT_TRUE(contains(outcome.output, std::string("\n  /") + letter)) << letter;
  }
}

TEST(SysopOptions, VersionIsTheBuildsVersion) {
  Board board;
  const Outcome outcome = run_words({"--version"}, board.files);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, "tovask " TOVASK_VERSION "\n");
}

// Only the whole command line --help or --version, or --check first, is the sysop's; every
// other command line is a run's, and nothing is written for it.
TEST(SysopOptions, EveryOtherCommandLineIsARun) {
  Board board;
  const std::vector<std::vector<std::string>> runs = {
      {},        {"/s3"},    {"--help", "/s3"}, {"/f", "--check"}, {"--version", "--help"},
      {"-help"}, {"--HELP"}, {"--check/s3"},    {" --check"},
  };
  for (const auto& words : runs) {
    const Outcome outcome = run_words(words, board.files);
    EXPECT_FALSE(outcome.status.has_value()) << ::testing::PrintToString(words);
    EXPECT_EQ(outcome.output, "");
  }
}

TEST(SysopOptions, CheckReadsTheSwitchesThatFollowIt) {
  Board board;
  board.write_areas({{0, "General", "AREA1"}});
  board.write("area1/FILES.BBS", "");
  const auto before = tree(board.dir.path());
  // "/tMy" and "Files" are one title: the words join as a command tail.
  const Outcome outcome = run_words({"--check", "/tMy", "Files", "/f", "/c"}, board.files);
  EXPECT_EQ(outcome.status, 53);
  const std::string here = board.dir.str();
  EXPECT_EQ(outcome.output,
            "Destination FILES.BBS: ERROR 53: File not found: FILES.BBS (" + here +
                "/FILES.BBS)\n"
                "FILEMSG.BBS: NOTE: Missing: a run skips it: filemsg.bbs (" +
                here +
                "/filemsg.bbs)\n"
                "FILEMSG.CLR: NOTE: Missing: a run skips it: filemsg.clr (" +
                here +
                "/filemsg.clr)\n"
                "Checked 1 area of 1 record: 1 error, 0 warnings, 2 notes; a run with these "
                "switches would stop with error 53 (File not found)\n");
  EXPECT_EQ(tree(board.dir.path()), before);
}

// The built program: the text alone on standard output, no terminal sequences, no file touched.
TEST(SysopOptionsBinary, WritesOnlyItsText) {
  TempDir dir;
  dir.write("fileinfo.sys", fileinfo_bytes({{0, "General", "C:\\AREA1"}, {0, "B", "C:\\AREA2"}}));
  dir.write("area1/FILES.BBS", crlf({"ZBKIT.LBR    111,104 03/04/93 | shifted"}));
  dir.write("area2/README", "no FILES.BBS here");
  dir.write("filemsg.bbs", "");
  const auto before = tree(dir.path());
  const std::vector<std::string> environment = {"TOVASK_DRIVE_C=" + dir.str(), "PATH=/usr/bin:/bin",
                                                "TERM=xterm"};
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string start;  // of the output
    std::string end;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: tovask [/switch]...", "See tovask(1).\n"},
      {{"--version"}, 0, "tovask " TOVASK_VERSION "\n", ""},
      {{"--check", "/b", "/d10"},
       53,
       "Area 1: WARNING: 1 line looks like an entry but is not counted",
       "1 error, 1 warning, 1 note; a run with these switches would stop with error 53 (File "
       "not found)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {TOVASK_BINARY};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const ProcessResult result = run_process(argv, environment, dir.path());
    EXPECT_EQ(result.exit_status, c.status) << result.output;
    EXPECT_EQ(result.output.substr(0, c.start.size()), c.start) << result.output;
    EXPECT_TRUE(result.output.size() >= c.end.size() &&
                result.output.compare(result.output.size() - c.end.size(), c.end.size(), c.end) ==
                    0)
        << result.output;
    EXPECT_FALSE(contains(result.output, "\x1b")) << result.output;
    EXPECT_LT(result.seconds, 5.0);  // no closing pause
    EXPECT_EQ(tree(dir.path()), before);
  }
}

}  // namespace
}  // namespace tovask::testing
