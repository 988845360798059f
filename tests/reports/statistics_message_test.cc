/*
 * Rewrites message files in a board's directory and compares the result with the expected bytes.
 * The fixture supplies the files, screen, clock and totals, and update() passes them on with a
 * fixed date text. One test puts a file system in between whose replacement files can't be
 * written, to show that the old file survives. The last test goes through a whole program run
 * instead of the single function.
 */
#include "reports/statistics_message.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board.h"
#include "system/cp437.h"
#include "system/file_system_wrapper.h"
#include "system/run_error.h"

namespace tovask {
namespace {

using testing::Board;
using testing::crlf;

// The hour takes two places, so 9:05 leaves two blanks after the date and a heading for 9:47 PM
// has the same length.
const std::string kHeading = " File Area Statistics as of Jun-05-1990  9:05 AM";
// The fixture's 8765000 bytes are shown in units of 1000, not 1024, which gives 8,765.
const std::string kTotals = " 345 Total Files in 12 File Areas for a Total of   8,765 KB Online. ";
const std::string kBlock = crlf({kHeading, kTotals});

// Fails every write of a replacement file, as a full disk would.
class FullDiskOnReplace : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  // The wrapped file system does create its replacement, so whatever it sets up for that is there
  // to be cleaned up once the write fails.
  std::unique_ptr<OutputFile> create_replacement(std::string_view p) override {
    return std::make_unique<Failing>(target().create_replacement(p));
  }

 private:
  class Failing : public OutputFile {
   public:
    // Takes ownership: the wrapped file is destroyed together with this one, also when the error
    // from write() unwinds the stack.
    explicit Failing(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
    void write(std::string_view) override { throw RunError(kDiskFull, "Disk full"); }
    void close() override { file_->close(); }
    const FileName& name() const override { return file_->name(); }

   private:
    std::unique_ptr<OutputFile> file_;
  };
};

class StatisticsMessageTest : public ::testing::Test {
 protected:
  StatisticsMessageTest() { board.clock.set_text(DateTime{1990, 6, 5, 9, 5, 0}); }

  // Reads the totals and the clock anew at each call, so a test can change them between two
  // updates.
  void update(std::string_view name = "filemsg.bbs") {
    update_statistics_message(name, totals, "Jun-05-1990", board.files, board.screen, board.clock);
  }

  // The names in the board's directory.
  std::vector<std::string> names() const {
    // Directory order is unspecified; the tests therefore compare only with an empty list or a
    // single name.
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::directory_iterator(board.dir.path())) {
      found.push_back(item.path().filename().string());
    }
    return found;
  }

