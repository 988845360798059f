/*
 * Checks, line by line, how Listing lays out areas in a printer layout with page breaks and in a
 * plain layout without them. The caller writes a page header, copies the area's lines one by one,
 * then calls finish_area, which looks at the next record and may start that area on the same page.
 * continued_page then tells whether the next area still needs a page header. These calls share one
 * count, page_lines, which decides both when a page breaks and whether another area may follow on
 * it. The last test takes the same path through a whole program run.
 */
#include "reports/listing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/text.h"

namespace tovask::testing {
namespace {

const std::string kTitle = blanks(31) + " BBS Files Listing";
// The date comes from the layout and the time from the clock, with four blanks between them, so
// this line holds only while the clock stands at 9:05.
const std::string kDate = "Mar-18-1988    9:05 AM";
// Used as a line of its own, so crlf puts a line end after the form feed too.
const std::string kFormFeed = "\f";

// "General 001", "General 002", ...: lines that show where each one landed.
std::vector<std::string> numbered(const std::string& prefix, int from, int to) {
  // Numbers are filled to three digits, 7 becoming 007, so the range must end at 999 or below: the
  // fill length is unsigned and would wrap for a fourth digit.
  std::vector<std::string> lines;
  for (int i = from; i <= to; ++i) {
    std::string number = std::to_string(i);
    lines.push_back(prefix + " " + std::string(3 - number.size(), '0') + number);
  }
  return lines;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// The printer header block of a page; the first page has no form-feed line.
std::vector<std::string> page(const std::string& area_line, bool first = false) {
  // The caller supplies area_line complete with its padding and page number, since both change
  // with the area and the page.
  std::vector<std::string> lines;
  if (!first) lines.push_back(kFormFeed);
  lines.insert(lines.end(), {kTitle, area_line, kDate});
  return lines;
}

// Tests that loop over cases build a new Board and Listing for each case, so that files and counts
// start afresh, and share only the clock of this fixture.
class ListingTest : public ::testing::Test {
 protected:
  ListingTest() { clock.set_text({1988, 3, 18, 9, 5, 0}); }

  // Call this before copy or text, which use the Listing created here. Without areas it writes a
  // single General record.
  Listing& open(bool printer, const std::vector<AreaSpec>& areas = {}) {
    board.write_areas(areas.empty() ? std::vector<AreaSpec>{{0, "General", "A1"}} : areas);
    area_file.emplace(board.files.open_read("fileinfo.sys"));
    // The 5 is the highest security level listed; records at 6 and 9 serve below as filtered ones.
    listing.emplace(board.create_file("FILELIST.LST"),
                    ListingLayout{printer, kTitle, 5, "Mar-18-1988"}, clock);
    return *listing;
  }
  void copy(const std::vector<std::string>& lines) {
    for (const auto& line : lines) listing->copy_line(line);
  }
  std::string text() {
    // Flushes without closing, so a test can read the text so far and go on writing.
    listing->writer().flush();
    return board.read("FILELIST.LST");
  }

  // Must stay ahead of clock, which refers into it, and of area_file and listing, which are then
  // destroyed while the board still exists.
  Board board;
  FakeClock& clock = board.clock;
  std::optional<AreaFile> area_file;
  std::optional<Listing> listing;
};

TEST_F(ListingTest, PrinterAreaLinePutsPageAfterSixtyNameColumns) {
  const std::string name60(60, 'N');
  struct Case {
    int area_number;
    std::string name;
    int name_length;
    std::string area_line;
    // Counted from 1. The 9 characters of "Area  1) " and 60 name columns put Page in column 70; a
    // two-digit area number moves it to 71.
    std::size_t page_column;
  };
  const std::vector<Case> cases = {
      {1, "General", 7, "Area  1) General" + blanks(53) + "Page  1", 70},
      {12, "Games", 5, "Area  12) Games" + blanks(55) + "Page  1", 71},
      {3, name60, 60, "Area  3) " + name60 + "Page  1", 70},
      // A stored length above 60: the 60 characters and no blank at all, never fewer columns.
      {4, name60, 200, "Area  4) " + name60 + "Page  1", 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.area_line);
    Board fresh;
    Listing written(fresh.create_file("L.LST"), ListingLayout{true, kTitle, 5, "Mar-18-1988"},
                    clock);
    written.write_page_header(c.area_number, c.name, c.name_length);
    written.writer().flush();
    EXPECT_EQ(fresh.read("L.LST"), crlf({kTitle, c.area_line, kDate}));
    EXPECT_EQ(c.area_line.find("Page") + 1, c.page_column);
    // A header counts 4 lines even on the first page, where only three are written because the
    // form feed line is left out.
    EXPECT_EQ(written.page_lines(), 4);
    EXPECT_EQ(written.page_number(), 1);
  }
}

TEST_F(ListingTest, LaterPrinterPagesBeginWithAFormFeedLine) {
  open(true);
  for (int i = 0; i < 10; ++i) listing->write_page_header(1, "General", 7);
  std::vector<std::string> expected = page("Area  1) General" + blanks(53) + "Page  1", true);
  // Page 10 keeps both blanks before its number, so its line is one character longer than the
  // others.
  for (int n = 2; n <= 10; ++n) {
    const auto next = page("Area  1) General" + blanks(53) + "Page  " + std::to_string(n));
    expected.insert(expected.end(), next.begin(), next.end());
  }
  EXPECT_EQ(text(), crlf(expected));
}

TEST_F(ListingTest, DateLineShowsTheTimeEachHeaderIsWritten) {
  // In the plain layout a blank line opens each header, the first included, and no page number is
  // shown, although headers are still counted as pages.
  open(false);
  listing->write_page_header(1, "General", 7);
  // 13:07:40 must appear as 1:07 PM, without its seconds, and 0:30 further down as 12:30 AM.
  clock.set_text({1988, 3, 19, 13, 7, 40});
  listing->write_page_header(2, "Games", 5);
  clock.set_text({1988, 3, 19, 0, 30, 0});
  listing->write_page_header(3, "Utilities", 9);
  // The date stays the run's date; four blanks stand before the hour.
  EXPECT_EQ(text(), crlf({" ", kTitle, "Area  1) General", "Mar-18-1988    9:05 AM", " ", kTitle,
                          "Area  2) Games", "Mar-18-1988    1:07 PM", " ", kTitle,
                          "Area  3) Utilities", "Mar-18-1988    12:30 AM"}));
  EXPECT_EQ(listing->page_number(), 3);
}

// 120 lines from the top of page 1: 54, 54 and 12 lines, each later page repeating the area
// line with its page number and one blank line; the next record follows on page 3.
TEST_F(ListingTest, LongAreaBreaksEveryFiftyFourLinesAndTheNextAreaFollows) {
  open(true, {{0, "General", "A1"}, {0, "Games", "A2"}});
  listing->write_page_header(1, "General", 7);
  copy(numbered("General", 1, 120));
  EXPECT_EQ(listing->page_lines(), 16);
  listing->finish_area(1, *area_file);
  EXPECT_TRUE(listing->continued_page());
  // Continuing the page adds 4 to the count, though the area header is three lines long.
  EXPECT_EQ(listing->page_lines(), 20);
  copy(numbered("Games", 1, 2));

  const std::string general = "Area  1) General" + blanks(53) + "Page  ";
  EXPECT_EQ(text(), crlf(joined({page(general + "1", true),
                                 numbered("General", 1, 54),
                                 page(general + "2"),
                                 {" "},
                                 numbered("General", 55, 108),
                                 page(general + "3"),
                                 {" "},
                                 numbered("General", 109, 120),
                                 {" ", "Area  2) Games", " "},
                                 numbered("Games", 1, 2)})));
  EXPECT_EQ(listing->page_number(), 3);
}

// The break follows the 54th line itself: the new page holds the area's header and the blank
// line, and the next record's area starts right under them.
TEST_F(ListingTest, AreaOfExactlyFiftyFourLinesLeavesAPageWithoutItsLines) {
  open(true, {{0, "General", "A1"}, {0, "Games", "A2"}});
  listing->write_page_header(1, "General", 7);
  copy(numbered("General", 1, 54));
  // The break at the 54th line has set the count back to 4, so finish_area finds plenty of room
  // and continues on the new page.
  listing->finish_area(1, *area_file);
  const std::string general = "Area  1) General" + blanks(53) + "Page  ";
  EXPECT_EQ(text(), crlf(joined({page(general + "1", true),
                                 numbered("General", 1, 54),
                                 page(general + "2"),
                                 {" "},
                                 {" ", "Area  2) Games", " "}})));
  // 4 for the repeated page header and 4 for the area header.
  EXPECT_EQ(listing->page_lines(), 8);
}

// An area that began under an area header breaks its page with its own name and padding.
TEST_F(ListingTest, ContinuedAreaBreaksUnderItsOwnAreaLine) {
  open(true, {{0, "General", "A1"}, {0, "Games", "A2"}});
  listing->write_page_header(1, "General", 7);
  copy(numbered("General", 1, 10));
  // From here on record 2 is the current area. The later break takes its number, name and name
  // length, giving 60 - 5 = 55 blanks, without any call to write_page_header for it.
  listing->finish_area(1, *area_file);
  copy(numbered("Games", 1, 41));  // 4 + 10 + 4 + 40 = 58 after the 40th
  EXPECT_EQ(text(), crlf(joined({page("Area  1) General" + blanks(53) + "Page  1", true),
                                 numbered("General", 1, 10),
                                 {" ", "Area  2) Games", " "},
                                 numbered("Games", 1, 40),
                                 page("Area  2) Games" + blanks(55) + "Page  2"),
                                 {" "},
                                 numbered("Games", 41, 41)})));
}

TEST_F(ListingTest, AreaEndingBelowFortyTwoLinesKeepsThePage) {
  struct Case {
    int lines;  // after a page header, which counts 4
    bool continued;
  };
  // 37 lines make 4 + 37 = 41, and the next area may follow; 38 make 42, and it may not. 53 make
  // 57, the highest count a page reaches before the break at 58 starts a new one.
  for (const Case c : {Case{37, true}, Case{38, false}, Case{53, false}}) {
    SCOPED_TRACE(c.lines);
    Board fresh;
    fresh.write_areas({{0, "General", "A1"}, {0, "Games", "A2"}});
    AreaFile areas(fresh.files.open_read("fileinfo.sys"));
    Listing written(fresh.create_file("L.LST"), ListingLayout{true, kTitle, 5, "Mar-18-1988"},
                    clock);
    written.write_page_header(1, "General", 7);
    for (const auto& line : numbered("General", 1, c.lines)) written.copy_line(line);
    written.writer().flush();
    // Read before finish_area, so the comparison below shows exactly what that call adds.
    const std::string before = fresh.read("L.LST");
    written.finish_area(1, areas);
    written.writer().flush();
    EXPECT_EQ(written.continued_page(), c.continued);
    EXPECT_EQ(fresh.read("L.LST"),
              before + (c.continued ? crlf({" ", "Area  2) Games", " "}) : std::string()));
  }
}

// Where no next record is listed on this page, finish_area writes nothing and the next listed
// area gets a page header.
TEST_F(ListingTest, NoLookAheadWithoutAListedWholeNextRecord) {
  struct Case {
    std::string name;
    std::string fileinfo;
    bool printer;
  };
  const std::string general = area_record({0, "General", "A1"});
  const std::string games = area_record({0, "Games", "A2"});
  // The page count is only 5 in each case, so lack of room is never the reason for stopping; the
  // next record or the layout is.
  const std::vector<Case> cases = {
      {"last record", general, true},
      {"next record above the security limit", general + area_record({6, "Sysop", "A2"}), true},
      // 150 bytes of record 2: it counts as a record, but no whole one follows record 1.
      {"trailing partial record", general + games.substr(0, 150), true},
      {"plain layout", general + games, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board fresh;
    fresh.write("fileinfo.sys", c.fileinfo);
    AreaFile areas(fresh.files.open_read("fileinfo.sys"));
    Listing written(fresh.create_file("L.LST"), ListingLayout{c.printer, kTitle, 5, "Mar-18-1988"},
                    clock);
    written.write_page_header(1, "General", 7);
    written.copy_line("only line");
    written.finish_area(1, areas);
    written.writer().flush();
    EXPECT_FALSE(written.continued_page());
    const std::string area_line =
        c.printer ? "Area  1) General" + blanks(53) + "Page  1" : "Area  1) General";
    // Nothing may follow the copied line, not even the blank line that opens an area header.
    EXPECT_EQ(
        fresh.read("L.LST"),
        crlf(joined({c.printer ? page(area_line, true) : joined({{" "}, page(area_line, true)}),
                     {"only line"}})));
  }
}

// A continued area that is short itself does not carry the page past a filtered record.
TEST_F(ListingTest, ContinuedPageEndsAtAFilteredRecord) {
  open(true, {{0, "General", "A1"}, {0, "Games", "A2"}, {9, "Sysop", "A3"}});
  listing->write_page_header(1, "General", 7);
  // An area without any lines still passes its page on: the count is 4 before this call and 8
  // after it.
  listing->finish_area(1, *area_file);
  ASSERT_TRUE(listing->continued_page());
  // A count of 8 leaves ample room, so it is the level of record 3, 9 against a limit of 5, that
  // ends the page.
  listing->finish_area(2, *area_file);
  EXPECT_FALSE(listing->continued_page());
  EXPECT_EQ(text(), crlf(joined({page("Area  1) General" + blanks(53) + "Page  1", true),
                                 {" ", "Area  2) Games", " "}})));
}

TEST_F(ListingTest, PlainLayoutNeverBreaksAnArea) {
  open(false, {{0, "General", "A1"}, {0, "Games", "A2"}});
  listing->write_page_header(1, "General", 7);
  const auto lines = [] {
    std::vector<std::string> numbered_lines;
    for (int i = 1; i <= 500; ++i) numbered_lines.push_back("General " + std::to_string(i));
    return numbered_lines;
  }();
  // 500 lines run far past the count of 58 at which the printer layout would break.
  copy(lines);
  // No area is continued in the plain layout, so the caller has to write the next header itself,
  // and that header counts as page 2.
  listing->finish_area(1, *area_file);
  EXPECT_FALSE(listing->continued_page());
  listing->write_page_header(2, "Games", 5);
  listing->copy_line("Games 1");
  EXPECT_EQ(text(), crlf(joined({{" ", kTitle, "Area  1) General", kDate},
                                 lines,
                                 {" ", kTitle, "Area  2) Games", kDate, "Games 1"}})));
  EXPECT_EQ(listing->page_number(), 2);
}

// The whole area loop in the printer layout: a long area, a short one continued on its last
// page, a record above the security limit, and a trailing partial record at the end.
TEST(ListingRun, PrinterPagesAcrossTheAreaLoop) {
  Board board;
  board.clock.set_text({1988, 3, 18, 9, 5, 0});
  // The records name AREA1 in capitals while the files are written under area1, so the run has to
  // find them whatever the case.
  std::string fileinfo = fileinfo_bytes({{0, "General", "AREA1"},
                                         {0, "Games", "AREA2"},
                                         {9, "Sysop", "AREA3"},
                                         {0, "Utilities", "AREA4"}});
  // The 150 bytes cover the name and path, so the area loop still lists this area. The look-ahead
  // from record 4 wants a whole record, though, so Partial gets a page header of its own on page
  // 5.
  fileinfo += area_record({0, "Partial", "AREA5"}).substr(0, 150);
  board.write("fileinfo.sys", fileinfo);
  board.write("area1/FILES.BBS", crlf(numbered("General", 1, 120)));
  board.write("area2/FILES.BBS", crlf(numbered("Games", 1, 3)));
  // The file exists, so only the record's level keeps these lines out of the listing.
  board.write("area3/FILES.BBS", crlf(numbered("Sysop", 1, 3)));
  board.write("area4/FILES.BBS", crlf(numbered("Utilities", 1, 2)));
  board.write("area5/FILES.BBS", crlf(numbered("Partial", 1, 1)));
  board.write("FILES.BBS", "");
  ASSERT_EQ(board.run("/f /d-1"), 0) << board.screen.screen_text();

  const std::string general = "Area  1) General" + blanks(53) + "Page  ";
  // Games starts on page 3 at a count of 16 and ends at 16 + 4 + 3 = 23, well below 42. The
  // look-ahead checks only the record right after it, which is filtered, and does not go on to
  // record 4, so Utilities opens page 4.
  const std::string expected = crlf(joined({page(general + "1", true),
                                            numbered("General", 1, 54),
                                            page(general + "2"),
                                            {" "},
                                            numbered("General", 55, 108),
                                            page(general + "3"),
                                            {" "},
                                            numbered("General", 109, 120),
                                            {" ", "Area  2) Games", " "},
                                            numbered("Games", 1, 3),
                                            page("Area  4) Utilities" + blanks(51) + "Page  4"),
                                            numbered("Utilities", 1, 2),
                                            page("Area  5) Partial" + blanks(53) + "Page  5"),
                                            numbered("Partial", 1, 1)}));
  const std::string listing = board.read("FILELIST.LST");
  // Has to stop the test on a short listing, because substr throws when its start lies past the
  // end.
  ASSERT_GE(listing.size(), expected.size());
  EXPECT_EQ(listing.substr(0, expected.size()), expected);
  // The area summary follows on a page of its own.
  EXPECT_EQ(listing.substr(expected.size(), 3), "\f\r\n");
}

}  // namespace
}  // namespace tovask::testing
