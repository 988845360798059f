/*
 * Writes the summary report for a board of five areas and compares the whole file with the
 * expected lines, and in some tests also the returned totals and the screen. The fixture prepares
 * the area file and the results for each area, write() hands them over with a security limit and
 * an optional size line, and heading() and fixture_report() build the expected text. The size line
 * itself is checked separately at the end, without a board.
 */
#include "reports/summary_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reports/size_line.h"
#include "support/board.h"
#include "support/text.h"
#include "system/cp437.h"

namespace tovask {
namespace {

using testing::AreaSpec;
using testing::blanks;
using testing::Board;
using testing::crlf;
using testing::padded;

class SummaryReportTest : public ::testing::Test {
 protected:
  SummaryReportTest() {
    board.clock.set_text(DateTime{1988, 3, 18, 9, 5, 30});
    // Record 2 is above the limit of 20; record 3 holds no entries, record 5 under 500 bytes.
    board.write_areas({{10, "General Utilities", "C:\\UTIL"},
                       {50, "Sysop Only", "C:\\SYSOP"},
                       {0, "Games", "C:\\GAMES"},
                       {20, "Communications", "C:\\COMM"},
                       {0, "Tiny", "C:\\TINY"}});
    // Opened only now, after write_areas has set up the board; until then the optional is empty.
    areas.emplace(board.files.open_read("fileinfo.sys"));
    const float files[] = {0, 12, 7, 0, 345, 1};
    const float bytes[] = {0, 123456, 70000, 0, 8765000, 499};
    // Results are indexed by record number, which starts at 1. Element 0 is a filler, so five
    // areas need six elements.
    results.resize(6);
    for (std::size_t n = 1; n <= 5; ++n) results[n] = AreaTotals{files[n], bytes[n]};
  }

  ReportTotals write(float max_security, const std::optional<std::string>& sizes) {
    return write_summary_report("summary.rpt", *areas, results, max_security, "Mar-18-1988", sizes,
                                board.files, board.screen, board.clock);
  }

  static std::vector<std::string> heading() {
    // The lines that look empty hold one blank each, and the comparison of the whole file depends
    // on it.
    return {" ",
            " ",
            blanks(24) + "Total Summary Information",
            blanks(24) + "Mar-18-1988" + blanks(5) + " 9:05 AM",
            blanks(24) + "=========================",
            " ",
            blanks(30) + "Files in Each Area",
            blanks(30) + "------------------",
            " "};
  }

