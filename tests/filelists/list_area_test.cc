/*
 * Checks how the lines of an area's FILES.BBS are copied into a listing and counted on the way.
 * Each test writes an area file and one or more FILES.BBS, reads an area record, turns it into a
 * path and passes that to list_area, which appends to an open Listing and returns the totals. The
 * listing has to be flushed or closed before its bytes are compared. Expected text is built by
 * hand, from an equivalent copy of the input, or by a separate line rule for a corpus that may be
 * absent.
 */
#include "filelists/list_area.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "reports/listing.h"
#include "support/board.h"
#include "support/corpus.h"
#include "support/line_rule.h"
#include "support/text.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

// Columns count from 1, so column 21 is index 20; the length is tested first because shorter lines
// are common. This restates the rule for what counts as an entry, independent of list_area.
bool digit_in_column_21(const std::string& line) {
  return line.size() >= 21 && line[20] >= '0' && line[20] <= '9';
}

// A board whose areas are listed into a plain-layout listing with no header, so that the
// listing holds exactly the copied lines.
class ListAreaTest : public ::testing::Test {
 protected:
  // Call this first in a test: list() and listed() use the two optionals it fills. The areas must
  // be written before fileinfo.sys is opened.
  void open(const std::vector<AreaSpec>& areas) {
    board.write_areas(areas);
    area_file.emplace(board.files.open_read("fileinfo.sys"));
    listing.emplace(board.create_file("FILELIST.LST"),
                    ListingLayout{false, "Title", 5, "Mar-18-1988"}, board.clock);
  }
  // Area numbers start at 1. Repeated calls add to the same listing, one area after the other.
  AreaTotals list(int area_number) {
    const AreaRecord& record = area_file->read_area_record(area_number);
    return list_area(area_files_bbs_path(record), *listing, board.files);
  }
  // The listing is still open here, so its writer is flushed first; otherwise the file might lack
  // the last lines.
  std::string listed() {
    listing->writer().flush();
    return board.read("FILELIST.LST");
  }

  Board board;
  // Empty until open() runs, since the file to read does not exist before that. Both optionals
  // stand below board, so they are destroyed before the board whose files they use.
  std::optional<AreaFile> area_file;
  std::optional<Listing> listing;
};

