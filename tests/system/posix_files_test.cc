/*
 * Checks how DOS-style names with drive letters, backslashes and code page 437 letters are turned
 * into host files, and what happens when those files are read, replaced, removed or listed. A
 * fixture builds a small tree in a temporary directory and answers drive look-ups from a map; the
 * tests act through the file system object and then look at the real directory beside it. Failures
 * are caught as RunError values and compared by number, reason and names. Many tables run twice,
 * with directory listings read afresh and with listings kept, because both must give the same
 * answers. Later tests pass host paths directly and hold the POSIX calls and the standard-library
 * ones to the same results.
 */
#include "system/posix_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/standard_host_calls.h"
#include "support/temp_dir.h"
#include "system/posix_file_handles.h"
#include "system/run_error.h"

namespace tovask {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Reads until read() returns 0, which is taken as the end of the file. Content longer than 1000
// bytes takes several rounds, and appending by count keeps zero bytes.
std::string read_all(InputFile& file) {
  std::string content;
  char buffer[1000];
  while (std::size_t n = file.read(buffer, sizeof buffer)) content.append(buffer, n);
  return content;
}

// A set makes the comparison independent of the order the directory yields. Names with a leading
// dot are included, so a temporary left behind shows up as an extra entry.
std::set<std::string> entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& item : fs::directory_iterator(directory)) {
    names.insert(item.path().filename().string());
  }
  return names;
}

// The RunError `action` throws; a failure when it throws none.
std::optional<RunError> error_of(const std::function<void()>& action) {
  // Another exception type is not caught here; it reaches the test framework and fails the test
  // there.
  try {
    action();
  } catch (const RunError& error) {
    return error;
  }
  // This failure does not stop the test. Callers get an empty optional and must check it before
  // they read the error.
  ADD_FAILURE() << "no RunError";
  return std::nullopt;
}

// A board-like tree: the current directory is the temporary directory itself, drive C is its
// subdirectory cdrive, drive D is unmapped, drive E is set empty, drive M names a missing one.
class PosixFilesTest : public ::testing::Test {
 protected:
  // The file system object already exists when this body runs, but its look-up reads the map at
  // call time, so the variables filled in here are seen.
  PosixFilesTest() {
    dir.write("AREAS/UTIL/FILES.BBS", "util upper");
    dir.write("AREAS/UTIL/files.bbs", "util lower");
    // Mixed case on the host, so neither an all-upper nor an all-lower request can match byte for
    // byte.
    dir.write("AREAS/Games/Files.Bbs", "games");
    dir.write("AREAS/Games/\x84RGER.TXT", "a umlaut");
    // Two directories that differ only in case. A path that spells it "Dup" equals neither, which
    // is how the ambiguous directory case below comes about. The tree needs a case-sensitive host
    // file system.
    dir.write("DUP/x", "1");
    dir.write("dup/x", "2");
    dir.write("files.bbs", "root");
    dir.write("cdrive/Areas/Doc.txt", "on drive c");
    dir.write("cdrive/TOP.TXT", "top");
    // The value ends in a slash on purpose; the host paths expected below still have a single
    // slash after cdrive.
    variables["TOVASK_DRIVE_C"] = dir.str() + "/cdrive/";
    variables["TOVASK_DRIVE_E"] = "";
    variables["TOVASK_DRIVE_M"] = dir.str() + "/missing";
  }

  // The opened file is a temporary that lives to the end of the full expression, so it is still
  // open while read_all runs.
  std::string content(std::string_view dos) { return read_all(*files.open_read(dos)); }

  TempDir dir;
  // The transparent comparison lets find() take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> variables;
  std::vector<std::string> looked_up;
  // Declared last because its initializer uses dir and its look-up uses the map and the vector;
  // being last, it is also destroyed before them.
  PosixFileSystem files{dir.str(), [this](std::string_view name) -> std::optional<std::string> {
                          // Recorded before the search, so names that have no variable are noted
                          // as well.
                          looked_up.emplace_back(name);
                          auto it = variables.find(name);
                          if (it == variables.end()) return std::nullopt;
                          return it->second;
                        }};
};

TEST_F(PosixFilesTest, ResolvesExactNamesFirstThenIgnoringCase) {
  struct Case {
    std::string dos;
    std::string content;
  };
  // Take "C:\AREAS\DOC.TXT": drive C gives the cdrive directory, AREAS matches Areas there and
  // DOC.TXT matches Doc.txt, so the content is "on drive c". Every directory on the way is matched
  // by the same rule as the last name.
  const std::vector<Case> cases = {
      // Both case variants exist: the exact one wins.
      {"AREAS\\UTIL\\FILES.BBS", "util upper"},
      {"AREAS\\UTIL\\files.bbs", "util lower"},
      {"areas\\games\\FILES.BBS", "games"},
      {"AREAS/GAMES/files.bbs", "games"},
      // Code page 437: 0x8E is the capital of 0x84.
      {"AREAS\\GAMES\\\x8ERGER.TXT", "a umlaut"},
      {"areas\\games\\\x84rger.txt", "a umlaut"},
      {"files.bbs", "root"},
      {"FILES.BBS", "root"},
      // A leading backslash is still the current directory.
      {"\\files.bbs", "root"},
      {"AREAS\\..\\Files.Bbs", "root"},
      {".\\AREAS\\.\\UTIL\\files.bbs", "util lower"},
      {"C:\\AREAS\\DOC.TXT", "on drive c"},
      {"c:areas/doc.txt", "on drive c"},
      {"C:TOP.TXT", "top"},
  };
  // Afresh, and from listings kept as a run keeps them (twice: read, then from memory).
  for (const bool keep : {false, true}) {
    files.keep_directory_listings(keep);
    // One pass suffices without kept listings. With them, the second pass repeats each look-up
    // when the directories have already been read, so a listing that answers differently the
    // second time is caught.
    for (int pass = 0; pass < (keep ? 2 : 1); ++pass) {
      for (const auto& c : cases) {
        SCOPED_TRACE(c.dos + (keep ? " (kept listings)" : ""));
        EXPECT_EQ(content(c.dos), c.content);
        EXPECT_TRUE(files.exists(c.dos));
        EXPECT_EQ(files.file_size(c.dos), c.content.size());
      }
    }
  }
}

