// The check and the run agree: on every board, `--check TAIL` ends with the status that the
// run `TAIL` ends with. Each case builds the board twice, checks one copy through a file system
// that refuses every write, and runs the other.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/board_check.h"
#include "run/tovask_main.h"
#include "support/board.h"
#include "support/read_only_files.h"
#include "support/snapshot.h"
#include "system/command_search.h"
#include "system/file_system_wrapper.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

// The one batch file the board has: ARC.BAT packs the listing into DEST\FILELIST.ARC (or the
// current directory's, without /p). Any other command is not found, as the shell would say.
class BoardShell : public FakeShell {
 public:
  // The shell keeps a reference, so the board must outlive it. The test below declares each Board
  // before its shell, and locals are destroyed in reverse order.
  explicit BoardShell(Board& board) : board_(board) {}
  // Each command is recorded, also one that is then not found. A found command returns 0 even when
  // there is no listing to pack; in that case no archive appears either.
  int run(std::string_view command) override {
    commands.emplace_back(command);
    if (!finds_command(command)) return 127;
    // The command's own words play no part here: DEST is used whenever that directory exists, and
    // standard_board makes it by writing DEST/FILES.BBS.
    const std::string dir = fs::exists(board_.dir.path() / "DEST") ? "DEST/" : "";
    if (board_.exists(dir + "FILELIST.LST")) {
      board_.write(dir + "FILELIST.ARC", "packed " + board_.read(dir + "FILELIST.LST"));
    }
    return 0;
  }
  // Only the first word counts, compared exactly and in lower case, so /aarc.bat is found while
  // /aPACK.SH and a bare /a are not. The file on the board is not looked at.
  bool finds_command(std::string_view command) override {
    return first_command_word(command) == "arc.bat";
  }

 private:
  Board& board_;
};

// The function must return void because ASSERT_EQ leaves with a plain return. A failed mkfifo
// therefore ends only this helper; the case goes on with the failure recorded.
void make_fifo(const Board& board, const std::string& relative) {
  // mkfifo fails on a name that is already taken, so a file standing there has to go first. For a
  // name not there, as SUMMARY.RPT on the standard board, remove_all does nothing.
  fs::remove_all(board.dir.path() / relative);
  ASSERT_EQ(::mkfifo((board.dir.path() / relative).c_str(), 0644), 0);
}

// Replaces whatever has the name by a directory that is not empty. Writing the inner file creates
// the directory, so the old file must be removed before it.
void make_directory(const Board& board, const std::string& relative) {
  fs::remove_all(board.dir.path() / relative);
  board.write(relative + "/INSIDE.TXT", "kept");
}

// Two listed areas and one above the default security limit, a destination directory with its
// FILES.BBS, both message files and the batch file.
void standard_board(Board& board) {
  // The cases lean on these numbers and this order. Without /s the two areas at 0 are listed and
  // Sysop at 10 is not; /s10 brings it in. AREA2 is therefore the last listed area.
  board.write_areas({{0, "General", "AREA1"}, {0, "Games", "AREA2"}, {10, "Sysop", "SYSOP"}});
  board.write("AREA1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha"), " continued"}));
  board.write("AREA2/FILES.BBS", crlf({entry("GAMMA.ZIP", "500", "Gamma")}));
  board.write("SYSOP/FILES.BBS", crlf({entry("SECRET.ZIP", "9", "Secret")}));
  board.write("DEST/FILES.BBS", crlf({entry("ZULU.ZIP", "9", "Zulu")}));
  board.write("FILEMSG.BBS", crlf({"Welcome.", " File statistics", " old totals"}));
  board.write("FILEMSG.CLR", crlf({"Welcome in colour."}));
  // BoardShell stands in for this file and never reads it, so its text has no effect on what is
  // packed.
  board.write("arc.bat", "packs the listing\n");
}

// One row of the table. The name and the tail go into the trace of each failure, so a name should
// tell its case from the others.
struct Case {
  std::string name;
  // Called twice, once on the board to be checked and once on the board to be run. It must do the
  // same to both and keep nothing between the calls.
  std::function<void(Board&)> arrange;  // after the standard board
  std::string tail;
  int status;  // what both end with
};

const std::vector<std::string> kNews = {"--new-files", "NEWS.TXT", "--state", "state.tsv"};
// A header and one row of five fields parted by tabs; ALPHA.ZIP with 1,234 is the entry
// standard_board puts in AREA1. The case of a state that does not read appends a row of two fields
// and expects 5.
const std::string kGoodState =
    "area\tname\tsize\tfirst_seen\tlast_seen\nAREA1\tALPHA.ZIP\t1,234\t-\t1988-03-17\n";

