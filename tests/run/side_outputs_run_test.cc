// The web page and the catalogue as a run of the built program makes them: beside the classic
// files, which they leave byte for byte as they are, and only when the run completes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/process.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPython = "/usr/bin/python3";

ProcessResult run_in(const TempDir& board, const std::vector<std::string>& words) {
  std::vector<std::string> argv = {TOVASK_BINARY};
  argv.insert(argv.end(), words.begin(), words.end());
  return run_process(argv,
                     {"PATH=/usr/bin:/bin", "SOURCE_DATE_EPOCH=644576700", "TZ=UTC", "LANG=C",
                      "TOVASK_DRIVE_C=" + board.str()},
                     board.path());
}

// The demo board, copied.
void copy_demo(const TempDir& board) {
  fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples" / "board", board.path(),
           fs::copy_options::recursive);
}

const std::vector<std::string> kSwitches = {"/f", "/pC:\\BBS\\DOWNLOAD\\", "/aarchive.sh",
                                            "/c", "/tDemo Board Files",    "/d-1"};

std::vector<std::string> with_options(std::vector<std::string> options) {
  options.insert(options.end(), kSwitches.begin(), kSwitches.end());
  return options;
}

TEST(SideOutputsRun, TheClassicFilesAreByteIdenticalWithOrWithoutThem) {
  TempDir plain;
  TempDir published;
  copy_demo(plain);
  copy_demo(published);
  fs::create_directories(published.path() / "www");
  const ProcessResult without = run_in(plain, kSwitches);
  const ProcessResult with =
      run_in(published,
             with_options({"--html", "www/files.html", "--json",
                           (published.path() / "www" / "files.json").string(), "--new-files",
                           "www/new.txt", "--atom", "www/new.atom", "--state", "www/state.tsv"}));
  ASSERT_EQ(without.exit_status, 0) << without.output;
  ASSERT_EQ(with.exit_status, 0) << with.output;
  Snapshot published_files = snapshot(published.path());
  Snapshot plain_files = snapshot(plain.path());
  EXPECT_EQ(published_files.erase("www/files.html"), 1u);
  EXPECT_EQ(published_files.erase("www/files.json"), 1u);
  EXPECT_EQ(published_files.erase("www/new.txt"), 1u);
  EXPECT_EQ(published_files.erase("www/state.tsv"), 1u);
  EXPECT_EQ(published_files.erase("www/new.atom"), 1u);
  EXPECT_EQ(published_files.erase("www"), 1u);
  // The archiver stamps the listing's time into the archive, a second apart between the runs;
  // its size (which FILES.BBS shows) does not change.
  EXPECT_EQ(published_files.erase("bbs/download/FILELIST.ARC"), 1u);
  EXPECT_EQ(plain_files.erase("bbs/download/FILELIST.ARC"), 1u);
  // Every other path as the plain run left it: the classic files, and no temporary.
  EXPECT_EQ(published_files, plain_files);

  EXPECT_NE(published.read("www/new.txt").find("Demo Board Files - New Files\r\n"),
            std::string::npos);
  EXPECT_TRUE(published.read("www/state.tsv").starts_with("area\tname\tsize\tfirst_seen"));

  const std::string page = published.read("www/files.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 80);
  EXPECT_NE(page.find("Demo Board Files"), std::string::npos);
  if (!fs::exists(kPython)) GTEST_SKIP() << "no " << kPython << " to read the catalogue";
  // An independent reader: the catalogue parses and holds the demo board's areas.
  const ProcessResult parsed =
      run_process({kPython, "-c",
                   "import json,sys; c=json.load(open(sys.argv[1],encoding='utf-8')); "
                   "print(len(c['areas']), c['title'])",
                   (published.path() / "www" / "files.json").string()},
                  {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, published.path());
  EXPECT_EQ(parsed.exit_status, 0) << parsed.output;
  EXPECT_TRUE(parsed.output.starts_with("5 ")) << parsed.output;
}

TEST(SideOutputsRun, ARunThatStopsLeavesYesterdaysPageAndNoTemporary) {
  TempDir board;
  copy_demo(board);
  board.write("files.html", "yesterday's page");
  // An area whose directory has gone: the run stops after the page was begun.
  fs::remove_all(board.path() / "bbs" / "GAMES");
  const ProcessResult result =
      run_in(board, with_options({"--html", "files.html", "--json", "files.json"}));
  EXPECT_EQ(result.exit_status, 76) << result.output;
  EXPECT_EQ(board.read("files.html"), "yesterday's page");
  EXPECT_FALSE(board.exists("files.json"));
  EXPECT_FALSE(board.exists(".files.html.tovask-tmp"));
  EXPECT_FALSE(board.exists(".files.json.tovask-tmp"));
}

TEST(SideOutputsRun, ASideOutputNeverOverwritesAFileOfTheRun) {
  for (const std::string target : {"fileinfo.sys", "bbs/util/FILES.BBS", "filemsg.bbs"}) {
    SCOPED_TRACE(target);
    TempDir board;
    copy_demo(board);
    const Snapshot before = snapshot(board.path());
    const ProcessResult result = run_in(board, with_options({"--json", target}));
    EXPECT_EQ(result.exit_status, 58) << result.output;
    EXPECT_NE(result.output.find("*** ERROR 58: The catalogue would overwrite"), std::string::npos)
        << result.output;
    EXPECT_EQ(snapshot(board.path()), before);
    const ProcessResult check = run_in(board, {"--check", "--json", target, "/f", "/c"});
    EXPECT_EQ(check.exit_status, 58) << check.output;
  }
}

// Spelled another way, the listing's own path is still the listing's, whether the listing is
// there yet or not (in the deleting mode it never is when a run starts).
TEST(SideOutputsRun, ASideOutputUnderTheListingsPathIsRefused) {
  struct Case {
    std::vector<std::string> words;
    bool after_a_deleting_run;
  };
  const std::vector<Case> cases = {
      {{"--html", "./FILELIST.LST", "/d-1"}, false},
      {{"--json", "bbs/download/filelist.lst", "/pC:\\BBS\\DOWNLOAD\\", "/aarchive.sh", "/k", "/f",
        "/d-1"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[1]);
    TempDir board;
    copy_demo(board);
    if (c.after_a_deleting_run) {
      ASSERT_EQ(
          run_in(board, {"/pC:\\BBS\\DOWNLOAD\\", "/aarchive.sh", "/k", "/f", "/d-1"}).exit_status,
          0);
    }
    const Snapshot before = snapshot(board.path());
    const ProcessResult result = run_in(board, c.words);
    EXPECT_EQ(result.exit_status, 58) << result.output;
    EXPECT_EQ(snapshot(board.path()), before);
    std::vector<std::string> check = {"--check"};
    check.insert(check.end(), c.words.begin(), c.words.end());
    EXPECT_EQ(run_in(board, check).exit_status, 58);
  }
}

// The check meets the side outputs where the run does: right after the listing.
TEST(SideOutputsRun, TheCheckMeetsASideOutputsErrorBeforeTheAreas) {
  TempDir board;
  copy_demo(board);
  fs::remove_all(board.path() / "bbs" / "GAMES");
  // A directory where the page goes (75) comes before the missing area directory (76).
  const std::vector<std::string> words = {"--html", "bbs", "/d-1"};
  EXPECT_EQ(run_in(board, words).exit_status, 75);
  std::vector<std::string> check = {"--check"};
  check.insert(check.end(), words.begin(), words.end());
  EXPECT_EQ(run_in(board, check).exit_status, 75);
}

}  // namespace
}  // namespace tovask::testing