TEST_F(PosixFilesTest, HostPathIsTheMatchOrTheNameAsFormed) {
  // The result takes the host's spelling for every part that matches. For a last name without a
  // match, as in New.Lst below, the directories are still corrected and the name stays as it was
  // typed.
  EXPECT_EQ(files.host_path("areas\\games\\FILES.BBS"), dir.str() + "/AREAS/Games/Files.Bbs");
  EXPECT_EQ(files.host_path("areas\\games\\New.Lst"), dir.str() + "/AREAS/Games/New.Lst");
  EXPECT_EQ(files.host_path("c:\\areas\\x"), dir.str() + "/cdrive/Areas/x");
  // A directory is a path like any other here.
  EXPECT_EQ(files.host_path("areas\\GAMES"), dir.str() + "/AREAS/Games");

  auto file = files.open_read("areas\\games\\FILES.BBS");
  // An open file carries both spellings: the DOS name exactly as requested and the host path it
  // was resolved to.
  EXPECT_EQ(file->name().dos, "areas\\games\\FILES.BBS");
  EXPECT_EQ(file->name().host, dir.str() + "/AREAS/Games/Files.Bbs");
}

TEST_F(PosixFilesTest, DriveLettersLookUpTheirVariable) {
  EXPECT_EQ(content("c:top.txt"), "top");
  // Exactly one look-up: the variable is asked for when a path names the drive, not when the file
  // system is built, and its name holds the letter in upper case although the path had "c:".
  EXPECT_EQ(looked_up, std::vector<std::string>{"TOVASK_DRIVE_C"});
  auto error = error_of([&] { files.open_read("d:\\FILES.BBS"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->number(), kDeviceUnavailable);
  EXPECT_EQ(error->reason(), "Drive D: is not mapped (set TOVASK_DRIVE_D)");
  // The DOS name in the error is the caller's own spelling, while the reason text shows the drive
  // in upper case.
  EXPECT_EQ(error->dos_name(), "d:\\FILES.BBS");
}

TEST_F(PosixFilesTest, FailuresCarryTheirNumberAndBothNames) {
  using Op = std::function<void(FileSystem&, std::string_view)>;
  // These wrappers drop the results so that calls of different types fit one table. For
  // create_replacement that also means a file opened by mistake is given up at once, without
  // close().
  const Op open_read = [](FileSystem& f, std::string_view p) { f.open_read(p); };
  const Op file_size = [](FileSystem& f, std::string_view p) { f.file_size(p); };
  const Op remove_file = [](FileSystem& f, std::string_view p) { f.remove_file(p); };
  const Op replace = [](FileSystem& f, std::string_view p) { f.create_replacement(p); };
  const Op exists = [](FileSystem& f, std::string_view p) { f.exists(p); };
  const Op host_path = [](FileSystem& f, std::string_view p) { f.host_path(p); };
  struct Case {
    std::string what;
    Op op;
    std::string dos;
    int number;
    // False for the rows that fail before any host path can be formed: a drive without a usable
    // mapping, or a malformed name. The other rows got as far as a host path and must report it.
    bool has_host;
  };
  // The directory part is judged before the last name. "NOPE\FILES.BBS" is path not found,
  // "AREAS\NONE.BBS" is file not found, and "files.bbs\X" counts as a missing path because a file
  // stands where a directory is needed.
  const std::vector<Case> cases = {
      {"unmapped drive", open_read, "D:\\FILES.BBS", kDeviceUnavailable, false},
      {"empty mapping", replace, "E:NEW.TXT", kDeviceUnavailable, false},
      {"unmapped drive, exists", exists, "d:x", kDeviceUnavailable, false},
      {"unmapped drive, host path", host_path, "D:X", kDeviceUnavailable, false},
      {"missing directory", open_read, "NOPE\\FILES.BBS", kPathNotFound, true},
      {"missing deeper directory", replace, "AREAS\\NOPE\\NEW.TXT", kPathNotFound, true},
      {"file as directory", open_read, "files.bbs\\X", kPathNotFound, true},
      {"missing directory, host path", host_path, "NOPE\\X", kPathNotFound, true},
      {"drive mapped to nothing", open_read, "M:\\X", kPathNotFound, true},
      {"missing file", open_read, "AREAS\\NONE.BBS", kFileNotFound, true},
      {"missing file, size", file_size, "AREAS\\NONE.BBS", kFileNotFound, true},
      {"missing file, remove", remove_file, "C:NONE", kFileNotFound, true},
      {"directory, open", open_read, "AREAS", kPathFileAccessError, true},
      {"directory, size", file_size, "AREAS\\UTIL", kPathFileAccessError, true},
      {"directory, remove", remove_file, "areas", kPathFileAccessError, true},
      {"directory below, replace", replace, "AREAS\\GAMES", kPathFileAccessError, true},
      {"directory, replace", replace, "c:areas", kPathFileAccessError, true},
      {"ambiguous file", open_read, "AREAS\\UTIL\\Files.bbs", kPathFileAccessError, true},
      {"ambiguous file, replace", replace, "AREAS\\UTIL\\Files.bbs", kPathFileAccessError, true},
      {"ambiguous file, exists", exists, "AREAS\\UTIL\\Files.bbs", kPathFileAccessError, true},
      {"ambiguous directory", open_read, "Dup\\x", kPathFileAccessError, true},
      {"name ends in separator", open_read, "AREAS\\", kBadFileName, false},
      {"wildcard", replace, "A*.TXT", kBadFileName, false},
      {"empty name", exists, "", kBadFileName, false},
  };
  for (const bool keep : {false, true}) {
    files.keep_directory_listings(keep);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (keep ? " (kept listings)" : ""));
      auto error = error_of([&] { c.op(files, c.dos); });
      // error_of has already recorded the failure, so the loop goes on to the next row instead of
      // reading an empty optional.
      if (!error) continue;
      EXPECT_EQ(error->number(), c.number) << error->report_line();
      EXPECT_EQ(error->dos_name(), c.dos);
      EXPECT_EQ(!error->host_name().empty(), c.has_host) << error->report_line();
      // Ties the row's label to the message: a label that begins with "ambiguous" requires the
      // word "Ambiguous" in the reason, and any other label forbids it. A new row must be labelled
      // accordingly.
      EXPECT_EQ(error->reason().find("Ambiguous") != std::string::npos,
                c.what.find("ambiguous") == 0)
          << error->reason();
    }
  }
  // Nothing was created or removed on the way.
  EXPECT_EQ(entries(dir.path()),
            (std::set<std::string>{"AREAS", "DUP", "dup", "files.bbs", "cdrive"}));
  // Checked apart from the root because several rows aim at this directory or at names below
  // AREAS, where a stray temporary would land.
  EXPECT_EQ(entries(dir.path() / "AREAS" / "Games"),
            (std::set<std::string>{"Files.Bbs", "\x84RGER.TXT"}));
}

