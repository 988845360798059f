// --skip-missing-areas: an area whose FILES.BBS cannot be opened is left out of the night's
// run as if its security level excluded it. Each case runs a board with the area broken and
// the option, and the same board with the area whole but its record above the security limit:
// every file the two runs write is the same.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/board_check.h"
#include "run/board_file.h"
#include "run/tovask_main.h"
#include "support/board.h"
#include "support/read_only_files.h"
#include "system/file_system_wrapper.h"
#include "system/run_error.h"
#include "system/screen_console.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

// Opening one DOS path fails with an error the real file system cannot be made to give here
// (tests run as root read every file), or its reads fail after the first.
class FailingFiles : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::string path;
  int open_error = 0;       // the open of `path` throws this
  bool fail_later = false;  // the second read of `path` throws 57

  std::unique_ptr<InputFile> open_read(std::string_view dos_path) override {
    if (dos_path != path) return FileSystemWrapper::open_read(dos_path);
    if (open_error != 0) {
      throw RunError(open_error, error_text(open_error), std::string(dos_path),
                     host_path(dos_path));
    }
    std::unique_ptr<InputFile> file = FileSystemWrapper::open_read(dos_path);
    return fail_later ? std::make_unique<FailingRead>(std::move(file)) : std::move(file);
  }

 private:
  class FailingRead : public InputFile {
   public:
    explicit FailingRead(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}
    std::size_t read(char* buffer, std::size_t n) override {
      if (reads_++ > 0) throw RunError(kDeviceIoError, error_text(kDeviceIoError), "half-way");
      return file_->read(buffer, n);
    }
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
      return file_->read_at(offset, buffer, n);
    }
    std::uint64_t size() override { return file_->size(); }
    const FileName& name() const override { return file_->name(); }
    bool try_lock() override { return file_->try_lock(); }

   private:
    std::unique_ptr<InputFile> file_;
    int reads_ = 0;
  };
};

// Four areas, the third above the limit; the first and last short enough (in the printer
// layout) that the next area follows on their page, so that the look-ahead meets the area
// that is left out. `excluded` raises that area's level above the limit instead.
void write_board(Board& board, int excluded = 0, const std::string& games_path = "AREA2") {
  const auto level = [&](int n, std::int16_t own) {
    return static_cast<std::int16_t>(n == excluded ? 10 : own);
  };
  board.write_areas({{level(1, 0), "General", "AREA1"},
                     {level(2, 0), "Games", games_path},
                     {level(3, 10), "Sysop", "SYSOP"},
                     {level(4, 5), "Utilities", "AREA4"},
                     {level(5, 1), "Last", "AREA5"}});
  board.write("AREA1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha"), " continued"}));
  board.write("AREA2/FILES.BBS",
              crlf({entry("GAMMA.ZIP", "500", "Gamma"), entry("DELTA.ZIP", "77", "Delta")}));
  board.write("SYSOP/FILES.BBS", crlf({entry("SECRET.ZIP", "9", "Secret")}));
  board.write("AREA4/FILES.BBS", crlf({entry("TOOLS.ZIP", "2,048", "Tools")}));
  board.write("AREA5/FILES.BBS", crlf({entry("OMEGA.ZIP", "12", "Omega")}));
  board.write("DEST/FILES.BBS", crlf({entry("ZULU.ZIP", "9", "Zulu")}));
  board.write("FILEMSG.BBS", crlf({"Welcome.", " File statistics", " old totals"}));
}

const std::vector<std::string> kWritten = {"DEST/FILELIST.LST", "summary.rpt", "FILEMSG.BBS",
                                           "DEST/FILES.BBS",    "files.html",  "files.json",
                                           "news.txt",          "state.tsv"};

// The side outputs and the state beside the classic files.
const std::vector<std::string> kSideOptions = {"--html",      "files.html", "--json",  "files.json",
                                               "--new-files", "news.txt",   "--state", "state.tsv"};

struct Night {
  int status = -1;
  std::string screen;
  std::map<std::string, std::string> files;  // kWritten, those there
};

// The screen, and every line written to it: a run's lines scroll off its 25 rows.
class TranscriptConsole : public ScreenConsole {
 public:
  void write(std::string_view cp437) override {
    ScreenConsole::write(cp437);
    text.append(cp437);
  }
  void end_line() override {
    ScreenConsole::end_line();
    text += '\n';
  }
  std::string text;
};

Night run_night(Board& board, FileSystem& files, const ToolOptions& options) {
  TranscriptConsole console;
  Platform platform{console, board.clock, files, board.shell};
  Night night;
  night.status = run_main(options, platform);
  night.screen = console.text;
  for (const std::string& name : kWritten) {
    if (board.exists(name)) night.files[name] = board.read(name);
  }
  return night;
}

