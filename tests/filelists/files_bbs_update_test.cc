/*
 * Runs update_files_bbs on real files in a temporary directory and compares the complete bytes of
 * the resulting FILES.BBS, and often the rows on a virtual screen, with hand-built expectations.
 * The settings builders stack: settings() describes a plain listing, archive_kept() adds an
 * archive, deleting_mode() adds archive_only. A test passes one of them to update_with(), which
 * writes the input file first, or to update_again(), which works on what the previous run left.
 * The second fixture starts the whole program on a board instead, so the entry it expects can be
 * computed only once the run is over.
 */
#include "filelists/files_bbs_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/board.h"
#include "system/cp437.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

// A string rather than a character, so that + joins it to a literal; a plain char added to a
// literal would be pointer arithmetic.
const std::string kSquareText(1, kSquare);

// The destination directory "dest" in a temporary directory, a virtual screen and a clock
// that shows 18 March 1988, the day the run's date text was made.
class FilesBbsUpdateTest : public ::testing::Test {
 protected:
  // The callback returns nullopt for whatever text it is handed. The "dest" directory is made here
  // because the missing-file test needs it to exist and be empty.
  FilesBbsUpdateTest() : files(dir.str(), [](std::string_view) { return std::nullopt; }) {
    std::filesystem::create_directory(dir.path() / "dest");
  }

  // The other two builders start from this one, so a change here reaches nearly every expectation
  // below: the size 12345 reappears as "12,345" and the date text inside the description and the
  // console line.
  static FilesBbsUpdate settings() {
    FilesBbsUpdate update;
    update.files_bbs_path = "dest\\FILES.BBS";
    update.output_name = "FILELIST.LST";
    update.date_text = "Mar-18-1988";
    update.listing_size = 12345;
    return update;
  }

  // With these settings two entries are expected, the archive with 6,789 and the listing with
  // 12,345; the differing sizes show which one ended up in which line.
  static FilesBbsUpdate archive_kept() {
    FilesBbsUpdate update = settings();
    update.archive_requested = true;
    update.archive_name = "FILELIST.ARC";
    update.archive_size = 6789;
    return update;
  }

  // archive_only takes effect on top of archive_requested, which archive_kept() has set. Set alone
  // it changes nothing, as the last case of EachRoleGetsItsEntry shows.
  static FilesBbsUpdate deleting_mode() {
    FilesBbsUpdate update = archive_kept();
    update.archive_only = true;
    return update;
  }

  // Writes `input` as the destination's FILES.BBS, updates it and returns the new content.
  std::string update_with(const FilesBbsUpdate& update, std::string_view input) {
    dir.write("dest/FILES.BBS", input);
    return update_again(update);
  }
  // Leaves the file as it is on the disk, so a second call sees the entries the first one wrote.
  // That is how the tests check that an entry is found again and not added twice.
  std::string update_again(const FilesBbsUpdate& update) {
    update_files_bbs(update, files, screen, clock);
    return dir.read("dest/FILES.BBS");
  }

  // The screen rows that report an entry written, top to bottom.
  std::vector<std::string> updated_rows() const {
    // Nothing is cleared here, so rows of earlier updates count too. A test that checks these rows
    // in a loop has to clear the screen before each case.
    std::vector<std::string> rows;
    for (int row = 1; row <= Console::kRows; ++row) {
      const std::string text = screen.row_text(row);
      // The blank after "Updated" keeps the "Updating ..." progress row out of the result.
      if (text.starts_with(kSquareText + " Updated ")) rows.push_back(text);
    }
    return rows;
  }

  // Must stay above files: members are constructed in the order of their declaration, and files is
  // built from dir.str().
  TempDir dir;
  PosixFileSystem files;
  ScreenConsole screen;
  FakeClock clock;
};

// The date is the run's date text, not the clock's date, so it stays the same even where a test
// moves the clock.
std::string updated(std::string_view name) {
  return kSquareText + " Updated " + std::string(name) + " to Mar-18-1988";
}

// The laid-out lines: 70 characters for a listing entry, 74 for an archive entry.
std::string listing_entry(std::string_view name, std::string_view size) {
  // The two blanks at the end are part of the entry: 33 columns for name, size and date, then 24
  // characters of text, 11 of date and 2 blanks make 70. The short date comes from the clock, the
  // long one from the settings.
  return entry(name, size, "Files on this BBS as of Mar-18-1988  ", "03-18-88");
}
std::string archive_entry(std::string_view size) {
  return entry("FILELIST.ARC", size, "Archived FILELIST.LST as of Mar-18-1988  ", "03-18-88");
}