// The tail for cases that must get past the listing to the destination, the batch file and the
// message files. A FIFO as FILEMSG.CLR, for one, ends with 75 under it.
const std::string kFull = "/f /pDEST\\ /aarc.bat /c";

// The expected status tells kinds of trouble apart, so a new row must break just one thing.
// Removing AREA2/FILES.BBS gives 53, removing all of AREA2 gives 76, and a directory or FIFO in a
// file's place gives 75.
std::vector<Case> cases() {
  const auto none = [](Board&) {};
  return {
      {"plain run", none, "", 0},
      {"printer run", none, "/f /pDEST\\", 0},
      {"every step", none, kFull, 0},
      {"deleting mode, FILEMSG.BBS only", none, "/f /pDEST\\ /aarc.bat /k /b", 0},
      {"area file missing", [](Board& b) { fs::remove(b.dir.path() / "fileinfo.sys"); }, "", 53},
      {"area file empty", [](Board& b) { b.write("fileinfo.sys", ""); }, kFull, 53},
      {"area file ambiguous",
       [](Board& b) {
         // Leaves Fileinfo.sys and FILEINFO.SYS side by side, two names equal but for case, with
         // no fileinfo.sys to prefer. This needs a file system that tells case apart; elsewhere
         // the write would land in the renamed file.
         fs::rename(b.dir.path() / "fileinfo.sys", b.dir.path() / "Fileinfo.sys");
         b.write("FILEINFO.SYS", "");
       },
       "", 75},
      {"security switch overflows", none, "/s1e99", 6},
      {"pause switch overflows", none, "/d1e40", 6},
      {"listing without a name", none, "/n", 64},
      {"listing without a name, more switches", none, "/n/s3 /f", 64},
      {"area FILES.BBS missing", [](Board& b) { fs::remove(b.dir.path() / "AREA2/FILES.BBS"); }, "",
       53},
      {"area directory missing", [](Board& b) { fs::remove_all(b.dir.path() / "AREA2"); }, "", 76},
      {"area path through a file",
       [](Board& b) {
         // A file cannot be written where a directory stands, so the directory goes first. The
         // expected 76 is the same as for a directory that is missing.
         fs::remove_all(b.dir.path() / "AREA2");
         b.write("AREA2", "a file");
       },
       "", 76},
      {"area FILES.BBS a directory", [](Board& b) { make_directory(b, "AREA1/FILES.BBS"); }, "",
       75},
      {"area FILES.BBS a FIFO", [](Board& b) { make_fifo(b, "AREA1/FILES.BBS"); }, "", 75},
      {"area FILES.BBS ambiguous",
       [](Board& b) {
         // Neither of the two names left, Files.Bbs and FILES.bbs, is spelled FILES.BBS, so an
         // exact match cannot settle which is meant.
         fs::rename(b.dir.path() / "AREA1/FILES.BBS", b.dir.path() / "AREA1/Files.Bbs");
         b.write("AREA1/FILES.bbs", "");
       },
       "", 75},
      {"area on an unmapped drive",
       [](Board& b) {
         // write_areas replaces the whole table, so Sysop is gone too. General stays good, and the
         // error must come from the second area alone.
         b.write_areas({{0, "General", "AREA1"}, {0, "CD-ROM", "Q:\\CDROM"}});
       },
       "", 68},
      {"area path with a character DOS forbids",
       [](Board& b) {
         // The directory is never made, yet the status is 64 and not the 76 of a missing
         // directory: the character in the path decides first.
         b.write_areas({{0, "General", "AREA1"}, {0, "Odd", "AR|EA"}});
       },
       "", 64},
      {"unlisted area missing its FILES.BBS",
       [](Board& b) { fs::remove_all(b.dir.path() / "SYSOP"); }, kFull, 0},
      {"listed sysop area missing its FILES.BBS",
       [](Board& b) { fs::remove(b.dir.path() / "SYSOP/FILES.BBS"); }, "/s10", 53},
      {"destination directory missing", none, "/pNOWHERE\\", 76},
      {"destination on an unmapped drive", none, "/f /pQ:\\BBS\\", 68},
      {"listing a directory", [](Board& b) { make_directory(b, "LISTDIR"); }, "/nLISTDIR", 75},
      {"listing a FIFO", [](Board& b) { make_fifo(b, "DEST/FILELIST.LST"); }, "/pDEST\\", 75},
      {"listing over the destination FILES.BBS", none, "/f /pDEST\\ /nFILES.BBS", 58},
      {"listing over the area file", none, "/nFILEINFO.SYS", 58},
      {"listing over SUMMARY.RPT, not there yet", none, "/nSUMMARY.RPT", 58},
      {"listing over SUMMARY.RPT", [](Board& b) { b.write("SUMMARY.RPT", "yesterday's report"); },
       "/nsummary.rpt", 58},
      {"listing over FILEMSG.BBS", none, "/nFILEMSG.BBS /c", 58},
      {"listing over FILEMSG.CLR", none, "/nfilemsg.clr /c", 58},
      {"listing over the last area's FILES.BBS", none, "/pAREA2\\ /nFILES.BBS", 58},
      {"listing over an unlisted area's FILES.BBS", none, "/pSYSOP\\ /nFILES.BBS", 58},
      {"listing over the batch file", none, "/nARC.BAT /aarc.bat", 58},
      {"listing named like its archive", none, "/nARC /aarc.bat", 58},
      {"listing behind a link to an area's FILES.BBS",
       [](Board& b) {
         // The link differs from the area's file in both name and directory, so the clash shows
         // only when the link is followed.
         fs::create_symlink(b.dir.path() / "AREA1/FILES.BBS", b.dir.path() / "DEST/LINKED.LST");
       },
       "/pDEST\\ /nLINKED.LST", 58},
      {"listing named FILEMSG.BBS while the messages are left alone", none, "/nFILEMSG.BBS", 0},
      {"listing named FILES.BBS outside any area", none, "/pDEST\\ /nFILES.BBS", 0},
      {"batch file not found", none, "/aPACK.SH", 53},
      {"batch file not given", none, "/a", 53},
      {"destination FILES.BBS missing",
       [](Board& b) { fs::remove(b.dir.path() / "DEST/FILES.BBS"); }, kFull, 53},
      {"destination FILES.BBS a directory", [](Board& b) { make_directory(b, "DEST/FILES.BBS"); },
       "/f /pDEST\\", 75},
      {"SUMMARY.RPT a directory", [](Board& b) { make_directory(b, "Summary.Rpt"); }, "", 75},
      {"SUMMARY.RPT a FIFO", [](Board& b) { make_fifo(b, "SUMMARY.RPT"); }, kFull, 75},
      {"FILEMSG.BBS a directory is skipped", [](Board& b) { make_directory(b, "FILEMSG.BBS"); },
       kFull, 0},
      {"FILEMSG.BBS a FIFO", [](Board& b) { make_fifo(b, "FILEMSG.BBS"); }, "/b", 75},
      {"FILEMSG.CLR a FIFO", [](Board& b) { make_fifo(b, "FILEMSG.CLR"); }, kFull, 75},
      {"FILEMSG.CLR empty", [](Board& b) { b.write("FILEMSG.CLR", ""); }, kFull, 0},
      {"FILEMSG.BBS missing", [](Board& b) { fs::remove(b.dir.path() / "FILEMSG.BBS"); }, "/b", 0},
      {"board's lock file a directory", [](Board& b) { make_directory(b, "tovask.lock"); }, "", 75},
      {"board's lock file a FIFO", [](Board& b) { make_fifo(b, "tovask.lock"); }, kFull, 75},
  };
}

