// The built tovask binary, run as the operator runs it: a board in a temporary directory,
// drive C: mapped onto it, output into a pipe (so the console is a log transcript), and a fixed
// SOURCE_DATE_EPOCH so that every date and time the run writes is known.

#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace tovask::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Jun 5 1990, 9:05 AM in UTC: no default of the program produces this date.
constexpr const char* kFixedInstant = "644576700";
// The instant is spelled out by hand in several layouts: here as the listing heads a page without
// /f, and again in kShortDate, kStatisticsBlock, listing_entry and the demo test. A new
// kFixedInstant has to be carried into each of them and into the golden files.
const std::string kDateLine = "Jun-05-1990    9:05 AM";
const std::string kShortDate = "06-05-90";

// A size as FILES.BBS columns 14-21 hold it: grouped by commas, right-aligned in 8.
std::string size_column(std::uintmax_t size) {
  const std::string digits = std::to_string(size);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for 1734, at i = 1,
    // three are left, which gives 1,734. The test for i > 0 keeps 500 from becoming ,500.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  // 1,734 is five characters and gets three blanks in front. A grouped size of more than eight
  // characters, such as 1,234,567, is kept whole; without the comparison the unsigned subtraction
  // would wrap to a huge count.
  return blanks(grouped.size() < 8 ? 8 - grouped.size() : 0) + grouped;
}

// An empty transcript gives an empty line, so a run that printed nothing fails its comparison
// instead of calling back() on an empty vector.
std::string last_line(const std::string& transcript) {
  const auto lines = lines_of(transcript);
  return lines.empty() ? std::string() : lines.back();
}

// The environment of a run: the fixed instant in UTC, the C locale, drive C: on the board.
// A change "NAME=value" replaces that variable.
std::vector<std::string> run_environment(const TempDir& board,
                                         const std::vector<std::string>& changes = {}) {
  // getenv gives a null pointer when PATH is unset, and appending that to a string is undefined,
  // hence the fallback. The run needs a PATH for the commands given with /a, such as cp.
  const char* path = std::getenv("PATH");
  std::vector<std::string> environment = {std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
                                          std::string("SOURCE_DATE_EPOCH=") + kFixedInstant,
                                          "TZ=UTC", "LANG=C", "TOVASK_DRIVE_C=" + board.str()};
  for (const std::string& change : changes) {
    // The name keeps its '=', so a change of LANG does not also remove a LANGUAGE entry. A change
    // must contain one: without it npos + 1 wraps to 0, the name is empty, and as a prefix of
    // every entry it would clear the whole environment.
    const std::string name = change.substr(0, change.find('=') + 1);
    std::erase_if(environment, [&](const std::string& v) { return starts_with(v, name); });
    environment.push_back(change);
  }
  return environment;
}

// Each switch stays one argument of its own, so "/tMy Files" or "/acp FILELIST.LST FILELIST.ARC"
// reaches the program with its blanks and without a shell splitting it.
std::vector<std::string> command(const std::vector<std::string>& switches) {
  std::vector<std::string> argv = {TOVASK_BINARY};
  argv.insert(argv.end(), switches.begin(), switches.end());
  return argv;
}

// The board serves both as drive C: and as the current directory, so a plain name such as
// FILES.BBS and a path such as C:\AREA1 lead into the same temporary tree.
ProcessResult run_tovask(const TempDir& board, const std::vector<std::string>& switches,
                         const std::vector<std::string>& environment_changes = {}) {
  return run_process(command(switches), run_environment(board, environment_changes), board.path());
}

// The small board: areas 1 and 3 are within the default security, area 2 is not. The
// destination FILES.BBS (the current directory's, or OUT's with /p) is out of order.
const std::string kDestFilesBbs =
    crlf({entry("ZULU.ZIP", "10", "Last"), entry("BETA.ZIP", "20", "First")});
const std::string kFilemsgBbs = crlf({"Hello callers"});
// The text is wrapped in escape sequences to differ from kFilemsgBbs: a run that mixed up the two
// message files, or dropped the escapes, would fail the comparisons.
const std::string kFilemsgClr = crlf({"\x1b[1mHello callers\x1b[0m"});

// Directory and file names differ in case from the paths in fileinfo.sys (area1 for C:\AREA1,
// files.bbs beside FILES.BBS), so each run also has to find files regardless of case. The same
// FILES.BBS stands in the root and in out, which lets the /p case show which of the two was
// updated.
void write_small_board(const TempDir& board) {
  board.write("fileinfo.sys", fileinfo_bytes({{0, "General", "C:\\AREA1"},
                                              {10, "Secret", "C:\\AREA2"},
                                              {5, "Games", "C:\\AREA3"}}));
  // The sizes come from the entry text; no ALPHA.ZIP is on disk. 1,234 here and 500 in area 3 make
  // the 1,734 bytes that kStatisticsBlock shows as 2 KB, so a changed size must be carried there.
  board.write("area1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha"), " continued"}));
  board.write("area2/FILES.BBS", crlf({entry("SECRET.ZIP", "99", "Hidden")}));
  board.write("area3/files.bbs", crlf({entry("GAMMA.ZIP", "500", "Gamma")}));
  board.write("FILES.BBS", kDestFilesBbs);
  board.write("out/FILES.BBS", kDestFilesBbs);
  board.write("filemsg.bbs", kFilemsgBbs);
  board.write("filemsg.clr", kFilemsgClr);
}

