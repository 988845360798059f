// The board file: its keys mean the switches and options they are named after, a run with it
// leaves every file as the switch form does, and every fault is refused with its place.

#include "run/board_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/run_settings.h"
#include "run/tool_options.h"
#include "run/tovask_main.h"
#include "support/board.h"
#include "support/board_host.h"
#include "support/fakes.h"
#include "support/process.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"
#include "system/posix_files.h"
#include "system/run_error.h"
#include "system/screen_console.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

// Copying a directory onto one that exists puts its contents straight into the target, so the
// demo's files land at the top of the temporary directory. Tests change this copy and leave the
// source tree as it was.
void copy_demo(const TempDir& board) {
  fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples" / "board", board.path(),
           fs::copy_options::recursive);
}

// The reason a board text is refused with, or "" when it is read.
std::string refusal(const std::string& text) {
  // The name "tovask.toml" is fixed here because each expected line begins with it. The last
  // argument is the directory the text is read for, the base of a relative `directory` key.
  try {
    (void)read_board_file(text, "tovask.toml", "/srv/bbs");
  } catch (const RunError& error) {
    // A check that does not stop the function: an ASSERT needs a void return, and the reason
    // should still reach the caller when the number is wrong.
    EXPECT_EQ(error.number(), kIllegalFunctionCall);
    return error.reason();
  }
  // An accepted text gives "", so comparing with an expected line also fails when a faulty board
  // is let through.
  return "";
}

// ---------------------------------------------------------------------------------------------
// A board file and the switch form it stands for, each run on its own copy of the demo board.

struct FormsCase {
  // Becomes the last part of the test's name through the generator at the end of the case list, so
  // it must be unique there and hold nothing but letters and digits.
  std::string name;
  std::string board;  // the board file below [drives], which maps C: onto the copy
  std::string tail;   // the DOS command tail of the switch form
  std::vector<std::string> options = {};  // the switch form's own options
  std::string archive = "";               // what the batch file leaves (a path in the copy)
};

// GoogleTest finds this by the type's namespace and prints the case by its name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const FormsCase& c, std::ostream* out) { *out << c.name; }

// One run in process: the demo board's files, a virtual screen, a fixed clock, and a batch
// file that copies the listing to the archive's name.
struct FormRun {
  // Starts at a value that no successful run gives, as success is 0.
  int status = -1;
  std::string screen;
  std::vector<std::string> commands;
};

// Runs the program's main path against fakes, with real files beneath. The two forms must differ
// in nothing but `options` and `files`, so screen, clock and shell are made afresh here and the
// caller can compare the two results field by field.
FormRun run_form(const ToolOptions& options, FileSystem& files, const TempDir& board,
                 const std::string& archive) {
  ScreenConsole screen;
  // The same moment given twice, as a date with its time and as seconds since midnight: 9 * 3600 +
  // 5 * 60 = 32700 is 09:05:00. Change both together, or the two readings of the clock disagree.
  FakeClock clock(DateTime{1988, 3, 18, 9, 5, 0}, 9 * 3600 + 5 * 60);
  FakeShell shell;
  // Takes the place of the batch file: whatever command is passed, it writes the archive that the
  // real one would leave. It captures locals by reference, which holds because the run ends before
  // they go out of scope.
  shell.action = [&](const std::string&) {
    if (!archive.empty()) board.write(archive, "ARCHIVE");
  };
  Platform platform{screen, clock, files, shell};
  FormRun result;
  result.status = run_main(options, platform);
  result.screen = screen.screen_text();
  result.commands = shell.commands;
  return result;
}

// A board file's options with the settings of the switch form's command tail in place of its
// own: equal to the switch form's where all else is.
ToolOptions same_but_settings(ToolOptions board, const ToolOptions& switches) {
  // `board` is the function's own copy, so the caller's options keep their settings. Both the
  // settings and the tail have to be evened out: the board form has filled settings and the switch
  // form has a tail. The settings themselves are compared apart, through `run_settings_of`, so a
  // test needs both comparisons to cover all the options.
  board.run_settings.reset();
  board.command_tail = switches.command_tail;
  board.has_command_tail = switches.has_command_tail;
  return board;
}

// Empty, but needed: the parameterised tests and their case list are tied together by this type.
class BoardForms : public ::testing::TestWithParam<FormsCase> {};

// Builds two equal copies of the demo, runs one by switches and the other by a board file, and
// compares first the options read, then status, screen and commands, and last the files left
// behind. A fault in reading therefore shows up apart from a fault in running.
TEST_P(BoardForms, LeaveEveryFileAsTheSwitchFormDoes) {
  const FormsCase& c = GetParam();
  TempDir switch_board;
  TempDir board_board;
  copy_demo(switch_board);
  copy_demo(board_board);
  // Nightly publishes into www/, so the directory is made beforehand, and in both copies so that
  // the trees start alike.
  fs::create_directories(switch_board.path() / "www");
  fs::create_directories(board_board.path() / "www");
  // The [drives] table ends with a line end, so the case's own text can open with its next table.
  // C: has to point at this copy, whose path is known only at run time, which is why the cases
  // leave the table out.
  const std::string text = "[drives]\nC = \"" + board_board.str() + "\"\n" + c.board;
  board_board.write("tovask.toml", text);

  const BoardFile board = load_board_file(board_board.path() / "tovask.toml", "tovask.toml");
  // The text has no `directory` key, so the run's directory is the one that holds the file.
  EXPECT_EQ(board.directory, board_board.path());
  std::vector<std::string> words = c.options;
  // The whole tail is one word after the options, which keeps its inner blanks as written. An
  // empty tail is left out, so that the Nothing case is a command line without a tail.
  if (!c.tail.empty()) words.push_back(c.tail);
  const ToolOptions switch_options = read_tool_options(words);
  EXPECT_EQ(run_settings_of(board.options), run_settings_of(switch_options));
  EXPECT_EQ(same_but_settings(board.options, switch_options), switch_options);

  // Stands in for the environment and answers for drive C: alone, so a drive variable set on the
  // machine that runs the tests cannot reach the run.
  PosixFileSystem switch_files(switch_board.str(), [&](std::string_view name) {
    return name == "TOVASK_DRIVE_C" ? std::optional<std::string>(switch_board.str()) : std::nullopt;
  });
  // The board's side takes its drives from the file that was read, with no lookup function at all.
  PosixFileSystem board_files(board.directory.string(), board.drives);
  const FormRun by_switches = run_form(switch_options, switch_files, switch_board, c.archive);
  const FormRun by_board = run_form(board.options, board_files, board_board, c.archive);
  // Success is checked on the switch form and the board form is then held to it; without this line
  // two runs that failed in the same way would pass.
  EXPECT_EQ(by_switches.status, 0) << by_switches.screen;
  EXPECT_EQ(by_board.status, by_switches.status) << by_board.screen;
  EXPECT_EQ(by_board.screen, by_switches.screen);
  EXPECT_EQ(by_board.commands, by_switches.commands);
  // The board file is the one file that the other copy lacks. Erasing it must remove exactly one
  // entry, which also shows that the run did not delete it, and what remains has to match.
  Snapshot board_snapshot = snapshot(board_board.path());
  EXPECT_EQ(board_snapshot.erase("tovask.toml"), 1u);
  EXPECT_EQ(board_snapshot, snapshot(switch_board.path()));
}

