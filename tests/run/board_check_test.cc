/*
 * Tests of check_board, which looks over a bulletin board's files and reports what a run with the
 * given switches would trip over, and of misplaced_size_end, which finds sizes that miss their
 * column. A fixture builds a board in a temporary directory, maps drive C: to it and hands the
 * check a read-only view of the files plus a fake shell. Tests first write fileinfo.sys and the
 * FILES.BBS files, then pass a switch tail to the check and compare findings, summary and exit
 * status. Findings split into two streams, the problems and the closing notes of where outputs go,
 * so a test can assert on either alone. Several tests run a table of tails against one board.
 */
#include "run/board_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/board.h"
#include "support/fakes.h"
#include "support/read_only_files.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "system/command_search.h"
#include "system/file_system_wrapper.h"
#include "system/posix_files.h"
#include "system/run_error.h"
#include "system/screen_console.h"

namespace tovask::testing {
namespace {

// A board whose drive C: is its temporary directory; the current directory is the same one.
class BoardCheckTest : public ::testing::Test {
 protected:
  // The members are built in the order they are declared, not the order written here, so dir
  // exists before files asks for its path and files before read_only wraps it. The lambda stands
  // in for the environment lookup.
  BoardCheckTest()
      : files(dir.str(),
              [this](std::string_view name) -> std::optional<std::string> {
                // Only C: is mapped. Any other name gives nullopt, which is what makes D:\FILES
                // fail with error 68 in AreaPathsThatDoNotResolve.
                if (name == "TOVASK_DRIVE_C") return dir.str();
                return std::nullopt;
              }),
        read_only(files) {}

  // Replaces the area file with one record for each spec. Area numbers in the reports are
  // positions in this list, counted from 1.
  void write_areas(const std::vector<AreaSpec>& areas) const {
    dir.write("fileinfo.sys", fileinfo_bytes(areas));
  }

  // Runs the check with no side outputs. It sees the board through read_only, while the shell
  // looks commands up in files directly. Each call starts afresh from the files on disk, so a test
  // may change the board between calls.
  BoardCheck check(std::string_view tail) { return check_board(tail, read_only, shell); }

  // The findings before the notes of where the outputs go, which end every check that
  // reaches the plan.
  static std::vector<CheckFinding> reported(const BoardCheck& check) {
    std::vector<CheckFinding> result;
    for (const auto& finding : check.findings) {
      // The whole prefix must match: other notes, such as "FILEMSG.BBS: NOTE: Empty", are findings
      // in their own right and stay in the result.
      if (!starts_with(finding.line, "Output: NOTE: ")) result.push_back(finding);
    }
    return result;
  }

  // Their report lines, without the summary.
  static std::vector<std::string> lines(const BoardCheck& check) {
    std::vector<std::string> result;
    for (const auto& finding : reported(check)) result.push_back(finding.line);
    return result;
  }

  // The notes of where the outputs go.
  static std::vector<std::string> outputs(const BoardCheck& check) {
    std::vector<std::string> result;
    for (const auto& finding : check.findings) {
      if (starts_with(finding.line, "Output: NOTE: ")) result.push_back(finding.line);
    }
    return result;
  }