const std::string kAlpha = entry("ALPHA.ZIP", "1,000", "Alpha tools");
const std::string kZulu = entry("ZULU.ZIP", "2,000", "Zulu");
// Size and date differ from the ones in settings(), so a line that was left alone cannot pass for
// a rewritten one.
const std::string kOldListing = entry("FILELIST.LST", "999", "Files on this BBS as of Jan-01-1988");
const std::string kOldArchive =
    entry("FILELIST.ARC", "500", "Archived FILELIST.LST as of Jan-01-1988");

TEST_F(FilesBbsUpdateTest, EachRoleGetsItsEntry) {
  // The flag without archive_requested, a combination none of the shared builders gives.
  FilesBbsUpdate archive_only_alone = settings();
  archive_only_alone.archive_only = true;
  struct Case {
    const char* what;
    FilesBbsUpdate update;
    std::vector<std::string> input;
    std::vector<std::string> expected;
    std::vector<std::string> console;
  };
  // Each case lists the file before, the file after and the "Updated" rows. A line that is dropped
  // gets no row of its own: in deleting mode the archive's row is the one expected.
  const std::vector<Case> cases = {
      {"without archiving the listing's entry is rewritten in its place",
       settings(),
       {kAlpha, kOldListing, kZulu},
       {kAlpha, listing_entry("FILELIST.LST", "12,345"), kZulu},
       {updated("FILELIST.LST")}},
      {"a kept archive: both entries appended and sorted in",
       archive_kept(),
       {kAlpha, kZulu},
       {kAlpha, archive_entry("6,789"), listing_entry("FILELIST.LST", "12,345"), kZulu},
       {updated("FILELIST.ARC"), updated("FILELIST.LST")}},
      {"a kept archive: both entries found and rewritten",
       archive_kept(),
       {kAlpha, kOldArchive, kOldListing, kZulu},
       {kAlpha, archive_entry("6,789"), listing_entry("FILELIST.LST", "12,345"), kZulu},
       {updated("FILELIST.ARC"), updated("FILELIST.LST")}},
      {"deleting mode: the listing's line goes, the archive takes the listing entry",
       deleting_mode(),
       {kAlpha, kOldArchive, kOldListing, kZulu},
       {kAlpha, listing_entry("FILELIST.ARC", "6,789"), kZulu},
       {updated("FILELIST.ARC")}},
      {"deleting mode: the archive's entry is appended",
       deleting_mode(),
       {kAlpha, kZulu},
       {kAlpha, listing_entry("FILELIST.ARC", "6,789"), kZulu},
       {updated("FILELIST.ARC")}},
      {"archive_only without archiving: the listing with its own size",
       archive_only_alone,
       {kAlpha, kOldListing, kZulu},
       {kAlpha, listing_entry("FILELIST.LST", "12,345"), kZulu},
       {updated("FILELIST.LST")}},
  };
  for (const Case& c : cases) {
    // updated_rows() reads the whole screen, so rows of the previous case would be counted again.
    screen.clear_screen();
    EXPECT_EQ(update_with(c.update, crlf(c.input)), crlf(c.expected)) << c.what;
    EXPECT_EQ(updated_rows(), c.console) << c.what;
  }
}

TEST_F(FilesBbsUpdateTest, WithoutSortingAppendedEntriesStayAtTheEnd) {
  // ZULU before ALPHA in the input proves that nothing was sorted. It also shows the order of
  // appending, the archive first and then the listing.
  FilesBbsUpdate update = archive_kept();
  update.no_sort = true;
  EXPECT_EQ(update_with(update, crlf({kZulu, kAlpha})),
            crlf({kZulu, kAlpha, archive_entry("6,789"), listing_entry("FILELIST.LST", "12,345")}));
}