// Each case pairs keys with their switches. In Nightly, printer_format is /f, keep_only_archive
// /k, messages "both" /c, pause = -1 /d-1, destination /p and archive_batch /a, while html and
// json are options and stand outside the tail. EveryText adds security as /s, archive_as_exe as
// /e, sort_files_bbs = false as /q, messages "bbs" as /b, listing as /n and title as /t. In
// CodePage437 the é of the board file is the single byte 0x82 in the tail.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoardForms,
    ::testing::Values(
        FormsCase{"Nothing", "", ""},
        FormsCase{"Nightly",
                  "[run]\nprinter_format = true\ndestination = 'C:\\BBS\\DOWNLOAD\\'\n"
                  "archive_batch = \"archive.sh\"\nkeep_only_archive = true\n"
                  "messages = \"both\"\npause = -1\n"
                  "[publish]\nhtml = \"www/files.html\"\njson = \"www/files.json\"\n",
                  "/f /k /c /d-1 /pC:\\BBS\\DOWNLOAD\\ /aarchive.sh",
                  {"--html", "www/files.html", "--json", "www/files.json"},
                  "bbs/download/FILELIST.ARC"},
        // Lower case kept where no blank follows the path; an .EXE archive; no sort.
        FormsCase{"EveryText",
                  "[run]\nsecurity = 10\nprinter_format = true\n"
                  "destination = 'c:\\bbs\\download\\'\nlisting = \"newfiles.lst\"\n"
                  "title = \"*** Night Owl BBS ***\"\narchive_batch = \"archive.sh\"\n"
                  "archive_as_exe = true\nsort_files_bbs = false\nmessages = \"bbs\"\n"
                  "pause = -1\n",
                  "/s10 /f /e /q /b /d-1 /pc:\\bbs\\download\\/nnewfiles.lst /t*** Night Owl "
                  "BBS ***/aarchive.sh",
                  {},
                  "bbs/download/NEWFILES.EXE"},
        // A text keeps its blanks: the title's last one, as when another switch follows it.
        FormsCase{"TrailingBlank", "[run]\ntitle = \"My Files \"\npause = -1\n", "/tMy Files /d-1"},
        // UTF-8 in the board file is code page 437 in the files.
        FormsCase{"CodePage437", "[run]\ntitle = \"Café Ñ ░▒▓\"\nsecurity = 0\npause = -1\n",
                  "/s0 /d-1 /tCaf\x82 \xA5 \xB0\xB1\xB2"},
        // A destination without a drive is relative to the run's directory.
        FormsCase{"NoDrive",
                  "[run]\nprinter_format = true\ndestination = 'BBS\\DOWNLOAD\\'\n"
                  "messages = \"none\"\nsort_files_bbs = true\npause = 2\n",
                  "/f /d2 /pBBS\\DOWNLOAD\\"},
        // A tool option in [run]: it goes before the switches.
        FormsCase{"SkipMissingAreas",
                  "[run]\nskip_missing_areas = true\npause = -1\n",
                  "/d-1",
                  {"--skip-missing-areas"}}),
    [](const auto& param_info) { return param_info.param.name; });

// ---------------------------------------------------------------------------------------------
// Refused, each with its one line.

struct RefusedCase {
  std::string name;
  std::string board;
  // The whole reason, not a part of it. It opens with file, line and column, both counted from 1:
  // in `security = 40000` on the second line the value starts at column 12, hence 2:12.
  std::string line;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

// A second fixture type, since a suite has one parameter type and these cases carry a text and its
// refusal instead of two forms.
class RefusedBoards : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedBoards, SayWhatAndWhere) { EXPECT_EQ(refusal(GetParam().board), GetParam().line); }

const std::string kDrives = "[drives]\nC = \"/srv/bbs\"\n";