  // Declaration order matters from here to shell: each later member holds or uses an earlier one,
  // so moving dir or files down would hand out a reference to, or call, an object not yet
  // constructed.
  TempDir dir;
  PosixFileSystem files;
  ReadOnlyFiles read_only;
  // Command words that count as installed. The shell keeps a reference to this set, so a word
  // inserted in a test body is seen by the next check.
  std::set<std::string> on_path;
  // A file here, or a word on the search path.
  struct Shell : testing::FakeShell {
    Shell(FileSystem& board_files, std::set<std::string>& search_path)
        : files(board_files), path(search_path) {}
    bool finds_command(std::string_view command) override {
      // Only the first word decides: "zip -q FILELIST.ARC FILELIST.LST" is found when "zip" is. A
      // blank command has no first word and is never found, which the empty() test settles before
      // any file lookup.
      const std::string word(first_command_word(command));
      return !word.empty() && (files.exists(word) || path.count(word) > 0);
    }
    FileSystem& files;
    std::set<std::string>& path;
  } shell{files, on_path};
};

// The result is the 1-based column in which a misplaced size ends, or nullopt where the line is a
// proper entry or does not look like one. For "128C.ARC     105,410" that is 8 for the name, 5
// blanks and 7 for the size: 20. The cases accept ends in 20, 22 and 23 and refuse 19 and 26. A
// near end is not enough: the heading, the " CP/M" line and the tab line all end in 20 but have no
// name in column 1, and the too long name is refused though its size ends in 23.
TEST(MisplacedSizeEnd, FindsSizesThatMissColumn21AndNothingElse) {
  // Fills the line up to column 21, so the first digit appended lands in column 22: "5" ends there
  // and "12" ends in 23.
  const std::string pad14 = "FOO.ZIP" + std::string(14, ' ');  // 21 characters
  struct Case {
    std::string line;
    std::optional<int> column;
  };
  const std::vector<Case> cases = {
      {entry("ALPHA.ZIP", "1,234", "Alpha"), std::nullopt},  // an entry line: counted
      {"128C.ARC     105,410 03/04/93 | C=128 C Assembler", 20},
      {"SAP60.LBR     18,176", 20},  // the size ends the line
      {"PLAIN.ZIP    1234567 03-01-88", 20},
      {pad14 + "5 03-01-88  Five bytes", 22},
      {pad14 + "12", 23},
      {"BDSCIOH.OSB  830909 No description available", std::nullopt},  // ends in 19
      {"FOO.ZIP" + std::string(16, ' ') + "123 late", std::nullopt},   // ends in 26
      {"A.ZIP        1,2345 bad grouping", std::nullopt},
      {"A.ZIP       ,123456 comma first", std::nullopt},
      {"A.ZIP        03-01-88 a date", std::nullopt},
      {"A.ZIP  version 1234 of the tool", std::nullopt},  // the size is not the next word
      {"LONGFILENAME.ZIP   1234 too long a name", std::nullopt},
      {"             105,410 heading without a name", std::nullopt},
      {" CP/M CDROM  105,410", std::nullopt},
      {"\tTAB.ZIP     105,410", std::nullopt},
      {"ZBKIT.LBR    111,104", 20},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // The brackets in the message make leading and trailing blanks visible, which is what most of
    // these cases turn on.
    EXPECT_EQ(misplaced_size_end(c.line), c.column) << "line: [" << c.line << "]";
  }
}

TEST_F(BoardCheckTest, CleanBoardHasNothingToReport) {
  // The second area needs level 10, above the 5 of /s5, so its missing directory must not be
  // reported; it still counts among the 2 records of the summary.
  write_areas({{0, "General", "C:\\AREA1"}, {10, "Secret", "C:\\MISSING"}});
  // The mixed case of the directory and file name is deliberate: C:\AREA1\files.bbs has to find
  // them on a host whose names are case-sensitive.
  dir.write("area1/Files.Bbs", crlf({entry("ALPHA.ZIP", "1,234", "Alpha"), " continued"}));
  const BoardCheck result = check("/s5");
  // Only where the two outputs go, by their host paths.
  EXPECT_EQ(lines(result), std::vector<std::string>{});
  EXPECT_EQ(outputs(result),
            (std::vector<std::string>{"Output: NOTE: The listing: " + dir.str() + "/FILELIST.LST",
                                      "Output: NOTE: SUMMARY.RPT: " + dir.str() + "/summary.rpt"}));
  EXPECT_EQ(result.exit_status, 0);
  // The two notes counted here are the output notes; lines() leaves them out, the summary does
  // not.
  EXPECT_EQ(result.summary,
            "Checked 1 area of 2 records: 0 errors, 0 warnings, 2 notes; a run with these "
            "switches would not stop on an error");
}

// A board a run treats exactly as it reads: every step asked for, nothing to warn about.
TEST_F(BoardCheckTest, CleanBoardWithEveryStepHasNothingToReport) {
  write_areas({{0, "General", "C:\\AREA1"}});
  dir.write("area1/FILES.BBS",
            crlf({entry("ALPHA.ZIP", "1,234", "Alpha"), entry("BETA.ZIP", "734,003", "Beta")}));
  // Already in name order, ALPHA before FILELIST, so the sort that /f brings has nothing to move
  // and gives no warning.
  dir.write("DL/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha"),
                                  entry("FILELIST.LST", "9", "Files on this BBS")}));
  // This heading begins with " File" as well, but it is the real statistics heading a run is meant
  // to replace, so it draws no warning, unlike the " File requests" line in the next test.
  dir.write("filemsg.bbs", crlf({"Welcome.", " File Area Statistics as of old", " old totals"}));
  dir.write("filemsg.clr", crlf({"Welcome in colour."}));
  // LF line ends on purpose: with CR LF the batch file warning would appear.
  dir.write("pack.sh", "#!/bin/sh\nzip -q DL/FILELIST.ARC DL/FILELIST.LST\n");
  const BoardCheck result = check("/f /pC:\\DL\\ /apack.sh /c");
  EXPECT_TRUE(reported(result).empty()) << ::testing::PrintToString(lines(result));
  EXPECT_EQ(result.exit_status, 0);
}

