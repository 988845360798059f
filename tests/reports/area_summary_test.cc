/*
 * Checks the summary section that write_area_summary produces, both in a listing file and on the
 * screen. A test first calls make_areas, which writes the area records, opens them and fills the
 * shared results with the counts; listing_pass or a direct call then turns both into area lines
 * and totals. Expected text is spelled out line by line, which fixes the spacing, the form feeds
 * and the single-precision sums. The last test covers ConsoleStream on its own.
 */
#include "reports/area_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board.h"
#include "support/text.h"
#include "system/console_stream.h"
#include "system/run_error.h"

namespace tovask {
namespace {

using testing::AreaSpec;
using testing::blanks;
using testing::Board;
using testing::crlf;
using testing::padded;

// An area of the fixture with the counts the area loop would have stored for it.
struct CountedArea {
  AreaSpec record;
  float files = 0;
  float bytes = 0;
};

class AreaSummaryTest : public ::testing::Test {
 protected:
  // Call this before listing_pass, which reads the results it leaves behind. It may run more than
  // once in a test, so results is assigned afresh rather than appended to.
  AreaFile make_areas(const std::vector<CountedArea>& areas) {
    std::vector<AreaSpec> records;
    for (const auto& area : areas) records.push_back(area.record);
    board.write_areas(records);
    AreaFile file(board.files.open_read("fileinfo.sys"));
    // Totals are indexed by record number, which starts at 1, so slot 0 holds zeros as a filler
    // and four areas need five slots.
    results.assign(areas.size() + 1, AreaTotals{});
    for (std::size_t i = 0; i < areas.size(); ++i) {
      results[i + 1] = AreaTotals{areas[i].files, areas[i].bytes};
    }
    return file;
  }

  AreaResults results;

  // The section as the listing pass leaves it in a file.
  std::string listing_pass(AreaFile& areas, float max_security, bool printers) {
    TextWriter listing(board.create_file("FILELIST.LST"));
    write_area_summary(SummaryTarget::listing, areas, results, max_security, printers, &listing,
                       board.screen);
    // Closed before the read, so that buffered text has reached the file.
    listing.close();
    return board.read("FILELIST.LST");
  }

  // Record 2 lies above the limit of 20 and is left out; record 3 holds no entries.
  std::vector<CountedArea> small_board() {
    return {{{10, "General Utilities", "C:\\UTIL"}, 12, 123456},
            {{50, "Sysop Only", "C:\\SYSOP"}, 0, 0},
            {{0, "Games", "C:\\GAMES"}, 0, 0},
            {{20, "Communications", "C:\\COMM"}, 345, 8765000}};
  }

  // The skipped record 2 leaves a gap in the area numbers and adds nothing: 12 + 0 + 345 = 357
  // files in 3 areas. A KB is 1000 bytes here, so 123456 + 8765000 = 8888456 bytes show as 8,888.
  const std::vector<std::string> small_board_lines = {
      padded("  12 Files in Area  1) General Utilities", 72),
      padded("   0 Files in Area  3) Games", 72),
      padded(" 345 Files in Area  4) Communications", 72),
      " ",
      " 357 Total Files in  3 File Areas for a Total of   8,888 KB Online. ",
  };