// Columns count characters, not bytes: in `title = "Café"  ¡` the é is two bytes but one column,
// so the ¡ is at 17. A tab is one column too, which gives 4:3 for the é behind a blank and a tab.
// An unknown key is placed at the key, a bad value at the value. For the DOS paths in double
// quotes the place is the backslash: in `destination = "OUT\"` the quote opens at 15 and the
// backslash is at 19.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBoards,
    ::testing::Values(
        RefusedCase{"Syntax", "[run]\nsecurity = \n",
                    "tovask.toml:2:12: Error while parsing key-value pair: expected value, saw "
                    "'\\n'"},
        RefusedCase{"TypoInKey", "[run]\ntitel = \"Night Owl\"\n",
                    "tovask.toml:2:1: unknown key \"titel\" in [run]"},
        RefusedCase{"TypoInTable", "[rum]\nsecurity = 5\n",
                    "tovask.toml:1:2: unknown key \"rum\" (a board file holds directory, "
                    "[drives], [run] and [publish])"},
        RefusedCase{"DirectoryInRun", "[run]\ndirectory = \"/srv\"\n",
                    "tovask.toml:2:1: unknown key \"directory\" in [run] (directory goes at the "
                    "top, before any table)"},
        RefusedCase{"UnknownPublishKey", "[publish]\nhtm = \"x.html\"\n",
                    "tovask.toml:2:1: unknown key \"htm\" in [publish]"},
        RefusedCase{"RunNotATable", "run = 5\n",
                    "tovask.toml:1:7: run must be a table ([run]), not a whole number"},
        RefusedCase{"SecurityAsText", "[run]\nsecurity = \"5\"\n",
                    "tovask.toml:2:12: security must be a whole number from -32768 to 32767, "
                    "not a text"},
        RefusedCase{"SecurityWithFraction", "[run]\nsecurity = 5.5\n",
                    "tovask.toml:2:12: security must be a whole number from -32768 to 32767, "
                    "not a number with a fraction"},
        RefusedCase{"SecurityOutOfRange", "[run]\nsecurity = 40000\n",
                    "tovask.toml:2:12: security must be from -32768 to 32767, not 40000"},
        RefusedCase{"PauseOutOfRange", "[run]\npause = -99999\n",
                    "tovask.toml:2:9: pause must be from -32768 to 32767, not -99999"},
        RefusedCase{"FlagAsText", "[run]\nprinter_format = \"yes\"\n",
                    "tovask.toml:2:18: printer_format must be true or false, not a text"},
        RefusedCase{"SlashInTitle", "[run]\ntitle = \"Files A/B\"\n",
                    "tovask.toml:2:9: title cannot hold a \"/\": the switch rules end a switch's "
                    "text at the next / (DOS paths take \\)"},
        RefusedCase{"SlashInBatch", "[run]\narchive_batch = \"sh /srv/pack.sh\"\n",
                    "tovask.toml:2:17: archive_batch cannot hold a \"/\": the switch rules end "
                    "a switch's text at the next / (DOS paths take \\)"},
        RefusedCase{"LineEndInTitle", "[run]\ntitle = \"A\\r\\nB\"\n",
                    "tovask.toml:2:9: title holds a character with no printable code page 437 "
                    "form (\"a control character\")"},
        RefusedCase{"NoCodePage437Form", "[run]\ntitle = \"Files • €\"\n",
                    "tovask.toml:2:9: title holds a character with no printable code page 437 "
                    "form (\"•\")"},
        RefusedCase{"EmptyListing", "[run]\nlisting = \"\"\n",
                    "tovask.toml:2:11: listing cannot be empty (leave the key out)"},
        RefusedCase{"DestinationWithoutBackslash", kDrives + "[run]\ndestination = 'C:\\BBS'\n",
                    "tovask.toml:4:15: destination is a directory and ends with a backslash "
                    "(C:\\BBS\\DOWNLOAD\\)"},
        RefusedCase{"UnmappedDestination", kDrives + "[run]\ndestination = 'D:\\BBS\\'\n",
                    "tovask.toml:4:15: destination uses drive D:, which [drives] does not map"},
        // Without [drives] no drive is mapped, whatever the environment holds.
        RefusedCase{"NoDrives", "[run]\nlisting = 'c:\\FILES.LST'\n",
                    "tovask.toml:2:11: listing uses drive C:, which [drives] does not map"},
        RefusedCase{"UnmappedBatch", kDrives + "[run]\narchive_batch = 'E:\\PACK.BAT'\n",
                    "tovask.toml:4:17: archive_batch uses drive E:, which [drives] does not map"},
        RefusedCase{"BadListingName", "[run]\nlisting = \"FILE|LST\"\n",
                    "tovask.toml:2:11: listing is no DOS path (Bad file name): \"FILE|LST\""},
        RefusedCase{"WrongMessages", "[run]\nmessages = \"clr\"\n",
                    "tovask.toml:2:12: messages is \"both\", \"bbs\" or \"none\", not \"clr\""},
        RefusedCase{"DriveOfTwoLetters", "[drives]\nCD = \"/srv\"\n",
                    "tovask.toml:2:1: a drive is one letter (C = \"/srv/bbs\"), not \"CD\""},
        RefusedCase{"RelativeDrive", "[drives]\nC = \"srv/bbs\"\n",
                    "tovask.toml:2:5: the directory of drive C must be an absolute path, not "
                    "\"srv/bbs\""},
        RefusedCase{"DriveTwice", "[drives]\nC = \"/a\"\nc = \"/b\"\n",
                    "tovask.toml:3:1: drive C is given twice"},
        RefusedCase{"DriveNotAText", "[drives]\nC = 3\n",
                    "tovask.toml:2:5: drive C must be a text, not a whole number"},
        RefusedCase{"SiteUrl", "[publish]\nsite_url = \"ftp://bbs.example\"\n",
                    "tovask.toml:2:12: site_url: The option --site-url needs an http:// or "
                    "https:// address, not \"ftp://bbs.example\""},
        // The board's address goes through the option's rules.
        RefusedCase{"SiteUrlWithPassword",
                    "[publish]\nsite_url = \"https://sysop:pw@bbs.example/\"\n",
                    "tovask.toml:2:12: site_url: The option --site-url cannot hold a user name "
                    "or password (the part before an @): the feed would publish them"},
        RefusedCase{"NewDays", "[publish]\nnew_days = 40000\n",
                    "tovask.toml:2:12: new_days must be from 0 to 36500, not 40000"},
        RefusedCase{"EmptyHtml", "[publish]\nhtml = \"\"\n",
                    "tovask.toml:2:8: html cannot be empty (leave the key out)"},
        // Characters outside ASCII where the TOML reader would ask whether they are blanks (a
        // question it cannot answer for most of them): refused before it reads the file.
        RefusedCase{"NonAsciiInAKey", "[drives]\nC \u00e7 = \"/srv\"\n",
                    "tovask.toml:2:3: \"\u00e7\" (U+00E7) outside quotes and comments, where a "
                    "board file takes ASCII alone: other characters go in a quoted text or "
                    "after a #"},
        RefusedCase{"NonAsciiAfterAValue", "[run]\ntitle = \"Caf\u00e9\"  \u00a1\n",
                    "tovask.toml:2:17: \"\u00a1\" (U+00A1) outside quotes and comments, where "
                    "a board file takes ASCII alone: other characters go in a quoted text or "
                    "after a #"},
        RefusedCase{"NoBreakSpace", "[run]\nsecurity =\u00a05\n",
                    "tovask.toml:2:11: U+00A0 outside quotes and comments, where a board file "
                    "takes ASCII alone: other characters go in a quoted text or after a #"},
        RefusedCase{"NotUtf8", "[run]\nsecurity = 5 \xff\n",
                    "tovask.toml:2:14: the byte 0xFF, which is no UTF-8 character, outside "
                    "quotes and comments, where a board file takes ASCII alone: other "
                    "characters go in a quoted text or after a #"},
        RefusedCase{"NonAsciiInANumber", "[run]\ntitle = 0\"\"\"a\\\\\u00e9\"\"\"\n",
                    "tovask.toml:2:16: \"\u00e9\" (U+00E9) in a number or date, where a board "
                    "file takes ASCII alone"},
        RefusedCase{"NonAsciiAfterALineEndingBackslash",
                    "[run]\ntitle = \"\"\"\\  \r\n\n \t\u00e9t\u00e9\"\"\"\n",
                    "tovask.toml:4:3: \"\u00e9\" (U+00E9) right after a backslash (and the "
                    "blanks after it) in a \"\"\" text, where the TOML reader cannot take it: "
                    "write it as \\u00E9"},
        RefusedCase{"NonAsciiRightAfterABackslash", "[run]\ntitle = \"\"\"a\\\u00e9\"\"\"\n",
                    "tovask.toml:2:14: \"\u00e9\" (U+00E9) right after a backslash (and the "
                    "blanks after it) in a \"\"\" text, where the TOML reader cannot take it: "
                    "write it as \\u00E9"},
        // A DOS path in double quotes, where a backslash starts an escape.
        RefusedCase{"BackslashBeforeTheClosingQuote", "[run]\ndestination = \"OUT\\\"\n",
                    "tovask.toml:2:19: the backslash before the closing quote escapes it "
                    "(\"OUT\\\"), so the text does not end on its line: a DOS path goes in "
                    "single quotes, where a backslash is itself ('C:\\BBS\\DOWNLOAD\\')"},
        RefusedCase{"BackslashBeforeTheClosingQuoteAtTheEnd",
                    "[run]\r\ndestination = \"C:\\\\OUT\\\\\\\"",
                    "tovask.toml:2:25: the backslash before the closing quote escapes it "
                    "(\"OUT\\\"), so the text does not end on its line: a DOS path goes in "
                    "single quotes, where a backslash is itself ('C:\\BBS\\DOWNLOAD\\')"},
        RefusedCase{"EscapeInADosPath", "[run]\ndestination = \"C:\\BBS\\\"\n",
                    "tovask.toml:2:19: Error while parsing string: unknown escape sequence "
                    "'\\B'; in double quotes a backslash starts an escape: a DOS path goes in "
                    "single quotes, where a backslash is itself ('C:\\BBS\\DOWNLOAD\\')"}),
    [](const auto& param_info) { return param_info.param.name; });