TEST(SizeColumnValue, ReadsColumnsFifteenToTwentyOne) {
  struct Case {
    std::string column;  // columns 15 to 21
    double value;
  };
  // One comma, the first, is taken out and the number is read up to the first character that does
  // not fit: "1,2,345" turns into "12,345" and gives 12, and "  1,5.2" gives 15.2. Leading blanks,
  // tabs and line feeds are skipped, but a blank after a sign or a digit ends the number. Without
  // any digit the value is 0.
  const std::vector<Case> cases = {
      {" 12,345", 12345},
      {"    512", 512},
      {"1,2,345", 12},
      {"000,512", 512},
      {"ABCDEFG", 0},
      {"       ", 0},
      {"    +12", 12},
      {"     -5", -5},
      {"    1.5", 1.5},
      {"    .25", 0.25},
      {"  12.5.", 12.5},
      {"  1,5.2", 15.2},
      {"  1 2  ", 1},
      {"  - 5  ", 0},
      {"\t\n   42", 42},
      // Only digits and a decimal point: no exponent, no hexadecimal.
      {"    1e3", 1},
      {"   0x1F", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("column \"" + c.column + "\"");
    // The column must be exactly seven wide, or the digit put behind it would no longer stand in
    // column 22.
    ASSERT_EQ(c.column.size(), 7u);
    // A digit in column 14 and in column 22 is not part of the size.
    EXPECT_DOUBLE_EQ(size_column_value("FILE.ZIP     7" + c.column + "9 Description"), c.value);
  }
  // A line that ends before column 15 has no size and counts as 0.
  EXPECT_DOUBLE_EQ(size_column_value("SHORT"), 0);
  // A line that ends inside the column: what there is of it, still without its first comma.
  EXPECT_DOUBLE_EQ(size_column_value("FILE.ZIP     7 1,2"), 12);
  // The 7 is in column 14, so the size is "1,2.5", which reads as 12.5 without its comma.
  EXPECT_DOUBLE_EQ(size_column_value("FILE.ZIP     71,2.5"), 12.5);
  EXPECT_DOUBLE_EQ(size_column_value("FILE.ZIP     7,"), 0);
}

TEST_F(ListAreaTest, CountsLinesWithADigitInColumnTwentyOne) {
  open({{0, "General", "AREA1"}});
  // Three lines qualify, and the content of column 21 alone decides: the indented "1,024" is
  // counted although it is part of a description. The sizes add up to 123456 + 1024 + 512, small
  // enough for a float to hold exactly.
  const std::vector<std::string> lines = {
      entry("ALPHA.ZIP", "123,456", "Alpha"),  // 123456
      "SAMPLE.ZIP    123,45",                  // exactly 20 characters
      "SAMPLE.ZIP    123,45 blank in 21",
      "SAMPLE.ZIP    123,45, comma in 21",
      "SAMPLE.ZIP    123,45K letter in 21",
      blanks(20) + "a continued description",  // indented past column 21
      blanks(16) + "1,024 colours on screen",  // a digit there by accident: 1024
      "BIG.ZIP     1,000,512  03-01-88  Big",  // counts 000,512
      "",
  };
  board.write("area1/FILES.BBS", crlf(lines));
  const AreaTotals totals = list(1);
  EXPECT_EQ(totals.entry_count, 3.0f);
  EXPECT_EQ(totals.byte_count, 123456.0f + 1024.0f + 512.0f);
  // Lines that do not count are copied all the same, the empty one included.
  EXPECT_EQ(listed(), crlf(lines));
}

// Each size is added to a single-precision sum, rounded at every step.
TEST_F(ListAreaTest, ByteCountIsASinglePrecisionSum) {
  open({{0, "General", "AREA1"}});
  std::vector<std::string> lines;
  float expected = 0;
  double exact = 0;
  for (int i = 0; i < 300; ++i) {
    // Gives sizes from 9,000,001 to below 10,000,000, seven digits that fill columns 15 to 21. Two
    // of them already exceed 16,777,216, beyond which a float can no longer hold every whole
    // number.
    const int size = 9000001 + (i * 7919) % 999997;
    lines.push_back(entry("F" + std::to_string(i) + ".ZIP", std::to_string(size), "Big"));
    // Added in the order of the lines, since each addition rounds and another order could end in a
    // different sum.
    expected += static_cast<float>(size);
    exact += size;
  }
  // Were the rounded sum equal to the exact one, the test could not tell a single-precision sum
  // from a double one.
  ASSERT_NE(expected, static_cast<float>(exact)) << "the sizes must make the sum inexact";
  board.write("area1/FILES.BBS", crlf(lines));
  const AreaTotals totals = list(1);
  EXPECT_EQ(totals.entry_count, 300.0f);
  EXPECT_EQ(totals.byte_count, expected);
}

TEST(ListArea, CopiesTheLinesAsRead) {
  // An entry of 100 bytes, filled up to exactly 255 characters, the longest piece that is copied
  // as one line.
  const std::string head = [] {
    std::string line = entry("LONG.ZIP", "100", "A description that runs on");
    line.resize(255, 'd');
    return line;
  }();
  // 20 blanks, a digit and 24 letters make 45 characters. Once cut off it is a line of its own
  // with a digit in column 21, so it counts as an entry of 5 bytes; hence 2 entries and 105 bytes
  // in the first case.
  const std::string tail = blanks(20) + "5" + std::string(24, 't');
  std::string lf_only;
  std::vector<std::string> lf_lines;
  for (int i = 0; i < 60; ++i) {
    lf_lines.push_back("ENTRY " + std::to_string(100 + i));
    lf_only += lf_lines.back() + "\n";
  }
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> lines;
    float entries;
    float bytes_counted;
  };
  // A LF directly after CR LF is swallowed, so the two CR LF and the extra LF give two empty
  // lines, not three. After a line that ended in LF alone, a second LF does make an empty line.
  // The code page case passes its length because the text contains a NUL.
  const std::vector<Case> cases = {
      {"300 characters split 255 and 45",
       head + tail + "\r\nNEXT\r\n",
       {head, tail, "NEXT"},
       2,
       105},
      {"255 characters and CR LF",
       std::string(255, 'x') + "\r\nafter\r\n",
       {std::string(255, 'x'), "after"},
       0,
       0},
      {"LF-only line ends", lf_only, lf_lines, 0, 0},
      {"Ctrl-Z in the middle", "ONE\r\nTWO\x1aTHREE\r\n", {"ONE", "TWO"}, 0, 0},
      {"no final CR", "ONE\r\nTWO", {"ONE", "TWO"}, 0, 0},
      {"empty lines and LFs", "\r\n\r\n\nA\nB\r\n", {"", "", "A", "B"}, 0, 0},
      {"LF LF is an empty line", "A\n\nB", {"A", "", "B"}, 0, 0},
      {"code page 437 bytes",
       std::string("\xb3\xfe\0\xff", 4) + "\r\n",
       {std::string("\xb3\xfe\0\xff", 4)},
       0,
       0},
      {"empty file", "", {}, 0, 0},
  };
  // Sixty lines of ten bytes without a single CR. The file has to be longer than 255 bytes, so
  // that a reader looking just for CR would cut it at the wrong places.
  ASSERT_EQ(lf_only.size(), 600u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A board for each case, so no listing or FILES.BBS is carried over from the case before.
    Board fresh;
    fresh.write_areas({{0, "General", "AREA1"}});
    fresh.write("area1/FILES.BBS", c.bytes);
    AreaFile areas(fresh.files.open_read("fileinfo.sys"));
    {
      // Lives in a block of its own: it is closed at the brace, before the file is read for the
      // comparison below.
      Listing listing(fresh.create_file("FILELIST.LST"),
                      ListingLayout{false, "Title", 5, "Mar-18-1988"}, fresh.clock);
      const AreaTotals totals =
          list_area(area_files_bbs_path(areas.read_area_record(1)), listing, fresh.files);
      EXPECT_EQ(totals.entry_count, c.entries);
      EXPECT_EQ(totals.byte_count, c.bytes_counted);
    }
    EXPECT_EQ(fresh.read("FILELIST.LST"), crlf(c.lines));
  }
}

