/*
 * Runs the program on small boards with the archiving option and checks what is left on disk, on
 * the screen and in the report. Most tests put a lambda in the board's fake shell: it plays the
 * batch file, reading the finished listing and writing an archive or failing to. The board must
 * therefore be filled and the action set before the run starts. The last test swaps the fake shell
 * for a real one and runs a script.
 */
#include "filelists/archive.h"

#include "run/tovask_main.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/board.h"
#include "system/posix_shell.h"

namespace tovask::testing {
namespace {

TEST(ArchiveName, TakesTheListingNameUpToItsFirstDot) {
  struct Case {
    const char* output_name;
    bool as_exe;
    const char* archive_name;
  };
  // The cut is at the first dot, so A.B.C gives A.ARC, not A.B.ARC. A name without a dot
  // contributes nothing: NODOT becomes plain ARC or EXE.
  for (const Case& c :
       {Case{"FILELIST.LST", false, "FILELIST.ARC"}, Case{"FILELIST.LST", true, "FILELIST.EXE"},
        Case{"A.B.C", false, "A.ARC"}, Case{"NODOT", false, "ARC"}, Case{"NODOT", true, "EXE"}}) {
    EXPECT_EQ(make_archive_name(c.output_name, c.as_exe), c.archive_name) << c.output_name;
  }
}

void write_board(const Board& board) {
  board.write_areas({{0, "General", "AREA1"}});
  board.write("area1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha")}));
}

// A batch file that packs the listing: the archive holds the listing's bytes twice.
void pack_listing(Board& board) {
  // The listing is read when the run calls the action, not when it is installed, since it does not
  // exist before then. The lambda holds a reference to the board, which must outlive it.
  board.shell.action = [&board](const std::string&) {
    const std::string listing = board.read("FILELIST.LST");
    board.write("FILELIST.ARC", listing + listing);
  };
}

TEST(Archive, MeasuresTheArchiveTheBatchFileLeaves) {
  Board board;
  write_board(board);
  std::string listing_seen_by_batch;
  board.shell.action = [&](const std::string&) {
    listing_seen_by_batch = board.read("FILELIST.LST");
    board.write("FILELIST.ARC", std::string(400, 'x'));
  };
  ASSERT_EQ(board.run("/aARCHIVE.BAT /d-1"), 0);
  // The comparison is exact: one command, with the blank after the batch file's name.
  ASSERT_EQ(board.shell.commands, std::vector<std::string>{"ARCHIVE.BAT "});
  const std::string listing = board.read("FILELIST.LST");
  // The batch file saw the whole listing, its summary included.
  EXPECT_EQ(listing_seen_by_batch, listing);
  const std::string sizes =
      "FILELIST.LST is " + std::to_string(listing.size()) + " Bytes and FILELIST.ARC is 400 Bytes.";
  EXPECT_NE(board.screen.screen_text().find(sizes), std::string::npos)
      << board.screen.screen_text();
  EXPECT_NE(board.read("summary.rpt").find(sizes + "\r\n"), std::string::npos);
}

TEST(Archive, DeletingModeKeepsOnlyTheArchive) {
  Board board;
  write_board(board);
  pack_listing(board);
  ASSERT_EQ(board.run("/aARCHIVE.BAT/k/d-1"), 0);
  EXPECT_FALSE(board.exists("FILELIST.LST"));
  const std::uint64_t archive_size = board.read("FILELIST.ARC").size();
  const std::string screen = board.screen.screen_text();
  EXPECT_NE(screen.find(std::string(1, '\xfe') + " Deleting FILELIST.LST"), std::string::npos)
      << screen;
  // The line breaks on both sides show that the archive's size stands alone on its line, without
  // the deleted listing's size before it.
  EXPECT_NE(screen.find("\nFILELIST.ARC is " + std::to_string(archive_size) + " Bytes.\n"),
            std::string::npos)
      << screen;
}

TEST(Archive, WipesSixRowsFromFourAboveTheArchivingLine) {
  Board board;
  write_board(board);
  int archiving_row = 0;
  board.shell.action = [&](const std::string&) {
    // The cursor already stands on the row below the archiving line, hence the minus one. With the
    // archiving line on row 10, the wipe covers rows 6 to 11, and the batch file's text on row 11
    // is just inside it.
    archiving_row = board.screen.row() - 1;
    // The batch file's own output.
    board.screen.write("Packing FILELIST.LST");
    board.screen.end_line();
    board.write("FILELIST.ARC", "x");
  };
  ASSERT_EQ(board.run("/aARCHIVE.BAT /d-1"), 0);
  // Makes sure that there are four rows above the archiving line for the wipe to start from.
  ASSERT_GT(archiving_row, 5);
  EXPECT_EQ(board.screen.screen_text().find("Packing"), std::string::npos);
}