// What a run would do other than the sysop may expect, one warning each; the run's status
// stays 0.
TEST_F(BoardCheckTest, WarnsOfEverySurpriseARunHolds) {
  // Three whole records are 3 * 221 = 663 bytes; the 100 added below make 763, which is no
  // multiple of 221. The third record shares the first one's directory, so the single entry there
  // is counted twice and the total comes to 1 + 10000 + 1 = 10002.
  std::string records = fileinfo_bytes({{0, "General", "C:\\AREA1"},
                                        {0, "Big", "C:\\BIG"},
                                        {0, std::string("Bell\a"), "C:\\AREA1"}});
  dir.write("fileinfo.sys", records + std::string(100, '\0'));  // a partial fourth record
  // The name takes 10 columns, two blanks follow and the nine digits fill columns 13 to 21.
  // Columns 15 to 21 hold only the last seven, so 734003200 is counted as 4003200.
  dir.write("area1/FILES.BBS", crlf({"BIGISO.ZIP  734003200  03-01-88  A CD image"}));
  std::vector<std::string> many;
  // 10000 is the smallest count past 9,999, the largest the message says is shown in the normal
  // form.
  for (int i = 0; i < 10000; ++i) many.push_back(entry("F" + std::to_string(i) + ".ZIP", "1", "x"));
  dir.write("big/FILES.BBS", crlf(many));
  // Where /pC:\\DL puts it; ZULU.ZIP goes to the end, the others stay as they are.
  dir.write("DLFILES.BBS", crlf({entry("ZULU.ZIP", "1", "Z"), entry("ALPHA.ZIP", "1", "A"),
                                 "  its description", entry("MIKE.ZIP", "1", "M")}));
  dir.write("filemsg.bbs",
            crlf({"Welcome.", " File requests are answered nightly.", "Thanks for calling."}));
  dir.write("pack.sh", "#!/bin/sh\r\nzip -q FILELIST.ARC FILELIST.LST\r\n");
  // Without the closing backslash, /p is simply put in front of the file names: C:\DL and
  // FILELIST.LST give C:\DLFILELIST.LST, and FILES.BBS becomes DLFILES.BBS in the board's own
  // directory.
  const BoardCheck result = check("/f /pC:\\DL /apack.sh /b");
  EXPECT_EQ(result.exit_status, 0) << ::testing::PrintToString(lines(result));
  const std::vector<std::string> parts = {
      "Area file: WARNING: Its length is not a whole number of 221-byte records",
      "Area file: WARNING: Record 3 holds control bytes in the area name or path",
      "Destination: WARNING: The /p path does not end in a backslash, so the listing is named "
      "C:\\DLFILELIST.LST",
      "Area 1 (General): WARNING: 1 entry's size runs past columns 15 to 21, and a run counts only "
      "what "
      "lies there (line 1; 734003200 counts as 4003200 bytes)",
      "Area 2 (Big): WARNING: 10000 entries: the area summary and SUMMARY.RPT show a count past "
      "9,999 "
      "as %10000",
      "Batch file: WARNING: Its lines end in CR LF",
      "Destination FILES.BBS: WARNING: The sort moves 1 line to keep the files in order (line "
      "1); /q keeps every line in place",
      "Totals: WARNING: 10002 entries in all",
      "FILEMSG.BBS: WARNING: Line 2 begins with \" File\": a run takes each such line for the "
      "statistics heading and replaces it and the line after it",
  };
  // Each part may match at any position among the findings, but only a warning counts: the same
  // text reported as an error or a note would not satisfy the test. Further findings do not fail
  // it.
  for (const std::string& part : parts) {
    bool found = false;
    for (const CheckFinding& finding : result.findings) {
      found =
          found || (finding.kind == CheckFinding::Kind::warning && contains(finding.line, part));
    }
    EXPECT_TRUE(found) << part << "\nnot in " << ::testing::PrintToString(lines(result));
  }
}

