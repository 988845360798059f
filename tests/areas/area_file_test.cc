/*
 * Checks how the area file is opened, counted, decoded and guarded against bad sizes. Most tests
 * write a fileinfo.sys of 221-byte records into a fresh Board, open it through open_area_file, and
 * read records by 1-based number into the single buffer that current() also shows. The
 * read-counting test instead gives AreaFile its input directly, to see how often the file is
 * touched. Tests that call board.run check what a whole run leaves on screen and disk when the
 * area file is missing, empty or too long.
 */
#include "areas/area_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/memory_input.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

constexpr const char* kMissingLine = "*** ERROR ***  Cannot Find FILEINFO.SYS.  Exiting to DOS.";

// Throws rather than using ASSERT_TRUE, because GoogleTest's fatal assertions work only in
// functions returning void; the exception fails the calling test. The move takes the AreaFile out
// of the optional, since *areas alone is an lvalue and would ask for a copy.
AreaFile open_areas(Board& board) {
  std::optional<AreaFile> areas = open_area_file(board.files, board.screen);
  if (!areas) throw std::runtime_error("fileinfo.sys did not open");
  return std::move(*areas);
}

// The count is length / 221 rounded to nearest. 110 / 221 is about 0.498 and gives 0, while 111 /
// 221 is about 0.502 and gives 1; as 221 is odd, no whole length lands exactly on a half. A file
// too short for one record still opens, with a count of 0.
TEST(AreaFileTest, RecordCountRoundsToTheNearestRecord) {
  struct Case {
    std::uint64_t length;
    int records;
  };
  const std::vector<Case> cases = {
      {1, 0},
      {110, 0},
      {111, 1},
      {221, 1},
      {221 + 110, 1},
      {221 + 111, 2},
      {2 * 221, 2},
      {3 * 221, 3},
      {3 * 221 + 110, 3},
      {3 * 221 + 111, 4},
      {3 * 221 + 220, 4},
      {4 * 221, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    Board board;
    board.write("fileinfo.sys", std::string(c.length, 'x'));
    AreaFile areas = open_areas(board);
    EXPECT_EQ(areas.record_count(), c.records);
    // The quotient keeps the fraction that the count rounds away: 331 bytes count as 1 record but
    // give about 1.498.
    EXPECT_DOUBLE_EQ(areas.record_quotient(), static_cast<double>(c.length) / 221.0);
  }
}

TEST(AreaFileTest, ReadsRecordsByNumberWithTheirFields) {
  Board board;
  board.write_areas(
      {{0, "General", "C:\\BBS\\GEN"}, {-1, "Sysop Only", "D:\\SYSOP"}, {300, "Uploads", "UP"}});
  AreaFile areas = open_areas(board);
  ASSERT_EQ(areas.record_count(), 3);

  // Out of order on purpose: every read replaces the one buffer.
  const AreaRecord& third = areas.read_area_record(3);
  EXPECT_EQ(third.security_level(), 300);
  EXPECT_EQ(third.area_name(), "Uploads");
  EXPECT_EQ(third.area_path(), "UP");
  // This read replaces what the reference third refers to, so the checks from here on go through
  // current().
  areas.read_area_record(1);
  EXPECT_EQ(areas.current().security_level(), 0);
  EXPECT_EQ(areas.current().area_name(), "General");
  EXPECT_EQ(areas.current().area_path(), "C:\\BBS\\GEN");
  areas.read_area_record(2);
  EXPECT_EQ(areas.current().security_level(), -1);
  EXPECT_EQ(areas.current().area_name(), "Sysop Only");
  EXPECT_EQ(areas.current().area_path(), "D:\\SYSOP");
}

// The file is 3 * 221 + 111 = 774 bytes, about 3.502 records, so the cut record is just long
// enough to count as the fourth.
TEST(AreaFileTest, PartialLastRecordIsFilledWithZeroBytes) {
  std::string last = area_record({7, "Last Area", std::string(60, 'P')});
  std::string third = area_record({1, "Third", "T"});
  third[220] = 'Z';  // a byte at the very end that a stale buffer would keep
  Board board;
  board.write("fileinfo.sys",
              fileinfo_bytes({{0, "One", "A"}, {0, "Two", "B"}}) + third + last.substr(0, 111));
  AreaFile areas = open_areas(board);
  ASSERT_EQ(areas.record_count(), 4);

  // Record 3 is read first so that its 'Z' sits in the last byte of the buffer; a read of record 4
  // that copied only the 111 stored bytes would leave it there.
  areas.read_area_record(3);
  ASSERT_EQ(areas.current().bytes[220], 'Z');
  const AreaRecord& partial = areas.read_area_record(4);
  const std::string bytes(partial.bytes.begin(), partial.bytes.end());
  EXPECT_EQ(bytes, last.substr(0, 111) + std::string(110, '\0'));
  EXPECT_EQ(partial.security_level(), 7);
  EXPECT_EQ(partial.area_name(), "Last Area");
  // The path field is cut at byte 111: 46 stored characters, then zero bytes.
  EXPECT_EQ(partial.area_path(), std::string(46, 'P') + std::string(14, '\0'));
}

TEST(AreaFileTest, RecordBeyondTheEndReadsAsZeros) {
  Board board;
  board.write_areas({{9, "Only", "ONLY"}});
  AreaFile areas = open_areas(board);
  for (int n : {2, 3, 32767}) {
    SCOPED_TRACE("record " + std::to_string(n));
    // Loads real data before each read past the end, so that a buffer left unchanged would show
    // "Only" instead of zeros.
    areas.read_area_record(1);
    const AreaRecord& record = areas.read_area_record(n);
    EXPECT_EQ(record.bytes, AreaRecord().bytes);
    EXPECT_EQ(record.security_level(), 0);
    EXPECT_EQ(record.area_name(), "");
    EXPECT_EQ(record.area_path(), "");
  }
}

// Counts the reads that reach the file.
class CountingInput : public MemoryInput {
 public:
  using MemoryInput::MemoryInput;
  // Counts each call, including one that returns fewer bytes than asked for or none, so a needless
  // extra read at the end of the file would show in the total.
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
    ++reads;
    return MemoryInput::read_at(offset, buffer, n);
  }
  int reads = 0;
};