// Covers what the one-line cases cannot: a message whose wording belongs to the TOML library, and
// input too large to write out.
TEST(BoardFile, ParseErrorsKeepTheirPlace) {
  // The TOML reader's own message follows the place; a key given twice is one of them.
  const std::string twice = refusal("[run]\nsecurity = 5\nsecurity = 6\n");
  // Just the place and the key's name are checked, because the rest of the text is the library's
  // and may change with it.
  EXPECT_TRUE(twice.starts_with("tovask.toml:3:")) << twice;
  EXPECT_NE(twice.find("security"), std::string::npos) << twice;
  // Keys nested far deeper than any board's, as a dotted key and as a table name: refused, not
  // followed level by level until the stack runs out.
  std::string dotted;
  // Gives 200000 levels, far beyond the limit of 1000 dots that the refusals below name.
  for (std::size_t i = 0; i < 200000; ++i) dotted += "a.";
  EXPECT_EQ(refusal("[run]\n" + dotted + "b = 1\n"),
            "tovask.toml:2:2002: more than 1000 dots on one line: keys nested that deep are no "
            "board file's");
  EXPECT_EQ(refusal("[" + dotted + "b]\n"),
            "tovask.toml:1:2003: more than 1000 dots on one line: keys nested that deep are no "
            "board file's");
}