// Each area fails in its own way; the first in area order is the run's exit status.
TEST_F(BoardCheckTest, AreaPathsThatDoNotResolve) {
  // Record 6 has level 9, above the limit that holds without /s, so it adds no error and
  // areas_checked stays at 5 although its directory is missing.
  write_areas({{0, "Fine", "C:\\FINE"},
               {0, "No list", "C:\\EMPTY"},
               {0, "Unmapped", "D:\\FILES"},
               {0, "Twice", "C:\\TWICE"},
               {0, "No directory", "C:\\GONE\\DEEPER"},
               {9, "Above the limit", "C:\\GONE"}});
  dir.write("fine/FILES.BBS", crlf({entry("A.ZIP", "1", "A")}));
  // Writing the README is what creates the directory. With the directory there and the list
  // missing the error is 53; where the directory itself is missing, as for area 5, it is 76.
  dir.write("empty/README", "");
  // Two names that differ only in case both match files.bbs, so the DOS name has no single host
  // file. This needs a host file system that keeps both.
  dir.write("twice/FILES.BBS", "");
  dir.write("twice/Files.bbs", "");
  const BoardCheck result = check("");
  const std::vector<CheckFinding> found = reported(result);
  struct Expected {
    int area;
    int number;
    std::string part;
  };
  const std::vector<Expected> expected = {
      {2, kFileNotFound,
       "Area 2 (No list): ERROR 53: File not found: C:\\EMPTY\\files.bbs (" + dir.str() +
           "/empty/files.bbs)"},
      {3, kDeviceUnavailable, "Area 3 (Unmapped): ERROR 68: Drive D: is not mapped"},
      {4, kPathFileAccessError, "Area 4 (Twice): ERROR 75: Ambiguous name"},
      {5, kPathNotFound,
       "Area 5 (No directory): ERROR 76: Path not found: C:\\GONE\\DEEPER\\files.bbs"},
  };
  // Stops the test on a wrong count, since the loop below indexes found by the positions of
  // expected.
  ASSERT_EQ(found.size(), expected.size()) << ::testing::PrintToString(lines(result));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const CheckFinding& finding = found[i];
    EXPECT_EQ(finding.kind, CheckFinding::Kind::error);
    EXPECT_EQ(finding.area_number, expected[i].area);
    EXPECT_EQ(finding.error_number, expected[i].number);
    EXPECT_TRUE(contains(finding.line, expected[i].part)) << finding.line;
  }
  // Four different errors are found; area 2 comes first, so its 53 becomes the status and the
  // error named in the summary.
  EXPECT_EQ(result.exit_status, kFileNotFound);
  EXPECT_EQ(result.areas_checked, 5);
  EXPECT_TRUE(contains(result.summary, "4 errors") &&
              contains(result.summary, "would stop with error 53 (File not found)"))
      << result.summary;
}