// The listing and the counts of one area's FILES.BBS, listed on a board of its own.
std::pair<std::string, AreaTotals> listed_alone(const std::string& bytes) {
  Board board;
  board.write_areas({{0, "General", "AREA1"}});
  board.write("area1/FILES.BBS", bytes);
  AreaFile areas(board.files.open_read("fileinfo.sys"));
  // Declared outside the block because the listing must be closed before its file is read, while
  // the totals are still needed for the return value.
  AreaTotals totals;
  {
    Listing listing(board.create_file("FILELIST.LST"),
                    ListingLayout{false, "Title", 5, "Mar-18-1988"}, board.clock);
    totals = list_area(area_files_bbs_path(areas.read_area_record(1)), listing, board.files);
  }
  return {board.read("FILELIST.LST"), totals};
}

// Only CR LF -> LF; a lone CR stays.
std::string to_lf(const std::string& bytes) {
  std::string lf;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Looks one byte ahead, with the bound checked first, so a CR that is the very last byte is
    // kept.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    lf += bytes[i];
  }
  return lf;
}

// Meant for text without any CR: a CR LF in the input would come out as CR CR LF. The one caller
// checks for that before calling.
std::string to_crlf(const std::string& lf_bytes) {
  std::string crlf_bytes;
  for (char c : lf_bytes) {
    if (c == '\n') crlf_bytes += '\r';
    crlf_bytes += c;
  }
  return crlf_bytes;
}