// The counterpart of the non-ASCII refusals: the check made ahead of the TOML reader has to follow
// quotes, comments and escapes closely enough to let these texts through, and the title must then
// arrive in code page 437.
TEST(BoardFile, CharactersOutsideAsciiStayWelcomeInTextsAndComments) {
  // The cases walk through the quoting forms: a byte order mark with comments, both kinds of
  // single quotes, where a backslash is itself, and double quotes, where it escapes. In the fifth,
  // the backslash at the line's end drops the line end and the blanks after it, leaving "x é".
  // "\x80" stands apart from the "a" after it because a hex escape takes in all the hex digits
  // that follow, and "\x80a" would be one number.
  const struct {
    std::string text;
    std::string title;  // the /t text, in code page 437
  } cases[] = {
      {"\xEF\xBB\xBF# Caf\u00e9 \u00a1\n[run]\ntitle = \"Caf\u00e9\" # \u00a1s\u00ed!\n",
       "Caf\x82"},
      {"[run]\ntitle = '''\u00c7a\\\u00e9'''\n",
       "\x80"
       "a\\\x82"},
      {"[run]\ntitle = '\u00c7a\\'\n",
       "\x80"
       "a\\"},
      {"[run]\ntitle = \"\"\"a\\\\\u00e9\\\"\u00e9\"\"\"\n", "a\\\x82\"\x82"},
      {"[run]\ntitle = \"\"\"\\\n  x \u00e9\"\"\"\n", "x \x82"},
      {"[run]\ntitle = \"\\\"\u00e9\\\\\u00e9\"\n", "\"\x82\\\x82"},
  };
  for (const auto& c : cases) {
    // Checked first so that a refusal is shown with its reason; the read below is not guarded and
    // would end the test with an exception.
    EXPECT_EQ(refusal(c.text), "") << c.text;
    // The expected settings come from the switch reader itself. The title is the sole switch, so
    // nothing after /t can be taken for another one.
    EXPECT_EQ(run_settings_of(read_board_file(c.text, "tovask.toml", "/srv").options),
              read_run_settings("/t" + c.title))
        << c.text;
  }
  // A quoted key is the TOML reader's to read, whatever it holds.
  EXPECT_EQ(refusal("[publish]\n\"caf\u00e9\" = 1\n"),
            "tovask.toml:2:1: unknown key \"caf\u00e9\" in [publish]");
}

// [run] fills the settings itself, as its switches would: the switch reader's rules that a
// board file's value can meet (an upper-cased /n name losing one trailing blank, a /p path as
// written, an empty title, /d0 as 4, a false flag as no switch) hold for it too.
TEST(BoardFile, RunGivesTheSettingsOfItsSwitches) {
  // Pairs of a board text and the tail with the same meaning. Keys that state the default add no
  // switch: in the long case just keep_only_archive leaves a trace, as /k. The last tail has no
  // blanks between its switches, since a blank before the next / could count as part of the text
  // in front of it.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"[run]\n", ""},
      {"[run]\nlisting = \"new files.lst \"\n", "/nnew files.lst "},
      {"[run]\ntitle = \"\"\n", "/t"},
      {"[run]\ntitle = \"  Files  \"\n", "/t  Files  "},
      {"[run]\nsecurity = -32768\npause = 0\n", "/s-32768 /d0"},
      {"[run]\nsecurity = 32767\npause = -1\n", "/s32767 /d-1"},
      {"[run]\nprinter_format = false\narchive_as_exe = false\nkeep_only_archive = true\n"
       "sort_files_bbs = true\nmessages = \"none\"\n",
       "/k"},
      {"[run]\nprinter_format = true\nsort_files_bbs = false\nmessages = \"both\"\n", "/f /q /c"},
      {"[drives]\nC = \"/srv\"\n[run]\ndestination = 'c:\\dl\\'\nlisting = 'files.lst'\n"
       "archive_batch = 'c:\\pack.bat -x'\narchive_as_exe = true\n",
       "/pc:\\dl\\/nfiles.lst/ac:\\pack.bat -x/e"},
  };
  for (const auto& [text, tail] : cases) {
    // Settings are compared rather than tails, so the two forms may differ in spelling and order.
    EXPECT_EQ(run_settings_of(read_board_file(text, "tovask.toml", "/srv").options),
              read_run_settings(tail))
        << text;
  }
}

// A [publish] value is never the next word of a command line: one that would read as a
// switch or an option there is the name it says.
TEST(BoardFile, APublishPathIsTakenAsWritten) {
  // "/files.html" would be taken for a switch on a command line and "--files.json" for an option.
  // [run] comes after them to show that reading goes on undisturbed.
  const BoardFile board = read_board_file(
      "[publish]\nhtml = \"/files.html\"\njson = \"--files.json\"\n[run]\nsecurity = 3\n", "b.toml",
      "/srv");
  EXPECT_EQ(output_path(board.options.outputs, FileRole::web_page), "/files.html");
  EXPECT_EQ(output_path(board.options.outputs, FileRole::catalogue), "--files.json");
  // Security is the one setting that differs from the defaults, so neither path has leaked into
  // the switches.
  EXPECT_EQ(run_settings_of(board.options), read_run_settings("/s3"));
}

// Without the key, the directory passed in is used as it is. A relative value is joined to it and
// tidied: "/srv" with "night/../board/" gives "/srv/board", with the ".." resolved and the last
// slash dropped. An absolute value replaces it. Paths compare by their text, so a slash left at
// the end would fail the test.
TEST(BoardFile, DirectoryIsTheBoardFilesOwnUnlessItSaysOtherwise) {
  EXPECT_EQ(read_board_file("", "b.toml", "/srv/bbs").directory, fs::path("/srv/bbs"));
  EXPECT_EQ(read_board_file("directory = \"night/../board/\"", "b.toml", "/srv").directory,
            fs::path("/srv/board"));
  EXPECT_EQ(read_board_file("directory = \"/var/bbs\"", "b.toml", "/srv").directory,
            fs::path("/var/bbs"));
}

// Follows a drive from the text to the disk: the lower-case key `c` is stored as 'C', and the file
// system built from the map resolves DOS paths with it.
TEST(BoardFile, DrivesComeFromTheBoardAlone) {
  TempDir board;
  board.write("area/FILES.BBS", "x");
  const BoardFile read =
      read_board_file("[drives]\nc = \"" + board.str() + "\"\n", "b.toml", board.path());
  // Stops the test here if the map is not as expected, since the lookup of 'C' below throws when
  // the drive is missing.
  ASSERT_EQ(read.drives.directories.size(), 1u);
  EXPECT_EQ(read.drives.directories.at('C'), board.str());
  PosixFileSystem files(board.str(), read.drives);
  // The DOS path differs in case from the names on disk, area/FILES.BBS, and the result carries
  // the names on disk.
  EXPECT_EQ(files.host_path("C:\\AREA\\files.bbs"), board.str() + "/area/FILES.BBS");
  try {
    (void)files.host_path("D:\\AREA\\FILES.BBS");
    // Reached when the unmapped drive resolves after all; without it the test would pass although
    // nothing was thrown.
    ADD_FAILURE() << "drive D: resolved";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kDeviceUnavailable);
    // The reason names the board file the drives came from, so whoever reads it knows where to add
    // the drive.
    EXPECT_EQ(error.reason(), "Drive D: is not mapped (not in [drives] of b.toml)");
  }
}