TEST_F(BoardCheckTest, LinesARunReadsOtherwiseThanTheSysopExpects) {
  write_areas({{0, "Shifted", "C:\\SHIFT"}, {0, "Long", "C:\\LONG"}, {0, "Unix", "C:\\UNIX"}});
  // Here the size ends in column 20: 9 for the name, 4 blanks, 7 for the size. The whole string is
  // 46 characters, so the first 45 used below bring that line to exactly 255 + 45 = 300.
  const std::string shifted = "ZBKIT.LBR    111,104 03/04/93 | shifted by one";
  dir.write("shift/FILES.BBS",
            crlf({" heading", entry("A.ZIP", "1", "A"), shifted, " continued", shifted}));
  // Line 2 is 300 characters: its second piece also holds a shifted size.
  dir.write("long/FILES.BBS",
            crlf({entry("A.ZIP", "1", "A"), std::string(255, 'x') + shifted.substr(0, 45),
                  std::string(255, 'y')}));
  // LF line ends: read line by line like CR LF ones, so its shifted sizes are found too.
  std::string unix_text;
  // Twenty hits overrun the ten line numbers a report lists, hence "and 10 more" in the third
  // area's warning.
  for (int i = 0; i < 20; ++i) unix_text += shifted + "\n";
  dir.write("unix/FILES.BBS", unix_text);

  const BoardCheck result = check("");
  const std::string host = dir.str();
  EXPECT_EQ(
      lines(result),
      (std::vector<std::string>{
          "Area 1 (Shifted): WARNING: 2 lines look like entries but are not counted: the size does "
          "not end in column 21 (lines 3, 5): C:\\SHIFT\\files.bbs (" +
              host + "/shift/FILES.BBS)",
          "Area 2 (Long): WARNING: 1 line looks like an entry but is not counted: the size does "
          "not end in column 21 (line 2): C:\\LONG\\files.bbs (" +
              host + "/long/FILES.BBS)",
          "Area 2 (Long): WARNING: 1 line is longer than 255 characters and read as pieces of 255 "
          "(line 2): C:\\LONG\\files.bbs (" +
              host + "/long/FILES.BBS)",
          "Area 3 (Unix): WARNING: 20 lines look like entries but are not counted: the size does "
          "not end in column 21 (lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 10 more): "
          "C:\\UNIX\\files.bbs (" +
              host + "/unix/FILES.BBS)"}));
  EXPECT_EQ(result.exit_status, 0);
}

// The label is the number a run shows and the name as fileinfo.sys holds it; an area without
// a name has the number alone.
TEST_F(BoardCheckTest, AreaLinesNameTheArea) {
  // The byte \x81 is u-umlaut in code page 437. It has to come back unchanged in the label, so a
  // conversion to UTF-8 on the way would fail the last expectation.
  write_areas({{0, "", "C:\\NONAME"}, {0, "Spiele f\x81r Kinder", "C:\\GAMES"}});
  dir.write("noname/README", "");
  dir.write("games/README", "");
  const std::vector<std::string> found = lines(check(""));
  ASSERT_EQ(found.size(), 2u) << ::testing::PrintToString(found);
  EXPECT_TRUE(starts_with(found[0], "Area 1: ERROR 53: File not found: ")) << found[0];
  EXPECT_TRUE(starts_with(found[1], "Area 2 (Spiele f\x81r Kinder): ERROR 53: ")) << found[1];
}

TEST_F(BoardCheckTest, ManyLineNumbersAreCountedBeyondTen) {
  write_areas({{0, "Shifted", "C:\\SHIFT"}});
  std::vector<std::string> text;
  // 13 hits: ten are listed by number and the other 3 only counted.
  for (int i = 0; i < 13; ++i) text.push_back("ZBKIT.LBR    111,104 03/04/93");
  dir.write("shift/FILES.BBS", crlf(text));
  const std::vector<std::string> found = lines(check(""));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(contains(found[0],
                       "13 lines look like entries but are not counted: the size does not end in "
                       "column 21 (lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 3 more)"))
      << found[0];
}

TEST_F(BoardCheckTest, AnEmptyAreaFileIsReportedAndLeftInPlace) {
  dir.write("fileinfo.sys", "");
  const BoardCheck result = check("/f");
  // Looks at all findings rather than reported(): with no area record the check ends before the
  // plan, so neither the output notes nor the destination FILES.BBS that /f would need may appear.
  ASSERT_EQ(result.findings.size(), 1u);
  EXPECT_EQ(result.findings[0].line,
            "Area file: ERROR 53: Empty: a run writes \"Cannot Find FILEINFO.SYS\" and deletes the "
            "empty file: fileinfo.sys (" +
                dir.str() + "/fileinfo.sys)");
  EXPECT_EQ(result.exit_status, kFileNotFound);
  // A run would delete the file; the check must only say so.
  EXPECT_TRUE(dir.exists("fileinfo.sys"));
}