TEST_F(PosixFilesTest, ExistsIsFalseForWhatIsMissingOrNotAFile) {
  // A missing directory, a file used as a directory and a drive mapped to a missing directory all
  // answer false here. An unmapped drive, an ambiguous name or a malformed one raises an error
  // instead, as the failure table above shows.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"files.bbs", true},      {"AREAS\\NONE", false},  {"NOPE\\X", false},
      {"AREAS", false},         {"files.bbs\\X", false}, {"C:\\AREAS\\NONE", false},
      {"M:\\FILES.BBS", false},
  };
  for (const bool keep : {false, true}) {
    files.keep_directory_listings(keep);
    for (const auto& [dos, expected] : cases) EXPECT_EQ(files.exists(dos), expected) << dos;
  }
}

TEST_F(PosixFilesTest, ADanglingLinkUnderTheExactNameStillWins) {
  dir.write("LINKS/GONE.LST", "other case");
  // The link's target does not exist, but its name is a directory entry. The exact spelling
  // therefore matches it, and the look-up must not fall back to GONE.LST, which differs only in
  // case.
  fs::create_symlink("nowhere", dir.path() / "LINKS" / "gone.lst");
  for (const bool keep : {false, true}) {
    files.keep_directory_listings(keep);
    EXPECT_FALSE(files.exists("LINKS\\gone.lst"));
    auto error = error_of([&] { files.open_read("LINKS\\gone.lst"); });
    // The assertion guards the reads of the optional that follow.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), kFileNotFound);
    EXPECT_EQ(content("LINKS\\GONE.LST"), "other case");
  }
}

// While listings are kept, a directory is read once; every change this file system makes is
// seen at once, and a change made behind its back only once the listings are dropped.
TEST_F(PosixFilesTest, KeptListingsFollowEveryChangeTheFileSystemMakes) {
  files.keep_directory_listings(true);
  // This miss makes the file system read the directory before the file exists, so the look-up
  // after close() succeeds only if the kept listing was updated.
  EXPECT_FALSE(files.exists("AREAS\\GAMES\\NEW.LST"));
  auto created = files.create_replacement("AREAS\\GAMES\\new.lst");
  created->close();
  // Asked for in upper case, answered with the lower-case spelling the file was created under.
  EXPECT_EQ(files.host_path("AREAS\\GAMES\\NEW.LST"), dir.str() + "/AREAS/Games/new.lst");
  // A replacement's new name appears with its close(); the temporary never answers a look-up.
  auto replacement = files.create_replacement("areas\\games\\Report.Txt");
  // The replacement is open but not closed, so its final name must still be absent from the kept
  // listing.
  EXPECT_FALSE(files.exists("AREAS\\GAMES\\REPORT.TXT"));
  replacement->write("r");
  replacement->close();
  EXPECT_EQ(content("AREAS\\GAMES\\REPORT.TXT"), "r");
  // The request is in upper case and the file on disk is new.lst, so the listing has to drop the
  // name that was matched, not the name that was asked for.
  files.remove_file("AREAS\\GAMES\\NEW.LST");
  EXPECT_FALSE(files.exists("AREAS\\GAMES\\new.lst"));
  // A replacement dropped without close() leaves the directory as it was.
  { auto dropped = files.create_replacement("AREAS\\GAMES\\Gone.Txt"); }
  EXPECT_FALSE(files.exists("AREAS\\GAMES\\GONE.TXT"));

  // Another program's file: the kept listing does not show it; dropped listings do.
  EXPECT_TRUE(files.exists("AREAS\\GAMES\\FILES.BBS"));
  // Written through the helper and not through the file system under test, so nothing tells the
  // kept listing about it.
  dir.write("AREAS/Games/BATCH.ARC", "made by the batch file");
  EXPECT_FALSE(files.exists("AREAS\\GAMES\\batch.arc"));
  // Turning the keeping off discards what was read so far, which makes the next look-up go to the
  // disk.
  files.keep_directory_listings(false);
  EXPECT_TRUE(files.exists("AREAS\\GAMES\\batch.arc"));
}