// ---------------------------------------------------------------------------------------------
// The command line around a board file.

struct BoardLine {
  // Empty when the words or the file were refused; `errors` then holds the reason.
  std::optional<BoardFile> board;
  std::string errors;
  ToolOptions options;
};

// Takes the same two steps as a command line with --board: the words are read first, then the
// board file is laid into those options. The second step changes `line.options`, which is why the
// tests look there for the board's settings. If it throws, `board` stays empty.
BoardLine board_line(const std::vector<std::string>& words, const fs::path& file) {
  BoardLine line;
  try {
    line.options = tool_options_from_command_line(words);
    line.board = board_file_for(line.options, file);
  } catch (const RunError& error) {
    line.errors = error.reason();
  }
  return line;
}

// The program on a command line that stops before the board's files: its status and its line.
struct Stopped {
  int status = 0;
  std::string errors;
  // Tells whether the program got as far as asking its host for a screen, clock, files and shell;
  // false means that it stopped before a run could begin.
  bool made_platform = false;
};

// Goes through the program's own entry point with a test host, so the status and the error line
// are the ones a caller would see, with the "tovask: " in front.
Stopped stopped(const std::vector<std::string>& words) {
  Board board;
  BoardHost host(board);
  Stopped stop;
  stop.status = tovask_main(words, host);
  stop.errors = host.error_text();
  stop.made_platform = host.made_platform();
  return stop;
}

// What to do comes from the command line and how to do it from the file. Each block therefore
// checks that the command survives the merge, and the first also checks that the board's security
// and html have arrived.
TEST(BoardCommandLine, KeepsItsCommandAndTakesTheRestFromTheBoard) {
  TempDir dir;
  dir.write("b.toml", "[run]\nsecurity = 3\n[publish]\nhtml = \"files.html\"\n");
  const std::string file = (dir.path() / "b.toml").string();
  const BoardLine check = board_line({"--check", "--board", file}, file);
  // Stops the test when the board was refused and shows why; the checks after it would otherwise
  // fail with no hint of the cause.
  ASSERT_TRUE(check.board) << check.errors;
  EXPECT_EQ(check.options.command, ToolOptions::Command::check);
  EXPECT_EQ(run_settings_of(check.options), read_run_settings("/s3"));
  EXPECT_EQ(output_path(check.options.outputs, FileRole::web_page), "files.html");
  EXPECT_EQ(check.options.board_path, file);
  const BoardLine areas = board_line({"--areas", "--format", "tsv", "--board", file}, file);
  ASSERT_TRUE(areas.board) << areas.errors;
  EXPECT_EQ(areas.options.command, ToolOptions::Command::areas);
  EXPECT_EQ(areas.options.areas_format, ToolOptions::AreasFormat::tsv);
  const BoardLine write = board_line({"--write-areas", "areas.tsv", "--board", file}, file);
  ASSERT_TRUE(write.board) << write.errors;
  // The TSV is the caller's file: its relative path is taken before the run's directory
  // becomes the current one.
  EXPECT_EQ(write.options.write_areas_path, (fs::current_path() / "areas.tsv").string());
  // "-" is not a file name here, so it must not be joined to the current directory as "areas.tsv"
  // was.
  const BoardLine piped = board_line({"--write-areas", "-", "--board", file}, file);
  ASSERT_TRUE(piped.board) << piped.errors;
  EXPECT_EQ(piped.options.write_areas_path, "-");
}

// The clash is found wherever the other word stands: the cases put it before --board as well as
// after it. Each line also says which table of the file the setting belongs in.
TEST(BoardCommandLine, RefusesATailOrAPublishOptionBesideIt) {
  TempDir dir;
  // An empty board file is a valid one, so the refusals below come from the words alone.
  dir.write("b.toml", "");
  const std::string file = (dir.path() / "b.toml").string();
  const struct {
    std::vector<std::string> words;
    std::string line;
  } cases[] = {
      {{"--board", file, "/f"},
       "tovask: A board file and a DOS command tail cannot go together: the switches go in the "
       "board file's [run] (see tovask --help)\n"},
      {{"--html", "x.html", "--board", file},
       "tovask: The option --html cannot go with --board: it goes in the board file's "
       "[publish] (see tovask --help)\n"},
      {{"--skip-missing-areas", "--board", file},
       "tovask: The option --skip-missing-areas cannot go with --board: it goes in the board "
       "file's [run] (skip_missing_areas = true) (see tovask --help)\n"},
      {{"--board", file, "--new-days", "3"},
       "tovask: The option --new-days cannot go with --board: it goes in the board file's "
       "[publish] (see tovask --help)\n"},
  };
  for (const auto& c : cases) {
    const Stopped line = stopped(c.words);
    // The clash has to be reported before anything is set up, not by a run that has already begun.
    EXPECT_FALSE(line.made_platform);
    EXPECT_EQ(line.status, kIllegalFunctionCall);
    EXPECT_EQ(line.errors, c.line);
  }
  // A file that is missing and a path that is a directory are separate errors with separate
  // statuses, so a script can tell them apart.
  const Stopped missing = stopped({"--board", file + ".not"});
  EXPECT_EQ(missing.status, kFileNotFound);
  EXPECT_EQ(missing.errors,
            "tovask: Cannot read the board file " + file + ".not (No such file or directory)\n");
  const Stopped directory = stopped({"--board", dir.str()});
  EXPECT_EQ(directory.status, kPathFileAccessError);
  EXPECT_EQ(directory.errors,
            "tovask: Cannot read the board file " + dir.str() + " (a directory)\n");
}