TEST_F(BoardCheckTest, TheClosingStepsFiles) {
  write_areas({{0, "General", "C:\\AREA1"}});
  dir.write("area1/FILES.BBS", "");
  // Empty, so /c and /b must note it. The cases without those switches expect no word of it.
  dir.write("filemsg.bbs", "");
  // Creates a directory named listdir, which /nlistdir then names as the output file. The report
  // shows the name in upper case and the host path as it is on disk.
  dir.write("listdir/x", "");
  struct Case {
    std::string tail;
    int exit_status;
    std::vector<std::string> parts;  // one for each report line
  };
  // Each tail isolates one closing step. A missing /p directory hits both the listing and the
  // destination FILES.BBS, hence two lines for one cause. Notes leave the status at 0. In "/n/s3"
  // the next slash ends /n at once, leaving it without a name.
  const std::vector<Case> cases = {
      {"/f /pC:\\OUT\\",
       kPathNotFound,
       {"Listing: ERROR 76: Path not found: C:\\OUT\\FILELIST.LST",
        "Destination FILES.BBS: ERROR 76: Path not found: C:\\OUT\\FILES.BBS"}},
      {"/f /pC:\\AREA1\\", 0, {}},  // the area's own FILES.BBS is the destination's
      {"/f",
       kFileNotFound,
       {"Destination FILES.BBS: ERROR 53: File not found: FILES.BBS (" + dir.str() +
        "/FILES.BBS)"}},
      {"/c",
       0,
       {"FILEMSG.BBS: NOTE: Empty: a run deletes it and skips it: filemsg.bbs",
        "FILEMSG.CLR: NOTE: Missing: a run skips it: filemsg.clr (" + dir.str() + "/filemsg.clr)"}},
      {"/c /b", 0, {"FILEMSG.BBS: NOTE: Empty"}},
      {"/nlistdir",
       kPathFileAccessError,
       {"Listing: ERROR 75: Path/File access error (a directory): LISTDIR (" + dir.str() +
        "/listdir)"}},
      {"/n/s3", kBadFileName, {"Listing: ERROR 64: No output file name given with /n"}},
      {"/s1e99", kOverflow, {"Switches: ERROR 6: Number too large for a switch"}},
  };
  for (const Case& c : cases) {
    const BoardCheck result = check(c.tail);
    const std::vector<std::string> found = lines(result);
    EXPECT_EQ(result.exit_status, c.exit_status) << c.tail;
    // The count must match exactly, so an unexpected extra line fails too. A mismatch ends the
    // whole test, leaving out the later cases, because the loop below would index past the end.
    ASSERT_EQ(found.size(), c.parts.size()) << c.tail << ": " << ::testing::PrintToString(found);
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_TRUE(contains(found[i], c.parts[i])) << c.tail << ": " << found[i];
    }
  }
}

TEST_F(BoardCheckTest, TheArchivingBatchFile) {
  write_areas({{0, "General", "C:\\AREA1"}});
  dir.write("area1/FILES.BBS", "");
  // Capitalised on disk while the switch says pack.sh, so the lookup has to ignore case.
  dir.write("Pack.sh", "#!/bin/sh\n");
  on_path.insert("zip");
  struct Case {
    std::string tail;
    bool old_archive;
    int exit_status;
    std::string part;  // of the one report line; empty for none
  };
  // The two packer.sh cases differ only in whether an old FILELIST.ARC lies there, and both must
  // give error 53. The last case has a batch file that is found, but /n gives the listing the name
  // FILELIST.ARC, so the clash is reported against the listing.
  const std::vector<Case> cases = {
      {"/apack.sh", false, 0, ""},                           // found here, case-insensitively
      {"/azip -q FILELIST.ARC FILELIST.LST", false, 0, ""},  // found on the search path
      // An archive an earlier run left is no longer taken for today's.
      {"/apacker.sh", false, kFileNotFound,
       "Batch file: ERROR 53: Batch file not found here or on the search path; a run stops "
       "when the batch file makes no archive FILELIST.ARC: packer.sh ("},
      {"/apacker.sh", true, kFileNotFound,
       "Batch file: ERROR 53: Batch file not found here or on the search path; a run stops "
       "when the batch file makes no archive FILELIST.ARC: packer.sh ("},
      {"/a", false, kFileNotFound, "Batch file: ERROR 53: No batch file given with /a"},
      {"/apack.sh /nFILELIST.ARC", false, kFileAlreadyExists,
       "Listing: ERROR 58: The listing already has the archive's name"},
  };
  for (const Case& c : cases) {
    if (c.old_archive) dir.write("FILELIST.ARC", "old");
    const BoardCheck result = check(c.tail);
    // Clears the archive so that it cannot reach the next case. Where none was written, remove
    // just returns false.
    std::filesystem::remove(dir.path() / "FILELIST.ARC");
    EXPECT_EQ(result.exit_status, c.exit_status) << c.tail;
    const std::vector<std::string> found = lines(result);
    if (c.part.empty()) {
      // The message is evaluated only when the expectation fails, and then found holds at least
      // one line, so front() is valid.
      EXPECT_TRUE(found.empty()) << c.tail << ": " << found.front();
    } else {
      ASSERT_EQ(found.size(), 1u) << c.tail;
      EXPECT_TRUE(contains(found[0], c.part)) << found[0];
    }
  }
}