TEST_F(FilesBbsUpdateTest, EveryDuplicateIsRewrittenWithItsOwnConsoleLine) {
  // Has its own size and text, yet both are expected to vanish: matching goes by the name, and
  // each matching line is replaced completely. The two results are therefore identical, and
  // sorting puts both below ALPHA.ZIP.
  const std::string other_listing = entry("FILELIST.LST", "5", "An old copy");
  EXPECT_EQ(update_with(settings(), crlf({kOldListing, kAlpha, other_listing})),
            crlf({kAlpha, listing_entry("FILELIST.LST", "12,345"),
                  listing_entry("FILELIST.LST", "12,345")}));
  EXPECT_EQ(updated_rows(),
            (std::vector<std::string>{updated("FILELIST.LST"), updated("FILELIST.LST")}));
}

TEST_F(FilesBbsUpdateTest, DeletingModeDropsTheLastLineNamingTheListing) {
  // Two entries with the same name and different sizes, so that the survivor can be told from the
  // dropped one. "First" with its 100 bytes must come through unchanged, not rewritten with the
  // new listing size.
  const std::string first = entry("FILELIST.LST", "100", "First");
  const std::string second = entry("FILELIST.LST", "200", "Second");
  const std::string beta = entry("BETA.ZIP", "3", "Beta");
  struct Case {
    const char* what;
    std::vector<std::string> input;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"only the later of two goes",
       {kAlpha, first, second, kZulu},
       {kAlpha, listing_entry("FILELIST.ARC", "6,789"), first, kZulu}},
      // A bare name is a fixed line: it holds its place while sorting, and only then is left
      // out; the archive's appended name stays below it.
      {"a bare dropped line keeps its place while sorting",
       {beta, "FILELIST.LST", "A note"},
       {beta, "A note", listing_entry("FILELIST.ARC", "6,789")}},
      // The dropped entry moves with its description; only the entry line itself is left out.
      {"the dropped line moves with its block",
       {kZulu, kOldListing, "  its note", kAlpha},
       {kAlpha, listing_entry("FILELIST.ARC", "6,789"), "  its note", kZulu}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update_with(deleting_mode(), crlf(c.input)), crlf(c.expected)) << c.what;
  }
}

TEST_F(FilesBbsUpdateTest, ALongNameIsAppendedBareAndFoundByItsFirstTwelveCharacters) {
  FilesBbsUpdate update = settings();
  // Sixteen characters, while the name column holds twelve. The line is written without size and
  // date, yet it is expected between ALPHA.ZIP and ZULU.ZIP, so it does take part in the sorting.
  update.output_name = "LONGLISTNAME.LST";
  const std::string once = crlf({kAlpha, "LONGLISTNAME.LST", kZulu});
  EXPECT_EQ(update_with(update, crlf({kAlpha, kZulu})), once);
  // The same content after a second run means that the bare line was recognised; otherwise a
  // second copy would have been appended.
  EXPECT_EQ(update_again(update), once);
  // Covers both runs, since the screen was not cleared between them: a bare name reports no
  // "Updated" row.
  EXPECT_TRUE(updated_rows().empty());
}

TEST_F(FilesBbsUpdateTest, AShortNameIsFoundAgainOnTheNextRun) {
  FilesBbsUpdate update = settings();
  // Nine characters, padded with blanks to the twelve of the name column. The second run has to
  // match the name in spite of that padding.
  update.output_name = "FILES.LST";
  EXPECT_EQ(update_with(update, crlf({kAlpha, kZulu})),
            crlf({kAlpha, listing_entry("FILES.LST", "12,345"), kZulu}));
  // A new size makes the second run visible: the result must hold one FILES.LST line with 20,000,
  // which rules out both an untouched line and an added one.
  update.listing_size = 20000;
  EXPECT_EQ(update_again(update), crlf({kAlpha, listing_entry("FILES.LST", "20,000"), kZulu}));
}