// The text itself reads without fault; the error comes when the program tries to enter the
// directory. "gone" is relative to the board file's own directory, which is why the message shows
// it under `dir`.
TEST(BoardCommandLine, ARunDirectoryThatIsNotThereStopsBeforeTheRun) {
  TempDir dir;
  dir.write("b.toml", "directory = \"gone\"");
  const Stopped stop = stopped({"--board", (dir.path() / "b.toml").string()});
  EXPECT_FALSE(stop.made_platform);
  EXPECT_EQ(stop.status, kPathNotFound);
  EXPECT_EQ(stop.errors, "tovask: Cannot enter the run's directory " + dir.str() +
                             "/gone (No such file or directory)\n");
}

TEST(BoardFile, TheExampleMapsToTheNightlySwitches) {
  const fs::path example = fs::path(TOVASK_SOURCE_DIR) / "examples" / "tovask.toml";
  const BoardFile board = load_board_file(example, "tovask.toml");
  // The example lies in the source tree, so this path can come from nothing but a `directory` key
  // inside it, not from the place of the file.
  EXPECT_EQ(board.directory, fs::path("/srv/bbs"));
  EXPECT_EQ(board.drives.directories, (std::map<char, std::string>{{'C', "/srv/bbs"}}));
  const ToolOptions nightly = read_tool_options(
      {"--html", "/var/www/bbs/files.html", "/f /k /c /d-1 /pC:\\BBS\\DOWNLOAD\\ /aarchive.sh"});
  EXPECT_EQ(run_settings_of(board.options), run_settings_of(nightly));
  // Compares what is outside the settings, such as the html path. An extra key switched on in the
  // example would make this fail, even if it is a valid one.
  EXPECT_EQ(same_but_settings(board.options, nightly), nightly);
}

// Each key the example leaves in a comment is one a board file takes, with a value it takes.
TEST(BoardFile, TheExamplesCommentedKeysAreKeys) {
  const std::string example = read_file(fs::path(TOVASK_SOURCE_DIR) / "examples" / "tovask.toml");
  // With `multiline`, ^ matches at the start of each line. The pattern needs a lower-case name
  // followed by an equals sign, so a line like `# new_days = 30` is taken and plain prose stays a
  // comment. The replacement keeps the captured key and drops "# ".
  const std::regex commented_key("^# ([a-z_]+ *= )", std::regex::multiline);
  const std::string uncommented = std::regex_replace(example, commented_key, "$1");
  // Guards the test itself: if the example's layout changed and nothing matched, the checks below
  // would say nothing about commented keys.
  ASSERT_NE(uncommented, example);
  // A key or value the reader does not take throws here and fails the test.
  const ToolOptions options = read_board_file(uncommented, "tovask.toml", "/srv/bbs").options;
  // The example as it stands sets none of these, as its equality with the nightly switches shows,
  // so finding them proves that the uncommented lines were read.
  for (const FileRole role :
       {FileRole::catalogue, FileRole::new_files_list, FileRole::atom_feed, FileRole::state}) {
    EXPECT_TRUE(options.outputs.contains(role));
  }
  EXPECT_TRUE(options.new_days && options.site_url);
}

TEST(BoardFile, HelpShowsTheBoardForm) {
  TempDir dir;
  PosixFileSystem files(dir.str());
  FakeShell shell;
  std::ostringstream out;
  EXPECT_EQ(sysop_main(read_tool_options({"--help"}), files, shell, out), 0);
  // The line end in front ties each item to the start of a line, so a mention in the middle of a
  // sentence does not count.
  for (const char* item : {"\n  --board FILE  ", "\n  tovask --board /srv/bbs/tovask.toml\n"}) {
    EXPECT_NE(out.str().find(item), std::string::npos) << item;
  }
}

// ---------------------------------------------------------------------------------------------
// The built program, as cron starts it: another current directory, no drive of the
// environment.

std::vector<std::string> environment(const std::vector<std::string>& more = {}) {
  // Replaces the environment of the test run instead of adding to it: time zone, language and date
  // are the same for each process, and no drive is mapped unless the caller passes one in `more`.
  std::vector<std::string> variables = {"PATH=/usr/bin:/bin", "SOURCE_DATE_EPOCH=644576700",
                                        "TZ=UTC", "LANG=C"};
  variables.insert(variables.end(), more.begin(), more.end());
  return variables;
}

ProcessResult tovask(const std::vector<std::string>& words, const fs::path& directory,
                     const std::vector<std::string>& more_environment = {}) {
  // The program's own path comes first, as argv[0], and the words follow it.
  std::vector<std::string> argv = {TOVASK_BINARY};
  argv.insert(argv.end(), words.begin(), words.end());
  return run_process(argv, environment(more_environment), directory);
}

// The batch file of both runs, run in the run's directory: the listing copied to the archive.
void write_pack(const TempDir& board) {
  // The names are relative, so the copy works only if the batch file is started in the run's
  // directory. A board run started from elsewhere thus also tests the change of directory.
  board.write("pack.sh", "cp bbs/download/FILELIST.LST bbs/download/FILELIST.ARC\n");
}