// The refreshed statistics block of the small board (2 entries, 1,734 bytes).
const std::string kStatisticsBlock =
    crlf({" File Area Statistics as of Jun-05-1990  9:05 AM",
          "   2 Total Files in  2 File Areas for a Total of       2 KB Online. "});

// The line a run with /f adds to the destination FILES.BBS for its own listing. The name fills
// columns 1-13 and the size ends in column 21; two blanks, the date, two more blanks and the
// 35-character description padded to 37 bring the line to 70. Callers pass the size of the listing
// they have just read, since it depends on the run.
std::string listing_entry(std::uintmax_t size) {
  return padded("FILELIST.LST", 13) + size_column(size) + "  " + kShortDate + "  " +
         padded("Files on this BBS as of Jun-05-1990", 37);
}

// ---------------------------------------------------------------------------------------------
// Every switch changes what the run leaves behind.

struct SwitchCase {
  // Becomes part of the GoogleTest name, so it must be unique in the table and hold just letters,
  // digits and underscores.
  std::string name;
  std::vector<std::string> switches;
  // Called after the run has ended with status 0 and its closing line, with the temporary board
  // still in place.
  std::function<void(const TempDir& board, const std::string& transcript)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SwitchCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class Switches : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(Switches, HaveTheirEffect) {
  const SwitchCase& c = GetParam();
  // A new board for each case, since runs rewrite, add and delete files that the next case expects
  // in their first state.
  TempDir board;
  write_small_board(board);
  const ProcessResult result = run_tovask(board, c.switches);
  // A failed run ends the test here with its transcript; going on would bury the cause under
  // complaints about files that were not written.
  ASSERT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(last_line(result.output), "Thanks for Using Tovask!");
  c.check(board, result.output);
}

// Each case passes /d-1, a pause of -1 seconds, which leaves nothing to wait for at the end. The
// checks compare whole stretches of text, blanks and line ends included, because the layout itself
// is part of what a switch changes.
const std::vector<SwitchCase> kSwitchCases = {
    {"None",
     {"/d-1"},
     [](const TempDir& board, const std::string& transcript) {
       // The blanks agree with centering in 80 columns, rounded down: (80 - 17) / 2 gives 31 for
       // this title, and (80 - 8) / 2 gives 36 for "My Files" in the Title case. One more blank
       // always stands directly before the title.
       const std::string title = blanks(31) + " BBS Files Listing";
       const std::string listing = board.read("FILELIST.LST");
       EXPECT_TRUE(starts_with(listing, crlf({" ", title, "Area  1) General", kDateLine,
                                              entry("ALPHA.ZIP", "1,234", "Alpha")})))
           << listing;
       EXPECT_TRUE(contains(listing, crlf({" ", title, "Area  3) Games", kDateLine})));
       EXPECT_FALSE(contains(listing, "\f"));
       // The upper-case word is from the entry SECRET.ZIP and the mixed-case one below from the
       // area's name, so both the file and the area must stay out of sight at the default
       // security.
       EXPECT_FALSE(contains(listing, "SECRET"));
       EXPECT_FALSE(contains(transcript, "Secret"));
       // The minus sign stands where a positive number has a blank: "for-1 seconds" here, "for 2
       // seconds" in the test of the pause.
       EXPECT_TRUE(contains(transcript, "* Pausing for-1 seconds on Completion\n"));
       EXPECT_TRUE(contains(transcript, "\nPausing-1 seconds\n"));
       EXPECT_TRUE(board.exists("summary.rpt"));
       // Without /f the destination FILES.BBS stays untouched, and without /c so do both message
       // files.
       EXPECT_EQ(board.read("FILES.BBS"), kDestFilesBbs);
       EXPECT_EQ(board.read("filemsg.bbs"), kFilemsgBbs);
       EXPECT_EQ(board.read("filemsg.clr"), kFilemsgClr);
     }},
    {"SecurityLevel",
     {"/s10", "/d-1"},
     [](const TempDir& board, const std::string& transcript) {
       // Area 2 asks for exactly 10, so this also fixes the limit as inclusive.
       EXPECT_TRUE(contains(transcript, "\nWorking on Area  2) Secret\n")) << transcript;
       EXPECT_TRUE(contains(board.read("FILELIST.LST"), entry("SECRET.ZIP", "99", "Hidden")));
       EXPECT_TRUE(contains(board.read("summary.rpt"), "Files in Area  2) Secret"));
     }},
    {"PrinterFormatSortsAndUpdatesFilesBbs",
     {"/f", "/d-1"},
     [](const TempDir& board, const std::string& transcript) {
       const std::string listing = board.read("FILELIST.LST");
       EXPECT_TRUE(starts_with(listing, crlf({blanks(31) + " BBS Files Listing",
                                              "Area  1) General" + blanks(53) + "Page  1"})))
           << listing;
       // In the printer format the form feed stands on a line of its own.
       EXPECT_TRUE(contains(listing, "\f\r\n"));
       // The board starts with ZULU before BETA. The sorted result has them the other way round,
       // with the listing's own entry between them, which shows that the entry is added before or
       // during the sort and not tacked on after it.
       EXPECT_EQ(board.read("FILES.BBS"),
                 crlf({entry("BETA.ZIP", "20", "First"), listing_entry(listing.size()),
                       entry("ZULU.ZIP", "10", "Last")}));
       EXPECT_TRUE(contains(transcript, "* Sorting FILES.BBS    ...may take a while\n"))
           << transcript;
     }},
    {"NoSort",
     {"/f", "/q", "/d-1"},
     [](const TempDir& board, const std::string& transcript) {
       // With /q the old order stays, ZULU first, and the new entry goes to the end.
       EXPECT_EQ(board.read("FILES.BBS"),
                 kDestFilesBbs + crlf({listing_entry(board.read("FILELIST.LST").size())}));
       EXPECT_TRUE(contains(transcript, "* Not Sorting Output FILES.BBS\n"));
       EXPECT_FALSE(contains(transcript, "Sorting FILES.BBS"));
     }},
    {"DestinationPath",
     {"/f", "/pc:\\out\\", "/d-1"},
     [](const TempDir& board, const std::string& transcript) {
       // The trailing blank before /d-1 upper-cases the path.
       EXPECT_TRUE(contains(transcript, "* Destination Path is C:\\OUT\\\n"));
       EXPECT_FALSE(board.exists("FILELIST.LST"));
       const std::string listing = board.read("out/FILELIST.LST");
       EXPECT_EQ(board.read("out/FILES.BBS"),
                 crlf({entry("BETA.ZIP", "20", "First"), listing_entry(listing.size()),
                       entry("ZULU.ZIP", "10", "Last")}));
       // The copy in the current directory is the same text as the one in out, and it must not
       // change when /p points elsewhere.
       EXPECT_EQ(board.read("FILES.BBS"), kDestFilesBbs);
       EXPECT_TRUE(board.exists("summary.rpt"));  // always in the current directory
     }},
    {"OutputName",
     {"/nnew.lst", "/d-1"},
     [](const TempDir& board, const std::string&) {
       // Created under the name as the run formed it, upper case.
       EXPECT_TRUE(fs::exists(board.path() / "NEW.LST"));
       // Asked of the file system directly, so the exact spelling counts. On a file system that
       // ignores case this check would fail.
       EXPECT_FALSE(fs::exists(board.path() / "new.lst"));
       EXPECT_FALSE(board.exists("FILELIST.LST"));
       const auto size = board.read("NEW.LST").size();
       EXPECT_TRUE(contains(board.read("summary.rpt"),
                            crlf({" ", "NEW.LST is " + std::to_string(size) + " Bytes."})));
     }},
    {"Title",
     {"/d-1", "/tMy Files"},
     [](const TempDir& board, const std::string& transcript) {
       // The title switch stands last here. Followed by another switch it keeps the blank between
       // them, as in the demo test, which expects "Demo Board Files " with a blank at its end.
       EXPECT_TRUE(starts_with(board.read("FILELIST.LST"), crlf({" ", blanks(36) + " My Files"})));
       EXPECT_TRUE(contains(transcript, "* Using a Title of My Files\n"));
     }},
    {"Archive",
     {"/acp FILELIST.LST FILELIST.ARC", "/d-1"},
     [](const TempDir& board, const std::string& transcript) {
       const std::string listing = board.read("FILELIST.LST");
       // cp takes the archiver's part, so the archive is the listing byte for byte and the one
       // number n serves for both sizes.
       EXPECT_EQ(board.read("FILELIST.ARC"), listing);
       const std::string n = std::to_string(listing.size());
       const std::string sizes =
           "FILELIST.LST is " + n + " Bytes and FILELIST.ARC is " + n + " Bytes.";
       EXPECT_TRUE(contains(transcript, "\n" + sizes + "\n")) << transcript;
       EXPECT_TRUE(contains(board.read("summary.rpt"), crlf({" ", sizes})));
     }},
    {"ArchiveAsExe",
     {"/acp FILELIST.LST FILELIST.EXE", "/e", "/d-1"},
     [](const TempDir& board, const std::string& transcript) {
       const std::string n = std::to_string(board.read("FILELIST.LST").size());
       EXPECT_TRUE(contains(
           transcript, "FILELIST.LST is " + n + " Bytes and FILELIST.EXE is " + n + " Bytes.\n"))
           << transcript;
       // No .ARC exists in this case, so the size in the transcript must have been read from the
       // .EXE.
       EXPECT_FALSE(board.exists("FILELIST.ARC"));
     }},
    {"KeepOnlyTheArchive",
     {"/acp FILELIST.LST FILELIST.ARC", "/k", "/d-1"},
     [](const TempDir& board, const std::string& transcript) {
       EXPECT_FALSE(board.exists("FILELIST.LST"));
       // The listing is gone by now, so its size is taken from the archive, which cp made as an
       // exact copy.
       const std::string n = std::to_string(board.read("FILELIST.ARC").size());
       EXPECT_TRUE(contains(transcript, "* Deleting FILELIST.LST\n")) << transcript;
       EXPECT_TRUE(contains(transcript, "\nFILELIST.ARC is " + n + " Bytes.\n"));
       EXPECT_TRUE(
           contains(board.read("summary.rpt"), crlf({" ", "FILELIST.ARC is " + n + " Bytes."})));
     }},
    {"BothMessageFiles",
     {"/c", "/d-1"},
     [](const TempDir& board, const std::string&) {
       // The old message text stays in front; crlf({""}) is the one empty line that parts it from
       // the statistics.
       EXPECT_EQ(board.read("filemsg.bbs"), kFilemsgBbs + crlf({""}) + kStatisticsBlock);
       EXPECT_EQ(board.read("filemsg.clr"), kFilemsgClr + crlf({""}) + kStatisticsBlock);
     }},
    {"PlainMessageFileOnly",
     {"/c", "/b", "/d-1"},
     [](const TempDir& board, const std::string& transcript) {
       EXPECT_EQ(board.read("filemsg.bbs"), kFilemsgBbs + crlf({""}) + kStatisticsBlock);
       EXPECT_EQ(board.read("filemsg.clr"), kFilemsgClr);
       EXPECT_FALSE(contains(transcript, "FILEMSG.CLR"));
     }},
};

// The case names show up in the test names, as in Binary/Switches.HaveTheirEffect/Title, so a
// single case can be picked with --gtest_filter.
INSTANTIATE_TEST_SUITE_P(Binary, Switches, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& param_info) { return param_info.param.name; });