TEST_F(FilesBbsUpdateTest, LinesAreWrittenBackWithCrLfAndTheBytesFromACtrlZOn) {
  // Appended after the last line of text and before any bytes kept from a Ctrl-Z on. The note
  // lines are no entries, so sorting leaves them above it.
  const std::string listing = listing_entry("FILELIST.LST", "12,345");
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
  };
  // In these literals the text right after \x1A must not begin with a hexadecimal digit, because
  // the escape would swallow it; "J" and "s" end it. For "La", Ctrl-Z, "st" the line becomes "La",
  // the new entry follows, and Ctrl-Z with "st" comes last.
  const std::vector<Case> cases = {
      {"a final line without CR LF gets one", "Notes\r\nLast", crlf({"Notes", "Last", listing})},
      {"a Ctrl-Z as the last byte is not written back", "Notes\r\n\x1A", crlf({"Notes", listing})},
      {"the bytes from a Ctrl-Z on follow the last line as they were", "Notes\r\n\x1AJunk\r\n\x1A",
       crlf({"Notes", listing}) + "\x1AJunk\r\n\x1A"},
      {"a Ctrl-Z inside a line ends the line", "Notes\r\nLa\x1Ast",
       crlf({"Notes", "La", listing}) + "\x1Ast"},
      {"a LF ends a line, the LFs after a CR belong to its end", "A\nB\r\n\n\nC\r\n",
       crlf({"A", "B", "C", listing})},
      {"an empty file becomes the one listing entry", "", crlf({listing})},
  };
  for (const Case& c : cases) {
    screen.clear_screen();
    EXPECT_EQ(update_with(settings(), c.input), c.expected) << c.what;
    EXPECT_EQ(updated_rows(), std::vector<std::string>{updated("FILELIST.LST")}) << c.what;
  }
}

TEST_F(FilesBbsUpdateTest, ALineLongerThan255CharactersIsWrittenBackWhole) {
  // 33 columns before the description plus 270 characters give 303, well past 255. It stands
  // before ALPHA.ZIP in the input so that the long line must also move as one piece.
  const std::string long_zulu = entry("ZULU.ZIP", "2,000", std::string(270, 'd'));
  // Not an entry, so it divides the file: the two entries above it are sorted among themselves,
  // and the listing's entry, appended below it, does not move up across it.
  const std::string rule(300, '-');
  ASSERT_GT(long_zulu.size(), 300u);
  EXPECT_EQ(update_with(settings(), crlf({long_zulu, kAlpha, rule})),
            crlf({kAlpha, long_zulu, rule, listing_entry("FILELIST.LST", "12,345")}));
}

TEST_F(FilesBbsUpdateTest, EntriesAreLaidOutInFixedColumns) {
  struct Case {
    std::uint64_t listing_size;
    std::uint64_t archive_size;
    const char* listing;
    const char* archive;
  };
  // The pairs cover the edges of the seven-column size field: 999,999 fills it, 0 is shown as a
  // single digit, and 1000000 is the first size that overflows.
  const std::vector<Case> cases = {
      {12345, 6789, "FILELIST.LST   12,345  03-18-88  Files on this BBS as of Mar-18-1988  ",
       "FILELIST.ARC    6,789  03-18-88  Archived FILELIST.LST as of Mar-18-1988  "},
      {999999, 0, "FILELIST.LST  999,999  03-18-88  Files on this BBS as of Mar-18-1988  ",
       "FILELIST.ARC        0  03-18-88  Archived FILELIST.LST as of Mar-18-1988  "},
      // Seven digits do not fit the size field: it gives way to "%", the digits and a blank.
      {1000000, 23456789, "FILELIST.LST %1000000   03-18-88  Files on this BBS as of Mar-18-1988  ",
       "FILELIST.ARC %23456789   03-18-88  Archived FILELIST.LST as of Mar-18-1988  "},
  };
  for (const Case& c : cases) {
    FilesBbsUpdate update = archive_kept();
    update.listing_size = c.listing_size;
    update.archive_size = c.archive_size;
    // Starting from an empty file leaves exactly the two new lines, the archive above the listing.
    EXPECT_EQ(update_with(update, ""), crlf({c.archive, c.listing})) << c.listing_size;
    // An overflowing size makes the line longer, so the fixed widths of 70 and 74 hold just for
    // the smaller sizes.
    if (c.listing_size < 1000000) {
      EXPECT_EQ(std::string_view(c.listing).size(), 70u);
      EXPECT_EQ(std::string_view(c.archive).size(), 74u);
    }
  }
}

TEST_F(FilesBbsUpdateTest, TheShortDateIsTheDateWhenWritingBegins) {
  // One minute past midnight, a day later than the date text. The short date follows the clock to
  // 03-19-88 while the description keeps Mar-18-1988.
  clock.set_text({1988, 3, 19, 0, 1, 0});  // the run began before midnight
  EXPECT_EQ(update_with(settings(), ""),
            crlf({"FILELIST.LST   12,345  03-19-88  Files on this BBS as of Mar-18-1988  "}));
}