TEST(AreaFileTest, FileIsReadOnceAndEveryRecordComesFromThatCopy) {
  // Three records and 110 bytes of a fourth (too short to count); handed out 100 bytes at a
  // time, so that the one load takes several reads and records cross them.
  const std::string tail = area_record({4, "Tail", "TAIL"}).substr(0, 110);
  const std::string bytes =
      fileinfo_bytes({{0, "One", "A"}, {1, "Two", "B"}, {2, "Three", "C"}}) + tail;
  auto input = std::make_unique<CountingInput>(bytes, 100);
  // Taken before the move: the AreaFile then owns the input, and this reference stays good as long
  // as areas lives.
  CountingInput& counting = *input;
  AreaFile areas(std::move(input));
  ASSERT_EQ(areas.record_count(), 3);
  EXPECT_EQ(counting.reads, 0);  // nothing is read before the first record is asked for

  // The look-ahead and re-reads of a run: out of order, again and again.
  for (int round = 0; round < 3; ++round) {
    for (int n : {2, 1, 3, 2, 3}) {
      const AreaRecord& record = areas.read_area_record(n);
      // Record n starts at (n - 1) * 221. Record 2 covers bytes 221 to 441, so it is pieced
      // together from the 100-byte reads that start at 200, 300 and 400.
      const std::string expected = bytes.substr(static_cast<std::size_t>(n - 1) * 221, 221);
      EXPECT_EQ(std::string(record.bytes.begin(), record.bytes.end()), expected) << n;
    }
  }
  const int after_load = counting.reads;
  // 3 * 221 + 110 = 773 bytes, so (773 + 99) / 100 = 8 reads, the last one bringing 73 bytes.
  EXPECT_EQ(after_load, static_cast<int>((bytes.size() + 99) / 100));  // 100 bytes a read
  // The uncounted tail reads as it stands, filled with zero bytes; beyond it only zeros.
  const AreaRecord& fourth = areas.read_area_record(4);
  EXPECT_EQ(std::string(fourth.bytes.begin(), fourth.bytes.end()), tail + std::string(111, '\0'));
  EXPECT_EQ(areas.read_area_record(5).bytes, AreaRecord().bytes);
  EXPECT_EQ(areas.read_area_record(0).bytes, AreaRecord().bytes);
  // Records 4, 5 and 0 were answered from the copy too, though they lie outside the counted range.
  EXPECT_EQ(counting.reads, after_load);
}