// Only the last few listings asked for a last name are kept: more area directories than that,
// looked up again in any order, still resolve as they did.
TEST_F(PosixFilesTest, KeptListingsOfManyAreaDirectoriesAllResolve) {
  // Forty directories, chosen to exceed the number of listings held, so some must be discarded and
  // read again.
  for (int i = 0; i < 40; ++i) dir.write("VOL/A" + std::to_string(i) + "/FILES.BBS", "area");
  files.keep_directory_listings(true);
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass counts 0 to 39 and the second 39 down to 0. The second thus begins with the
    // directories used last and ends with those used longest ago, covering both a listing still
    // held and one already dropped.
    for (int i = pass == 0 ? 0 : 39; pass == 0 ? i < 40 : i >= 0; i += pass == 0 ? 1 : -1) {
      const std::string area = "vol\\a" + std::to_string(i);
      EXPECT_EQ(files.host_path(area + "\\files.bbs"),
                dir.str() + "/VOL/A" + std::to_string(i) + "/FILES.BBS");
      // A miss is asked for too, since a discarded listing must not turn into a wrong "not there"
      // or "there" when the directory comes round again.
      EXPECT_FALSE(files.exists(area + "\\other.bbs"));
    }
  }
}

// A directory of many names is searched through its index: every case of every name, and
// names that share their upper-case form.
TEST_F(PosixFilesTest, KeptListingsOfALargeDirectoryFindEveryName) {
  // The content of each file is its own number, so a look-up that lands on a neighbouring name is
  // noticed.
  for (int i = 0; i < 300; ++i) dir.write("BIG/F" + std::to_string(i) + ".TXT", std::to_string(i));
  dir.write("BIG/twin.txt", "lower");
  dir.write("BIG/TWIN.TXT", "upper");
  dir.write("BIG/\x84.txt", "a umlaut");
  files.keep_directory_listings(true);
  for (int pass = 0; pass < 2; ++pass) {
    // A step of 7 samples 43 of the 300 names, from F0 to F294, all asked for in lower case.
    for (int i = 0; i < 300; i += 7) {
      EXPECT_EQ(content("BIG\\f" + std::to_string(i) + ".txt"), std::to_string(i));
    }
    // The index must fold code page 437 letters as the plain search does: 0x8E in the request
    // finds 0x84 on disk.
    EXPECT_EQ(content("BIG\\\x8E.TXT"), "a umlaut");
    EXPECT_EQ(content("BIG\\twin.txt"), "lower");
    EXPECT_EQ(content("BIG\\TWIN.TXT"), "upper");
    // "Twin.txt" equals neither stored spelling but folds to the same upper-case form as both, so
    // there is no exact match to settle it.
    auto error = error_of([&] { files.open_read("BIG\\Twin.txt"); });
    ASSERT_TRUE(error);
    // The upper-case name is expected first in both passes, so the order in the message must not
    // depend on the order in which the directory was read.
    EXPECT_NE(error->reason().find("Ambiguous name (TWIN.TXT and twin.txt"), std::string::npos)
        << error->reason();
    // The last name made is F299.TXT, so this one is just past the end.
    EXPECT_FALSE(files.exists("BIG\\F300.TXT"));
  }
}

// A match is replaced under the spelling it has on disk. The final listing proves that no second
// file called FILES.BBS was made beside Files.Bbs.
TEST_F(PosixFilesTest, AReplacementTakesACaseInsensitiveMatchOrUsesTheNameAsFormed) {
  auto file = files.create_replacement("areas\\games\\FILES.BBS");
  file->write("new");
  file->close();
  auto fresh = files.create_replacement("AREAS\\GAMES\\New.Lst");
  fresh->write("list");
  fresh->close();

  EXPECT_EQ(dir.read("AREAS/Games/Files.Bbs"), "new");
  EXPECT_EQ(dir.read("AREAS/Games/New.Lst"), "list");
  EXPECT_EQ(entries(dir.path() / "AREAS" / "Games"),
            (std::set<std::string>{"Files.Bbs", "New.Lst", "\x84RGER.TXT"}));
}

TEST_F(PosixFilesTest, RemoveFileDeletesTheMatch) {
  // Every letter here differs in case from the stored name or is the other half of a code page 437
  // pair, so removal goes through the same matching as opening.
  files.remove_file("AREAS\\GAMES\\\x8Erger.txt");
  EXPECT_FALSE(dir.exists("AREAS/Games/\x84RGER.TXT"));
  EXPECT_TRUE(dir.exists("AREAS/Games/Files.Bbs"));
}

TEST_F(PosixFilesTest, InputFileReadsSequentiallyAndAtOffsets) {
  std::string bytes;
  // The values run through 251 steps before they repeat: 0, 7, 14 and so on, with i = 36 giving
  // 252 % 251 = 1. As 251 shares no factor with the usual power-of-two block sizes, blocks read
  // twice or in the wrong order change the content.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>(i * 7 % 251);
  auto out = files.create_replacement("BIG.DAT");
  out->write(bytes);
  out->close();

  auto in = files.open_read("big.dat");
  EXPECT_EQ(in->size(), bytes.size());
  EXPECT_EQ(read_all(*in), bytes);
  char record[221];
  // This read follows a sequential read to the end, so it also shows that an offset read does not
  // depend on the position reached before.
  ASSERT_EQ(in->read_at(1000, record, sizeof record), sizeof record);
  EXPECT_EQ(std::string(record, sizeof record), bytes.substr(1000, sizeof record));
  // Only 21 of the 221 bytes asked for remain, so the call returns the short count instead of
  // failing.
  EXPECT_EQ(in->read_at(bytes.size() - 21, record, sizeof record), 21u);
  EXPECT_EQ(std::string(record, 21), bytes.substr(bytes.size() - 21));
  // An offset beyond the end gives 0 bytes and no error.
  EXPECT_EQ(in->read_at(bytes.size() + 5, record, sizeof record), 0u);
}

// Adds a snapshot of the Games directory to the fixture. Tests compare against it to show that a
// replacement left neither a temporary nor a second spelling behind.
class ReplacementTest : public PosixFilesTest {
 protected:
  fs::path games() const { return dir.path() / "AREAS" / "Games"; }
  // Initialized after the base class constructor has written the tree, so it holds the two files
  // that every test starts with.
  const std::set<std::string> before_ = entries(games());
};