ToolOptions options_of(std::vector<std::string> words, const std::string& tail) {
  words.push_back(tail + " /d-1");
  return read_tool_options(words);
}

struct Case {
  std::string name;
  int area;                            // the area left out
  std::function<void(Board&)> breaks;  // what becomes of it
  int error;                           // the error the run without the option stops with
  std::string tail = "/f /pDEST\\ /c";
  int open_error = 0;  // for FailingFiles
  std::string games_path = "AREA2";
};

std::vector<Case> cases() {
  const auto remove = [](const std::string& relative) {
    return [relative](Board& b) { fs::remove_all(b.dir.path() / relative); };
  };
  const auto none = [](Board&) {};
  return {
      {"FILES.BBS missing", 2, remove("AREA2/FILES.BBS"), kFileNotFound},
      {"directory missing", 2, remove("AREA2"), kPathNotFound},
      {"drive not mapped", 2, none, kDeviceUnavailable, "/f /pDEST\\ /c", 0, "Q:\\GAMES"},
      {"not to be read", 2, none, kPermissionDenied, "/f /pDEST\\ /c", kPermissionDenied},
      {"device error", 2, none, kDeviceIoError, "/f /pDEST\\ /c", kDeviceIoError},
      {"first area", 1, remove("AREA1"), kPathNotFound},
      {"last area", 5, remove("AREA5/FILES.BBS"), kFileNotFound},
      {"area after an unlisted one", 4, remove("AREA4"), kPathNotFound},
      {"plain layout", 2, remove("AREA2/FILES.BBS"), kFileNotFound, "/pDEST\\"},
  };
}

std::string failing_path(const Case& c) {
  return c.open_error != 0 ? c.games_path + "\\files.bbs" : std::string();
}

TEST(SkipMissingAreas, LeaveTheAreaOutAsItsSecurityLevelWould) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Board excluded;
    write_board(excluded, c.area, c.games_path);
    const Night reference = run_night(excluded, excluded.files, options_of(kSideOptions, c.tail));
    ASSERT_EQ(reference.status, 0) << reference.screen;
    for (const std::string& name : kWritten) ASSERT_TRUE(reference.files.contains(name)) << name;

    std::vector<std::string> words = kSideOptions;
    words.emplace_back("--skip-missing-areas");
    Board broken;
    write_board(broken, 0, c.games_path);
    c.breaks(broken);
    FailingFiles files(broken.files);
    files.path = failing_path(c);
    files.open_error = c.open_error;
    const Night skipped = run_night(broken, files, options_of(words, c.tail));
    EXPECT_EQ(skipped.status, 0) << skipped.screen;
    for (const std::string& name : kWritten)
      EXPECT_EQ(skipped.files.at(name), reference.files.at(name)) << name;
    // One line on the console names the area and the error, within one screen line.
    const std::string number = std::to_string(c.area);
    const std::size_t at = skipped.screen.find("Skipped Area  " + number + ") ");
    ASSERT_NE(at, std::string::npos) << skipped.screen;
    const std::string line = skipped.screen.substr(at, skipped.screen.find('\n', at) - at);
    EXPECT_NE(line.find(": ERROR " + std::to_string(c.error) + ": "), std::string::npos) << line;
    EXPECT_LT(line.find_last_not_of(' '), 79u) << line;
    EXPECT_EQ(skipped.screen.find("Working on Area  " + number + ")"), std::string::npos);

    // The check warns of it with the option, and errs without it, as the run stops.
    for (const bool skip : {true, false}) {
      ReadOnlyFiles read_only(files);
      const BoardCheck check =
          check_board(c.tail, read_only, broken.shell,
                      side_output_paths(options_of(kSideOptions, c.tail)), skip);
      EXPECT_EQ(check.exit_status, skip ? 0 : c.error) << check.summary;
      const std::string label =
          skip ? "WARNING: A run skips the area (--skip-missing-areas) on ERROR " +
                     std::to_string(c.error)
               : "ERROR " + std::to_string(c.error);
      bool found = false;
      for (const CheckFinding& finding : check.findings) {
        found = found ||
                (finding.area_number == c.area && finding.line.find(label) != std::string::npos);
      }
      EXPECT_TRUE(found) << check.summary;
    }

    Board stopped;
    write_board(stopped, 0, c.games_path);
    c.breaks(stopped);
    FailingFiles stopped_files(stopped.files);
    stopped_files.path = failing_path(c);
    stopped_files.open_error = c.open_error;
    const Night without = run_night(stopped, stopped_files, options_of(kSideOptions, c.tail));
    EXPECT_EQ(without.status, c.error) << without.screen;
    EXPECT_EQ(without.files.count("summary.rpt"), 0u);
  }
}