// An area whose lines end in LF alone is listed and counted exactly as its CR LF copy: entries,
// descriptions, empty lines, a line longer than 255 characters and a last line without end.
TEST(ListArea, AnLfOnlyAreaListsLikeItsCrLfCopy) {
  std::vector<std::pair<std::string, std::string>> files;  // name, CR LF bytes
  files.emplace_back(
      "fixture",
      crlf({" Utilities", "", entry("ALPHA.ZIP", "123,456", "Alpha"),
            blanks(31) + "| a second line of Alpha", entry("BETA.ZIP", "2,000", "Beta"),
            entry("LONG.ZIP", "100", std::string(300, 'd')), blanks(20) + "5 by accident", ""}) +
          entry("LAST.ZIP", "7", "no line end"));
  const std::filesystem::path corpus = corpus_directory();
  // The corpus is optional; without it the built-in fixture is the one file compared.
  if (std::filesystem::is_directory(corpus)) {
    for (const auto& item : std::filesystem::directory_iterator(corpus)) {
      const std::string bytes = read_file(item.path());
      // At least one LF and no CR, so converting to CR LF and back with to_lf gives the original
      // bytes again.
      const bool lf_only =
          bytes.find('\n') != std::string::npos && bytes.find('\r') == std::string::npos;
      if (item.path().extension() == ".BBS" && lf_only) {
        files.emplace_back(item.path().filename().string(), to_crlf(bytes));
      }
    }
  }
  for (const auto& [name, crlf_bytes] : files) {
    SCOPED_TRACE(name);
    const auto [crlf_listing, crlf_totals] = listed_alone(crlf_bytes);
    const auto [lf_listing, lf_totals] = listed_alone(to_lf(crlf_bytes));
    // Keeps the comparison from passing on two empty or nearly empty listings. The fixture yields
    // ten lines, as its LONG.ZIP line of 333 characters is split in two.
    EXPECT_GT(std::count(crlf_listing.begin(), crlf_listing.end(), '\n'), 7);
    // Compared as a bool, so a failure does not print two complete listings.
    EXPECT_TRUE(lf_listing == crlf_listing);
    EXPECT_EQ(lf_totals.entry_count, crlf_totals.entry_count);
    EXPECT_EQ(lf_totals.byte_count, crlf_totals.byte_count);
  }
  // ALPHA, BETA, LONG, the accidental 5 and LAST, which counts even without a line end. The
  // cut-off rest of LONG has a letter in column 21 and does not.
  EXPECT_EQ(listed_alone(files[0].second).second.entry_count, 5.0f);
}

TEST_F(ListAreaTest, AreasSharingAPathAreCountedEach) {
  // The first two areas name one directory in different case and must both reach it. The third has
  // no FILES.BBS, which does no harm because it is never listed.
  open({{0, "General", "SHARED"}, {0, "Again", "shared"}, {0, "Other", "OTHER"}});
  const std::string text = crlf({entry("A.ZIP", "1,000", "A"), entry("B.ZIP", "2,000", "B")});
  board.write("shared/FILES.BBS", text);
  EXPECT_EQ(list(1), (AreaTotals{2, 3000}));
  EXPECT_EQ(list(2), (AreaTotals{2, 3000}));
  EXPECT_EQ(listed(), text + text);
}

TEST_F(ListAreaTest, MissingFilesBbsNamesTheDosPath) {
  for (const std::string path : {"NOWHERE", ""}) {
    SCOPED_TRACE("area path \"" + path + "\"");
    Board fresh;
    fresh.write_areas({{0, "General", path}});
    // Creates the directory without a FILES.BBS, so it is the file that is missing and not the
    // path. An empty area path stands for the board's top directory and is reported as
    // "\files.bbs".
    fresh.write(path.empty() ? "README" : path + "/README", "The directory is there.");
    AreaFile areas(fresh.files.open_read("fileinfo.sys"));
    Listing written(fresh.create_file("FILELIST.LST"), ListingLayout{}, fresh.clock);
    try {
      list_area(area_files_bbs_path(areas.read_area_record(1)), written, fresh.files);
      // Records the failure and goes on, so the second path is tried even when the first gives no
      // error.
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), 53);
      EXPECT_EQ(error.dos_name(), path + "\\files.bbs");
    }
  }
}