struct StopCase {
  const char* name;
  const char* tail;
  // Takes the board as a parameter because each case gets a new one inside the loop.
  std::function<void(Board&)> batch;
  int status;
};

TEST(Archive, StopsOnTheArchivesErrors) {
  const std::vector<StopCase> cases = {
      {"no archive left", "/aARC.BAT /d-1", [](Board&) {}, 53},
      {"listing moved into the archive in the deleting mode", "/aARC.BAT /k /d-1",
       [](Board& b) {
         // The archive exists and is new, yet the run must still stop, because the listing itself
         // is gone.
         b.write("FILELIST.ARC", b.read("FILELIST.LST"));
         std::filesystem::remove(b.dir.path() / "FILELIST.LST");
       },
       53},
  };
  for (const StopCase& c : cases) {
    Board board;
    write_board(board);
    board.shell.action = [&](const std::string&) { c.batch(board); };
    EXPECT_EQ(board.run(c.tail), c.status) << c.name;
    // The stop has to come before the report is written.
    EXPECT_FALSE(board.exists("summary.rpt")) << c.name;
  }
}

// Last week's archive is never advertised as today's: a batch file that failed, or left the
// archive as it was, stops the run; today's listing stays, even in the deleting mode.
TEST(Archive, AFailedBatchOrAnUntouchedArchiveStopsTheRunAndKeepsTheListing) {
  struct Case {
    std::string name;
    int batch_status;
    bool packs;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"exits 127", 127, false, "ended with status 127"},
      {"exits 3 after packing", 3, true, "ended with status 3"},
      {"does nothing", 0, false, "left the archive as it was"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    write_board(board);
    // Starts empty and must end empty, which shows that the run stopped before adding anything to
    // it.
    board.write("FILES.BBS", "");
    // An archive is there from the start, so finding one after the batch file is no proof that it
    // packed anything.
    board.write("FILELIST.ARC", "last week's archive");
    if (c.packs) pack_listing(board);
    board.shell.exit_status = c.batch_status;
    EXPECT_EQ(board.run("/aARCHIVE.BAT /k /f /d-1"), 53);
    EXPECT_NE(board.screen.screen_text().find(c.reason), std::string::npos)
        << board.screen.screen_text();
    EXPECT_NE(board.read("FILELIST.LST").find("Summary Information"), std::string::npos);
    EXPECT_EQ(board.read("FILES.BBS"), "");
    EXPECT_FALSE(board.exists("summary.rpt"));
    // In the packing case the batch file has already replaced the old archive, so its text can't
    // be expected.
    if (!c.packs) {
      EXPECT_EQ(board.read("FILELIST.ARC"), "last week's archive");
    }
  }
}

TEST(Archive, RefusesAListingNamedLikeItsArchiveBeforeTheBatchRuns) {
  // FILES.ARC cut at its dot and given ARC is FILES.ARC again. With /e, files.exe meets its
  // archive's name in the same way, at least but for case.
  for (const char* tail : {"/aARC.BAT /nFILES.ARC /d-1", "/aARC.BAT /nfiles.exe /e /k /d-1"}) {
    Board board;
    write_board(board);
    pack_listing(board);
    EXPECT_EQ(board.run(tail), 58) << tail;
    EXPECT_TRUE(board.shell.commands.empty()) << tail;
    EXPECT_NE(board.screen.screen_text().find("*** ERROR 58"), std::string::npos) << tail;
  }
}

TEST(Archive, RunsARealBatchScriptFromTheBoardDirectory) {
  Board board;
  write_board(board);
  // The script works wherever it is started: it packs the listing beside itself.
  board.write("pack.sh",
              "#!/bin/sh\ncd \"$(dirname \"$0\")\" && cat FILELIST.LST FILELIST.LST > "
              "FILELIST.ARC\necho packed\n");
  std::filesystem::permissions(board.dir.path() / "pack.sh", std::filesystem::perms::owner_all);
  PosixCommandInterpreter shell(board.files);
  Platform platform{board.screen, board.clock, board.files, shell};
  // Calls run_main directly because the platform here carries the real shell instead of the
  // board's fake one. The option spells the script in upper case, while the file is pack.sh.
  ASSERT_EQ(run_main("/aPACK.SH /d-1", platform), 0);
  EXPECT_EQ(board.read("FILELIST.ARC").size(), 2 * board.read("FILELIST.LST").size());
}

}  // namespace
}  // namespace tovask::testing