// The same comparison as the in-process forms, but with the real binary, shell and clock. The
// switch form starts inside its board, as it has to, while the board form starts in an unrelated
// empty directory and is given a misleading drive.
TEST(BoardBinary, CronsOneLineLeavesWhatTheSwitchesLeave) {
  TempDir switch_board;
  TempDir board_board;
  TempDir elsewhere;
  copy_demo(switch_board);
  copy_demo(board_board);
  write_pack(switch_board);
  write_pack(board_board);
  board_board.write("tovask.toml", "[drives]\nC = \"" + board_board.str() +
                                       "\"\n[run]\nprinter_format = true\n"
                                       "destination = 'C:\\BBS\\DOWNLOAD\\'\n"
                                       "archive_batch = \"pack.sh\"\nmessages = \"both\"\n"
                                       "pause = -1\n");
  const ProcessResult switches =
      tovask({"/f", "/c", "/d-1", "/pC:\\BBS\\DOWNLOAD\\", "/apack.sh"}, switch_board.path(),
             {"TOVASK_DRIVE_C=" + switch_board.str()});
  ASSERT_EQ(switches.exit_status, 0) << switches.output;
  // Taken before the board form runs, as it serves twice: as the expected result for the other
  // copy and as proof that this copy is not touched later.
  const Snapshot switch_files = snapshot(switch_board.path());

  const std::string file = (board_board.path() / "tovask.toml").string();
  // The environment's drive C: is the other board: a run that took it would change that one.
  const std::vector<std::string> wrong_drive = {"TOVASK_DRIVE_C=" + switch_board.str()};
  // --check gets the same misleading drive as the run, so it must take C: from the file too.
  const ProcessResult check = tovask({"--check", "--board", file}, elsewhere.path(), wrong_drive);
  EXPECT_EQ(check.exit_status, 0) << check.output;
  EXPECT_NE(check.output.find("a run with these switches would not stop on an error"),
            std::string::npos)
      << check.output;
  const ProcessResult board = tovask({"--board", file}, elsewhere.path(), wrong_drive);
  ASSERT_EQ(board.exit_status, 0) << board.output;
  // The elapsed seconds are the one thing two real runs may differ in.
  const auto timeless = [](const std::string& output) {
    // "Took 3 Seconds" and "Took 4 Seconds" both become "Took N Seconds"; the rest of the output
    // has to match to the letter.
    return std::regex_replace(output, std::regex("Took [0-9]+ Seconds"), "Took N Seconds");
  };
  EXPECT_EQ(timeless(board.output), timeless(switches.output));

  // The misleading drive pointed here, so an unchanged tree shows that the environment's mapping
  // was not used.
  EXPECT_EQ(snapshot(switch_board.path()), switch_files);
  // The caller's directory gets no stray output; a relative path resolved against it would leave a
  // file here.
  EXPECT_TRUE(snapshot(elsewhere.path()).empty());
  Snapshot board_files = snapshot(board_board.path());
  EXPECT_EQ(board_files.erase("tovask.toml"), 1u);
  EXPECT_EQ(board_files, switch_files);
}

// Runs the binary on boards with one fault each and checks status, output and files. A fault in
// the file is reported with its place in front, a clash on the command line with "tovask: ". The
// first case has a valid key before the bad one, so a run begun on half a board would be noticed.
TEST(BoardBinary, ARefusedBoardWritesNothing) {
  TempDir board;
  copy_demo(board);
  const struct {
    std::string text;
    std::vector<std::string> after;  // words after --board FILE
    std::string line;
  } cases[] = {
      {"[run]\nprinter_format = true\ntitel = \"Night Owl\"\n",
       {},
       "tovask.toml:3:1: unknown key \"titel\" in [run]\n"},
      {"[run]\nsecurity = \"5\"\n",
       {},
       "tovask.toml:2:12: security must be a whole number from -32768 to 32767, not a text\n"},
      {"[run]\ntitle = \"A/B\"\n",
       {},
       "tovask.toml:2:9: title cannot hold a \"/\": the switch rules end a switch's text at the "
       "next / (DOS paths take \\)\n"},
      {"[run]\nprinter_format = true\n",
       {"/f"},
       "tovask: A board file and a DOS command tail cannot go together: the switches go in the "
       "board file's [run] (see tovask --help)\n"},
  };
  for (const auto& c : cases) {
    board.write("tovask.toml", c.text);
    // Taken after the board file is written, so the file belongs to the expected state and must
    // itself come through unchanged.
    const Snapshot before = snapshot(board.path());
    // The file is named relative to the directory the program starts in, and the messages repeat
    // it as typed, which keeps the expected lines free of the temporary path.
    std::vector<std::string> words = {"--board", "tovask.toml"};
    words.insert(words.end(), c.after.begin(), c.after.end());
    const ProcessResult result = tovask(words, board.path());
    EXPECT_EQ(result.exit_status, kIllegalFunctionCall) << result.output;
    EXPECT_EQ(result.output, c.line);
    EXPECT_EQ(snapshot(board.path()), before);
  }
}

// The sysop edits the TSV in their own directory: a relative path is read from there, not from
// the run's directory (which may hold a TSV of its own).
TEST(BoardBinary, WriteAreasReadsARelativeTsvFromTheCallersDirectory) {
  TempDir board;
  TempDir elsewhere;
  copy_demo(board);
  board.write("tovask.toml", "[drives]\nC = \"" + board.str() + "\"\n");
  // A decoy of the same name in the run's directory: if the path were resolved after the change of
  // directory, this one would be read and "Wrong" would show up.
  board.write("areas.tsv", "security\tname\tpath\n0\tWrong\tWRONG\n");
  elsewhere.write("areas.tsv", "security\tname\tpath\n7\tRight\tRIGHT\n");
  const std::string file = (board.path() / "tovask.toml").string();
  const ProcessResult result =
      tovask({"--board", file, "--write-areas", "areas.tsv"}, elsewhere.path());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  // A second process reads the areas back from the board's files, so the check covers what was
  // stored and not just what the first run reported.
  const ProcessResult shown = tovask({"--board", file, "--areas"}, elsewhere.path());
  EXPECT_NE(shown.output.find("Right"), std::string::npos) << shown.output;
  // The old file must not have been merged in either, so its name has to be absent as well.
  EXPECT_EQ(shown.output.find("Wrong"), std::string::npos) << shown.output;
}

}  // namespace
}  // namespace tovask::testing