TEST_F(FilesBbsUpdateTest, ConsoleShowsEachStep) {
  // A lower-case destination with an accented letter shows upper-cased where the step says so.
  dir.write("d\x84st/files.bbs", crlf({kZulu}));
  FilesBbsUpdate update = archive_kept();
  // The name is given in upper case although the file on the disk is files.bbs, so the update must
  // find it regardless of case. In code page 437 the byte 84 is a small a with diaeresis and 8E
  // its capital, which a plain ASCII conversion would not change.
  update.files_bbs_path = "d\x84st\\FILES.BBS";
  const std::string sorting = kSquareText + " Sorting D\x8EST\\FILES.BBS    ...may take a while";
  // The second pass works on the file the first one left. Its entries are then found instead of
  // appended, and the same two "Updated" rows are expected either way.
  for (bool no_sort : {false, true}) {
    screen.clear_screen();
    update.no_sort = no_sort;
    update_files_bbs(update, files, screen, clock);
    // The first row is blank, so the output begins on row 2. "Analyzing" shows the path as it was
    // given; the later steps show it in capitals.
    std::vector<std::string> expected = {"", kSquareText + " Analyzing d\x84st\\FILES.BBS"};
    if (!no_sort) expected.push_back(sorting);
    expected.push_back(kSquareText + " Updating D\x8EST\\FILES.BBS");
    expected.push_back(updated("FILELIST.ARC"));
    expected.push_back(updated("FILELIST.LST"));
    std::vector<std::string> rows;
    for (int row = 1; row <= static_cast<int>(expected.size()); ++row) {
      rows.push_back(screen.row_text(row));
    }
    EXPECT_EQ(rows, expected) << "no_sort " << no_sort;
    // The cursor stands on the row after the last message, so that message too ended its line.
    EXPECT_EQ(screen.row(), static_cast<int>(expected.size()) + 1);
  }
  // The file keeps the name it had on the disk.
  EXPECT_TRUE(dir.exists("d\x84st/files.bbs"));
  EXPECT_FALSE(dir.exists("d\x84st/FILES.BBS"));
}

TEST_F(FilesBbsUpdateTest, AMissingFilesBbsIsFileNotFoundAndCreatesNothing) {
  try {
    update_files_bbs(settings(), files, screen, clock);
    // Reached when the call returns normally; without it the test would pass although nothing was
    // thrown.
    FAIL() << "no RunError";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kFileNotFound);
  }
  // An empty directory shows that neither a new FILES.BBS nor a temporary file was left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "dest"));
}

// A write that fails half way (here the file size limit of the process, which binds root too)
// leaves the old FILES.BBS exactly as it was, and no stray file beside it.
TEST_F(FilesBbsUpdateTest, AFailedWriteLeavesTheOldFileIntact) {
  const std::string old = crlf({kAlpha, kOldListing, kZulu});
  dir.write("dest/FILES.BBS", old);
  // The limit set below applies to a whole process and its hard value cannot be raised again
  // without privilege, so it is set in a child; the parent stays unlimited and inspects the disk
  // afterwards.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write beyond
    // the limit fails with an error instead, which the code under test can report.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit of 40 bytes, less than the first entry line and a bit of the second, so
    // writing the three new lines must break off part way.
    const rlimit limit{40, 40};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      update_files_bbs(settings(), files, screen, clock);
    } catch (const RunError& error) {
      // Hands the error number to the parent as the exit status, of which eight bits arrive. _exit
      // also ends the child without unwinding the test or flushing the buffers it copied from the
      // parent.
      _exit(error.number());
    }
    // Status 0 stands for an update that did not fail, which the parent then rejects.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kDiskFull);
  EXPECT_EQ(dir.read("dest/FILES.BBS"), old);
  // A default-constructed iterator marks the end, so the distance is the number of names in the
  // directory: FILES.BBS and nothing else.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "dest"),
                          std::filesystem::directory_iterator()),
            1);
}

// The size as a listing entry shows it: groups of three digits parted by commas.
std::string with_commas(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so an inserted comma never shifts a position still to come: 1234567
  // becomes 1234,567 at 7 and 1,234,567 at 4, and 1 ends the loop. Three digits or fewer stay as
  // they are.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// Whole runs with /f on a board of one area; the destination FILES.BBS is the board's own.
class FilesBbsRunTest : public ::testing::Test {
 protected:
  // Gives the run one area with one file to list; the board's own FILES.BBS is left for each test
  // to write.
  FilesBbsRunTest() {
    board.write_areas({{0, "General", "AREA1"}});
    board.write("AREA1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha")}));
  }
  // The listing's entry as the run lays it out, with the listing's final size.
  std::string listing_line() const {
    // Reads the finished listing from the disk, so this must be called after board.run(); its size
    // is not known earlier.
    return listing_entry("FILELIST.LST", with_commas(board.read("FILELIST.LST").size()));
  }

  Board board;
};

