#include "run/tovask_main.h"

#include <gtest/gtest.h>

#include "support/board.h"
#include "support/text.h"
#include "system/cp437.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

const std::string kTitle = blanks(31) + " BBS Files Listing";
const std::string kDate = "Mar-18-1988    9:05 AM";

// Area 1 and 3 are listed; area 2 lies above the default security.
void write_small_board(const Board& board) {
  board.write_areas({{0, "General", "AREA1"}, {10, "Secret", "AREA2"}, {5, "Games", "AREA3"}});
  board.write("area1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha"), " continued"}));
  board.write("area2/FILES.BBS", crlf({entry("SECRET.ZIP", "99", "Hidden")}));
  board.write("area3/files.bbs", crlf({entry("GAMMA.ZIP", "500", "Gamma")}));
}

std::string summary_lines(bool printer) {
  std::string text = printer ? crlf({"\f", " "}) : crlf({" ", " "});
  text += crlf({blanks(30) + "Summary Information", blanks(30) + "===================", " ",
                padded("   1 Files in Area  1) General", 72),
                padded("   1 Files in Area  3) Games", 72), " ",
                "   2 Total Files in  2 File Areas for a Total of       2 KB Online. "});
  if (!printer) text += crlf({" "});
  return text;
}

TEST(Run, PlainListingOfASmallBoard) {
  Board board;
  write_small_board(board);
  ASSERT_EQ(board.run("/d-1"), 0);
  const std::string expected =
      crlf({" ", kTitle, "Area  1) General", kDate, entry("ALPHA.ZIP", "1,234", "Alpha"),
            " continued", " ", kTitle, "Area  3) Games", kDate,
            entry("GAMMA.ZIP", "500", "Gamma")}) +
      summary_lines(false);
  EXPECT_EQ(board.read("FILELIST.LST"), expected);
}

TEST(Run, PrinterListingContinuesShortAreasOnOnePage) {
  Board board;
  board.write_areas({{0, "General", "AREA1"}, {5, "Games", "AREA3"}});
  board.write("area1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha"), " continued"}));
  board.write("area3/files.bbs", crlf({entry("GAMMA.ZIP", "500", "Gamma")}));
  board.write("FILES.BBS", "");
  ASSERT_EQ(board.run("/f /d-1"), 0);
  const std::string expected =
      crlf({kTitle, "Area  1) General" + blanks(53) + "Page  1", kDate,
            entry("ALPHA.ZIP", "1,234", "Alpha"), " continued", " ", "Area  2) Games", " ",
            entry("GAMMA.ZIP", "500", "Gamma")}) +
      std::string(crlf({"\f", " "})) +
      crlf({blanks(30) + "Summary Information", blanks(30) + "===================", " ",
            padded("   1 Files in Area  1) General", 72),
            padded("   1 Files in Area  2) Games", 72), " ",
            "   2 Total Files in  2 File Areas for a Total of       2 KB Online. "});
  EXPECT_EQ(board.read("FILELIST.LST"), expected);
}

TEST(Run, ScreenShowsProgressSummaryAndClosingReport) {
  Board board;
  write_small_board(board);
  ASSERT_EQ(board.run(""), 0);
  const std::string screen = board.screen.screen_text();
  EXPECT_NE(screen.find("Working on Area  1) General\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Working on Area  2)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Working on Area  3) Games\n"), std::string::npos) << screen;
  // The closing report: size line, Took line, the countdown overwritten in place, the thanks.
  const int last = board.screen.row();
  EXPECT_EQ(board.screen.row_text(last - 1), "Thanks for Using Tovask!") << screen;
  EXPECT_EQ(board.screen.row_text(last - 2), "");
  EXPECT_EQ(board.screen.row_text(last - 3), "Pausing 0 seconds");
  EXPECT_EQ(board.screen.row_text(last - 4), "");
  EXPECT_EQ(board.screen.row_text(last - 5), "Took 0 Seconds");
  EXPECT_EQ(board.screen.row_text(last - 6), "");
  const std::uint64_t listing_size = board.read("FILELIST.LST").size();
  EXPECT_EQ(board.screen.row_text(last - 7),
            "FILELIST.LST is " + std::to_string(listing_size) + " Bytes.");
  // The default pause counts 4, 3, 2, 1, 0: one sleep between each two values.
  EXPECT_EQ(board.clock.sleeps.size(), 4u);
}

// A key ends the pause at once: the countdown stands at the value it showed, the run ends as
// it would have.
TEST(Run, AKeyEndsThePause) {
  Board board;
  write_small_board(board);
  board.screen.press_key_at(board.clock.time_of_day() + 2.2);
  ASSERT_EQ(board.run("/d10"), 0);
  const int last = board.screen.row();
  EXPECT_EQ(board.screen.row_text(last - 1), "Thanks for Using Tovask!");
  EXPECT_EQ(board.screen.row_text(last - 3), "Pausing 8 seconds");
  double slept = 0;
  for (const double seconds : board.clock.sleeps) slept += seconds;
  EXPECT_NEAR(slept, 2.2, 1e-9);
}