// ---------------------------------------------------------------------------------------------
// A run that stops: its exit status, its last line, and no report written.

struct StopCase {
  std::string name;
  std::vector<std::string> switches;
  std::string removed;  // a file of the small board taken away first
  // The same number as in the message: a run that prints ERROR 68 also exits with 68.
  int status;
  // Compared as a prefix, because the rest of the line may hold paths of the temporary directory.
  std::string last_line_start;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class Stops : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stops, ExitWithTheErrorNumber) {
  const StopCase& c = GetParam();
  TempDir board;
  write_small_board(board);
  // fs::remove just returns false for a name it does not find, so the table must spell the file
  // exactly as write_small_board does; otherwise the run would go through with nothing removed.
  if (!c.removed.empty()) fs::remove(board.path() / c.removed);
  std::vector<std::string> switches = c.switches;
  // With /c a run that got to its end would add statistics to filemsg.bbs. This gives the last
  // check below its meaning: the file is unchanged because the run stopped, not because nobody
  // asked for an update.
  switches.push_back("/c");
  switches.push_back("/d-1");
  const ProcessResult result = run_tovask(board, switches);
  EXPECT_EQ(result.exit_status, c.status) << result.output;
  EXPECT_TRUE(starts_with(last_line(result.output), c.last_line_start)) << result.output;
  EXPECT_FALSE(board.exists("summary.rpt"));
  EXPECT_EQ(board.read("filemsg.bbs"), kFilemsgBbs);
}