TEST_F(FilesBbsRunTest, EveryDescriptionStaysUnderItsFileAndEveryHeadingInItsSection) {
  const std::string rule(46, '=');
  // 33 blanks bring the text below the description column of an entry. Lines of this form, with or
  // without the bar, belong to the entry above and have to travel with it.
  const std::string pipe = std::string(33, ' ') + "| ";
  const std::string telix = entry("TELIX.ZIP", "245,000", "Telix terminal program");
  const std::string procomm = entry("PROCOMM.ZIP", "180,000", "Procomm terminal");
  const std::string binkley = entry("BINKLEY.ZIP", "300,123", "Binkley mailer");
  const std::string zip = entry("ZIP.EXE", "50,000", "Zip archiver");
  const std::string arj = entry("ARJ.EXE", "90,000", "ARJ archiver");
  const std::string lha = entry("LHA.EXE", "45,000", "LHA archiver");
  const std::string news = entry("NEWS.TXT", "1,024", "News of the board");
  const std::string faq = entry("FAQ.TXT", "2,048", "Frequent questions");
  // The entries are out of order within their sections, and several carry description lines, one
  // of them indented by a tab. Rules, headings and empty lines separate the sections, and no entry
  // may cross them.
  board.write("FILES.BBS", crlf({rule,
                                 "  Communications",
                                 rule,
                                 telix,
                                 pipe + "Version 3.51, with scripts",
                                 pipe + "Shareware",
                                 procomm,
                                 std::string(33, ' ') + "the classic one",
                                 binkley,
                                 "",
                                 rule,
                                 "  Utilities",
                                 rule,
                                 zip,
                                 "\tpacks and unpacks",
                                 arj,
                                 pipe + "by R. Jung",
                                 lha,
                                 "",
                                 " Uploaded by callers:",
                                 news,
                                 faq,
                                 pipe + "and their answers"}));
  ASSERT_EQ(board.run("/f /d-1"), 0) << board.screen.screen_text();
  // Sorted section by section: BINKLEY moves up past PROCOMM and TELIX, and each takes its
  // description along. The listing's entry was appended at the end, so it is sorted into the last
  // section, between FAQ.TXT and NEWS.TXT.
  EXPECT_EQ(board.read("FILES.BBS"), crlf({rule,
                                           "  Communications",
                                           rule,
                                           binkley,
                                           procomm,
                                           std::string(33, ' ') + "the classic one",
                                           telix,
                                           pipe + "Version 3.51, with scripts",
                                           pipe + "Shareware",
                                           "",
                                           rule,
                                           "  Utilities",
                                           rule,
                                           arj,
                                           pipe + "by R. Jung",
                                           lha,
                                           zip,
                                           "\tpacks and unpacks",
                                           "",
                                           " Uploaded by callers:",
                                           faq,
                                           pipe + "and their answers",
                                           listing_line(),
                                           news}));
}

TEST_F(FilesBbsRunTest, AnEntryAfterAStrayCtrlZSurvivesByteForByte) {
  // Starts with the Ctrl-Z that ends the text, followed by what looks like a proper entry. The
  // explicit length of 4 is needed because the last piece begins with a NUL byte, where a plain
  // literal would stop.
  const std::string after = "\x1A" + crlf({entry("STRAY.ZIP", "10", "Beyond the end mark")}) +
                            std::string("\x00\x1A\xFE\r", 4);
  board.write("FILES.BBS", crlf({kZulu, kAlpha}) + after);
  ASSERT_EQ(board.run("/f /d-1"), 0) << board.screen.screen_text();
  // The two real entries are sorted around the new one, while STRAY.ZIP stays behind the Ctrl-Z,
  // neither sorted nor altered.
  EXPECT_EQ(board.read("FILES.BBS"), crlf({kAlpha, listing_line(), kZulu}) + after);
}

}  // namespace
}  // namespace tovask::testing
