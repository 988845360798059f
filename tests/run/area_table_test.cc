#include "run/area_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "filelists/list_area.h"
#include "support/board.h"
#include "support/memory_files.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "system/posix_files.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

// The board's files with drive C: as its directory, which is also the current one.
PosixFileSystem board_files(const TempDir& dir) {
  return PosixFileSystem(dir.str(), [&dir](std::string_view name) -> std::optional<std::string> {
    if (name == "TOVASK_DRIVE_C") return dir.str();
    return std::nullopt;
  });
}

AreaSurvey survey(FileSystem& files) {
  AreaFile areas(files.open_read(kAreaFileName));
  return survey_areas(areas, files);
}

// The TSV of the area file, read back.
std::string round_trip(FileSystem& files) {
  return area_file_from_tsv(area_tsv_text(survey(files)));
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Every kind of area a run meets: listed, its FILES.BBS missing, its drive unmapped, its
// directory missing; a name in code page 437 beyond ASCII.
class AreaTableTest : public ::testing::Test {
 protected:
  AreaTableTest() : files(board_files(dir)) {
    dir.write("fileinfo.sys", fileinfo_bytes({{0, "General", "C:\\UTIL"},
                                              {5, "Spiele f\x81r Kinder", "C:\\GAMES"},
                                              {-1, "CD-ROM", "D:\\CD"},
                                              {32767, "Gone", "C:\\GONE\\DEEPER"}}));
    // The listing's rule: column 21 a digit, lines of at most 255 characters, Ctrl-Z ends.
    dir.write("util/FILES.BBS",
              crlf({" Utilities", entry("A.ZIP", "1,234", "A"), entry("B.ZIP", "12", "B"),
                    std::string(275, 'x') + "5", "       continued"}) +
                  "\x1a" + crlf({entry("C.ZIP", "1", "after the end")}));
    dir.write("games/README", "");
  }

  TempDir dir;
  PosixFileSystem files;
};

TEST_F(AreaTableTest, TheTableShowsEveryRecordAndWhatARunMeetsThere) {
  const AreaSurvey areas = survey(files);
  const std::vector<std::string> lines = lines_of(area_table_text(areas));
  const std::string d = dir.str();
  // Columns line up by characters, not bytes: "ü" is two bytes of UTF-8.
  const std::vector<std::string> expected = {
      "Area    Sec  Name               Path            Files  Host directory",
      "   1      0  General            C:\\UTIL             3  " + d + "/util",
      "   2      5  Spiele für Kinder  C:\\GAMES            -  ERROR 53: File not found: " + d +
          "/games/files.bbs",
      "   3     -1  CD-ROM             D:\\CD               -  ERROR 68: Drive D: is not mapped "
      "(set TOVASK_DRIVE_D): D:\\CD\\files.bbs",
      "   4  32767  Gone               C:\\GONE\\DEEPER      -  ERROR 76: Path not found: " + d +
          "/GONE",
  };
  EXPECT_EQ(lines, expected);
  // The status is the first error the table shows, not the last or the worst.
  EXPECT_EQ(area_table_status(areas), kFileNotFound);
  AreaSurvey listed_only = areas;
  listed_only.rows.resize(1);
  EXPECT_EQ(area_table_status(listed_only), 0);
}

// The Files column is the run's own count: listing the same FILES.BBS (into a sink that keeps
// nothing) counts as many entries, over the long line, the continuation and the Ctrl-Z.
TEST_F(AreaTableTest, TheFilesColumnIsWhatTheRunCounts) {
  struct Discard : LineSink {
    void copy_line(std::string_view) override {}
  } discard;
  const AreaTotals run = list_area("C:\\UTIL\\FILES.BBS", discard, files);
  EXPECT_EQ(run.entry_count, 3);
  EXPECT_EQ(survey(files).rows[0].entries, run.entry_count);
}

TEST_F(AreaTableTest, TheTsvHasAHeaderAndTheRecordsOtherBytes) {
  const std::vector<std::string> lines = lines_of(area_tsv_text(survey(files)));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "number\tsecurity\tname\tpath\thost\tentries\tother");
  const std::string zeros_of_general = std::string(2 * (60 - 7), '0');
  const std::string zeros_of_util = std::string(2 * (60 - 7), '0');
  EXPECT_EQ(lines[1], "1\t0\tGeneral\tC:\\UTIL\t" + dir.str() + "/util\t3\t00 " + zeros_of_general +
                          " " + zeros_of_util + " " + std::string(2 * 96, '0'));
  EXPECT_TRUE(starts_with(lines[2], "2\t5\tSpiele für Kinder\tC:\\GAMES\tERROR 53: ")) << lines[2];
  EXPECT_TRUE(starts_with(lines[3], "3\t-1\tCD-ROM\tD:\\CD\tERROR 68: ")) << lines[3];
}