// A switch of no known letter: the run skips it and says nothing, the check names it.
TEST_F(BoardCheckTest, UnknownSwitchesAreNamed) {
  write_areas({{0, "General", "C:\\AREA1"}});
  dir.write("area1/FILES.BBS", "");
  struct Case {
    std::string tail;
    std::string line;  // empty: no warning
  };
  // The first tail holds known switches only, one with a blank inside its value, and must stay
  // silent. In the last, a switch is quoted by its slash and first character as typed, so "/Zed"
  // gives "/Z" and "/x9" gives "/x"; a slash with nothing after it is named as "/". Several
  // unknown ones share one line.
  const std::vector<Case> cases = {
      {"/s5 /tMy Files /d-1", ""},
      {"/x",
       "Switches: WARNING: Unknown switch \"/x\": a run ignores it and what follows up to "
       "the next /"},
      {"/s5 /Zed /x9 /",
       "Switches: WARNING: Unknown switches \"/Z\", \"/x\", \"/\": a run ignores "
       "them and what follows up to the next /"},
  };
  for (const Case& c : cases) {
    const BoardCheck result = check(c.tail);
    EXPECT_EQ(result.exit_status, 0) << c.tail;
    EXPECT_EQ(lines(result),
              c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line})
        << c.tail;
  }
}

// A FILES.BBS saved as UTF-8 is copied byte for byte, and "Café" shows as "Caf├⌐": the check
// says so where every high byte of the file is part of a UTF-8 sequence, and not where any
// is not (a code page 437 file, or one with a stray byte).
TEST_F(BoardCheckTest, AFilesBbsInUtf8IsToldApart) {
  write_areas({{0, "Utf8", "C:\\UTF8"},
               {0, "Cp437", "C:\\CP437"},
               {0, "Mixed", "C:\\MIXED"},
               {0, "Broken", "C:\\BROKEN"},
               {0, "Ascii", "C:\\ASCII"}});
  dir.write("utf8/FILES.BBS", crlf({" Caf\xC3\xA9 music", entry("A.ZIP", "1", "A"),
                                    entry("B.ZIP", "1", "\xE2\x82\xAC 5, \xF0\x9F\x8E\xB5")}));
  // \x82 is e-acute in code page 437 but a lone continuation byte in UTF-8, and the box characters
  // \xC9\xCD\xBB form no valid sequence either.
  dir.write("cp437/FILES.BBS", crlf({" Caf\x82 music", entry("A.ZIP", "1", "\xC9\xCD\xBB box")}));
  dir.write("mixed/FILES.BBS",
            crlf({" Caf\xC3\xA9 music", entry("A.ZIP", "1", "Spiele f\x81r Kinder")}));
  // An overlong "/", a surrogate, a sequence cut short by the line end: not UTF-8.
  dir.write("broken/FILES.BBS", crlf({" \xC3\xA9 fine", " \xC0\xAF", " \xED\xA0\x80",
                                      entry("A.ZIP", "1", "\xE2\x82")}));
  // Without any high byte, "every high byte is part of a sequence" holds trivially; the file must
  // still draw no warning.
  dir.write("ascii/FILES.BBS", crlf({entry("A.ZIP", "1", "plain")}));
  const BoardCheck result = check("");
  EXPECT_EQ(lines(result),
            std::vector<std::string>{
                "Area 1 (Utf8): WARNING: 2 lines read as UTF-8, not code page 437 (lines 1, 3): a "
                "run copies the bytes as they are, and each letter beyond ASCII shows as two to "
                "four characters in the listing; save the file in code page 437: "
                "C:\\UTF8\\files.bbs (" +
                dir.str() + "/utf8/FILES.BBS)"});
  EXPECT_EQ(result.exit_status, 0);
}

