// --unlisted as a run of the built program writes it, and what the next run makes of its lines
// once the sysop appends them to the areas' FILES.BBS.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "filelists/entry_line.h"
#include "filelists/modern_line.h"
#include "support/board.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

ProcessResult run_in(const TempDir& board, const std::vector<std::string>& words) {
  std::vector<std::string> argv = {TOVASK_BINARY};
  argv.insert(argv.end(), words.begin(), words.end());
  return run_process(argv,
                     {"PATH=/usr/bin:/bin", "SOURCE_DATE_EPOCH=644576700", "TZ=UTC", "LANG=C",
                      "TOVASK_DRIVE_C=" + board.str()},
                     board.path());
}

void write_dated(const TempDir& board, const std::string& relative, std::size_t size) {
  board.write(relative, std::string(size, 'x'));
  using namespace std::chrono;
  const sys_days day = year{2026} / March / 4;
  fs::last_write_time(board.path() / relative, file_clock::from_sys(sys_seconds(day) + hours(12)));
}

TEST(UnlistedRun, LinesInEachAreasLayoutThatTheNextRunReadsAsEntries) {
  TempDir board;
  board.write("fileinfo.sys",
              fileinfo_bytes({{0, "Games", "C:\\GAMES"}, {0, "Empty", "C:\\EMPTY"}}));
  // Area 1 lays its sizes out to end in column 24, without commas, dates as MM/DD/YYYY.
  board.write("games/FILES.BBS", "DOOM.ZIP             2345678 12/10/1993 The game\r\n");
  write_dated(board, "games/DOOM.ZIP", 10);
  write_dated(board, "games/Quake.Zip", 1234567);
  write_dated(board, "games/a b.zip", 3);           // a blank: no entry can name it
  write_dated(board, "games/VERYLONGNAME.ZIP", 3);  // longer than 12
  write_dated(board, "games/.hidden", 3);
  fs::create_directories(board.path() / "games" / "SUB");
  // Area 2 has no entry: the usual layout.
  board.write("empty/FILES.BBS", "Nothing here yet.\r\n");
  write_dated(board, "empty/NEW.ARC", 4321);
  write_dated(board, "empty/x.txt", 0);

  const ProcessResult first =
      run_in(board, {"--unlisted", "unlisted.txt", "/pC:\\GAMES\\", "/d-1"});
  ASSERT_EQ(first.exit_status, 0) << first.output;
  const std::string games_line = "Quake.Zip            1234567 03/04/2026";
  const std::string empty_lines =
      "NEW.ARC         4,321 03-04-26\r\nx.txt               0 03-04-26\r\n";
  // The listing the run writes into area 1 (by /p) is its own, not an unlisted file.
  EXPECT_EQ(board.read("unlisted.txt"), "; Area 1 (Games): C:\\GAMES\r\n" + games_line +
                                            "\r\n; Area 2 (Empty): C:\\EMPTY\r\n" + empty_lines);

  // Appended as they stand, header lines and all, they are entries of those files.
  board.write("games/FILES.BBS", board.read("games/FILES.BBS") + "; Area 1 (Games): C:\\GAMES\r\n" +
                                     games_line + "\r\n");
  board.write("empty/FILES.BBS",
              board.read("empty/FILES.BBS") + "; Area 2 (Empty): C:\\EMPTY\r\n" + empty_lines);
  ModernLineReader reader(2026);
  struct Expected {
    std::string line;
    std::string name;
    std::uint64_t size;
  };
  for (const Expected& e :
       std::vector<Expected>{{games_line, "Quake.Zip", 1234567},
                             {"NEW.ARC         4,321 03-04-26", "NEW.ARC", 4321},
                             {"x.txt               0 03-04-26", "x.txt", 0}}) {
    reader.start_file();
    const ModernLine m = reader.read(e.line, 1);
    EXPECT_EQ(m.kind, ModernKind::entry) << e.line;
    EXPECT_EQ(m.name, e.name);
    EXPECT_EQ(m.size, e.size) << e.line;
    ASSERT_TRUE(m.date) << e.line;
    EXPECT_EQ(*m.date, (CalendarDate{2026, 3, 4}));
  }
  reader.start_file();
  EXPECT_EQ(reader.read("; Area 2 (Empty): C:\\EMPTY", 1).kind, ModernKind::text);
  // The usual layout is the classic reading's entry too: the size ends in column 21.
  EXPECT_TRUE(is_entry_line("NEW.ARC         4,321 03-04-26"));

  const ProcessResult second =
      run_in(board, {"--unlisted", "unlisted.txt", "/pC:\\GAMES\\", "/d-1"});
  ASSERT_EQ(second.exit_status, 0) << second.output;
  EXPECT_EQ(board.read("unlisted.txt"), "");
}

}  // namespace
}  // namespace tovask::testing