// Records of every byte value, length bytes past the field, names with tabs, CR, LF, byte 0,
// backslashes and high bytes: the TSV gives them back byte for byte.
TEST(AreaTableRoundTrip, RandomRecordsComeBackByteForByte) {
  std::mt19937 random(17);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::vector<int> lengths = {0, 1, 59, 60, 61, 200, 255};
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int records = trial == 0 ? 0 : trial == 2 ? 5 : 1 + trial % 13;
    std::string bytes;
    for (int r = 0; r < records; ++r) {
      std::string record(kAreaRecordSize, '\0');
      for (char& c : record) c = static_cast<char>(byte(random));
      if (trial == 1) record.assign(kAreaRecordSize, static_cast<char>(r * 20));
      // Every byte value once in a name: 256 bytes over the name fields of five records.
      if (trial == 2) {
        for (int i = 0; i < 60; ++i)
          record[4 + static_cast<std::size_t>(i)] = static_cast<char>((r * 60 + i) % 256);
        record[3] = 60;
      }
      if (trial == 3) record.replace(4, 8, "\t\r\n\0\\ \xff\x81", 8);
      if (trial % 2 == 1) {
        record[3] = static_cast<char>(lengths[static_cast<std::size_t>(r) % lengths.size()]);
        record[64] = static_cast<char>(lengths[static_cast<std::size_t>(r + 3) % lengths.size()]);
      }
      bytes += record;
    }
    MemoryFiles files;
    files.files["FILEINFO.SYS"] = bytes;
    ASSERT_EQ(round_trip(files), bytes);
  }
}

TEST(AreaTableRoundTrip, TheDemoBoardComesBackByteForByte) {
  TempDir dir;
  fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples" / "board", dir.path(),
           fs::copy_options::recursive);
  PosixFileSystem files = board_files(dir);
  const std::string before = dir.read("fileinfo.sys");
  ASSERT_EQ(before.size() % kAreaRecordSize, 0u);
  const AreaSurvey areas = survey(files);
  ASSERT_EQ(areas.rows.size(), before.size() / kAreaRecordSize);
  for (const AreaRow& row : areas.rows) EXPECT_TRUE(row.entries) << row.host;
  write_area_file(files, area_file_from_tsv(area_tsv_text(areas)));
  EXPECT_EQ(dir.read("fileinfo.sys"), before);
  EXPECT_EQ(dir.read("fileinfo.bak"), before);
}