// Sizes in the overflow form where the size stands, quoted; a "%" elsewhere is no size.
TEST_F(BoardCheckTest, OverflowedSizesInTheDestinationFilesBbs) {
  write_areas({{0, "General", "C:\\AREA1"}});
  dir.write("area1/FILES.BBS", "");
  dir.write("DL/FILES.BBS",
            crlf({entry("ALPHA.ZIP", "1,234", "Alpha, %50 of it"),
                  "FILELIST.LST %2196726   03-18-88  Files on this BBS as of Mar-18-1988",
                  " %1000000 a description line",
                  "FILELIST.ARC %23456789   03-18-88  Archived FILELIST.LST as of Mar-18-1988",
                  "NOTES.TXT    %        no digits"}));
  // FILELIST.LST stands before FILELIST.ARC here, out of name order; /q keeps the lines in place,
  // so no sort warning joins the one expected.
  const BoardCheck result = check("/f /q /pC:\\DL\\");
  EXPECT_EQ(lines(result),
            std::vector<std::string>{
                "Destination FILES.BBS: WARNING: 2 entries show their size in the overflow form "
                "(line 2: %2196726, line 4: %23456789): the size was too wide for its field, and "
                "a program that reads FILES.BBS may not take it for a size: C:\\DL\\FILES.BBS (" +
                dir.str() + "/DL/FILES.BBS)"});
  EXPECT_EQ(result.exit_status, 0);
}

// Every output with its absolute host path, in the run's order, after every other finding:
// relative side outputs are taken from the run's directory.
TEST_F(BoardCheckTest, WhereEachOutputGoes) {
  write_areas({{0, "General", "C:\\AREA1"}});
  dir.write("area1/FILES.BBS", "");
  dir.write("DL/FILES.BBS", "");
  // Creates web, so the page and the catalogue resolve although neither file exists yet. The
  // directory gone is left out on purpose, so the feed's path cannot resolve.
  dir.write("web/README", "");
  dir.write("pack.sh", "#!/bin/sh\n");
  SideOutputPaths side;
  // One relative path, one absolute, one bare name and one in a missing directory. The last still
  // gets its note, with the path as given in place of a host path.
  side.outputs = {{FileRole::web_page, "web/files.html"},
                  {FileRole::catalogue, dir.str() + "/web/files.json"},
                  {FileRole::new_files_list, "NEW.TXT"},
                  {FileRole::atom_feed, "gone/feed.xml"}};
  const BoardCheck result = check_board("/f /pC:\\DL\\ /apack.sh /k", read_only, shell, side);
  const std::string d = dir.str();
  EXPECT_EQ(
      outputs(result),
      (std::vector<std::string>{
          "Output: NOTE: The listing (deleted once archived): " + d + "/DL/FILELIST.LST",
          "Output: NOTE: The archive (the batch file makes it): " + d + "/DL/FILELIST.ARC",
          "Output: NOTE: SUMMARY.RPT: " + d + "/summary.rpt",
          "Output: NOTE: The web page: " + d + "/web/files.html",
          "Output: NOTE: The catalogue: " + d + "/web/files.json",
          "Output: NOTE: The new-files list: " + d + "/NEW.TXT",
          "Output: NOTE: The Atom feed: its path does not resolve (see its error): gone/feed.xml",
          "Output: NOTE: The state file: " + d + "/tovask-state.tsv",
      }));
  // The notes come last, after the error of the feed's missing directory.
  ASSERT_GE(result.findings.size(), 8u);
  for (std::size_t i = result.findings.size() - 8; i < result.findings.size(); ++i) {
    EXPECT_TRUE(starts_with(result.findings[i].line, "Output: NOTE: ")) << result.findings[i].line;
  }
  // The feed's missing directory alone makes the status 76; the notes do not affect it.
  EXPECT_EQ(result.exit_status, kPathNotFound);
}

}  // namespace
}  // namespace tovask::testing