// A clock that a signal "interrupts" after a few seconds of sleep: the end of a pause that
// would otherwise never come.
class InterruptedClock : public FakeClock {
 public:
  using FakeClock::FakeClock;
  void sleep(double seconds) override {
    FakeClock::sleep(seconds);
    if (sleeps.size() == 3) throw RunError(143, "interrupted");
  }
};

// Pauses past any whole-number end count down as the number rules show them, with no overflow
// (the sanitizer build runs this too), and wait until something ends the run.
TEST(Run, APauseTooLongToRepresentWaitsAsLongAsItCan) {
  for (const char* pause : {"/d1e19", "/d3e38", "/d-1e19"}) {
    SCOPED_TRACE(pause);
    Board board;
    write_small_board(board);
    InterruptedClock clock(DateTime{1988, 3, 18, 9, 5, 0}, 9 * 3600 + 5 * 60);
    Platform platform{board.screen, clock, board.files, board.shell};
    const int status = run_main(pause, platform);
    const std::string screen = board.screen.screen_text();
    if (pause[2] == '-') {
      EXPECT_EQ(status, 0);  // a negative pause does not wait
      EXPECT_TRUE(clock.sleeps.empty());
      continue;
    }
    EXPECT_EQ(status, 143) << screen;
    EXPECT_EQ(clock.sleeps.size(), 3u);
    // The value shown is the pause itself, to the precision its end can be held in.
    const std::size_t at = screen.rfind("Pausing ");
    ASSERT_NE(at, std::string::npos) << screen;
    const double shown = std::stod(screen.substr(at + 8));
    const double asked = static_cast<double>(std::stof(pause + 2));
    EXPECT_NEAR(shown / asked, 1.0, 1e-12) << screen.substr(at, 40);
    EXPECT_NE(screen.find("seconds", at), std::string::npos);
  }
}

TEST(Run, NoAreaWithinTheSecurityStillRunsTheClosingSteps) {
  Board board;
  write_small_board(board);
  ASSERT_EQ(board.run("/s-5 /d-1"), 0);
  EXPECT_EQ(
      board.read("FILELIST.LST"),
      crlf({" ", " ", blanks(30) + "Summary Information", blanks(30) + "===================", " ",
            " ", "   0 Total Files in  0 File Areas for a Total of       0 KB Online. ", " "}));
  EXPECT_TRUE(board.exists("summary.rpt"));
}

// A listing cut short never takes the place of the last complete one.
TEST(Run, AnAreaOnAnUnmappedDriveStopsTheRunAndKeepsYesterdaysListing) {
  Board board;
  board.write_areas({{0, "General", "AREA1"}, {0, "Gone", "C:\\NOWHERE"}, {0, "Never", "AREA1"}});
  board.write("area1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha")}));
  board.write("FILELIST.LST", "yesterday's listing");
  EXPECT_EQ(board.run("/d-1"), 68);
  EXPECT_EQ(board.read("FILELIST.LST"), "yesterday's listing");
  EXPECT_EQ(board.dir.names(),
            (std::set<std::string>{"area1", "fileinfo.sys", "FILELIST.LST", "tovask.lock"}));
  const std::string screen = board.screen.screen_text();
  EXPECT_NE(screen.find("Working on Area  2) Gone\n*** ERROR 68:"), std::string::npos) << screen;
}

TEST(Run, MissingFilesBbsIsErrorFiftyThree) {
  Board board;
  board.write_areas({{0, "General", "AREA1"}});
  board.write("area1/readme.txt", "");
  EXPECT_EQ(board.run("/d-1"), 53);
  const std::string screen = board.screen.screen_text();
  EXPECT_NE(screen.find("*** ERROR 53: File not found: AREA1\\files.bbs"), std::string::npos)
      << screen;
  EXPECT_FALSE(board.exists("FILELIST.LST"));
}

TEST(Run, MissingAreaFileEndsWithItsOwnMessage) {
  Board board;
  EXPECT_EQ(board.run(""), 53);
  EXPECT_EQ(board.screen.row_text(2), "*** ERROR ***  Cannot Find FILEINFO.SYS.  Exiting to DOS.");
  EXPECT_EQ(board.screen.beeps(), 1);
  EXPECT_FALSE(board.exists("FILELIST.LST"));
  EXPECT_FALSE(board.exists("fileinfo.sys"));
  // A folder without an area file is no board: the run leaves no lock file in it.
  EXPECT_FALSE(board.exists("tovask.lock"));
}

}  // namespace
}  // namespace tovask::testing