TEST_F(ReplacementTest, WithoutCloseTheOldFileStays) {
  {
    auto file = files.create_replacement("areas\\games\\files.bbs");
    file->write("half of a new file");
    // Writing goes to a temporary, so a reader of the old name still sees the complete old content
    // at this point.
    EXPECT_EQ(dir.read("AREAS/Games/Files.Bbs"), "games");
  }
  EXPECT_EQ(dir.read("AREAS/Games/Files.Bbs"), "games");
  EXPECT_EQ(entries(games()), before_);
}

TEST_F(ReplacementTest, CloseTakesTheOldFilesPlaceAndKeepsItsPermissions) {
  // The mode is set explicitly so that the check at the end compares against a known value; the
  // new file has to take it over from the one it replaces.
  fs::permissions(games() / "Files.Bbs", fs::perms(0640));
  auto file = files.create_replacement("areas\\games\\files.bbs");
  file->write("replaced ");
  file->write("content");
  // While open, the file already reports its final path and not that of the temporary.
  EXPECT_EQ(file->name().host, (games() / "Files.Bbs").string());
  file->close();

  EXPECT_EQ(dir.read("AREAS/Games/Files.Bbs"), "replaced content");
  EXPECT_EQ(entries(games()), before_);
  EXPECT_EQ(fs::status(games() / "Files.Bbs").permissions() & fs::perms::all, fs::perms(0640));
}

TEST_F(ReplacementTest, ANewFileAppearsOnlyOnClose) {
  auto file = files.create_replacement("AREAS\\GAMES\\New.Lst");
  file->write("list");
  EXPECT_FALSE(dir.exists("AREAS/Games/New.Lst"));
  file->close();
  EXPECT_EQ(dir.read("AREAS/Games/New.Lst"), "list");
  // The snapshot is const, so the expected set is a copy with the one new name added.
  auto after = before_;
  after.insert("New.Lst");
  EXPECT_EQ(entries(games()), after);
}

TEST_F(ReplacementTest, AFileBehindALinkIsReplacedWhereItLiesAndTheLinkStays) {
  fs::create_directories(dir.path() / "shared");
  dir.write("shared/real.bbs", "old list");
  // The new content has to go to the file the link leads to. If it were renamed onto the link's
  // own path, the link would be gone and shared/real.bbs would keep the old list.
  fs::create_symlink(dir.path() / "shared" / "real.bbs", games() / "LINKED.BBS");
  auto file = files.create_replacement("areas\\games\\linked.bbs");
  file->write("new list");
  file->close();
  EXPECT_TRUE(fs::is_symlink(games() / "LINKED.BBS"));
  EXPECT_EQ(dir.read("shared/real.bbs"), "new list");
  // No temporary remains in the directory of the link's target either.
  EXPECT_EQ(entries(dir.path() / "shared"), std::set<std::string>{"real.bbs"});
}

TEST_F(ReplacementTest, TheTemporaryHasOneNameAndALeftOverOneIsTakenOver) {
  // What a run killed while rewriting the file left behind.
  dir.write("AREAS/Games/.Files.Bbs.tovask-tmp", "half of an old rewrite");
  auto file = files.create_replacement("areas\\games\\files.bbs");
  file->write("new");
  // The temporary's name is built from the matched host name Files.Bbs, not from the requested
  // files.bbs. The leftover must be emptied before use: writing "new" over its start alone would
  // leave "newf of an old rewrite".
  EXPECT_EQ(dir.read("AREAS/Games/.Files.Bbs.tovask-tmp"), "new");
  // One entry more than before, which is the temporary itself; a second temporary under another
  // name would make it two.
  EXPECT_EQ(entries(games()).size(), before_.size() + 1);
  file->close();
  EXPECT_EQ(dir.read("AREAS/Games/Files.Bbs"), "new");
  EXPECT_EQ(entries(games()), before_);
}