// A run reads a trailing part of 111 bytes or more as a last record padded with zero bytes,
// and leaves a shorter one out; the table says so, and the TSV holds what the run reads.
TEST(AreaTableRoundTrip, APartialLastRecordIsWhatARunReads) {
  const std::string two = fileinfo_bytes({{0, "One", "C:\\ONE"}, {1, "Two", "C:\\TWO"}});
  struct Case {
    std::size_t part;
    std::size_t records;
    std::string note;
  };
  const std::vector<Case> cases = {
      {111, 3, "a run reads its last 111 bytes as record 3, padded with zero bytes"},
      {220, 3, "a run reads its last 220 bytes as record 3, padded with zero bytes"},
      {110, 2, "a run leaves out its last 110 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    std::string bytes = two + std::string(c.part, '\x07');
    MemoryFiles files;
    files.files["FILEINFO.SYS"] = bytes;
    const AreaSurvey areas = survey(files);
    EXPECT_EQ(areas.length, bytes.size());
    EXPECT_TRUE(contains(area_table_text(areas), "fileinfo.sys is " + std::to_string(bytes.size()) +
                                                     " bytes, not a whole number of 221-byte "
                                                     "records: " +
                                                     c.note));
    bytes.resize(c.records * kAreaRecordSize, '\0');
    EXPECT_EQ(area_file_from_tsv(area_tsv_text(areas)), bytes);
  }
}

TEST(AreaTableFromTsv, AHandWrittenTableGivesZeroBytesWhereItSaysNothing) {
  const std::string tsv =
      "security\tpath\tname\r\n"
      "5\tC:\\BBS\\UTIL\tUtilities\r\n"
      "-2\t\t\xe2\x94\x80\xe2\x90\x80\xc2\xa0\r\n";  // "─", byte 0, the no-break space
  AreaSpec util{5, "Utilities", "C:\\BBS\\UTIL"};
  AreaSpec odd{-2, std::string("\xc4\0\xff", 3), ""};
  EXPECT_EQ(area_file_from_tsv(tsv), fileinfo_bytes({util, odd}));
  EXPECT_EQ(area_file_from_tsv("security\tname\tpath\n"), "");
  // As a Windows editor saves it: a byte-order mark first.
  EXPECT_EQ(area_file_from_tsv("\xef\xbb\xbfsecurity\tname\tpath\n5\tUtilities\tC:\\BBS\\UTIL\n"),
            fileinfo_bytes({util}));
}

// The other bytes stay when a name is edited; the field's unused end, which no program reads,
// is then zero bytes.
TEST(AreaTableFromTsv, AnEditedNameKeepsTheRecordsOwnBytes) {
  std::string record = area_record({3, "Games", "C:\\GAMES"});
  record[0] = '\x2a';
  for (std::size_t i = 125; i < kAreaRecordSize; ++i) record[i] = static_cast<char>(i);
  record[9 + 4] = 'x';  // left behind in the name field's unused end
  MemoryFiles files;
  files.files["FILEINFO.SYS"] = record;
  std::string tsv = area_tsv_text(survey(files));
  tsv.replace(tsv.find("Games"), 5, "Games and Fun");
  std::string expected = area_record({3, "Games and Fun", "C:\\GAMES"});
  expected[0] = '\x2a';
  for (std::size_t i = 125; i < kAreaRecordSize; ++i) expected[i] = static_cast<char>(i);
  EXPECT_EQ(area_file_from_tsv(tsv), expected);

  // A name that now fills its field keeps the stored length only when that says 60 or more.
  tsv = area_tsv_text(survey(files));
  tsv.replace(tsv.find("Games"), 5, std::string(60, 'G'));
  expected = area_record({3, std::string(60, 'G'), "C:\\GAMES"});
  expected[0] = '\x2a';
  for (std::size_t i = 125; i < kAreaRecordSize; ++i) expected[i] = static_cast<char>(i);
  EXPECT_EQ(area_file_from_tsv(tsv), expected);
}

TEST(AreaTableFromTsv, AFaultNamesItsLine) {
  const std::string header = "number\tsecurity\tname\tpath\tother\n";
  const std::string good = "1\t0\tA\tC:\\A\t\n";
  const std::string own = std::string(192, '0');
  struct Case {
    std::string tsv;
    long line;
    std::string part;
  };
  const std::vector<Case> cases = {
      {"", 1, "No header line"},
      {"security\tname\n", 1, "needs the columns security, name and path"},
      {"security\tname\tpath\ttitle\n", 1, "unknown column \"title\""},
      {"security\tname\tpath\tname\n", 1, "\"name\" twice"},
      {header + good + "2\t0\t" + std::string(61, 'n') + "\tC:\\B\t\n", 3,
       "The name is 61 characters long; its field holds 60"},
      {header + "1\t0\tA\t" + std::string(59, 'p') + "\xc3\xa9\xc3\xa9\t\n", 2,
       "The path is 61 characters long"},
      {header + "1\t32768\tA\tC:\\A\t\n", 2, "\"32768\" is not a whole number from -32768"},
      {header + "1\t-32769\tA\tC:\\A\t\n", 2, "\"-32769\""},
      {header + "1\t5.5\tA\tC:\\A\t\n", 2, "\"5.5\""},
      {header + "1\t\tA\tC:\\A\t\n", 2, "\"\" is not a whole number"},
      {header + "1\t0\tA\n", 2, "The line has 3 fields; the header names 5"},
      {header + good + "\n", 3, "The line has 1 field;"},
      {header + "1\t0\t\xe2\x82\xac\tC:\\A\t\n", 2, "The name holds a character that code page"},
      {header + "1\t0\tA\tC:\\\x01\t\n", 2, "The path holds a character"},
      {header + "1\t0\tA\tC:\\\xc3\t\n", 2, "The path holds a character"},
      {header + "1\t0\tA\tC:\\A\t00 00 " + own + "\n", 2, "four groups"},
      {header + "1\t0\tA\tC:\\A\t000 " + std::string(118, '0') + " " + std::string(112, '0') + " " +
           own + "\n",
       2, "four groups"},
      {header + "1\t0\tA\tC:\\A\t00 " + std::string(118, '0') + " " + std::string(112, '0') + " " +
           own + "0\n",
       2, "four groups"},
      {header + "1\t0\tA\tC:\\A\t00 " + std::string(118, 'g') + " " + std::string(112, '0') + " " +
           own + "\n",
       2, "four groups"},
      {header + "1\t0\tA\tC:\\A\t00  " + std::string(118, '0') + " " + std::string(112, '0') + " " +
           own + "\n",
       2, "four groups"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tsv);
    try {
      area_file_from_tsv(c.tsv);
      ADD_FAILURE() << "no error";
    } catch (const AreaTsvError& fault) {
      EXPECT_EQ(fault.line(), c.line);
      EXPECT_TRUE(contains(fault.what(), c.part)) << fault.what();
    }
  }
}

TEST(AreaTableFromTsv, MoreRecordsThanARunReadsAreRefused) {
  std::string tsv = "security\tname\tpath\n";
  for (int i = 0; i < kMaxAreaRecords; ++i) tsv += "0\t\t\n";
  EXPECT_EQ(area_file_from_tsv(tsv).size(), kMaxAreaRecords * kAreaRecordSize);
  tsv += "0\t\t\n";
  try {
    area_file_from_tsv(tsv);
    ADD_FAILURE() << "no error";
  } catch (const AreaTsvError& fault) {
    EXPECT_EQ(fault.line(), kMaxAreaRecords + 2);
  }
}

// A TSV handed over in pieces: `pieces` first, then `endless` over and over without end (when
// it is not empty). `given` counts the bytes handed over.
struct PiecesSource {
  std::vector<std::string> pieces;
  std::string endless;
  std::size_t given = 0;
  std::size_t next = 0;
  std::size_t at = 0;  // in the current piece

  std::size_t operator()(char* buffer, std::size_t n) {
    if (next == pieces.size() && endless.empty()) return 0;
    const std::string& piece = next < pieces.size() ? pieces[next] : endless;
    const std::size_t count = std::min(n, piece.size() - at);
    std::copy_n(piece.data() + at, count, buffer);
    at += count;
    if (at == piece.size()) {
      at = 0;
      if (next < pieces.size()) ++next;
    }
    given += count;
    return count;
  }
};

// However the TSV is cut into pieces (a CR and its LF apart, the byte-order mark in two, a
// line over many reads), it reads as the whole.
TEST(AreaTableFromTsv, PiecesReadAsTheWhole) {
  const std::string tsv = "\xef\xbb\xbfsecurity\tname\tpath\r\n5\tUtilities\tC:\\BBS\\UTIL\r\n" +
                          std::string("-1\t") + std::string(60, 'x') + "\tD:\\CD\n7\tLast\tE:";
  const std::string whole = area_file_from_tsv(std::string_view(tsv));
  ASSERT_EQ(whole, fileinfo_bytes({{5, "Utilities", "C:\\BBS\\UTIL"},
                                   {-1, std::string(60, 'x'), "D:\\CD"},
                                   {7, "Last", "E:"}}));
  for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{7}, tsv.size() - 1}) {
    SCOPED_TRACE("pieces of " + std::to_string(size));
    PiecesSource source;
    for (std::size_t at = 0; at < tsv.size(); at += size)
      source.pieces.push_back(tsv.substr(at, size));
    EXPECT_EQ(area_file_from_tsv(std::ref(source)), whole);
  }
}