// The name is cut to its length byte, with 60 as the ceiling: 5 gives "Sixty" although letters
// follow it in the field, and 61 to 255 give the 60 stored characters without running on past the
// field. area_name_length() still reports the byte as stored.
TEST(AreaFileTest, NameLengthByteBoundsTheName) {
  std::string stored = "Sixty";
  while (stored.size() < 60) stored += static_cast<char>('a' + stored.size() % 26);
  struct Case {
    int length_byte;
    std::string name;
  };
  const std::vector<Case> cases = {
      {0, ""}, {5, "Sixty"}, {60, stored}, {61, stored}, {200, stored}, {255, stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length byte " + std::to_string(c.length_byte));
    Board board;
    board.write_areas({{0, stored, "PATH", c.length_byte}});
    AreaFile areas = open_areas(board);
    const AreaRecord& record = areas.read_area_record(1);
    EXPECT_EQ(record.area_name(), c.name);
    EXPECT_EQ(record.area_name_length(), c.length_byte);
    EXPECT_EQ(record.area_path(), "PATH");
  }
}

// A level passes when it is at most the limit, compared without rounding the limit to a whole
// number. Truncating -1.5 to -1 would wrongly let -1 through, and rounding 4.9 to 5 would let 5
// through. Level -1 against limit 0 fails if the level is read as unsigned, since it would be
// 65535.
TEST(AreaFileTest, SecurityFilterIsInclusiveAndSigned) {
  struct Case {
    std::int16_t level;
    float limit;
    bool passes;
  };
  const std::vector<Case> cases = {
      {5, 5.5f, true},   {5, 4.9f, false},       {5, 5, true},         {5, 4, false},
      {0, 0, true},      {0, -0.5f, false},      {-1, -1, true},       {-1, -1.5f, false},
      {-1, 0, true},     {-32768, -32768, true}, {32767, 32767, true}, {32767, 32766.5f, false},
      {256, 255, false},  // little-endian: a level read the wrong way round would be 1
      {300, 300, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", limit " + std::to_string(c.limit));
    Board board;
    board.write_areas({{c.level, "Area", "AREA"}});
    AreaFile areas = open_areas(board);
    areas.read_area_record(1);
    EXPECT_EQ(areas.current().security_level(), c.level);
    EXPECT_EQ(passes_security(areas.current(), c.limit), c.passes);
  }
}

TEST(AreaFileTest, SecurityBytesFfFfAreMinusOne) {
  std::string record = area_record({0, "Area", "AREA"});
  // Bytes 1 and 2 of a record, counted from 0, hold the security level; setting them by hand
  // checks the decoding without relying on how area_record encodes a negative level.
  record[1] = static_cast<char>(0xff);
  record[2] = static_cast<char>(0xff);
  Board board;
  board.write("fileinfo.sys", record);
  AreaFile areas = open_areas(board);
  areas.read_area_record(1);
  EXPECT_EQ(areas.current().security_level(), -1);
  EXPECT_TRUE(passes_security(areas.current(), -1));
  EXPECT_FALSE(passes_security(areas.current(), -1.25f));
}

TEST(AreaFileTest, ReadOnlyAreaFileOpens) {
  Board board;
  const std::string bytes = fileinfo_bytes({{0, "General", "GEN"}, {0, "Games", "GAMES"}});
  board.write("fileinfo.sys", bytes);
  const auto path = board.dir.path() / "fileinfo.sys";
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

  std::optional<AreaFile> areas;
  ASSERT_NO_THROW(areas = open_area_file(board.files, board.screen));
  ASSERT_TRUE(areas.has_value());
  EXPECT_EQ(areas->record_count(), 2);
  EXPECT_EQ(areas->read_area_record(2).area_name(), "Games");
  EXPECT_EQ(board.screen.beeps(), 0);
  // Lets go of the area file before its bytes and permissions are checked, so that closing it is
  // covered as well.
  areas.reset();
  EXPECT_EQ(board.read("fileinfo.sys"), bytes);
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                std::filesystem::perms::others_read);
}

TEST(AreaFileTest, AreaFileNameIsMatchedWithoutRegardToCase) {
  Board board;
  board.write("FILEINFO.SYS", fileinfo_bytes({{0, "General", "GEN"}}));
  AreaFile areas = open_areas(board);
  EXPECT_EQ(areas.record_count(), 1);
  EXPECT_EQ(areas.read_area_record(1).area_name(), "General");
}

