/*
 * Pins how a command tail of slash switches becomes RunSettings, and what the banner then reports
 * of them. Most tests are tables: a tail goes through read_run_settings, and the result is
 * compared whole with the defaults as changed by that row. The number reader and the joining of
 * argument words are tested by themselves, since every tail depends on them. One test drives a
 * whole run on a board, to show that an overflowing number stops it before any output.
 */
#include "run/run_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/board.h"
#include "system/cp437.h"
#include "system/run_error.h"
#include "system/screen_console.h"

namespace tovask::testing {
namespace {

// A screen that also keeps every byte written, line ends as CR LF, so trailing blanks show.
class RecordingScreen : public ScreenConsole {
 public:
  // The bytes are kept before the screen takes them, because row_text is compared without trailing
  // blanks and so cannot prove them.
  void write(std::string_view cp437) override {
    transcript.append(cp437);
    ScreenConsole::write(cp437);
  }
  void end_line() override {
    transcript += "\r\n";
    ScreenConsole::end_line();
  }
  // Grows for the life of the screen and is never cleared, so each case needs a screen of its own.
  std::string transcript;
};

// The settings of a run without switches, as the run goes on with them.
RunSettings default_settings() {
  RunSettings s;
  s.title_text = "BBS Files Listing";
  // 31 blanks centre the 17 characters in 80 columns, (80 - 17) / 2 rounded down; the blank that
  // starts every title comes on top.
  s.listing_title = std::string(31, ' ') + " BBS Files Listing";
  s.max_security = 5;
  s.output_name = "FILELIST.LST";
  s.output_path = "FILELIST.LST";
  s.pause_seconds = 4;
  return s;
}

// The banner takes the settings as they are: writing it changes nothing.
RunSettings settle(std::string_view tail, RecordingScreen& screen) {
  // Returned only after the banner is written, so the callers compare what is left once the report
  // has been made.
  const RunSettings settings = read_run_settings(tail);
  write_banner_and_settings(settings, screen);
  return settings;
}

void expect_same(const RunSettings& got, const RunSettings& want) {
  // Equality covers the whole struct, but the message prints only some fields. A difference in
  // output_name, listing_title or a flag such as no_sort fails with no visible cause in the text.
  EXPECT_TRUE(got == want) << "archive_batch [" << got.archive_batch << "] title_text ["
                           << got.title_text << "] dest_path [" << got.dest_path
                           << "] output_path [" << got.output_path << "] max_security "
                           << got.max_security << " pause_seconds " << got.pause_seconds
                           << " with_clr " << got.filemsg_with_clr << " plain "
                           << got.filemsg_plain;
}

// A row states only what its tail changes; an empty function says that the tail leaves every
// default in place.
struct SettingsCase {
  std::string tail;
  std::function<void(RunSettings&)> expect;  // applied to the default settings
};

TEST(RunSettingsTest, SwitchesGiveTheirSettings) {
  // Rows that look alike differ on purpose. A missing or unreadable number after /s gives 0, while
  // /d and /d0 keep the pause of 4. With both /b and /c only filemsg_plain is set, whichever comes
  // first.
  const std::vector<SettingsCase> cases = {
      {"", [](RunSettings&) {}},
      {"   ", [](RunSettings&) {}},
      {"/s10 /nlist.txt /pC:\\OUT\\ /tMy Files",
       [](RunSettings& s) {
         s.max_security = 10;
         // The blank before the next switch is dropped and the name upper-cased: "list.txt "
         // becomes LIST.TXT.
         s.output_name = "LIST.TXT";
         s.dest_path_given = true;
         s.dest_path = "C:\\OUT\\";
         // Path and name are joined as they stand with no separator added, so the backslash has to
         // come from the tail.
         s.output_path = "C:\\OUT\\LIST.TXT";
         s.title_given = true;
         s.title_text = "My Files";
         s.listing_title = std::string(36, ' ') + " My Files";
       }},
      // A title followed by another switch keeps its trailing blank: 9 characters, p = 35.
      {"/tMy Files /s3",
       [](RunSettings& s) {
         s.title_given = true;
         s.title_text = "My Files ";
         s.listing_title = std::string(35, ' ') + " My Files ";
         s.max_security = 3;
       }},
      // A path that ends the line has no trailing blank and keeps its case.
      {"/f /pc:\\out\\",
       [](RunSettings& s) {
         s.format_for_printers = true;
         s.dest_path_given = true;
         s.dest_path = "c:\\out\\";
         s.output_path = "c:\\out\\FILELIST.LST";
       }},
      // Only one trailing blank is removed.
      {"/pc:\\out\\  /nlist.txt  /f",
       [](RunSettings& s) {
         s.dest_path_given = true;
         // Of the two blanks in the tail one stays, and it ends up in the middle of output_path.
         // Another switch follows, so this path is upper-cased, unlike the one above that ends the
         // line.
         s.dest_path = "C:\\OUT\\ ";
         s.output_name = "LIST.TXT ";
         s.output_path = "C:\\OUT\\ LIST.TXT ";
         s.format_for_printers = true;
       }},
      {"/n\x84ndex.bbs",
       [](RunSettings& s) {
         // Upper-casing follows code page 437 and not just ASCII: 0x84 is a small a with umlaut,
         // 0x8E the capital.
         s.output_name = "\x8eNDEX.BBS";
         s.output_path = "\x8eNDEX.BBS";
       }},
      {"/sabc", [](RunSettings& s) { s.max_security = 0; }},
      {"/s", [](RunSettings& s) { s.max_security = 0; }},
      {"/s/f",
       [](RunSettings& s) {
         // The next "/" ends the argument even without a blank between, so /s reads an empty
         // number, 0, and /f still counts.
         s.max_security = 0;
         s.format_for_printers = true;
       }},
      {"/s5.5", [](RunSettings& s) { s.max_security = 5.5f; }},
      {"/S-1", [](RunSettings& s) { s.max_security = -1; }},
      {"/s3 /s7", [](RunSettings& s) { s.max_security = 7; }},
      {"/d0", [](RunSettings&) {}},
      {"/d", [](RunSettings&) {}},
      {"/d-2", [](RunSettings& s) { s.pause_seconds = -2; }},
      {"/D2.5", [](RunSettings& s) { s.pause_seconds = 2.5f; }},
      {"/b /c", [](RunSettings& s) { s.filemsg_plain = true; }},
      {"/c /b", [](RunSettings& s) { s.filemsg_plain = true; }},
      {"/C", [](RunSettings& s) { s.filemsg_with_clr = true; }},
      {"/k", [](RunSettings& s) { s.archive_only = true; }},
      // The batch command is kept as typed, its trailing blank included.
      {"/aMakeArc.bat /E /K /Q",
       [](RunSettings& s) {
         // The switch letters are matched in either case: /E, /K and /Q act as /e, /k and /q
         // would.
         s.archive_requested = true;
         s.archive_batch = "MakeArc.bat ";
         s.archive_as_exe = true;
         s.archive_only = true;
         s.no_sort = true;
       }},
      // Whatever follows a letter without an argument is ignored: this is /f alone.
      {"/fast", [](RunSettings& s) { s.format_for_printers = true; }},
      {"before the first switch /q", [](RunSettings& s) { s.no_sort = true; }},
      {"/x /9 /f /", [](RunSettings& s) { s.format_for_printers = true; }},
      {"//f", [](RunSettings& s) { s.format_for_printers = true; }},
      // A blank after "/" is no switch, and the letter after the blank is none either.
      {"/ s3 / f", [](RunSettings&) {}},
      // A title ends at a "/", which starts the next switch.
      {"/tA /B",
       [](RunSettings& s) {
         s.title_given = true;
         s.title_text = "A ";
         s.listing_title = std::string(39, ' ') + " A ";
         s.filemsg_plain = true;
       }},
      {"/t",
       [](RunSettings& s) {
         // An empty title still counts as given and replaces the default one. Its line is 40
         // centring blanks plus the one that starts every title.
         s.title_given = true;
         s.title_text = "";
         s.listing_title = std::string(41, ' ');
       }},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE("tail \"" + c.tail + "\"");
    RecordingScreen screen;
    // Built afresh for each row, since expect changes it in place.
    RunSettings want = default_settings();
    c.expect(want);
    expect_same(settle(c.tail, screen), want);
  }
}

// What --check warns of: the switches a run skips, as written, and the settings unchanged.
TEST(RunSettingsTest, SkippedSwitchesAreToldAsWritten) {
  struct Case {
    std::string tail;
    // Each entry is the "/" and the one byte after it, in the order of the tail and with repeats
    // kept. It is the "/" alone when another "/" or the end of the tail follows.
    std::vector<std::string> skipped;
  };
  const std::vector<Case> cases = {
      {"/f /s3 /tTitle /c", {}},
      {"/x /9 /f /", {"/x", "/9", "/"}},
      {"/Xylophone/f", {"/X"}},
      {"//f", {"/"}},
      {"/ s3 / f", {"/ ", "/ "}},
      {"/t/z/z", {"/z", "/z"}},         // an empty title, then the same letter twice
      {"/tA /x B", {"/x"}},             // a title ends at the "/" of the next switch
      {"/n\x84ndex /\x81", {"/\x81"}},  // the byte as written, beyond ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tail \"" + c.tail + "\"");
    std::vector<std::string> skipped;
    // Asking for the skipped switches must not alter the reading, so the same tail is read with
    // and without the list.
    expect_same(read_run_settings(c.tail, &skipped), read_run_settings(c.tail));
    EXPECT_EQ(skipped, c.skipped);
  }
}

TEST(RunSettingsTest, TitleIsCentredAndALongOneHasNoLeadingBlanks) {
  struct Case {
    std::size_t length;
    std::size_t blanks;  // before the one blank that starts every title
  };
  // The blanks are (80 - length) / 2 rounded down, and never below 0: 78 gives 1, 79 gives 0, and
  // from 81 on the difference would be negative.
  const std::vector<Case> cases = {{1, 39}, {2, 39}, {78, 1}, {79, 0}, {80, 0},
                                   {81, 0}, {82, 0}, {83, 0}, {200, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("title of " + std::to_string(c.length));
    std::string title;
    // Letters only, because a "/" would end the title early and start a switch.
    for (std::size_t i = 0; i < c.length; ++i) title += static_cast<char>('A' + i % 26);
    const RunSettings settings = read_run_settings("/t" + title);
    EXPECT_EQ(settings.title_text, title);
    EXPECT_EQ(settings.listing_title, std::string(c.blanks, ' ') + " " + title);
  }
}

TEST(NumericArgumentTest, ReadsTheNumberAtTheStart) {
  struct Case {
    std::string argument;
    float value;
  };
  // Leading blanks, tabs and line ends are skipped, then the longest start that forms a number
  // counts. An exponent without digits is dropped ("1e" is 1), no digits at all gives 0, and a
  // value too small for a single becomes 0 without an error.
  const std::vector<Case> cases = {
      {"10 ", 10},
      {"  \t\n\t 7", 7},
      {"+3", 3},
      {"-2", -2},
      {"5.5", 5.5f},
      {"0.1", 0.1f},
      {".5", 0.5f},
      {"-.25", -0.25f},
      {"5.", 5},
      {"1e3", 1000},
      {"1E3", 1000},
      {"2.5e-1", 0.25f},
      {"1e+2", 100},
      {"-1.5E2", -150},
      {".5e1", 5},
      {"1e", 1},
      {"1E+", 1},
      {"3e-", 3},
      {"4ex", 4},
      {"12abc", 12},
      {"1 2", 1},
      {"1.2.3", 1.2f},
      {"007", 7},
      {"", 0},
      {"abc", 0},
      {".", 0},
      {"-", 0},
      {"- 5", 0},
      {"+e5", 0},
      {".e5", 0},
      {"e5", 0},
      {"x5", 0},
      {"1e-50", 0},
      {"1e-99999", 0},
      {"3.4028235e38", std::numeric_limits<float>::max()},
      // Just above halfway between 1 and the next single: rounded once it goes up; rounded
      // to double first it would land on the halfway point and then go down to 1.
      {"1.0000000596046447753906251", std::nextafter(1.0f, 2.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("argument \"" + c.argument + "\"");
    // Compared exactly, not within a tolerance: the result has to be the nearest single, as the
    // last row needs.
    EXPECT_EQ(numeric_argument(c.argument), c.value);
  }
}

TEST(NumericArgumentTest, BeyondSinglePrecisionIsOverflow) {
  // 3.4028236e38 lies just past the point where rounding still gives the largest single;
  // 3.4028235e38 in the table above still rounds to it. The sign makes no difference, nor does a
  // size beyond double precision.
  for (std::string argument : {"1e39", "-1e39", "3.4028236e38", "1e99999", "-1E400 "}) {
    SCOPED_TRACE("argument \"" + argument + "\"");
    try {
      numeric_argument(argument);
      // Reached only when nothing was thrown; it records the failure and lets the other arguments
      // be tried.
      ADD_FAILURE() << "no overflow";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kOverflow);
    }
  }
}

TEST(RunSettingsTest, OverflowingNumberStopsTheRunBeforeTheBanner) {
  for (std::string tail : {"/s1e39", "/f /d-1e39"}) {
    SCOPED_TRACE(tail);
    Board board;
    // Without an area file the run would end with error 53, so the board needs one for the
    // overflow to be the only thing that can stop it.
    board.write_areas({{0, "General", "GEN"}});
    EXPECT_EQ(board.run(tail), kOverflow);
    EXPECT_EQ(board.screen.screen_text().find("Tovask ver"), std::string::npos);
    EXPECT_FALSE(board.exists("FILELIST.LST"));
  }
}

TEST(CommandTailTest, ArgumentsJoinWithOneBlank) {
  struct Case {
    std::vector<std::string> words;
    std::string tail;
  };
  // Blanks at the front of the joined line are dropped, while those inside and at the end stay: "
  // " and " /f" give "/f", but "/f" and an empty word give "/f ".
  const std::vector<Case> cases = {
      {{}, ""},
      {{"/f"}, "/f"},
      {{"/tMy", "Files", "/s3"}, "/tMy Files /s3"},
      {{"/tMy Files ", "/s3"}, "/tMy Files  /s3"},
      {{"", "/f"}, "/f"},
      {{" ", " /f"}, "/f"},
      {{"/f", ""}, "/f "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tail \"" + c.tail + "\"");
    EXPECT_EQ(command_tail_from_arguments(c.words), c.tail);
  }
}

struct BannerCase {
  std::string tail;
  std::vector<std::string> lines;  // the settings lines, each after its square
  // Does nothing by default, so a row may leave it out.
  std::function<void(const RunSettings&)> check = [](const RunSettings&) {};
};

TEST(BannerTest, BannerAndSettingsReport) {
  // Numbers take a leading blank or a minus sign, hence "for-2 seconds". The 0.1 of /s0.1 shows
  // the digits of the single nearest to it, .1000000014901161.
  const std::vector<BannerCase> cases = {
      {"",
       {" Destination Path is Current Directory", " Output Filename is FILELIST.LST",
        " Not Formatting FILELIST.LST for Printers", " Reading File Areas up to Security 5 ",
        " Using a Title of BBS Files Listing", " Pausing for 4 seconds on Completion"}},
      {"/f /amakearc.bat /e /k /s5.5 /q /c /b /d-2 /nlist.txt /tMy Files /pc:\\out\\",
       {" Destination Path is C:\\OUT\\", " Output Filename is LIST.TXT",
        " Formatting LIST.TXT for Printers and Updating FILES.BBS",
        " Only Updating FILES.BBS with Archived Listing and Deleting LIST.TXT",
        " Reading File Areas up to Security 5.5 ", " Using a Title of My Files ",
        " Shelling to Batch File MAKEARC.BAT ", " Not Sorting Output FILES.BBS",
        " Updating FILEMSG.BBS", " Pausing for-2 seconds on Completion"},
       [](const RunSettings& s) {
         EXPECT_EQ(s.dest_path, "c:\\out\\");
         EXPECT_EQ(s.output_path, "c:\\out\\LIST.TXT");
       }},
      {"/k /c /d0 /s0.1",
       {" Destination Path is Current Directory", " Output Filename is FILELIST.LST",
        " Not Formatting FILELIST.LST for Printers",
        " Reading File Areas up to Security .1000000014901161 ",
        " Using a Title of BBS Files Listing", " Updating FILEMSG.BBS and FILEMSG.CLR",
        " Pausing for 4 seconds on Completion"}},
      {"/b /c /sx /d12 /pC:\\Out\\ /n\x87.lst",
       {" Destination Path is C:\\OUT\\", " Output Filename is \x80.LST",
        " Not Formatting \x80.LST for Printers", " Reading File Areas up to Security 0 ",
        " Using a Title of BBS Files Listing", " Updating FILEMSG.BBS",
        " Pausing for 12 seconds on Completion"},
       [](const RunSettings& s) { EXPECT_EQ(s.output_path, "C:\\OUT\\\x80.LST"); }},
  };
  for (const BannerCase& c : cases) {
    SCOPED_TRACE("tail \"" + c.tail + "\"");
    RecordingScreen screen;
    const RunSettings settings = settle(c.tail, screen);
    c.check(settings);

    EXPECT_EQ(screen.row_text(1), "");
    EXPECT_EQ(screen.row_text(2), "Tovask ver 1.3" + std::string(22, ' ') + "03/18/88");
    EXPECT_FALSE(screen.row_text(3).empty());
    EXPECT_EQ(screen.row_text(4), "");
    std::string report;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      // The report starts at row 5, below the empty first row, the two banner rows and another
      // empty one.
      const int row = 5 + static_cast<int>(i);
      std::string shown = kSquare + c.lines[i];
      // Only the copy compared with the screen row loses its trailing blanks; the report text
      // below keeps them for the byte comparison.
      shown.erase(shown.find_last_not_of(' ') + 1);
      EXPECT_EQ(screen.row_text(row), shown) << "row " << row;
      report += kSquare + c.lines[i] + "\r\n";
    }
    const int after = 5 + static_cast<int>(c.lines.size());
    EXPECT_EQ(screen.row_text(after), "");
    // With the six lines of the first case, row 11 is empty and the cursor waits at row 12.
    EXPECT_EQ(screen.row(), after + 1);
    EXPECT_EQ(screen.column(), 1);
    // The exact bytes, trailing blanks included: the report and one empty line end the output.
    const std::size_t first_square = screen.transcript.find(kSquare);
    // Stops the test here if no square was written, as substr would throw on npos.
    ASSERT_NE(first_square, std::string::npos);
    EXPECT_EQ(screen.transcript.substr(first_square), report + "\r\n");
    // 46 bytes are the 14 of the name and version, 22 blanks, 8 of the date and the CR LF. Nothing
    // is recorded ahead of them, although the banner stands on row 2.
    EXPECT_EQ(screen.transcript.substr(0, 46),
              "Tovask ver 1.3" + std::string(22, ' ') + "03/18/88\r\n");
  }
}

}  // namespace
}  // namespace tovask::testing