// The reader keeps at most one line: a table that goes on without end stops at its 32,768th
// record, a line without end once it is longer than any line of a table can be; each names
// its line, having read little more than the lines before it.
TEST(AreaTableFromTsv, AnEndlessTableStopsOnTheLineThatCannotBe) {
  const std::string header = "security\tname\tpath\n";
  const std::string record = "0\tA\tC:\\A\n";
  struct Case {
    std::string label;
    std::vector<std::string> pieces;
    std::string endless;
    long line;
    std::string part;
    std::size_t read_before;  // the bytes before the line in fault
  };
  const std::vector<Case> cases = {
      {"records",
       {header},
       record,
       kMaxAreaRecords + 2,
       "More than 32767 records",
       header.size() + kMaxAreaRecords * record.size()},
      {"a header without end", {}, std::string(1000, '\0'), 1, "longer than 131072 bytes", 0},
      {"a record without end",
       {header, "0\tA\t"},
       std::string(999, 'x'),
       2,
       "longer than 131072 bytes",
       header.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PiecesSource source{c.pieces, c.endless};
    try {
      area_file_from_tsv(std::ref(source));
      ADD_FAILURE() << "no error";
    } catch (const AreaTsvError& fault) {
      EXPECT_EQ(fault.line(), c.line);
      EXPECT_TRUE(contains(fault.what(), c.part)) << fault.what();
    }
    EXPECT_LT(source.given, c.read_before + kMaxTsvLineBytes + 128 * 1024);
  }
}

// The longest line the reader takes is kMaxTsvLineBytes, its CR and LF aside: the host
// column, ignored, may make a line of --areas that long.
TEST(AreaTableFromTsv, ALineOfTheLongestLengthIsRead) {
  const std::string header = "security\tname\tpath\thost\n";
  const std::string start = "0\tA\tC:\\A\t";
  for (const std::string& end : {std::string("\n"), std::string("\r\n"), std::string()}) {
    const std::string longest = start + std::string(kMaxTsvLineBytes - start.size(), 'h');
    EXPECT_EQ(area_file_from_tsv(header + longest + end), fileinfo_bytes({{0, "A", "C:\\A"}}));
    try {
      area_file_from_tsv(header + longest + "h" + end);
      ADD_FAILURE() << "no error";
    } catch (const AreaTsvError& fault) {
      EXPECT_EQ(fault.line(), 2);
    }
  }
}

TEST(AreaFileWrite, TheOldFileIsKeptAndNoTemporaryStays) {
  TempDir dir;
  PosixFileSystem files = board_files(dir);
  const std::string first = fileinfo_bytes({{0, "First", "C:\\A"}});
  const std::string second = fileinfo_bytes({{0, "Second", "C:\\B"}, {1, "Third", "C:\\C"}});
  EXPECT_FALSE(write_area_file(files, first));
  EXPECT_EQ(dir.read("fileinfo.sys"), first);
  EXPECT_FALSE(dir.exists("fileinfo.bak"));  // there was none to keep
  EXPECT_TRUE(write_area_file(files, second));
  EXPECT_EQ(dir.read("fileinfo.sys"), second);
  EXPECT_EQ(dir.read("fileinfo.bak"), first);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"fileinfo.bak", "fileinfo.sys", "tovask.lock"}));
  EXPECT_EQ(dir.read("tovask.lock"), "");
}

TEST(AreaFileWrite, ABoardARunHoldsIsLeftAlone) {
  TempDir dir;
  PosixFileSystem files = board_files(dir);
  const std::string old = fileinfo_bytes({{0, "Old", "C:\\A"}});
  dir.write("fileinfo.sys", old);
  dir.write("fileinfo.bak", "older");
  // The lock a run takes (another open file, so the same process is refused as well).
  const std::unique_ptr<InputFile> held = lock_board(files);
  try {
    write_area_file(files, fileinfo_bytes({{0, "New", "C:\\B"}}));
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kPermissionDenied);
    EXPECT_EQ(error.report_line(),
              "*** ERROR 70: Another run is working on this board; nothing written: tovask.lock (" +
                  dir.str() + "/tovask.lock)");
  }
  EXPECT_EQ(dir.read("fileinfo.sys"), old);
  EXPECT_EQ(dir.read("fileinfo.bak"), "older");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"fileinfo.bak", "fileinfo.sys", "tovask.lock"}));
}

}  // namespace
}  // namespace tovask::testing