// The run stops at the missing file; the listing keeps the header written for that area, and
// no closing step runs.
TEST(ListAreaRun, MissingFilesBbsStopsTheRunWithError53) {
  Board board;
  board.clock.set_text({1988, 3, 18, 9, 5, 0});
  // The third area points to a directory that could be listed, so stopping at the second is due to
  // the error and not to a lack of further work.
  board.write_areas({{0, "General", "AREA1"}, {0, "Missing", "AREA9"}, {0, "Later", "AREA1"}});
  board.write("area1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha")}));
  board.write("area9/README", "FILES.BBS is gone.");
  // The destination file exists, so the one FILES.BBS missing is that of AREA9.
  board.write("FILES.BBS", "");
  EXPECT_EQ(board.run("/f /d-1"), 53);
  // Nothing takes the place of a listing cut short; no later step ran.
  EXPECT_EQ(board.dir.names(),
            (std::set<std::string>{"area1", "area9", "fileinfo.sys", "FILES.BBS", "tovask.lock"}));
  // The progress line of the area is followed by the error report naming the file.
  int progress = 0;
  // Rows count from 1, so a progress of 0 afterwards means that the row was not found.
  for (int row = 1; row <= 25; ++row) {
    if (board.screen.row_text(row) == "Working on Area  2) Missing") progress = row;
  }
  ASSERT_GT(progress, 0) << board.screen.screen_text();
  // The report is looked for one row further down, which must still be on the screen.
  ASSERT_LT(progress, 25);
  const std::string report = board.screen.row_text(progress + 1);
  EXPECT_NE(report.find("53"), std::string::npos) << report;
  EXPECT_NE(report.find("AREA9\\files.bbs"), std::string::npos) << report;
}

// Real FILES.BBS files, when the corpus is at hand: each lists without error, its lines are
// copied as read, and every line with a digit in column 21 counts.
TEST(ListAreaCorpus, RealFilesListAsRead) {
  const std::filesystem::path corpus = corpus_directory();
  // A missing corpus skips the test instead of failing it; a corpus directory without matching
  // files does fail, at the check below.
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<std::filesystem::path> names;
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    const std::string extension = item.path().extension().string();
    if (extension == ".BBS" || extension == ".bbs") names.push_back(item.path());
  }
  // A directory is iterated in no particular order; sorting makes the files run in the same order
  // each time.
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    SCOPED_TRACE(name.filename().string());
    Board board;
    const std::string bytes = read_file(name);
    board.write_areas({{0, "Corpus", "AREA"}});
    board.write("area/FILES.BBS", bytes);
    AreaFile areas(board.files.open_read("fileinfo.sys"));
    AreaTotals totals;
    {
      Listing listing(board.create_file("FILELIST.LST"),
                      ListingLayout{false, "Title", 5, "Mar-18-1988"}, board.clock);
      ASSERT_NO_THROW(
          totals = list_area(area_files_bbs_path(areas.read_area_record(1)), listing, board.files));
    }
    const std::vector<std::string> lines = rule_lines(bytes);
    const std::string listed = board.read("FILELIST.LST");
    const std::string expected = crlf(lines);
    // Finds the first differing byte for the message. Both ends are passed, so the search stops at
    // the shorter text; if one is the beginning of the other, the position is the shorter length.
    const auto [at, _] =
        std::mismatch(listed.begin(), listed.end(), expected.begin(), expected.end());
    EXPECT_TRUE(listed == expected) << "the listing differs from the lines at byte "
                                    << (at - listed.begin()) << " of " << listed.size();
    // The count comes from the lines as cut by the line rule, so the rest of an overlong line is
    // judged by its own column 21. The cast matches the float in which the total is kept.
    EXPECT_EQ(totals.entry_count,
              static_cast<float>(std::count_if(lines.begin(), lines.end(), digit_in_column_21)));
  }
}

}  // namespace
}  // namespace tovask::testing