// A missing or empty area file ends the run with its own message and status 53; nothing of
// the run is produced and no area file is left behind: only the lock the run took.
TEST(AreaFileTest, MissingOrEmptyAreaFileEndsTheRun) {
  struct Case {
    const char* label;
    const char* existing;  // nullptr: no file at all
  };
  const std::vector<Case> cases = {
      {"missing", nullptr},
      {"empty", "fileinfo.sys"},
      {"empty, upper-case name", "FILEINFO.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    if (c.existing) board.write(c.existing, "");
    // The expected screen below lacks this text, so the run must clear the screen before it writes
    // its message.
    board.screen.write("left over from before the run");

    EXPECT_EQ(board.run("/f /d1"), 53);
    EXPECT_EQ(board.screen.beeps(), 1);
    // A blank row, the message on row 2 and 23 blank rows make up the 25 rows; the cursor is left
    // on row 3.
    EXPECT_EQ(board.screen.screen_text(),
              "\n" + std::string(kMissingLine) + "\n" + std::string(23, '\n'));
    EXPECT_EQ(board.screen.row(), 3);
    // Both spellings are checked because an empty file that was there at the start must be gone
    // after the run, whichever case its name had.
    EXPECT_FALSE(board.exists("fileinfo.sys"));
    EXPECT_FALSE(board.exists("FILEINFO.SYS"));
    // The lock is taken once there is an area file, even an empty one; without one, none.
    EXPECT_EQ(board.dir.names(),
              c.existing ? std::set<std::string>{"tovask.lock"} : std::set<std::string>{});
    EXPECT_TRUE(board.clock.sleeps.empty());
  }
}

TEST(AreaFileTest, OpenAreaFileReportsAbsenceWithoutCreatingTheFile) {
  Board board;
  EXPECT_FALSE(open_area_file(board.files, board.screen).has_value());
  EXPECT_EQ(board.screen.row_text(2), kMissingLine);
  EXPECT_EQ(board.screen.beeps(), 1);
  EXPECT_FALSE(board.exists("fileinfo.sys"));
}

// The count must fit a signed 16-bit integer. 32767 * 221 + 110 bytes still round down to 32767
// records; one byte more rounds up to 32768 and raises kOverflow.
TEST(AreaFileTest, MoreThan32767RecordsIsOverflow) {
  struct Case {
    std::uint64_t length;
    bool overflows;
  };
  const std::vector<Case> cases = {
      {32767ull * 221 + 110, false},
      {32767ull * 221 + 111, true},
      {32768ull * 221, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    Board board;
    board.write("fileinfo.sys", area_record({0, "First", "FIRST"}));
    // Growing the file fills it with zero bytes after the first record, which gives the length
    // wanted without building some 7 MB in memory.
    std::filesystem::resize_file(board.dir.path() / "fileinfo.sys", c.length);
    if (c.overflows) {
      try {
        open_area_file(board.files, board.screen);
        ADD_FAILURE() << "no overflow";
      } catch (const RunError& error) {
        EXPECT_EQ(error.number(), kOverflow);
      }
    } else {
      AreaFile areas = open_areas(board);
      EXPECT_EQ(areas.record_count(), 32767);
      EXPECT_EQ(areas.read_area_record(1).area_name(), "First");
    }
  }
}

// Unlike a missing area file, this ends the run without a beep, with the error number as its
// status, and leaves the file at its full length.
TEST(AreaFileTest, OverflowingAreaFileStopsTheRunBeforeAnythingIsWritten) {
  Board board;
  board.write("fileinfo.sys", area_record({0, "First", "FIRST"}));
  std::filesystem::resize_file(board.dir.path() / "fileinfo.sys", 32768ull * 221);
  EXPECT_EQ(board.run(""), kOverflow);
  EXPECT_FALSE(board.exists("FILELIST.LST"));
  EXPECT_FALSE(board.exists("summary.rpt"));
  EXPECT_EQ(board.screen.screen_text().find("Tovask ver"), std::string::npos);
  EXPECT_EQ(board.screen.beeps(), 0);
  EXPECT_EQ(std::filesystem::file_size(board.dir.path() / "fileinfo.sys"), 32768ull * 221);
}

}  // namespace
}  // namespace tovask::testing