// Cases with the tool's own options before the switches.
struct OptionsCase {
  Case c;
  // One element for each word, so an option and its value are two elements, as they would be in
  // argv.
  std::vector<std::string> options;
};

// Puts the plain cases first, with no options, then adds the groups that need some. A new group
// takes effect only once it is inserted into the result.
std::vector<OptionsCase> all_cases() {
  std::vector<OptionsCase> all;
  // The vector that cases() returns lives until the loop ends and belongs to nobody else, so its
  // elements can be moved out.
  for (Case& c : cases()) all.push_back({std::move(c), {}});
  const auto none = [](Board&) {};
  const std::vector<OptionsCase> news = {
      {{"state kept", [](Board& b) { b.write("state.tsv", kGoodState); }, kFull, 0}, kNews},
      {{"state file new", none, "", 0}, kNews},
      {{"state file that does not read",
        [](Board& b) { b.write("state.tsv", kGoodState + "AREA1\tBETA.ZIP\n"); }, kFull, 5},
       kNews},
      {{"state file a directory", [](Board& b) { make_directory(b, "state.tsv"); }, "", 75}, kNews},
      {{"new-files list over SUMMARY.RPT", none, "", 58}, {"--new-files", "SUMMARY.RPT"}},
      {{"state over an area's FILES.BBS", none, "", 58}, {"--state", "AREA1/FILES.BBS"}},
  };
  all.insert(all.end(), news.begin(), news.end());
  // --skip-missing-areas: what it skips, what it does not, and another error beside a skip.
  const std::vector<std::string> skip = {"--skip-missing-areas"};
  // Makes an arrange step for one path. The inner lambda copies the string because it is called
  // long after this call's argument is gone. A path may name a file or a whole directory.
  const auto remove = [](const std::string& relative) {
    return [relative](Board& b) { fs::remove_all(b.dir.path() / relative); };
  };
  // Several of these boards also stand in cases() without the option. The area on an unmapped
  // drive ends with 68 there and with 0 here, while a directory in place of FILES.BBS stays 75.
  const std::vector<OptionsCase> skipped = {
      {{"skipped: area FILES.BBS missing", remove("AREA2/FILES.BBS"), kFull, 0}, skip},
      {{"skipped: area directory missing", remove("AREA1"), "/f /pDEST\\", 0}, skip},
      {{"skipped: every listed area missing",
        [](Board& b) {
          // Both areas within the default limit go, and SYSOP stays above it, so the run has no
          // area left to list and must still end with 0.
          fs::remove_all(b.dir.path() / "AREA1");
          fs::remove_all(b.dir.path() / "AREA2");
        },
        kFull, 0},
       skip},
      {{"skipped: area on an unmapped drive",
        [](Board& b) {
          b.write_areas({{0, "General", "AREA1"}, {0, "CD-ROM", "Q:\\CDROM"}});
        },
        "", 0},
       skip},
      {{"skipped: listed sysop area missing", remove("SYSOP/FILES.BBS"), "/s10", 0}, skip},
      {{"skipped, and the batch file not found", remove("AREA2"), "/aPACK.SH", 53}, skip},
      {{"not skipped: area FILES.BBS a directory",
        [](Board& b) { make_directory(b, "AREA1/FILES.BBS"); }, "", 75},
       skip},
      {{"not skipped: area FILES.BBS ambiguous",
        [](Board& b) {
          fs::rename(b.dir.path() / "AREA1/FILES.BBS", b.dir.path() / "AREA1/Files.Bbs");
          b.write("AREA1/FILES.bbs", "");
        },
        "", 75},
       skip},
      {{"not skipped: area path with a character DOS forbids",
        [](Board& b) {
          b.write_areas({{0, "General", "AREA1"}, {0, "Odd", "AR|EA"}});
        },
        "", 64},
       skip},
  };
  all.insert(all.end(), skipped.begin(), skipped.end());
  // A side output, the state or the board file is the same file as one of the run's when the
  // run's own name rule would find it (one directory, one name but for case), or when it is
  // the same inode, read or written.
  const auto upper_area_file = [](Board& b) {
    // On disk the name is now in capitals while the option says fileinfo.sys. A plain comparison
    // of names, or a lookup by exact name, would miss the clash.
    fs::rename(b.dir.path() / "fileinfo.sys", b.dir.path() / "FILEINFO.SYS");
  };
  const auto board_file = [](Board& b) { b.write("tovask.toml", "[run]\nsecurity = 3\n"); };
  const std::vector<OptionsCase> clashes = {
      {{"page named like the area file but for case", upper_area_file, "", 58},
       {"--html", "fileinfo.sys"}},
      {{"page named like an area's FILES.BBS but for case", none, "", 58},
       {"--html", "AREA1/files.bbs"}},
      {{"catalogue named like an area's FILES.BBS in mixed case", none, "", 58},
       {"--json", "AREA1/Files.Bbs"}},
      {{"catalogue named like the destination FILES.BBS but for case", none, "/f /pDEST\\", 58},
       {"--json", "DEST/files.bbs"}},
      {{"new-files list named like FILEMSG.CLR but for case", none, "/c", 58},
       {"--new-files", "filemsg.clr"}},
      {{"catalogue a hard link to an area's FILES.BBS",
        [](Board& b) {
          // The two names have nothing in common and there is no link to follow; only the inode
          // shows that writing the catalogue would overwrite the area's list.
          fs::create_hard_link(b.dir.path() / "AREA1/FILES.BBS", b.dir.path() / "linked.json");
        },
        "", 58},
       {"--json", "linked.json"}},
      {{"catalogue a hard link to an unlisted area's FILES.BBS",
        [](Board& b) {
          // SYSOP is above the limit and not listed in this run, but its FILES.BBS is protected
          // all the same.
          fs::create_hard_link(b.dir.path() / "SYSOP/FILES.BBS", b.dir.path() / "linked.json");
        },
        "", 58},
       {"--json", "linked.json"}},
      {{"state a hard link to the area file",
        [](Board& b) {
          fs::create_hard_link(b.dir.path() / "fileinfo.sys", b.dir.path() / "held.tsv");
        },
        "", 58},
       {"--state", "held.tsv"}},
      {{"board file as its own page", board_file, "", 58},
       {"--html", "tovask.toml", "--board", "tovask.toml"}},
      {{"board file as the state, but for case", board_file, "", 58},
       {"--state", "TOVASK.toml", "--board", "tovask.toml"}},
      {{"board file as the listing", board_file, "/nTOVASK.TOML", 58}, {"--board", "tovask.toml"}},
      {{"board file beside the outputs", board_file, kFull, 0},
       {"--html", "page.html", "--board", "tovask.toml"}},
      {{"page under an area's FILES.BBS name in another directory",
        [](Board& b) { fs::create_directory(b.dir.path() / "PAGES"); }, "", 0},
       {"--html", "PAGES/files.bbs"}},
      {{"two areas sharing one FILES.BBS",
        [](Board& b) {
          // The opposite of a clash: AREA1 and area1 lead to one FILES.BBS, which is only read,
          // twice. Refusing every repeated file would break this board.
          b.write_areas({{0, "General", "AREA1"}, {0, "Again", "area1"}, {0, "Games", "AREA2"}});
        },
        kFull, 0},
       {"--html", "page.html", "--json", "page.json"}},
  };
  all.insert(all.end(), clashes.begin(), clashes.end());
  return all;
}