// Error 53 is met in three ways: no area file, which has a message of its own; no FILES.BBS to
// update with /f; and a batch command that succeeds but leaves no archive, for which true is
// enough. Drive D: is not in run_environment, hence 68. The number 1e39 is beyond what a 32-bit
// float holds, about 3.4e38. In the last case /n gives the listing the very name that the archive
// would get.
const std::vector<StopCase> kStopCases = {
    {"NoAreaFile",
     {},
     "fileinfo.sys",
     53,
     "*** ERROR ***  Cannot Find FILEINFO.SYS.  Exiting to DOS."},
    {"NoDestinationFilesBbs", {"/f"}, "FILES.BBS", 53, "*** ERROR 53: "},
    {"NoArchiveAfterTheBatch", {"/atrue"}, "", 53, "*** ERROR 53: "},
    {"UnmappedDrive", {"/pD:\\OUT\\"}, "", 68, "*** ERROR 68: "},
    {"SecurityTooLarge", {"/s1e39"}, "", 6, "*** ERROR 6: "},
    {"ArchiveNamedLikeTheListing", {"/nFILES.ARC", "/acp FILES.ARC X"}, "", 58, "*** ERROR 58: "},
};

INSTANTIATE_TEST_SUITE_P(Binary, Stops, ::testing::ValuesIn(kStopCases),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(Binary, AMissingAreaFilesBbsLeavesTheFilesAsTheyWere) {
  TempDir board;
  board.write("fileinfo.sys",
              fileinfo_bytes({{0, "General", "C:\\AREA1"}, {5, "Games", "C:\\AREA3"}}));
  board.write("area1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha"), " continued"}));
  // The directory must exist with some other file in it, so that just FILES.BBS is missing; a
  // missing directory is a different error, 76 in the area table's tests.
  board.write("area3/readme.txt", "not a FILES.BBS");
  board.write("FILES.BBS", kDestFilesBbs);
  board.write("filemsg.bbs", kFilemsgBbs);
  board.write("filemsg.clr", kFilemsgClr);
  board.write("FILELIST.LST", "yesterday's listing");

  const ProcessResult result = run_tovask(board, {"/f", "/c", "/d-1"});
  EXPECT_EQ(result.exit_status, 53);
  const auto lines = lines_of(result.output);
  ASSERT_GE(lines.size(), 2u);
  // Area 1 has been listed in full by now, so there is finished work that the run must throw away.
  EXPECT_EQ(lines[lines.size() - 2], "Working on Area  2) Games");
  EXPECT_TRUE(starts_with(lines.back(), "*** ERROR 53: File not found: C:\\AREA3\\files.bbs"))
      << result.output;
  // The listing cut short never took the place of the complete one.
  EXPECT_EQ(board.read("FILELIST.LST"), "yesterday's listing");
  // The whole directory is compared, which would also show a temporary or a summary.rpt left
  // behind. tovask.lock is expected: the lock file stays after a run.
  EXPECT_EQ(board.names(),
            (std::set<std::string>{"area1", "area3", "fileinfo.sys", "FILES.BBS", "filemsg.bbs",
                                   "filemsg.clr", "FILELIST.LST", "tovask.lock"}));
  EXPECT_EQ(board.read("FILES.BBS"), kDestFilesBbs);
  EXPECT_EQ(board.read("filemsg.bbs"), kFilemsgBbs);
  EXPECT_EQ(board.read("filemsg.clr"), kFilemsgClr);
}