  Board board;
};

TEST_F(AreaSummaryTest, PlainListing) {
  AreaFile areas = make_areas(small_board());
  std::vector<std::string> expected = {" ", " ", blanks(30) + "Summary Information",
                                       blanks(30) + "===================", " "};
  expected.insert(expected.end(), small_board_lines.begin(), small_board_lines.end());
  expected.push_back(" ");
  // The limit is inclusive: record 4 has level 20 and is listed.
  EXPECT_EQ(listing_pass(areas, 20, false), crlf(expected));
}

// With printers set, the form feed takes the place of the first blank line, and the blank line
// after the totals is dropped.
TEST_F(AreaSummaryTest, PrinterListingOpensWithFormFeedAndEndsWithTotals) {
  AreaFile areas = make_areas(small_board());
  std::vector<std::string> expected = {"\f", " ", blanks(30) + "Summary Information",
                                       blanks(30) + "===================", " "};
  expected.insert(expected.end(), small_board_lines.begin(), small_board_lines.end());
  EXPECT_EQ(listing_pass(areas, 20, true), crlf(expected));
}

TEST_F(AreaSummaryTest, ScreenPassShowsTheSameLinesWithoutFormFeed) {
  AreaFile areas = make_areas(small_board());
  // The old content must survive, which shows that a screen pass leaves the listing file alone.
  board.dir.write("FILELIST.LST", "kept");
  write_area_summary(SummaryTarget::screen, areas, results, 20, true, nullptr, board.screen);

  std::vector<std::string> rows = {"", "", blanks(30) + "Summary Information",
                                   blanks(30) + "===================", ""};
  for (const auto& line : small_board_lines) {
    // Screen rows are compared without trailing blanks, so the padding is cut from the expected
    // line. For the line holding one blank, find_last_not_of returns npos, and npos + 1 wraps to
    // 0, which gives the empty row.
    rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  rows.push_back("");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(board.screen.row_text(static_cast<int>(i) + 1), rows[i]) << "row " << i + 1;
  }
  // Eleven rows were written, so the cursor stands on row 12.
  EXPECT_EQ(board.screen.row(), static_cast<int>(rows.size()) + 1);
  EXPECT_EQ(board.screen.screen_text().find('\f'), std::string::npos);
  EXPECT_EQ(board.read("FILELIST.LST"), "kept");
}

// A limit of -1 lies below the lowest level, 0, so no area passes; the heading and a totals line
// of zeros are still written.
TEST_F(AreaSummaryTest, NoAreaListed) {
  AreaFile areas = make_areas(small_board());
  EXPECT_EQ(
      listing_pass(areas, -1, false),
      crlf({" ", " ", blanks(30) + "Summary Information", blanks(30) + "===================", " ",
            " ", "   0 Total Files in  0 File Areas for a Total of       0 KB Online. ", " "}));
}

TEST_F(AreaSummaryTest, PrinterListingBreaksAfterEvery55AreaLines) {
  // 54 area lines stay one short of the break. 55 reach it, and the form feed comes right after
  // the last area line even though only the totals follow.
  for (const int count : {54, 55}) {
    std::vector<CountedArea> many;
    std::vector<std::string> expected = {"\f", " ", blanks(30) + "Summary Information",
                                         blanks(30) + "===================", " "};
    for (int n = 1; n <= count; ++n) {
      many.push_back({{0, "A" + std::to_string(n), "C:\\A"}, 1, 1000});
      const std::string number = (n < 10 ? " " : "") + std::to_string(n);
      expected.push_back(padded("   1 Files in Area " + number + ") A" + std::to_string(n), 72));
    }
    if (count == 55) expected.push_back("\f");
    expected.push_back(" ");
    // Each area holds 1 file and 1000 bytes, so the file, area and KB totals all equal count.
    expected.push_back(padded("  " + std::to_string(count) + " Total Files in " +
                                  std::to_string(count) + " File Areas for a Total of      " +
                                  std::to_string(count) + " KB Online.",
                              68));
    AreaFile areas = make_areas(many);
    EXPECT_EQ(listing_pass(areas, 0, true), crlf(expected)) << count << " areas";
  }
}

TEST_F(AreaSummaryTest, OversizedNumbersTakeTheOverflowForm) {
  std::vector<CountedArea> areas_100;
  // 99 hidden areas push Big to record number 100, too wide for the two-column number field, while
  // their own files stay out of the totals.
  for (int n = 1; n < 100; ++n) areas_100.push_back({{100, "Hidden", "C:\\H"}, 5, 5});
  areas_100.push_back({{0, "Big", "C:\\BIG"}, 10000, 1000000000});
  AreaFile areas = make_areas(areas_100);
  const std::string section = listing_pass(areas, 0, false);
  // A number too wide for its field is printed whole behind a %. The name field keeps its 49
  // columns, Big plus 46 blanks, so the line grows from 72 to 78.
  EXPECT_NE(section.find("\r\n%10000  Files in Area %100 ) Big" + blanks(46) + "\r\n"),
            std::string::npos)
      << section;
  // 1000000000 / 1000 = 1000000 KB, which in the overflow form also loses its commas.
  EXPECT_NE(section.find("\r\n%10000  Total Files in  1 File Areas for a Total of%1000000  KB "
                         "Online. \r\n"),
            std::string::npos)
      << section;
}

// Summing in double, or adding the two ones together first, would give 16777218 instead.
TEST_F(AreaSummaryTest, TotalsAddInSinglePrecisionOneAreaAtATime) {
  // 2^24 + 1 + 1 in single precision stays 2^24: each 1 is lost on its own.
  AreaFile areas = make_areas(
      {{{0, "A", "C:\\A"}, 16777216, 0}, {{0, "B", "C:\\B"}, 1, 0}, {{0, "C", "C:\\C"}, 1, 0}});
  EXPECT_NE(listing_pass(areas, 0, false).find("\r\n%16777216  Total Files in  3 File Areas"),
            std::string::npos);
}

// The device name is checked in the constructor: any failure for LPT1: must come from there as a
// RunError, and FAIL catches the case where nothing is thrown.
TEST(ConsoleStreamTest, OnlyTheScreenDeviceOpens) {
  ScreenConsole screen;
  ConsoleStream stream(screen, "scrn:");
  stream.write_line("one");
  stream.close();
  EXPECT_EQ(screen.row_text(1), "one");
  EXPECT_EQ(screen.row(), 2);
  try {
    ConsoleStream printer(screen, "LPT1:");
    FAIL() << "LPT1: opened";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kDeviceUnavailable);
  }
}

}  // namespace
}  // namespace tovask