// The same for a DOS path and for a host path (relative to the current directory).
TEST_F(ReplacementTest, RemoveStaleTemporaryRemovesOnlyALeftOverFile) {
  struct Case {
    std::string what;
    std::function<void(std::string_view)> remove;
    // The same four targets spelled for each call: an existing file, a file not yet there, a path
    // through a missing directory, and a name whose temporary is a directory.
    std::string files_bbs, new_lst, missing_directory, other;
  };
  const std::vector<Case> cases = {
      {"DOS path", [&](std::string_view p) { files.remove_stale_temporary(p); },
       "AREAS\\GAMES\\FILES.BBS", "areas\\games\\New.Lst", "NOPE\\FILES.BBS",
       "areas\\games\\Other"},
      {"host path", [&](std::string_view p) { files.remove_stale_host_temporary(p); },
       dir.str() + "/AREAS/Games/Files.Bbs", "AREAS/Games/New.Lst", "NOPE/FILES.BBS",
       "AREAS/Games/Other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("AREAS/Games/.Files.Bbs.tovask-tmp", "left over");
    dir.write("AREAS/Games/.New.Lst.tovask-tmp", "left over, for a file not yet there");
    c.remove(c.files_bbs);
    // New.Lst does not exist, so there is no match to take the spelling from and the temporary's
    // name follows the name as it was given.
    c.remove(c.new_lst);
    EXPECT_EQ(entries(games()), before_);

    // Nothing there, no directory there, something that is not a file there: nothing happens.
    c.remove(c.files_bbs);
    c.remove(c.missing_directory);
    // A directory placed under the temporary's name must survive the clean-up, which removes files
    // only.
    fs::create_directory(games() / ".Other.tovask-tmp");
    c.remove(c.other);
    EXPECT_TRUE(fs::is_directory(games() / ".Other.tovask-tmp"));
    auto error = error_of([&] { files.create_replacement("areas\\games\\Other"); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), kPathFileAccessError) << error->report_line();
    // The error names the temporary as its host path, because that is what stands in the way, not
    // the file that was asked for.
    EXPECT_EQ(error->host_name(), (games() / ".Other.tovask-tmp").string());
    // Removed so that the next round's comparison with the snapshot starts from the original
    // entries.
    fs::remove(games() / ".Other.tovask-tmp");
  }
}

TEST_F(ReplacementTest, ALinkUnderTheTemporarysNameNeverTruncatesWhatItNames) {
  dir.write("precious.txt", "keep me");
  // Opening the temporary's name in the plain way would follow this link and empty the file behind
  // it. The replacement must fail instead and leave both files as they were.
  fs::create_symlink(dir.path() / "precious.txt", games() / ".Files.Bbs.tovask-tmp");
  auto error = error_of([&] { files.create_replacement("areas\\games\\files.bbs"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->number(), kPathFileAccessError);
  EXPECT_EQ(dir.read("precious.txt"), "keep me");
  EXPECT_EQ(dir.read("AREAS/Games/Files.Bbs"), "games");
}

// A Unix socket bound at `path` (the descriptor stays open for the test's lifetime).
int bind_socket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure is zeroed and at most one byte less than the field is copied, so the path ends
  // in a zero byte. A path too long for the field would be cut, so it has to be short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

TEST_F(ReplacementTest, WhatIsNotAFileIsError75AndNothingIsWritten) {
  // A plain open of a FIFO waits for the other end, so code that opened it before looking at its
  // type would hang in this test.
  ASSERT_EQ(::mkfifo((games() / "FIFO.BBS").c_str(), 0644), 0);
  fs::create_symlink(games() / "FIFO.BBS", games() / "TOFIFO.BBS");
  // A link to a device: following links must not lead to a replacement of /dev/null, which a run
  // as root could otherwise carry out.
  fs::create_symlink("/dev/null", games() / "NULL.BBS");
  fs::create_directory(games() / "DIR.BBS");
  const int socket_fd = bind_socket(games() / "SOCKET.BBS");
  ASSERT_GE(socket_fd, 0);
  // Taken after the special files are made; the fixture's own snapshot does not contain them.
  const std::set<std::string> before = entries(games());

  using Op = std::function<void(FileSystem&, std::string_view)>;
  const std::vector<std::pair<std::string, Op>> operations = {
      {"replace", [](FileSystem& f, std::string_view p) { f.create_replacement(p); }},
      {"size", [](FileSystem& f, std::string_view p) { f.file_size(p); }},
  };
  for (const char* target : {"FIFO.BBS", "TOFIFO.BBS", "NULL.BBS", "DIR.BBS", "SOCKET.BBS"}) {
    for (const auto& operation : operations) {
      SCOPED_TRACE(std::string(target) + ", " + operation.first);
      const Op& op = operation.second;
      auto error = error_of([&] { op(files, std::string("AREAS\\GAMES\\") + target); });
      if (!error) continue;
      EXPECT_EQ(error->number(), kPathFileAccessError) << error->report_line();
    }
  }
  ::close(socket_fd);
  EXPECT_EQ(entries(games()), before);
  // The types are checked as well as the names, since a regular file put in the place of one of
  // these would leave the listing unchanged.
  EXPECT_TRUE(fs::is_fifo(games() / "FIFO.BBS"));
  EXPECT_TRUE(fs::is_symlink(games() / "NULL.BBS"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(ReplacementTest, TheReplacementKeepsOwnerGroupAndMode) {
  // Without root the chown below would fail, so the test is skipped instead of reporting a
  // failure.
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another owner";
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  struct Case {
    std::string name;
    mode_t mode;
  };
  // The set-user bit would be cleared by a change of owner after it was set.
  for (const Case& c : {Case{"Files.Bbs", 0640}, Case{"RUN.SH", 04750}}) {
    SCOPED_TRACE(c.name);
    const fs::path path = games() / c.name;
    dir.write("AREAS/Games/" + c.name, "old");
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
    // The mode is set after the owner here too, so that 04750 still has its set-user bit when the
    // replacement starts.
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    auto file = files.create_replacement("areas\\games\\" + c.name);
    file->write("new");
    file->close();
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNogroup);
    // The mask 07777 drops the file type bits and keeps the set-user bit along with the
    // permissions, so 04750 is compared in full.
    EXPECT_EQ(status.st_mode & 07777, c.mode);
    EXPECT_EQ(dir.read("AREAS/Games/" + c.name), "new");
  }
}

// A write the disk has no room for (here a file-size limit in a child process, which fails
// it as a full disk does) is error 61 with the file's names.
TEST_F(PosixFilesTest, WritingToAFullDiskIsError61) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The limit applies to the child alone. It leaves through _exit on every path, so neither the
  // test framework's shutdown nor the removal of the temporary directory runs a second time.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
    // process. The 10000 bytes below do not fit into 4096, so the write cannot complete.
    const struct rlimit limit = {4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    try {
      auto file = files.create_replacement("FULL.LST");
      file->write(std::string(10000, 'x'));
    } catch (const RunError& error) {
      ::_exit(error.number() == kDiskFull && error.dos_name() == "FULL.LST" &&
                      error.host_name() == dir.str() + "/FULL.LST"
                  ? 0
                  : 3);
    }
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so this must hold before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no limit, 3: another error, 4: no error";
  EXPECT_FALSE(dir.exists("FULL.LST"));
}

TEST_F(PosixFilesTest, PermissionDeniedIsError70) {
  // Root passes the permission checks, so none of the expected errors would occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and writes everything";
  fs::permissions(dir.path() / "files.bbs", fs::perms::none);
  // The file has to be written before the directory loses its write permission.
  dir.write("RO/OLD.TXT", "old");
  fs::permissions(dir.path() / "RO", fs::perms(0555));
  // Replacing OLD.TXT fails although the file already exists, because its temporary has to be
  // created in the read-only directory. Removing a file needs write permission on the directory as
  // well.
  const std::vector<std::function<void()>> actions = {
      [&] { files.open_read("FILES.BBS"); },
      [&] { files.create_replacement("RO\\NEW.TXT"); },
      [&] { files.create_replacement("ro\\old.txt"); },
      [&] { files.remove_file("RO\\OLD.TXT"); },
  };
  for (std::size_t i = 0; i < actions.size(); ++i) {
    SCOPED_TRACE(i);
    auto error = error_of(actions[i]);
    if (error) {
      EXPECT_EQ(error->number(), kPermissionDenied) << error->report_line();
    }
  }
  EXPECT_EQ(dir.read("RO/OLD.TXT"), "old");
  EXPECT_EQ(entries(dir.path() / "RO"), std::set<std::string>{"OLD.TXT"});
}

// The host-directory calls of the site folder, through the POSIX overrides and through
// FileSystem's standard-library defaults: the same answers and the same error numbers.
class HostCallsTest : public ::testing::TestWithParam<bool> {
 protected:
  // The test parameter picks the implementation: true for the standard-library calls, false for
  // the POSIX ones.
  FileSystem& files() {
    if (GetParam()) return standard;
    return posix;
  }
  std::string at(std::string_view relative) { return dir.str() + "/" + std::string(relative); }

  TempDir dir;
  PosixFileSystem posix;
  testing::StandardHostCalls standard;
};

// Gives the two runs readable suffixes in place of an index.
std::string calls_name(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "Standard" : "Posix";
}

INSTANTIATE_TEST_SUITE_P(Calls, HostCallsTest, ::testing::Bool(), calls_name);

TEST_P(HostCallsTest, EachCallDoesWhatItSaysOrFailsWithItsNumber) {
  dir.write("site/a.html", "12345");
  dir.write("site/.hidden", "");
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(at("site/a.html").c_str(), at("link").c_str()), 0);

  EXPECT_EQ(files().host_entry(at("site/a.html")).kind, HostEntry::Kind::file);
  EXPECT_EQ(files().host_entry(at("site/a.html")).size, 5u);
  EXPECT_EQ(files().host_entry(at("site")).kind, HostEntry::Kind::directory);
  EXPECT_EQ(files().host_entry(at("fifo")).kind, HostEntry::Kind::other);
  EXPECT_EQ(files().host_entry(at("missing")).kind, HostEntry::Kind::none);
  // A path that goes on below a regular file counts as nothing there and is not an error.
  EXPECT_EQ(files().host_entry(at("site/a.html/under")).kind, HostEntry::Kind::none);

  files().make_host_directory(at("site/area"));
  files().make_host_directory(at("site/area"));  // there already: nothing
  EXPECT_TRUE(fs::is_directory(dir.path() / "site/area"));
  auto error = error_of([&] { files().make_host_directory(at("site/a.html")); });
  if (error) {
    EXPECT_EQ(error->number(), kPathFileAccessError);
  }
  error = error_of([&] { files().make_host_directory(at("no/such")); });
  if (error) {
    EXPECT_EQ(error->number(), kPathNotFound);
    // The error names the parent that is missing, not the directory that was to be made.
    EXPECT_EQ(error->host_name(), at("no"));
  }

  std::vector<std::string> names = files().list_host_directory(at("site"));
  // Compared as a set because the order of the names is not part of what is checked; the hidden
  // file must be among them.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{".hidden", "a.html", "area"}));
  EXPECT_TRUE(files().list_host_directory(at("missing")).empty());

  {
    // Given up without close(), so the file must disappear when the block ends.
    auto dropped = files().create_host_file(at("site/dropped"));
    dropped->write("never closed");
  }
  EXPECT_FALSE(dir.exists("site/dropped"));
  {
    auto kept = files().create_host_file(at("site/.tmp"));
    kept->write("new ");
    kept->write("bytes");
    kept->close();
  }
  // The target exists already, so this checks that a rename takes its place.
  files().rename_host_file(at("site/.tmp"), at("site/a.html"));
  EXPECT_EQ(dir.read("site/a.html"), "new bytes");
  EXPECT_FALSE(dir.exists("site/.tmp"));
  EXPECT_EQ(dir.read("link"), "new bytes");  // the link now leads to the new file
  // The source went away with the rename above, so repeating it must report a missing file, and
  // a.html must keep its content.
  error = error_of([&] { files().rename_host_file(at("site/.tmp"), at("site/a.html")); });
  if (error) {
    EXPECT_EQ(error->number(), kFileNotFound);
  }
  // The effect of a sync cannot be observed here; the two calls are expected to return without an
  // error.
  files().sync_host_files(at("site"), {at("site/a.html")});
  files().sync_host_directory(at("site"));

  EXPECT_TRUE(files().remove_host_file(at("link")));  // the link, not what it leads to
  EXPECT_EQ(dir.read("site/a.html"), "new bytes");
  EXPECT_FALSE(files().remove_host_file(at("missing")));
  // Removing a file must refuse a directory, even an empty one, which has its own call below.
  error = error_of([&] { files().remove_host_file(at("site/area")); });
  if (error) {
    EXPECT_EQ(error->number(), kPathFileAccessError);
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "site/area"));

  // False stands for "nothing was removed", both for a directory that still has entries and for
  // one that is already gone.
  EXPECT_FALSE(files().remove_empty_host_directory(at("site")));  // not empty: stays
  EXPECT_TRUE(files().remove_empty_host_directory(at("site/area")));
  EXPECT_FALSE(files().remove_empty_host_directory(at("site/area")));  // gone already
  EXPECT_EQ(entries(dir.path() / "site"), (std::set<std::string>{".hidden", "a.html"}));
}

TEST_P(HostCallsTest, AScratchFileReadsBackWhatWasWrittenAndLeavesNothingBehind) {
  {
    auto scratch = files().create_scratch(dir.str());
    std::string written;
    // Many small writes, 168890 bytes in all, make pieces fall across the edges of whatever buffer
    // is used. With the 100000 bytes and "end" that follow, the file comes to 268893 bytes.
    for (int i = 0; i < 30000; ++i) {
      const std::string piece = std::to_string(i) + ",";
      scratch->write(piece);
      written += piece;
    }
    scratch->write(std::string(100000, 'z'));  // larger than any buffer: straight through
    written += std::string(100000, 'z');
    scratch->write("end");
    written += "end";
    // The size has to count bytes that were written but may still be waiting in a buffer.
    ASSERT_EQ(scratch->size(), written.size());
    std::string back(written.size(), '\0');
    std::size_t got = 0;
    while (got < back.size()) {
      const std::size_t n = scratch->read_at(got, back.data() + got, 7777);
      // Stops the test if a read brings nothing; without it the loop would never end.
      ASSERT_GT(n, 0u);
      got += n;
    }
    EXPECT_EQ(back, written);
    char past[4];
    EXPECT_EQ(scratch->read_at(written.size(), past, 4), 0u);
    // Only where the host allows no nameless file has it a name, and only while it lives.
    if (!GetParam()) {
      // Checked while the scratch file is still open.
      EXPECT_EQ(entries(dir.path()), std::set<std::string>{});
    }
  }
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{});
}

// Where the file system has no nameless files (and on POSIX hosts other than Linux), a scratch
// file is made under a name and unlinked at once.
TEST(PosixScratchTest, WithoutNamelessFilesAScratchFileHasANameOnlyForAMoment) {
  TempDir dir;
  // The second argument false rules out the nameless file, which forces the way by name and unlink
  // even on a host that has nameless files.
  auto scratch = posix::scratch_file(dir.str(), false);
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{});
  scratch->write("spilled");
  char buffer[16];
  // "spilled" has 7 bytes, so from offset 2 there are 5 left, although 16 were asked for.
  ASSERT_EQ(scratch->read_at(2, buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer, 5), "illed");
  EXPECT_EQ(scratch->size(), 7u);
}

// A disk without room for a staged file or a spill is error 61 (a file-size limit in a child
// process fails a write as a full disk does).
TEST_F(PosixFilesTest, AFullDiskFailsAStagedFileAndASpillWithError61) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
    // Counts the two expected errors. If either write succeeds or fails with another number, the
    // sum stays below 2 and the child exits with 3.
    int failed = 0;
    try {
      files.create_host_file(dir.str() + "/staged")->write(std::string(10000, 'x'));
    } catch (const RunError& error) {
      failed += error.number() == kDiskFull ? 1 : 0;
    }
    try {
      // Ten times the size of the staged write, so that it is not held back in a buffer; the error
      // has to come from the write itself.
      files.create_scratch(dir.str())->write(std::string(100000, 'x'));
    } catch (const RunError& error) {
      failed += error.number() == kDiskFull ? 1 : 0;
    }
    ::_exit(failed == 2 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no limit, 3: not both error 61";
  EXPECT_FALSE(dir.exists("staged"));
}

TEST(PosixEnvironmentTest, RealEnvironmentReadsVariables) {
  ::setenv("TOVASK_TEST_VARIABLE", "C:\\x", 1);
  EnvironmentLookup environment = real_environment();
  EXPECT_EQ(environment("TOVASK_TEST_VARIABLE"), "C:\\x");
  ::unsetenv("TOVASK_TEST_VARIABLE");
  // An unset variable gives no value at all, which differs from a variable that is set but empty.
  EXPECT_EQ(environment("TOVASK_TEST_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace tovask

namespace tovask {
namespace {

// The names of a directory a DOS path leads to: the POSIX call, fresh and from the kept
// listings, and FileSystem's standard-library default, alike.
TEST(ListDirectory, NamesEachEntryAndTellsFoldersWhateverTheCall) {
  TempDir dir;
  dir.write("Area/Files.Bbs", "");
  dir.write("Area/GAME.ZIP", "1");
  dir.write("Area/Sub/inner", "");
  // The target is relative, so it is resolved from within Area and leads to Area/Sub. It is
  // expected to count as a directory, while the dangling link below is listed but does not.
  ASSERT_EQ(::symlink("Sub", (dir.path() / "Area" / "toSub").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (dir.path() / "Area" / "dangling").c_str()), 0);
  const auto none = [](std::string_view) { return std::optional<std::string>(); };
  PosixFileSystem posix(dir.str(), none);
  testing::StandardHostCalls standard(dir.str(), none);
  const std::map<std::string, bool> expected = {{"Files.Bbs", false},
                                                {"GAME.ZIP", false},
                                                {"Sub", true},
                                                {"toSub", true},
                                                {"dangling", false}};
  // Variant 0 is the POSIX call reading afresh, 1 the same call with listings kept, and 2 the
  // standard-library default.
  for (int variant = 0; variant < 3; ++variant) {
    // The cast gives both branches of the conditional the common base type; the two classes could
    // not be combined otherwise.
    FileSystem& files = variant == 2 ? static_cast<FileSystem&>(standard) : posix;
    posix.keep_directory_listings(variant == 1);
    std::map<std::string, bool> found;
    for (const DirectoryName& name : files.list_directory("AREA"))
      found[name.name] = name.directory;
    EXPECT_EQ(found, expected) << "variant " << variant;
    // Listing a file reports path not found, the same number as for a directory that does not
    // exist.
    const auto error = error_of([&] { files.list_directory("AREA\\GAME.ZIP"); });
    ASSERT_TRUE(error) << "variant " << variant;
    EXPECT_EQ(error->number(), kPathNotFound);
    const auto missing = error_of([&] { files.list_directory("NONE"); });
    ASSERT_TRUE(missing) << "variant " << variant;
    EXPECT_EQ(missing->number(), kPathNotFound);
  }
}

}  // namespace
}  // namespace tovask