// With nothing to skip the option changes no byte, on the console either.
TEST(SkipMissingAreas, WithNothingToSkipChangeNothing) {
  std::vector<std::string> words = kSideOptions;
  Board plain;
  write_board(plain);
  const Night without = run_night(plain, plain.files, options_of(words, "/f /pDEST\\ /c"));
  words.emplace_back("--skip-missing-areas");
  Board skipping;
  write_board(skipping);
  const Night with = run_night(skipping, skipping.files, options_of(words, "/f /pDEST\\ /c"));
  EXPECT_EQ(with.status, 0) << with.screen;
  EXPECT_EQ(with.files, without.files);
  EXPECT_EQ(with.screen, without.screen);
}

// The board file's key gives the same run as the option.
TEST(SkipMissingAreas, FromTheBoardFile) {
  Board excluded;
  write_board(excluded, 2);
  const Night reference = run_night(excluded, excluded.files, options_of({}, "/f /pDEST\\ /c"));
  ASSERT_EQ(reference.status, 0) << reference.screen;

  Board broken;
  write_board(broken, 0);
  fs::remove_all(broken.dir.path() / "AREA2");
  const BoardFile board = read_board_file(
      "[run]\nprinter_format = true\ndestination = 'DEST\\'\nmessages = \"both\"\npause = -1\n"
      "skip_missing_areas = true\n",
      "tovask.toml", broken.dir.path());
  EXPECT_TRUE(board.options.skip_missing_areas);
  const Night skipped = run_night(broken, broken.files, board.options);
  EXPECT_EQ(skipped.status, 0) << skipped.screen;
  EXPECT_EQ(skipped.files, reference.files);
}

// The option decides at the open: an ambiguous name, and a read that fails once the file is
// open, still stop the run.
TEST(SkipMissingAreas, OtherErrorsStillStopTheRun) {
  Board ambiguous;
  write_board(ambiguous);
  fs::rename(ambiguous.dir.path() / "AREA2/FILES.BBS", ambiguous.dir.path() / "AREA2/Files.Bbs");
  ambiguous.write("AREA2/FILES.bbs", "");
  const Night first =
      run_night(ambiguous, ambiguous.files, options_of({"--skip-missing-areas"}, "/f /pDEST\\"));
  EXPECT_EQ(first.status, kPathFileAccessError) << first.screen;

  Board failing;
  write_board(failing);
  FailingFiles files(failing.files);
  files.path = "AREA2\\files.bbs";
  files.fail_later = true;
  const Night second =
      run_night(failing, files, options_of({"--skip-missing-areas"}, "/f /pDEST\\"));
  EXPECT_EQ(second.status, kDeviceIoError) << second.screen;
  EXPECT_EQ(second.files.count("DEST/FILELIST.LST"), 0u);
}

// An area away for a night keeps its entries in the state: back the next night, they are not
// new again, and an entry uploaded while it was away is.
TEST(SkipMissingAreas, AnAreaBackTheNextNightIsNotNewsAgain) {
  Board board;
  write_board(board);
  const std::vector<std::string> words = {
      "--new-files", "news.txt", "--state", "state.tsv", "--new-days", "0", "--skip-missing-areas"};
  ASSERT_EQ(run_night(board, board.files, options_of(words, "")).status, 0);
  const std::string games = board.read("AREA2/FILES.BBS");
  fs::remove_all(board.dir.path() / "AREA2");
  board.clock.set_text(DateTime{1988, 3, 19, 9, 5, 0});
  const Night away = run_night(board, board.files, options_of(words, ""));
  ASSERT_EQ(away.status, 0) << away.screen;
  EXPECT_NE(away.files.at("state.tsv").find("GAMMA.ZIP"), std::string::npos);

  board.write("AREA2/FILES.BBS", games + crlf({entry("NEWGAME.ZIP", "3", "New")}));
  board.clock.set_text(DateTime{1988, 3, 20, 9, 5, 0});
  const Night back = run_night(board, board.files, options_of(words, ""));
  ASSERT_EQ(back.status, 0) << back.screen;
  const std::string& news = back.files.at("news.txt");
  EXPECT_NE(news.find("NEWGAME.ZIP"), std::string::npos) << news;
  EXPECT_EQ(news.find("GAMMA.ZIP"), std::string::npos) << news;
  EXPECT_EQ(news.find("DELTA.ZIP"), std::string::npos) << news;
}

}  // namespace
}  // namespace tovask::testing