  Board board;
  ReportTotals totals{345, 12, 8765000};
};

TEST_F(StatisticsMessageTest, RewritesTheFile) {
  const std::string long_line(300, 'x');
  // A long line whose 256th character begins " File": whole, it is no heading.
  const std::string long_line_with_marker = std::string(255, 'y') + " File tail";
  std::vector<std::string> many_lines;
  for (int i = 1; i <= 150; ++i) many_lines.push_back("line " + std::to_string(i));

  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  // A heading is a line that begins with a blank and "File", and the block is that line plus the
  // next one, whatever the next one holds. So of " File one", " File two", "B" the second heading
  // goes as the totals line of the first, and B stays. Without a heading, an empty line and a
  // block go after the last line, but before an end-of-file mark that has more bytes behind it. A
  // " File" behind the mark is not looked at.
  const std::vector<Case> cases = {
      {"no block: an empty line and a block appended", crlf({"Welcome", "Bye"}),
       crlf({"Welcome", "Bye", ""}) + kBlock},
      {"heading as the last line", crlf({"Hello", " File Area Statistics as of old"}),
       crlf({"Hello"}) + kBlock},
      {"block in the middle replaced in place",
       crlf({"Top", " File Area Statistics as of old", "old totals", "Bottom"}),
       crlf({"Top"}) + kBlock + crlf({"Bottom"})},
      {"two headings in a row give one block", crlf({"A", " File one", " File two", "B", "C"}),
       crlf({"A"}) + kBlock + crlf({"B", "C"})},
      {"File without the blank, or after a control sequence, is no heading",
       crlf({"File list", "\x1b[1m File", "file"}),
       crlf({"File list", "\x1b[1m File", "file", ""}) + kBlock},
      {"only the end-of-file mark", "\x1a", crlf({""}) + kBlock},
      {"an end-of-file mark as the last byte is dropped", "Hi\r\n\x1a", crlf({"Hi", ""}) + kBlock},
      {"the bytes from the end-of-file mark on follow the last line as they were",
       "Hi\r\nlast\x1arest\r\n\x1a", crlf({"Hi", "last", ""}) + kBlock + "\x1arest\r\n\x1a"},
      {"a block before the end-of-file mark is replaced in place",
       crlf({"Top", " File Area Statistics as of old", "old totals"}) + "\x1a File\r\n",
       crlf({"Top"}) + kBlock + "\x1a File\r\n"},
      {"a last line without line end gets one", "Hi\r\nlast", crlf({"Hi", "last", ""}) + kBlock},
      {"a 300-character line is written back whole", crlf({long_line}),
       crlf({long_line, ""}) + kBlock},
      {"no heading inside a long line", crlf({long_line_with_marker}),
       crlf({long_line_with_marker, ""}) + kBlock},
      {"every line of a long file kept", crlf(many_lines), crlf(many_lines) + crlf({""}) + kBlock},
  };
  // Each case writes the file afresh, and EXPECT_EQ lets the remaining cases run after a mismatch.
  for (const auto& c : cases) {
    board.write("filemsg.bbs", c.before);
    update();
    EXPECT_EQ(board.read("filemsg.bbs"), c.after) << c.name;
  }
}

TEST_F(StatisticsMessageTest, SecondRunReplacesTheBlockAndTheFileStopsGrowing) {
  board.write("FILEMSG.CLR", crlf({"Welcome to the board"}));
  // Asked for in lower case, the file must still be found under its upper-case name and keep that
  // name, with no second file beside it.
  update("filemsg.clr");
  const std::string first = board.read("FILEMSG.CLR");
  EXPECT_EQ(first, crlf({"Welcome to the board", ""}) + kBlock);

  // The new time and totals have as many characters as the old ones, so the size must stay exactly
  // the same. Appending a second block would make the file longer.
  board.clock.set_text(DateTime{1990, 6, 5, 21, 47, 0});
  totals = ReportTotals{346, 12, 8766000};
  update("filemsg.clr");
  EXPECT_EQ(board.read("FILEMSG.CLR"),
            crlf({"Welcome to the board", "", " File Area Statistics as of Jun-05-1990  9:47 PM",
                  " 346 Total Files in 12 File Areas for a Total of   8,766 KB Online. "}));
  EXPECT_EQ(board.read("FILEMSG.CLR").size(), first.size());
  EXPECT_EQ(names(), std::vector<std::string>{"FILEMSG.CLR"});
  // One message for each of the two updates, showing the name as it stands in the directory.
  EXPECT_EQ(board.screen.row_text(1), std::string(1, kSquare) + " Updating FILEMSG.CLR");
  EXPECT_EQ(board.screen.row_text(2), std::string(1, kSquare) + " Updating FILEMSG.CLR");
}

TEST_F(StatisticsMessageTest, MissingFileIsLeftAloneAndEmptyFileDeleted) {
  update();
  EXPECT_TRUE(names().empty());

  // Only a file of zero bytes is deleted. One that holds just an end-of-file mark counts as
  // content and gets a block, as a case in RewritesTheFile shows.
  board.write("filemsg.bbs", "");
  update();
  EXPECT_TRUE(names().empty());
  // Bare line ends are 25 empty rows: neither call announced an update.
  EXPECT_EQ(board.screen.screen_text(), std::string(25, '\n'));
}

TEST_F(StatisticsMessageTest, FailedRewriteLeavesTheOldFile) {
  const std::string before = crlf({"Welcome", " File Area Statistics as of old", "old totals"});
  board.write("filemsg.bbs", before);
  FullDiskOnReplace full_disk(board.files);
  try {
    update_statistics_message("filemsg.bbs", totals, "Jun-05-1990", full_disk, board.screen,
                              board.clock);
    // Reached only when no error came out. Without it the test would pass if the write error were
    // swallowed and the old file kept.
    FAIL() << "the full disk went unnoticed";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kDiskFull);
  }
  EXPECT_EQ(board.read("filemsg.bbs"), before);
  // No unfinished replacement may stay behind beside the old file.
  EXPECT_EQ(names(), std::vector<std::string>{"filemsg.bbs"});
}

// A whole run with /c: a FILEMSG.CLR that ends in a Ctrl-Z and a 128-byte trailer record (the
// kind some ANSI editors add) keeps both byte for byte after its refreshed lines.
TEST(StatisticsMessageRun, ATrailerAfterTheCtrlZSurvivesTheRewrite) {
  // The pieces are 7, 35, 20, 20 and 8 characters long, 90 together; the 16 and 22 bytes appended
  // below bring the record to 128.
  std::string trailer = "SAUCE00" + std::string("Welcome screen").append(21, ' ') +
                        std::string("Sysop").append(15, ' ') + std::string(20, ' ') + "19880318";
  // The explicit length is needed because the bytes contain zeros: without it the string would end
  // before the first one, after two bytes.
  trailer += std::string("\x3A\x01\x00\x00\x01\x01\x50\x00\x19\x00\x00\x00\x00\x00\x00\x01", 16);
  trailer += std::string(22, '\0');
  ASSERT_EQ(trailer.size(), 128u);
  const std::string text =
      crlf({"\x1b[1;33mWelcome to the file section!\x1b[0m", "", "Upload something."});
  Board board;
  board.write_areas({{0, "General", "AREA1"}});
  board.write("AREA1/FILES.BBS", crlf({testing::entry("ALPHA.ZIP", "1,234", "Alpha")}));
  // The same text without the trailer, as the yardstick for the refreshed lines.
  board.write("FILEMSG.BBS", text);
  board.write("FILEMSG.CLR", text + "\x1a" + trailer);
  ASSERT_EQ(board.run("/c /d-1"), 0) << board.screen.screen_text();
  const std::string refreshed = board.read("FILEMSG.BBS");
  // Proves that the yardstick itself was refreshed. If the run touched neither file, the
  // comparison below would hold all the same.
  EXPECT_NE(refreshed.find("\r\n\r\n File Area Statistics as of Mar-18-1988"), std::string::npos)
      << refreshed;
  EXPECT_EQ(board.read("FILEMSG.CLR"), refreshed + "\x1a" + trailer);
}

}  // namespace
}  // namespace tovask