// Expectations, not assertions, are used throughout, so one failing case does not keep the rest of
// the table from being tried.
TEST(CheckParity, TheCheckEndsWithTheRunsStatus) {
  for (const OptionsCase& with : all_cases()) {
    const Case& c = with.c;
    SCOPED_TRACE(c.name + ": " + c.tail);
    Board checked;
    standard_board(checked);
    c.arrange(checked);
    // The check sees its board only through this wrapper, so an attempt to write by way of the
    // file system is refused and cannot pass unnoticed into the comparison.
    ReadOnlyFiles read_only(checked.files);
    BoardShell check_shell(checked);
    ToolOptions options = read_tool_options(with.options);
    const BoardCheck check = check_board(c.tail, read_only, check_shell, side_output_paths(options),
                                         options.skip_missing_areas);

    // A second board built by the same two steps, in the same order, so that nothing left from the
    // check can influence the run.
    Board ran;
    standard_board(ran);
    c.arrange(ran);
    BoardShell run_shell(ran);
    Platform platform{ran.screen, ran.clock, ran.files, run_shell};
    // Must come after arrange and before run_main: it is the state that a run refused with 58 has
    // to leave untouched.
    const Snapshot before = snapshot(ran.dir.path());
    // The run gets one more switch than the check did. The space before it matters: without it,
    // /nARC would become /nARC/d-1. For /d1e40 the overflow must still end the run, although a
    // second /d follows.
    options.command_tail = c.tail + " /d-1";
    const int status = run_main(options, platform);

    // The run is held to the status in the table, and the check to what the run really returned.
    // If both drift together, this line still fails.
    EXPECT_EQ(status, c.status) << ran.screen.screen_text();
    EXPECT_EQ(check.exit_status, status) << check.summary;
    if (status == kFileAlreadyExists) {
      // Refused before anything was written: the board as it was, and both files named.
      EXPECT_EQ(snapshot(ran.dir.path()), before);
      // Stays empty when the check has no finding with that number; the search below then fails
      // and prints the summary. With several such findings the last one is kept.
      std::string error_line;
      for (const CheckFinding& finding : check.findings) {
        if (finding.error_number == kFileAlreadyExists) error_line = finding.line;
      }
      EXPECT_NE(error_line.find("ERROR 58"), std::string::npos) << check.summary;
      EXPECT_NE(ran.screen.screen_text().find("*** ERROR 58: "), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tovask::testing