  // The report of the fixture board up to the one-blank line after the totals.
  static std::vector<std::string> fixture_report() {
    std::vector<std::string> lines = heading();
    // Bytes are divided by 1000 and rounded: 123456 gives 123 and 499 gives 0. The total is
    // rounded only after adding up: 8888955 bytes give 8,889, while the rounded rows add up to
    // 8,888. Area 2 is left out of the rows and of the totals, but the others keep their record
    // numbers.
    const std::vector<std::string> rest = {
        padded("  12 Files in Area  1) General Utilities", 72),
        padded("   0 Files in Area  3) Games", 72),
        padded(" 345 Files in Area  4) Communications", 72),
        padded("   1 Files in Area  5) Tiny", 72),
        " ",
        " ",
        blanks(28) + "Kilobytes in Each Area",
        blanks(28) + "----------------------",
        " ",
        padded("    123 KB in Area  1) General Utilities", 72),
        padded("      0 KB in Area  3) Games", 72),
        padded("  8,765 KB in Area  4) Communications", 72),
        padded("      0 KB in Area  5) Tiny", 72),
        " ",
        blanks(35) + "Totals",
        blanks(35) + "======",
        " 358 Total Files in  4 File Areas for a Total of   8,889 KB Online. ",
        " ",
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
  }

  Board board;
  std::optional<AreaFile> areas;
  AreaResults results;
};

TEST_F(SummaryReportTest, ReportWithSizeLine) {
  // The limit is inclusive: record 4 needs exactly 20 and is listed, record 2 needs 50 and is not.
  const ReportTotals totals = write(20, "FILELIST.LST is 987 Bytes.");
  std::vector<std::string> expected = fixture_report();
  expected.push_back("FILELIST.LST is 987 Bytes.");
  EXPECT_EQ(board.read("summary.rpt"), crlf(expected));
  EXPECT_EQ(totals.total_files, 358.0f);
  EXPECT_EQ(totals.included_areas, 4.0f);
  // 8888955 and the sums on the way to it are whole numbers below 2^24, which single precision
  // holds exactly, so plain equality is enough.
  EXPECT_EQ(totals.total_bytes, 8888955.0f);
  EXPECT_EQ(board.screen.row_text(1), "");
  EXPECT_EQ(board.screen.row_text(2), std::string(1, kSquare) + " Writing SUMMARY.RPT");
  // The message stands below an empty row and ends its own row, which leaves the cursor on row 3.
  EXPECT_EQ(board.screen.row(), 3);
}

TEST_F(SummaryReportTest, WithoutSizeLineTheReportEndsWithTheBlankLine) {
  // Without a size text the line is left out altogether, not written as an empty one.
  write(20, std::nullopt);
  EXPECT_EQ(board.read("summary.rpt"), crlf(fixture_report()));
}

TEST_F(SummaryReportTest, NoAreaListed) {
  // The lowest level on the board is 0, so a limit of -1 shuts out every area. Both section
  // headings and a totals line of zeros must still appear.
  const ReportTotals totals = write(-1, std::nullopt);
  std::vector<std::string> expected = heading();
  const std::vector<std::string> rest = {
      " ",
      " ",
      blanks(28) + "Kilobytes in Each Area",
      blanks(28) + "----------------------",
      " ",
      " ",
      blanks(35) + "Totals",
      blanks(35) + "======",
      "   0 Total Files in  0 File Areas for a Total of       0 KB Online. ",
      " ",
  };
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(board.read("summary.rpt"), crlf(expected));
  EXPECT_EQ(totals.total_files, 0.0f);
  EXPECT_EQ(totals.included_areas, 0.0f);
  EXPECT_EQ(totals.total_bytes, 0.0f);
}

TEST_F(SummaryReportTest, AnExistingReportInUpperCaseIsReplaced) {
  board.write("SUMMARY.RPT", "an old report that is longer than nothing\r\n");
  write(20, std::nullopt);
  // Counts the names without regard to case, because either spelling is accepted for the new
  // report. Where case matters to the file system, a new file beside the old one would make the
  // count 2.
  int reports = 0;
  std::string content;
  for (const auto& item : std::filesystem::directory_iterator(board.dir.path())) {
    const std::string name = item.path().filename().string();
    if (equal_ignoring_case(name, "summary.rpt")) {
      ++reports;
      content = board.read(name);
    }
  }
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(content, crlf(fixture_report()));
}

TEST(SizeLineTest, FollowsArchivingAndArchiveOnly) {
  struct Case {
    bool archive_requested;
    bool archive_only;
    std::optional<std::string> expected;
  };
  // The archive is named only if it was requested, and archive_only takes away the listing. With
  // archive_only but no archive requested nothing is left to report, so there is no line at all.
  const std::vector<Case> cases = {
      {false, false, "FILELIST.LST is 950 Bytes."},
      {true, false, "FILELIST.LST is 950 Bytes and FILELIST.ARC is 400 Bytes."},
      {true, true, "FILELIST.ARC is 400 Bytes."},
      {false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        size_line("FILELIST.LST", c.archive_requested, c.archive_only, 950, "FILELIST.ARC", 400),
        c.expected)
        << c.archive_requested << c.archive_only;
  }
  // This size is above 4294967295, the largest 32-bit value, so cutting it to 32 bits anywhere
  // would show. The digits are not grouped by commas.
  EXPECT_EQ(size_line("BIG.LST", false, false, 12345678901ull, "", 0),
            "BIG.LST is 12345678901 Bytes.");
}

}  // namespace
}  // namespace tovask