// ---------------------------------------------------------------------------------------------
// The log transcript.

TEST(Binary, TheLogTranscriptHoldsNoControlBytes) {
  TempDir board;
  write_small_board(board);
  // An area name that would drive a terminal if it reached one unchanged.
  board.write("fileinfo.sys", fileinfo_bytes({{0, "Bad\x1b[2J\x07Name", "C:\\AREA1"}}));
  // The C locale must give plain ASCII, while the UTF-8 one may use high bytes; neither may let a
  // control byte other than the line feed through.
  for (const char* locale : {"LANG=C", "LANG=C.UTF-8"}) {
    SCOPED_TRACE(locale);
    const ProcessResult result = run_tovask(board, {"/f", "/c", "/d-1"}, {locale});
    ASSERT_EQ(result.exit_status, 0) << result.output;
    for (char c : result.output) {
      // Where char is signed, a byte of 128 or more would be negative and fail the comparison with
      // 32, although UTF-8 output may hold it.
      const auto byte = static_cast<unsigned char>(c);
      ASSERT_TRUE(byte == '\n' || byte >= 32) << "byte " << int(byte) << " in\n" << result.output;
      // Compared as a string_view, since == between two const char pointers would compare
      // addresses and not text.
      if (locale == std::string_view("LANG=C")) {
        ASSERT_LT(byte, 127) << result.output;
      }
    }
    if (locale == std::string_view("LANG=C.UTF-8")) {
      // Code page 437 shown as UTF-8: the square, and the arrow that stands for the escape.
      EXPECT_TRUE(contains(result.output, "\xe2\x96\xa0 Output Filename is FILELIST.LST\n"));
      EXPECT_TRUE(contains(result.output, "Working on Area  1) Bad\xe2\x86\x90[2J"))
          << result.output;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The closing pause.

TEST(Binary, ThePauseWaitsAndIsLoggedOnce) {
  TempDir board;
  write_small_board(board);
  const ProcessResult result = run_tovask(board, {"/d2"});
  ASSERT_EQ(result.exit_status, 0) << result.output;
  // The end and every reading are rounded to whole seconds, so two seconds wait 1 to 2.
  EXPECT_GE(result.seconds, 0.95);
  // Generous on purpose: the bound is there to catch a pause that does not end, not to time a
  // loaded machine.
  EXPECT_LT(result.seconds, 5);
  EXPECT_TRUE(contains(result.output, "* Pausing for 2 seconds on Completion\n"));
  int pausing_lines = 0;
  for (const std::string& line : lines_of(result.output)) {
    if (!starts_with(line, "Pausing")) continue;
    ++pausing_lines;
    // Either number is right, because the first reading may already fall into the next whole
    // second.
    EXPECT_TRUE(line == "Pausing 2 seconds" || line == "Pausing 1 seconds") << line;
  }
  EXPECT_EQ(pausing_lines, 1) << result.output;
}

TEST(Binary, TerminatedDuringThePauseKeepsTheFinishedFiles) {
  TempDir finished;
  write_small_board(finished);
  // The reference for the comparison below. It can differ from the terminated run in its pause
  // alone, as the fixed date makes the files the same.
  ASSERT_EQ(run_tovask(finished, {"/c", "/d-1"}).exit_status, 0);

  TempDir board;
  write_small_board(board);
  ChildProcess child(command({"/c", "/d30"}), run_environment(board), board.path());
  // The pause comes after the files are written, so its line in the output marks the moment from
  // which the signal can no longer cut one short. The half second that follows lets the program
  // settle into waiting.
  ASSERT_TRUE(child.wait_for_output("\nPausing", 5s));
  std::this_thread::sleep_for(500ms);
  child.send_signal(SIGTERM);
  const ProcessResult result = child.wait(5s);
  EXPECT_FALSE(result.timed_out);
  // The program handles the signal and exits by itself, so no terminating signal is reported; the
  // status is 128 + 15 = 143, as a shell would show it.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 128 + SIGTERM);
  // Well under the 30 seconds asked for with /d30, so the signal must have cut the pause short.
  EXPECT_LT(result.seconds, 10);
  // The countdown, then the line that says the run stopped, every file new by then.
  const std::vector<std::string> lines = lines_of(result.output);
  ASSERT_GE(lines.size(), 2u) << result.output;
  EXPECT_TRUE(starts_with(lines[lines.size() - 2], "Pausing")) << result.output;
  EXPECT_EQ(lines.back(),
            "*** Stopped by SIGTERM: FILELIST.LST, SUMMARY.RPT, FILEMSG.BBS, FILEMSG.CLR are new");
  for (const char* name : {"FILELIST.LST", "summary.rpt", "filemsg.bbs", "filemsg.clr"}) {
    EXPECT_EQ(board.read(name), finished.read(name)) << name;
  }
}

// ---------------------------------------------------------------------------------------------
// A run stopped from outside, or by a limit, leaves no debris: no temporary beside a file it
// was rewriting, and nothing of its batch command still running.

// Every entry under the board with what it holds (a regular file's bytes, or what it is).
std::map<std::string, std::string> snapshot(const TempDir& board) {
  std::map<std::string, std::string> entries;
  for (const auto& item : fs::recursive_directory_iterator(board.path())) {
    // Names relative to the board, kept in sorted order by the map, let snapshots of two different
    // temporary directories be compared with ==.
    const std::string name = fs::relative(item.path(), board.path()).string();
    entries[name] = item.is_regular_file() ? read_file(item.path()) : "(not a file)";
  }
  return entries;
}

std::vector<std::string> temporaries(const TempDir& board) {
  std::vector<std::string> found;
  for (const auto& [name, content] : snapshot(board)) {
    // Looks for the mark anywhere in the path, and since snapshot goes through subdirectories, a
    // temporary in one of them is found as well.
    if (name.find(".tovask-tmp") != std::string::npos) found.push_back(name);
  }
  return found;
}

// A destination FILES.BBS that takes a while to sort and to write, in reverse order.
std::string large_files_bbs(int entries) {
  std::string text;
  for (int i = entries; i > 0; --i) {
    char name[16];
    // Seven digits with leading zeros make the order of the names the same as that of the numbers,
    // so counting down gives exactly the reverse of the sorted file. F0150000.ZIP is 12 characters
    // and fits the buffer with its end byte.
    std::snprintf(name, sizeof name, "F%07d.ZIP", i);
    text += entry(name, "1,000", "One of very many files on this board") + "\r\n";
  }
  return text;
}

TEST(Binary, TerminatedWhileRewritingFilesBbsLeavesNoTemporary) {
  const std::string old_files_bbs = large_files_bbs(150'000);
  // The signal must land while the temporary is there; when the rename beat it, again.
  bool landed = false;
  for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    TempDir board;
    write_small_board(board);
    board.write("FILES.BBS", old_files_bbs);
    ChildProcess child(command({"/f", "/d-1"}), run_environment(board), board.path());
    const fs::path temporary = board.path() / ".FILES.BBS.tovask-tmp";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool seen = false;
    // Polled without a sleep, because the temporary may exist for a short time. The loop also ends
    // when the run prints its closing line, which means that the moment was missed, or at the
    // deadline.
    while (!(seen = fs::exists(temporary)) && std::chrono::steady_clock::now() < deadline) {
      if (child.wait_for_output("Thanks for Using Tovask!", 0ms)) break;
    }
    if (seen) child.send_signal(SIGTERM);
    const ProcessResult result = child.wait(10s);
    // Checked in each attempt, whether the signal came in time or not: a run that completed must
    // not leave a temporary either.
    EXPECT_EQ(temporaries(board), std::vector<std::string>{}) << result.output;
    // A changed FILES.BBS means that the rename was done before the signal took effect. The
    // attempt says nothing about an interrupted rewrite, so the next one starts on a new board.
    if (!seen || board.read("FILES.BBS") != old_files_bbs) continue;
    landed = true;
    EXPECT_EQ(result.exit_status, 128 + SIGTERM) << result.output;
    EXPECT_FALSE(board.exists("summary.rpt"));
  }
  // Without this the test would pass even if all five attempts had missed the moment.
  EXPECT_TRUE(landed) << "no signal arrived while FILES.BBS was being rewritten";
}

TEST(Binary, TerminatedDuringTheBatchEndsItsProcessGroup) {
  TempDir board;
  write_small_board(board);
  // Both process numbers are written before "Batch started" is printed, so the files can be read
  // as soon as that line is seen. The wait at the end keeps the shell alive beside its background
  // sleep.
  board.write("batch.sh",
              "sleep 60 &\necho $! > sleep.pid\necho $$ > batch.pid\necho Batch started\nwait\n");
  ChildProcess child(command({"/abatch.sh", "/d-1"}), run_environment(board), board.path());
  ASSERT_TRUE(child.wait_for_output("Batch started\n", 10s));
  const long batch = std::stol(board.read("batch.pid"));
  const long sleeper = std::stol(board.read("sleep.pid"));
  child.send_signal(SIGTERM);
  const ProcessResult result = child.wait(10s);
  EXPECT_EQ(result.exit_status, 128 + SIGTERM) << result.output;
  EXPECT_LT(result.seconds, 10);
  EXPECT_TRUE(gone_within(batch, 2s));
  // Ending the shell alone would leave the sleep running for the rest of its minute, so both
  // processes have to be gone.
  EXPECT_TRUE(gone_within(sleeper, 2s));
  EXPECT_EQ(temporaries(board), std::vector<std::string>{});
}

std::optional<std::string> find_program(std::string_view name) {
  // A fixed list of directories, tried in order, and not the caller's PATH; no match gives
  // nullopt, which lets the test skip itself.
  for (const char* directory : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    const std::string path = std::string(directory) + "/" + std::string(name);
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return std::nullopt;
}

// The limit is set by prlimit, which leaves SIGXFSZ as it is: tovask itself must ignore it.
TEST(Binary, AFileSizeLimitIsDiskFullAndLeavesTheOldFile) {
  const std::optional<std::string> prlimit = find_program("prlimit");
  if (!prlimit) GTEST_SKIP() << "no prlimit";
  TempDir board;
  write_small_board(board);
  // Each line is well over 20 bytes long, so 5,000 of them pass the limit of 100,000 bytes, while
  // the small board's other files stay far below it. The test writes this file itself, outside the
  // limit.
  const std::string old_files_bbs = large_files_bbs(5'000);
  board.write("FILES.BBS", old_files_bbs);
  std::vector<std::string> argv = {*prlimit, "--fsize=100000", TOVASK_BINARY, "/f", "/c", "/d-1"};
  const ProcessResult result = run_process(argv, run_environment(board), board.path());
  // By default SIGXFSZ kills the process, which would show here as a signal. When it is ignored,
  // the write fails with an error that the run can report as 61.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 61) << result.output;
  EXPECT_TRUE(starts_with(last_line(result.output), "*** ERROR 61: Disk full: FILES.BBS"))
      << result.output;
  EXPECT_EQ(board.read("FILES.BBS"), old_files_bbs);
  EXPECT_EQ(temporaries(board), std::vector<std::string>{});
  EXPECT_FALSE(board.exists("summary.rpt"));
  EXPECT_EQ(board.read("filemsg.bbs"), kFilemsgBbs);
}

TEST(Binary, ClosedStandardDescriptorsNeverReachTheFiles) {
  TempDir reference;
  write_small_board(reference);
  ASSERT_EQ(run_tovask(reference, {"/f", "/c", "/d-1"}).exit_status, 0);
  // An open takes the lowest free descriptor number, so with 0, 1 or 2 closed a board file could
  // get the console's number and receive its text. The second case closes the error output as
  // well.
  for (const char* closing : {"<&- >&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(closing);
    TempDir board;
    write_small_board(board);
    // The word after the script becomes $0 and the rest $@, so the program and its switches pass
    // through the shell unchanged. With exec the status is the program's own.
    const std::vector<std::string> argv = {
        "/bin/sh", "-c",  std::string("exec \"$0\" \"$@\" ") + closing, TOVASK_BINARY, "/f",
        "/c",      "/d-1"};
    const ProcessResult result = run_process(argv, run_environment(board), board.path());
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(snapshot(board), snapshot(reference));
  }
}

// The files are the job: a console whose reader has gone (a log pipe cut) only loses lines.
TEST(Binary, AConsolePipeWithoutAReaderDoesNotStopTheRun) {
  TempDir reference;
  write_small_board(reference);
  ASSERT_EQ(run_tovask(reference, {"/f", "/c", "/d-1"}).exit_status, 0);
  TempDir board;
  write_small_board(board);
  // The reader is gone before tovask starts; its status reaches us on descriptor 3.
  const std::vector<std::string> argv = {
      "/bin/sh",
      "-c",
      "exec 3>&1; { sleep 0.2; \"$0\" \"$@\"; echo \"status $?\" >&3; } | true",
      TOVASK_BINARY,
      "/f",
      "/c",
      "/d-1"};
  // The sleep in the script gives true the time to exit, so the run's first write already meets a
  // pipe without a reader. A run killed by SIGPIPE would show up as status 141.
  const ProcessResult result = run_process(argv, run_environment(board), board.path());
  EXPECT_EQ(result.output, "status 0\n");
  EXPECT_EQ(snapshot(board), snapshot(reference));
}

TEST(Binary, ASourceDateEpochThatIsNoDateStopsBeforeAnythingIsWritten) {
  // In turn: nothing at all, no number, a negative one, a digit string with a tail, a leading
  // blank, the last second of 1979, the first second of the year 10000 and a number too large for
  // 64 bits. The two dates lie just outside the range that is accepted, so they pin down its ends.
  for (const char* value : {"", "garbage", "-5", "1700000000x", " 1", "315532799", "253402300800",
                            "99999999999999999999"}) {
    SCOPED_TRACE(std::string("SOURCE_DATE_EPOCH=\"") + value + "\"");
    TempDir board;
    write_small_board(board);
    const auto before = snapshot(board);
    const ProcessResult result =
        run_tovask(board, {"/f", "/c", "/d-1"}, {std::string("SOURCE_DATE_EPOCH=") + value});
    EXPECT_EQ(result.exit_status, 5);
    EXPECT_EQ(lines_of(result.output).size(), 1u) << result.output;
    EXPECT_TRUE(starts_with(result.output, "*** ERROR 5: Illegal function call (SOURCE_DATE_EPOCH"))
        << result.output;
    // Equal snapshots also mean that not even tovask.lock was created: the value is checked before
    // the run locks the board.
    EXPECT_EQ(snapshot(board), before);
    // The check of that run says the same; --help does not depend on it.
    const std::string epoch = std::string("SOURCE_DATE_EPOCH=") + value;
    EXPECT_EQ(run_tovask(board, {"--check", "/f", "/c"}, {epoch}).exit_status, 5);
    EXPECT_EQ(run_tovask(board, {"--help"}, {epoch}).exit_status, 0);
  }
}

// A file option's left-out name takes no other word: neither the next option's name (the page
// would have been ./--json) nor a switch (the check would have swallowed /s10 and passed).
TEST(Binary, AFileOptionWithoutItsNameWritesNothing) {
  const std::vector<std::vector<std::string>> lines = {
      {"--html", "--json", "x.json", "/d-1"},
      {"--check", "--html", "/s10", "/pOUT\\"},
  };
  for (const auto& words : lines) {
    SCOPED_TRACE(::testing::PrintToString(words));
    TempDir board;
    write_small_board(board);
    const auto before = snapshot(board);
    const ProcessResult result = run_tovask(board, words);
    EXPECT_EQ(result.exit_status, 5);
    // One line in all: the option is refused before the run prints its usual start.
    EXPECT_EQ(lines_of(result.output).size(), 1u) << result.output;
    EXPECT_TRUE(starts_with(result.output, "tovask: The option --html needs a file name, not "))
        << result.output;
    // Compares everything on the board, so a page written under the name of the next option would
    // show as a new entry.
    EXPECT_EQ(snapshot(board), before);
  }
}

// ---------------------------------------------------------------------------------------------
// The demo board, whole: every file the run writes and the transcript, against golden copies.
// The archive's size depends on the archiver the board's batch file finds, and the elapsed
// seconds on the machine; the golden files hold {archive_size}, {archive_size_column} and
// {took} in their place.

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched words
  // is not replaced again. The searched text must not be empty: it would be found at each position
  // and the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string escaped(std::string_view line) {
  std::string out;
  for (char c : line) {
    // Makes a high byte print as \xff and not as a sign-extended number too long for the buffer.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Byte for byte, reporting the first line that differs.
void expect_same_text(const std::string& expected, const std::string& actual,
                      const std::string& name) {
  // The texts are compared whole first; splitting into lines serves just to find the place. When
  // one text ends before the other, its side of the report says (end). The failure is not fatal,
  // so the caller goes on to the next file.
  if (expected == actual) return;
  const auto want = lines_of(expected);
  const auto got = lines_of(actual);
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  ADD_FAILURE() << name << " differs from its golden copy at line " << i + 1
                << ":\n  golden: " << (i < want.size() ? escaped(want[i]) : "(end)")
                << "\n  actual: " << (i < got.size() ? escaped(got[i]) : "(end)");
}

TEST(Binary, DemoBoardMatchesTheGoldenFiles) {
  TempDir board;
  fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples/board", board.path(),
           fs::copy_options::recursive);
  const ProcessResult result = run_tovask(
      board, {"/f", "/pC:\\BBS\\DOWNLOAD\\", "/aarchive.sh", "/c", "/tDemo Board Files", "/d-1"});
  ASSERT_EQ(result.exit_status, 0) << result.output;

  const std::string listing = board.read("bbs/download/FILELIST.LST");
  const std::string files_bbs = board.read("bbs/download/FILES.BBS");
  const std::string summary = board.read("summary.rpt");
  // Taken from the file itself, since it depends on the archiver found on the machine; it is put
  // into the golden text before the comparison.
  const auto archive_size = fs::file_size(board.path() / "bbs/download/FILELIST.ARC");

  // The facts the golden files stand for, said once in words.
  EXPECT_TRUE(starts_with(listing, crlf({blanks(31) + " Demo Board Files ",
                                         padded("Area  1) General Utilities", 69) + "Page  1"})))
      << listing.substr(0, 200);
  EXPECT_TRUE(contains(summary, "\r\n" + blanks(24) + "Jun-05-1990      9:05 AM\r\n"));
  EXPECT_TRUE(contains(files_bbs, "\r\n" + listing_entry(listing.size()) + "\r\n")) << files_bbs;
  EXPECT_TRUE(contains(board.read("filemsg.bbs"),
                       "\r\n File Area Statistics as of "
                       "Jun-05-1990  9:05 AM\r\n"));

  // The match holds iterators into result.output, not copies, so it must be taken from that
  // string, which lives to the end of the test, and not from a temporary.
  const std::smatch took = [&] {
    std::smatch match;
    std::regex_search(result.output, match, std::regex("\nTook ([0-9]+) Seconds\n"));
    return match;
  }();
  // Without a match took[1] would be empty and std::stoi below would throw, so the test ends here
  // and shows the transcript.
  ASSERT_FALSE(took.empty()) << result.output;
  // The run counts whole seconds, so it may report up to one more than the measured time.
  EXPECT_LE(std::stoi(took[1]), result.seconds + 1);

  const fs::path golden = fs::path(TOVASK_SOURCE_DIR) / "tests/run/golden/demo";
  const auto expand = [&](const std::string& text) {
    // The closing brace is part of each searched word, so {archive_size} does not match inside
    // {archive_size_column}. The column form is padded to eight characters, as a line of FILES.BBS
    // needs it; the other is the bare number.
    std::string out = replace_all(text, "{archive_size_column}", size_column(archive_size));
    out = replace_all(out, "{archive_size}", std::to_string(archive_size));
    return replace_all(out, "{took}", took[1].str());
  };
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {"FILELIST.LST", listing},
      {"FILES.BBS", files_bbs},
      {"SUMMARY.RPT", summary},
      {"FILEMSG.BBS", board.read("filemsg.bbs")},
      {"FILEMSG.CLR", board.read("filemsg.clr")},
      {"transcript.txt", result.output},
  };
  for (const auto& [name, actual] : outputs) {
    expect_same_text(expand(read_file(golden / name)), actual, name);
  }
}

// The demo's batch file with no listing to pack: the archiver's failure is its own, said once,
// and no archive is left for the run to take for today's.
TEST(Binary, DemoBatchFileReportsTheArchiversFailure) {
  TempDir board;
  fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples/board", board.path(),
           fs::copy_options::recursive);
  // An old archive is planted on purpose: without it the last check would pass even if the batch
  // file removed nothing.
  board.write("bbs/download/FILELIST.ARC", "yesterday's archive");
  const ProcessResult result =
      run_process({"/bin/sh", "archive.sh"},
                  {"PATH=/usr/bin:/bin", "TOVASK_DRIVE_C=" + board.str()}, board.path());
  // Any status but 0 will do, as the number is the archiver's and differs with the program found;
  // for the same reason the text below is compared up to the status.
  EXPECT_NE(result.exit_status, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "could not pack FILELIST.LST into FILELIST.ARC (status "))
      << result.output;
  EXPECT_FALSE(contains(result.output, "Packed")) << result.output;
  EXPECT_FALSE(board.exists("bbs/download/FILELIST.ARC"));
}

}  // namespace
}  // namespace tovask::testing
