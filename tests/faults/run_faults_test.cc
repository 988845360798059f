// Fault tests over whole runs: each step of a run meets a real operating-system fault (a
// missing file or directory, a directory where a file is expected, a device, a read error, a
// full disk, a file-size limit, no permission), and a countdown sweep fails every single file
// operation of a run in turn. Every case checks the error number, that no later step ran, and
// that every file the run did not mean to change is as it was, byte for byte; a file the run
// rewrites is its old content or the complete new one, never a part.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "run/tovask_main.h"
#include "support/board.h"
#include "support/snapshot.h"
#include "system/file_system_wrapper.h"
#include "system/run_error.h"
#include "system/text_file.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

// The steps of a run in their order; a fault stops the run in one of them.
enum Step {
  kAreaFile,    // fileinfo.sys opened
  kListing,     // the listing created
  kAreas,       // area records and FILES.BBS files read, the listing written
  kArchive,     // the batch file run, the archive measured, the listing deleted with /k
  kFilesBbs,    // the destination FILES.BBS read and rewritten
  kSummary,     // SUMMARY.RPT written
  kMessageBbs,  // FILEMSG.BBS refreshed
  kMessageClr,  // FILEMSG.CLR refreshed
  kDone,
};

// What the console shows once a step has begun.
const std::map<Step, std::string> kStepMarkers = {
    {kAreas, "Working on Area"},
    {kArchive, " Archiving "},
    {kFilesBbs, " Analyzing "},
    {kSummary, " Writing SUMMARY.RPT"},
    {kMessageBbs, " Updating FILEMSG.BBS"},
    {kMessageClr, " Updating FILEMSG.CLR"},
    {kDone, "Thanks for Using Tovask!"},
};

// The files a run of the standard board writes, and the step that writes each.
struct Written {
  std::string path;
  Step step;
  bool rewritten;  // replaced as a whole (old or new, never a part); else created
};
const std::vector<Written> kWritten = {
    {"DEST/FILELIST.LST", kAreas, true}, {"DEST/FILELIST.ARC", kArchive, false},
    {"DEST/FILES.BBS", kFilesBbs, true}, {"SUMMARY.RPT", kSummary, true},
    {"FILEMSG.BBS", kMessageBbs, true},  {"FILEMSG.CLR", kMessageClr, true},
};

const std::string kTail = "/f /pDEST\\ /aARC.BAT /c /d-1";
// The real program's runs leave archiving out: a batch file would meet the size limit too.
const std::string kBinaryTail = "/f /pDEST\\ /c /d-1";
constexpr const char* kSourceDateEpoch = "574678800";  // 1988-03-18 09:00 UTC

std::optional<std::string> entry_of(const Snapshot& files, const std::string& path) {
  auto found = files.find(path);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

std::string shown(const std::optional<std::string>& entry) {
  if (!entry) return "(absent)";
  return entry->size() > 200 ? entry->substr(0, 200) + "..." : *entry;
}

// The files after a run stopped in `failed`: written files of later steps untouched, of
// earlier steps complete (as the fault-free reference run left them), a rewrite of the failing
// step old; every other path exactly as before, and nothing new beside them.
void expect_files(const Snapshot& before, const Snapshot& after, const Snapshot& reference,
                  std::optional<Step> failed) {
  std::map<std::string, const Written*> written;
  for (const Written& w : kWritten) written[w.path] = &w;
  std::map<std::string, bool> paths;
  for (const auto& [path, _] : before) paths[path] = true;
  for (const auto& [path, _] : after) paths[path] = true;
  for (const auto& [path, _] : paths) {
    const auto old_entry = entry_of(before, path);
    const auto new_entry = entry_of(after, path);
    auto w = written.find(path);
    if (w == written.end()) {
      EXPECT_TRUE(old_entry == new_entry)
          << path << " changed: was " << shown(old_entry) << ", is " << shown(new_entry);
      continue;
    }
    const Written& file = *w->second;
    const auto complete = entry_of(reference, path);
    if (!failed) {
      // The step of an injected fault is not known: a rewrite is old or new, nothing between.
      if (file.rewritten) {
        EXPECT_TRUE(new_entry == old_entry || new_entry == complete)
            << path << " is partial: " << shown(new_entry);
      }
    } else if (file.step > *failed || (file.step == *failed && file.rewritten)) {
      EXPECT_TRUE(new_entry == old_entry)
          << path << " changed: was " << shown(old_entry) << ", is " << shown(new_entry);
    } else if (file.step < *failed) {
      EXPECT_TRUE(new_entry == complete) << path << " is not complete: " << shown(new_entry);
    }
  }
}

// Whether the console shows the marker as a line of its own kind: the settings report's
// " Updating FILEMSG.BBS and FILEMSG.CLR" is not the progress line " Updating FILEMSG.BBS".
bool shows(std::string_view console, std::string_view marker) {
  const bool whole_line = marker.starts_with(" Updating");
  for (std::size_t at = console.find(marker); at != std::string_view::npos;
       at = console.find(marker, at + 1)) {
    const std::size_t end = at + marker.size();
    if (!whole_line || end == console.size() || console[end] == '\r' || console[end] == '\n') {
      return true;
    }
  }
  return false;
}

void expect_stopped(const std::string& console, int number, Step failed) {
  const std::string error = "*** ERROR " + std::to_string(number) + ": ";
  const std::size_t at = console.rfind(error);
  ASSERT_NE(at, std::string::npos) << "no error line for " << number << " in:\n" << console;
  const std::string after_error = console.substr(at);
  for (const auto& [step, marker] : kStepMarkers) {
    if (step > failed) {
      EXPECT_FALSE(shows(console, marker)) << "a later step ran (" << marker << "):\n" << console;
    }
    EXPECT_FALSE(shows(after_error, marker)) << "the error line is not the last:\n" << console;
  }
}

// A sysfs attribute that has a length but whose read fails with EIO: a real read error for a
// file that must not be empty. Empty when this machine has none.
std::string eio_file() {
  for (const char* path : {"/sys/devices/system/cpu/power/autosuspend_delay_ms",
                           "/sys/devices/system/cpu/cpu0/power/autosuspend_delay_ms"}) {
    struct stat status;
    if (::stat(path, &status) != 0 || status.st_size == 0) continue;
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) continue;
    char byte;
    const bool fails = ::read(fd, &byte, 1) < 0 && errno == EIO;
    ::close(fd);
    if (fails) return path;
  }
  return {};
}

// /proc/self/mem reads at offset 0 fail with EIO: a read error for a file that may be empty.
constexpr const char* kEmptyEioFile = "/proc/self/mem";

void replace_with_link(const TempDir& dir, const std::string& relative, const std::string& to) {
  const fs::path path = dir.path() / relative;
  fs::remove_all(path);
  fs::create_directories(path.parent_path());
  fs::create_symlink(to, path);
}

void replace_with_directory(const TempDir& dir, const std::string& relative) {
  const fs::path path = dir.path() / relative;
  fs::remove_all(path);
  fs::create_directories(path / "INSIDE");
  write_file(path / "INSIDE" / "KEEP.TXT", "kept");
}

std::string message_file(int lines) {
  std::vector<std::string> text = {"Welcome, caller.", " File Area Statistics as of old",
                                   " old totals", "Enjoy."};
  for (int i = 0; i < lines; ++i) text.push_back("Padding line " + std::to_string(i));
  return crlf(text);
}

// The standard board: two areas, a destination directory with its FILES.BBS and an old
// listing, an old SUMMARY.RPT and both message files. `areas` empty areas more, and padding
// lines in FILES.BBS and the message files, set how large each written file grows.
struct BoardSize {
  int extra_areas = 0;
  int files_bbs_lines = 0;
  int message_bbs_lines = 0;
  int message_clr_lines = 0;
};

void write_board(const TempDir& dir, BoardSize size = {}) {
  std::vector<AreaSpec> areas = {{0, "General", "AREA1"}, {0, "Games", "AREA2"}};
  for (int i = 0; i < size.extra_areas; ++i) {
    areas.push_back({0, "Empty " + std::to_string(i), "EMPTY"});
  }
  dir.write("fileinfo.sys", fileinfo_bytes(areas));
  dir.write("AREA1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha"), " continued"}));
  dir.write("AREA2/FILES.BBS", crlf({entry("GAMMA.ZIP", "500", "Gamma")}));
  dir.write("EMPTY/FILES.BBS", "");
  std::vector<std::string> bbs = {entry("ZULU.ZIP", "9", "Zulu"), entry("ABLE.ZIP", "12", "Able")};
  for (int i = 0; i < size.files_bbs_lines; ++i) {
    bbs.push_back(entry("P" + std::to_string(i) + ".ZIP", "1", "Padding"));
  }
  dir.write("DEST/FILES.BBS", crlf(bbs));
  dir.write("DEST/FILELIST.LST", "old listing\r\n");
  dir.write("SUMMARY.RPT", "old report\r\n");
  dir.write("FILEMSG.BBS", message_file(size.message_bbs_lines));
  dir.write("FILEMSG.CLR", message_file(size.message_clr_lines));
  // The archiving batch file for runs of the real binary.
  dir.write("ARC.BAT", "cp DEST/FILELIST.LST DEST/FILELIST.ARC\n");
  fs::permissions(dir.path() / "ARC.BAT", fs::perms(0755));
}

// The recording shell's stand-in for the batch file: the listing packed as it is.
void pack_listing(Board& board) {
  board.shell.action = [&board](const std::string&) {
    board.write("DEST/FILELIST.ARC", board.read("DEST/FILELIST.LST"));
  };
}

struct InProcessCase {
  std::string name;
  std::function<void(Board&)> fault;
  int number;
  Step failed;
  std::string tail = kTail;
};

Snapshot reference_run(const std::string& tail) {
  Board board;
  write_board(board.dir);
  pack_listing(board);
  EXPECT_EQ(board.run(tail), 0) << board.screen.screen_text();
  return snapshot(board.dir.path());
}

// Each case on a fresh board: the status, the one error line, no later step, and every file
// old, complete or untouched as its step says.
void expect_each_stops(const std::vector<InProcessCase>& cases) {
  std::map<std::string, Snapshot> references;
  for (const InProcessCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!references.count(c.tail)) references[c.tail] = reference_run(c.tail);
    Board board;
    write_board(board.dir);
    pack_listing(board);
    c.fault(board);
    const Snapshot before = snapshot(board.dir.path());
    const int status = board.run(c.tail);
    const Snapshot after = snapshot(board.dir.path());
    const std::string console = board.screen.screen_text();
    EXPECT_EQ(status, c.number) << console;
    if (c.failed == kAreaFile && c.number == kFileNotFound) {
      // The area file's own report: no banner, nothing created.
      EXPECT_NE(console.find("*** ERROR ***  Cannot Find FILEINFO.SYS.  Exiting to DOS."),
                std::string::npos)
          << console;
      EXPECT_EQ(before, after);
      continue;
    }
    expect_stopped(console, c.number, c.failed);
    expect_files(before, after, references[c.tail], c.failed);
  }
}

TEST(RunFaults, EveryStepStopsOnARealFault) {
  const std::vector<InProcessCase> cases = {
      {"area file missing", [](Board& b) { fs::remove(b.dir.path() / "fileinfo.sys"); },
       kFileNotFound, kAreaFile},
      {"area file a directory", [](Board& b) { replace_with_directory(b.dir, "fileinfo.sys"); },
       kFileNotFound, kAreaFile},
      {"area file a device",
       [](Board& b) { replace_with_link(b.dir, "fileinfo.sys", "/dev/zero"); },
       kPathFileAccessError, kAreaFile},
      {"area FILES.BBS missing", [](Board& b) { fs::remove(b.dir.path() / "AREA1/FILES.BBS"); },
       kFileNotFound, kAreas},
      {"area directory missing", [](Board& b) { fs::remove_all(b.dir.path() / "AREA2"); },
       kPathNotFound, kAreas},
      {"area path through a file",
       [](Board& b) {
         fs::remove_all(b.dir.path() / "AREA2");
         b.write("AREA2", "a file where a directory should be");
       },
       kPathNotFound, kAreas},
      {"area FILES.BBS a directory",
       [](Board& b) { replace_with_directory(b.dir, "AREA2/FILES.BBS"); }, kPathFileAccessError,
       kAreas},
      {"area FILES.BBS read error",
       [](Board& b) { replace_with_link(b.dir, "AREA2/FILES.BBS", kEmptyEioFile); }, kDeviceIoError,
       kAreas},
      {"area FILES.BBS an endless device",
       [](Board& b) { replace_with_link(b.dir, "AREA1/FILES.BBS", "/dev/zero"); },
       kPathFileAccessError, kAreas},
      {"destination directory missing", [](Board& b) { fs::remove_all(b.dir.path() / "DEST"); },
       kPathNotFound, kListing},
      {"listing a directory", [](Board& b) { replace_with_directory(b.dir, "DEST/FILELIST.LST"); },
       kPathFileAccessError, kListing},
      {"listing a device",
       [](Board& b) { replace_with_link(b.dir, "DEST/FILELIST.LST", "/dev/full"); },
       kPathFileAccessError, kListing},
      {"listing a FIFO",
       [](Board& b) {
         fs::remove(b.dir.path() / "DEST/FILELIST.LST");
         ::mkfifo((b.dir.path() / "DEST/FILELIST.LST").c_str(), 0644);
       },
       kPathFileAccessError, kListing},
      {"archive missing after the batch file", [](Board& b) { b.shell.action = nullptr; },
       kFileNotFound, kArchive},
      {"archive a directory",
       [](Board& b) {
         b.shell.action = nullptr;
         replace_with_directory(b.dir, "DEST/FILELIST.ARC");
       },
       kFileNotFound, kArchive},
      {"batch file fails",
       [](Board& b) {
         b.shell.exit_status = 127;
         b.shell.action = nullptr;
       },
       kFileNotFound, kArchive},
      {"batch file fails beside an old archive",
       [](Board& b) {
         b.write("DEST/FILELIST.ARC", "last week's archive");
         b.shell.exit_status = 3;
       },
       kFileNotFound, kArchive},
      {"batch file leaves the old archive as it was",
       [](Board& b) {
         b.write("DEST/FILELIST.ARC", "last week's archive");
         b.shell.action = nullptr;
       },
       kFileNotFound, kArchive},
      {"listing gone before its deletion",
       [](Board& b) {
         b.shell.action = [&b](const std::string&) {
           b.write("DEST/FILELIST.ARC", b.read("DEST/FILELIST.LST"));
           fs::remove(b.dir.path() / "DEST/FILELIST.LST");
         };
       },
       kFileNotFound, kArchive, "/f /pDEST\\ /aARC.BAT /k /c /d-1"},
      {"destination FILES.BBS missing",
       [](Board& b) { fs::remove(b.dir.path() / "DEST/FILES.BBS"); }, kFileNotFound, kFilesBbs},
      {"destination FILES.BBS a directory",
       [](Board& b) { replace_with_directory(b.dir, "DEST/FILES.BBS"); }, kPathFileAccessError,
       kFilesBbs},
      // Its replacement would go beside the file the link leads to, where the run cannot write:
      // refused before anything is written, not once the listing is in place.
      {"destination FILES.BBS a link into a directory the run cannot write",
       [](Board& b) { replace_with_link(b.dir, "DEST/FILES.BBS", kEmptyEioFile); },
       kPermissionDenied, kListing},
      {"destination FILES.BBS behind a link to /dev/full",
       [](Board& b) { replace_with_link(b.dir, "DEST/FILES.BBS", "/dev/full"); },
       kPathFileAccessError, kFilesBbs},
      {"SUMMARY.RPT a directory", [](Board& b) { replace_with_directory(b.dir, "SUMMARY.RPT"); },
       kPathFileAccessError, kSummary},
      {"SUMMARY.RPT a device",
       [](Board& b) { replace_with_link(b.dir, "SUMMARY.RPT", "/dev/full"); }, kPathFileAccessError,
       kSummary},
      {"FILEMSG.BBS a FIFO",
       [](Board& b) {
         fs::remove(b.dir.path() / "FILEMSG.BBS");
         ::mkfifo((b.dir.path() / "FILEMSG.BBS").c_str(), 0644);
       },
       kPathFileAccessError, kMessageBbs},
      {"FILEMSG.CLR a link to /dev/null",
       [](Board& b) { replace_with_link(b.dir, "FILEMSG.CLR", "/dev/null"); }, kPathFileAccessError,
       kMessageClr},
  };
  RecordProperty("fault_cases", static_cast<int>(cases.size()));
  expect_each_stops(cases);
}

// Read errors of files that have a length need a file whose reads fail: a sysfs attribute.
TEST(RunFaults, ReadErrorsOfFilesWithALengthStopTheRun) {
  const std::string eio = eio_file();
  if (eio.empty()) GTEST_SKIP() << "no sysfs file with a length fails its reads on this machine";
  expect_each_stops({
      {"area file read error", [eio](Board& b) { replace_with_link(b.dir, "fileinfo.sys", eio); },
       kDeviceIoError, kAreas},
      {"FILEMSG.BBS read error", [eio](Board& b) { replace_with_link(b.dir, "FILEMSG.BBS", eio); },
       kDeviceIoError, kMessageBbs},
      {"FILEMSG.CLR read error", [eio](Board& b) { replace_with_link(b.dir, "FILEMSG.CLR", eio); },
       kDeviceIoError, kMessageClr},
  });
}

// A file system that fails the Nth operation of any kind (open, create, read, write, close,
// size, exists, remove, lock) with a device error, as a disk that dies at that moment would.
// It wraps the run's real file system, so the listings it keeps answer look-ups as in a run.
class CountdownFiles : public FileSystemWrapper {
 public:
  CountdownFiles(FileSystem& real, long fail_at) : FileSystemWrapper(real), left_(fail_at) {}

  long operations() const { return count_; }
  void tick() {
    ++count_;
    if (--left_ == 0)
      throw RunError(kDeviceIoError, "Injected fault", "operation " + std::to_string(count_));
  }

  std::unique_ptr<InputFile> open_read(std::string_view p) override {
    tick();
    return std::make_unique<Input>(*this, FileSystemWrapper::open_read(p));
  }
  std::unique_ptr<OutputFile> create_replacement(std::string_view p) override {
    tick();
    return std::make_unique<Output>(*this, FileSystemWrapper::create_replacement(p));
  }
  bool exists(std::string_view p) override {
    tick();
    return FileSystemWrapper::exists(p);
  }
  std::uint64_t file_size(std::string_view p) override {
    tick();
    return FileSystemWrapper::file_size(p);
  }
  void remove_file(std::string_view p) override {
    tick();
    FileSystemWrapper::remove_file(p);
  }
  void remove_stale_temporary(std::string_view p) override {
    tick();
    FileSystemWrapper::remove_stale_temporary(p);
  }
  FileStamp stamp(std::string_view p) override {
    tick();
    return FileSystemWrapper::stamp(p);
  }
  std::unique_ptr<OutputFile> create_host_replacement(std::string_view p) override {
    tick();
    return std::make_unique<Output>(*this, FileSystemWrapper::create_host_replacement(p));
  }
  void remove_stale_host_temporary(std::string_view p) override {
    tick();
    FileSystemWrapper::remove_stale_host_temporary(p);
  }
  FileStamp host_stamp(std::string_view p) override {
    tick();
    return FileSystemWrapper::host_stamp(p);
  }
  std::unique_ptr<InputFile> open_host_read(std::string_view p) override {
    tick();
    return std::make_unique<Input>(*this, FileSystemWrapper::open_host_read(p));
  }
  std::unique_ptr<InputFile> open_lock_file(std::string_view p) override {
    tick();
    return std::make_unique<Input>(*this, FileSystemWrapper::open_lock_file(p));
  }

 private:
  class Input : public InputFile {
   public:
    Input(CountdownFiles& owner, std::unique_ptr<InputFile> file)
        : owner_(owner), file_(std::move(file)) {}
    std::size_t read(char* buffer, std::size_t n) override {
      owner_.tick();
      return file_->read(buffer, n);
    }
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
      owner_.tick();
      return file_->read_at(offset, buffer, n);
    }
    std::uint64_t size() override {
      owner_.tick();
      return file_->size();
    }
    const FileName& name() const override { return file_->name(); }
    bool try_lock() override {
      owner_.tick();
      return file_->try_lock();
    }

   private:
    CountdownFiles& owner_;
    std::unique_ptr<InputFile> file_;
  };
  class Output : public OutputFile {
   public:
    Output(CountdownFiles& owner, std::unique_ptr<OutputFile> file)
        : owner_(owner), file_(std::move(file)) {}
    void write(std::string_view bytes) override {
      owner_.tick();
      file_->write(bytes);
    }
    void complete() override {
      owner_.tick();
      file_->complete();
    }
    void close() override {
      owner_.tick();
      file_->close();
    }
    const FileName& name() const override { return file_->name(); }

   private:
    CountdownFiles& owner_;
    std::unique_ptr<OutputFile> file_;
  };

  long left_;
  long count_ = 0;
};

TEST(RunFaults, FailingEachFileOperationInTurnStopsTheRunCleanly) {
  const Snapshot reference = reference_run(kTail);
  long total = 0;
  {
    Board board;
    write_board(board.dir);
    pack_listing(board);
    CountdownFiles counting(board.files, -1);
    Platform platform{board.screen, board.clock, counting, board.shell};
    ASSERT_EQ(run_main(kTail, platform), 0);
    total = counting.operations();
  }
  ASSERT_GT(total, 20);
  RecordProperty("file_operations_failed_in_turn", static_cast<int>(total));
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(total));
    Board board;
    write_board(board.dir);
    pack_listing(board);
    const Snapshot before = snapshot(board.dir.path());
    CountdownFiles failing(board.files, n);
    Platform platform{board.screen, board.clock, failing, board.shell};
    const int status = run_main(kTail, platform);
    const std::string console = board.screen.screen_text();
    EXPECT_EQ(status, kDeviceIoError) << console;
    expect_stopped(console, kDeviceIoError, kDone);
    EXPECT_EQ(console.find("Thanks for Using Tovask!"), std::string::npos) << console;
    expect_files(before, snapshot(board.dir.path()), reference, std::nullopt);
  }
}

// A full disk under one side output or the state: every write to that one host file fails as
// a full disk's does, or (`at_sync`) the writes are taken and the sync fails, as on a file
// system that finds its room only then.
class FullDiskUnder : public FileSystemWrapper {
 public:
  FullDiskUnder(FileSystem& real, std::string host_path, bool at_sync)
      : FileSystemWrapper(real), path_(std::move(host_path)), at_sync_(at_sync) {}

  std::unique_ptr<OutputFile> create_host_replacement(std::string_view p) override {
    auto file = FileSystemWrapper::create_host_replacement(p);
    if (p != path_) return file;
    return std::make_unique<Full>(std::move(file), at_sync_);
  }

 private:
  class Full : public OutputFile {
   public:
    Full(std::unique_ptr<OutputFile> file, bool at_sync)
        : file_(std::move(file)), at_sync_(at_sync) {}
    void write(std::string_view bytes) override {
      if (!at_sync_ && !bytes.empty()) fail();
      file_->write(bytes);
    }
    void complete() override {
      if (at_sync_) fail();
      file_->complete();
    }
    void close() override {
      complete();
      file_->close();
    }
    const FileName& name() const override { return file_->name(); }

   private:
    [[noreturn]] void fail() const {
      throw RunError(kDiskFull, error_text(kDiskFull), name().dos, name().host);
    }
    std::unique_ptr<OutputFile> file_;
    bool at_sync_;
  };

  std::string path_;
  bool at_sync_;
};

// Every side output, and the state, with an old copy of each on the board.
ToolOptions with_side_outputs(const Board& board) {
  board.write("files.html", "old page\n");
  board.write("files.json", "{}\n");
  board.write("new.txt", "old news\r\n");
  board.write("new.atom", "<feed/>\n");
  board.write("state.tsv",
              "area\tname\tsize\tfirst_seen\tlast_seen\nAREA1\tALPHA.ZIP\t1,234\t-\t1988-03-17\n");
  ToolOptions options;
  options.command_tail = kTail;
  options.outputs = {{FileRole::web_page, "files.html"},
                     {FileRole::catalogue, "files.json"},
                     {FileRole::new_files_list, "new.txt"},
                     {FileRole::atom_feed, "new.atom"},
                     {FileRole::state, "state.tsv"}};
  return options;
}

// The side outputs and the state are complete on the disk before the listing takes its place:
// a disk that fills under any of them stops the run with every file as it was.
TEST(RunFaults, AFullDiskUnderASideOutputOrTheStateLeavesEveryFileAsItWas) {
  for (const bool at_sync : {false, true}) {
    for (const char* full_file : {"files.html", "files.json", "new.txt", "new.atom", "state.tsv"}) {
      SCOPED_TRACE(std::string(full_file) + (at_sync ? ", at the sync" : ", at a write"));
      Board board;
      write_board(board.dir);
      pack_listing(board);
      const ToolOptions options = with_side_outputs(board);
      const Snapshot before = snapshot(board.dir.path());
      FullDiskUnder full(board.files, full_file, at_sync);
      Platform platform{board.screen, board.clock, full, board.shell};
      const int status = run_main(options, platform);
      const std::string console = board.screen.screen_text();
      EXPECT_EQ(status, kDiskFull) << console;
      expect_stopped(console, kDiskFull, kAreas);
      EXPECT_NE(console.find(full_file), std::string::npos) << console;
      expect_files(before, snapshot(board.dir.path()), {}, kAreas);
    }
  }
}

// The same sweep with every side output and the state: each file old or new, and the side
// outputs never new before every classic file is, nor the state before every side output.
TEST(RunFaults, FailingEachFileOperationWithTheSideOutputsPutsThemInPlaceLast) {
  const std::vector<std::string> classic = {"DEST/FILELIST.LST", "DEST/FILES.BBS", "SUMMARY.RPT",
                                            "FILEMSG.BBS", "FILEMSG.CLR"};
  const std::vector<std::string> side = {"files.html", "files.json", "new.txt", "new.atom"};
  const std::string state = "state.tsv";
  Snapshot reference;
  long total = 0;
  {
    Board board;
    write_board(board.dir);
    pack_listing(board);
    const ToolOptions options = with_side_outputs(board);
    CountdownFiles counting(board.files, -1);
    Platform platform{board.screen, board.clock, counting, board.shell};
    ASSERT_EQ(run_main(options, platform), 0) << board.screen.screen_text();
    total = counting.operations();
    reference = snapshot(board.dir.path());
  }
  RecordProperty("file_operations_failed_in_turn_with_side_outputs", static_cast<int>(total));
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(total));
    Board board;
    write_board(board.dir);
    pack_listing(board);
    const ToolOptions options = with_side_outputs(board);
    const Snapshot before = snapshot(board.dir.path());
    CountdownFiles failing(board.files, n);
    Platform platform{board.screen, board.clock, failing, board.shell};
    const int status = run_main(options, platform);
    const std::string console = board.screen.screen_text();
    EXPECT_EQ(status, kDeviceIoError) << console;
    expect_stopped(console, kDeviceIoError, kDone);
    const Snapshot after = snapshot(board.dir.path());
    std::map<std::string, bool> placed;  // of the files the run replaces: new, else old
    for (const auto& [path, _] : before) {
      if (path == "DEST/FILELIST.ARC") continue;  // the batch file's, not the run's
      const bool is_new = entry_of(after, path) == entry_of(reference, path) &&
                          entry_of(before, path) != entry_of(reference, path);
      const bool replaced = std::count(classic.begin(), classic.end(), path) > 0 ||
                            std::count(side.begin(), side.end(), path) > 0 || path == state;
      if (replaced) {
        placed[path] = is_new;
        EXPECT_TRUE(is_new || entry_of(after, path) == entry_of(before, path))
            << path << " is partial: " << shown(entry_of(after, path));
      } else {
        EXPECT_TRUE(entry_of(after, path) == entry_of(before, path)) << path << " changed";
      }
    }
    for (const auto& [path, _] : after) {
      EXPECT_TRUE(before.count(path) > 0 || path == "DEST/FILELIST.ARC") << path << " appeared";
    }
    bool classic_new = true;
    for (const std::string& path : classic) classic_new = classic_new && placed[path];
    bool side_new = true;
    for (const std::string& path : side) {
      EXPECT_TRUE(!placed[path] || classic_new) << path << " is new before the classic files";
      side_new = side_new && placed[path];
    }
    EXPECT_TRUE(!placed[state] || side_new) << "the state is new before the side outputs";
  }
}

// ---- Faults that need a process of their own: a file-size limit and an unprivileged user. ----

struct ProcessFault {
  rlim_t file_size_limit = RLIM_INFINITY;
  bool unprivileged = false;
};

// Runs the real binary in `dir` with the fault applied in the child; returns its exit status
// and the console transcript.
std::pair<int, std::string> run_binary(const TempDir& dir, const std::string& tail,
                                       ProcessFault fault) {
  // The console goes to a pipe, which no file-size limit reaches.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {-1, "no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::dup2(pipe_fds[1], STDOUT_FILENO) < 0 || ::dup2(pipe_fds[1], STDERR_FILENO) < 0) {
      _exit(120);
    }
    if (::chdir(dir.str().c_str()) != 0) _exit(121);
    if (fault.file_size_limit != RLIM_INFINITY) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fault.file_size_limit, fault.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
    }
    if (fault.unprivileged && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(123);
    ::setenv("SOURCE_DATE_EPOCH", kSourceDateEpoch, 1);
    ::setenv("TZ", "UTC", 1);
    std::string program = TOVASK_BINARY;
    std::vector<std::string> words = {program};
    std::string word;
    for (char c : tail + " ") {
      if (c != ' ') {
        word += c;
      } else if (!word.empty()) {
        words.push_back(std::exchange(word, {}));
      }
    }
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(124);
  }
  ::close(pipe_fds[1]);
  std::string console;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    console.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  const int status =
      WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return {status, console};
}

struct ProcessCase {
  std::string name;
  BoardSize size;
  ProcessFault fault;
  std::function<void(const TempDir&)> arrange;  // permissions for the unprivileged run
  int number;
  Step failed;
};

// Everything the unprivileged run may traverse and read; `writable` paths it may also change.
void open_to_all(const TempDir& dir) {
  fs::permissions(dir.path(), fs::perms(0777));
  for (auto& item : fs::recursive_directory_iterator(dir.path())) {
    if (item.is_symlink()) continue;  // its target is no part of the board
    fs::permissions(item.path(), item.is_directory()
                                     ? fs::perms(0777)
                                     : fs::perms(0666) |
                                           (item.path().filename() == "ARC.BAT" ? fs::perms(0111)
                                                                                : fs::perms::none));
  }
}

void set_mode(const TempDir& dir, const std::string& relative, int mode) {
  fs::permissions(dir.path() / relative, fs::perms(mode));
}

TEST(RunFaults, FileSizeLimitsAndMissingPermissionsStopTheRealProgram) {
  const BoardSize big_bbs{0, 400, 0, 0};
  const BoardSize big_summary{120, 0, 0, 0};
  const BoardSize big_bbs_message{0, 0, 1000, 0};
  const BoardSize big_clr_message{0, 0, 0, 1000};
  const std::vector<ProcessCase> cases = {
      {"listing over the size limit", big_summary, {3000}, nullptr, kDiskFull, kAreas},
      {"FILES.BBS rewrite over the size limit", big_bbs, {8000}, nullptr, kDiskFull, kFilesBbs},
      {"SUMMARY.RPT over the size limit", big_summary, {16000}, nullptr, kDiskFull, kSummary},
      {"FILEMSG.BBS rewrite over the size limit",
       big_bbs_message,
       {8000},
       nullptr,
       kDiskFull,
       kMessageBbs},
      {"FILEMSG.CLR rewrite over the size limit",
       big_clr_message,
       {8000},
       nullptr,
       kDiskFull,
       kMessageClr},
      {"area file unreadable",
       {},
       {RLIM_INFINITY, true},
       [](const TempDir& d) { set_mode(d, "fileinfo.sys", 0); },
       kPermissionDenied,
       kAreaFile},
      {"area FILES.BBS unreadable",
       {},
       {RLIM_INFINITY, true},
       [](const TempDir& d) { set_mode(d, "AREA2/FILES.BBS", 0); },
       kPermissionDenied,
       kAreas},
      {"listing directory read-only",
       {},
       {RLIM_INFINITY, true},
       [](const TempDir& d) {
         fs::remove(d.path() / "DEST/FILELIST.LST");
         set_mode(d, "DEST", 0555);
       },
       kPermissionDenied,
       kListing},
      {"destination directory read-only, listing there",
       {},
       {RLIM_INFINITY, true},
       [](const TempDir& d) { set_mode(d, "DEST", 0555); },
       kPermissionDenied,
       kListing},
      // A file the run rewrites that it may not write is found before anything is written.
      {"destination FILES.BBS unreadable",
       {},
       {RLIM_INFINITY, true},
       [](const TempDir& d) { set_mode(d, "DEST/FILES.BBS", 0); },
       kPermissionDenied,
       kListing},
      {"destination FILES.BBS read-only",
       {},
       {RLIM_INFINITY, true},
       [](const TempDir& d) { set_mode(d, "DEST/FILES.BBS", 0444); },
       kPermissionDenied,
       kListing},
      {"FILEMSG.CLR read-only",
       {},
       {RLIM_INFINITY, true},
       [](const TempDir& d) { set_mode(d, "FILEMSG.CLR", 0444); },
       kPermissionDenied,
       kListing},
      {"SUMMARY.RPT read-only",
       {},
       {RLIM_INFINITY, true},
       [](const TempDir& d) { set_mode(d, "SUMMARY.RPT", 0444); },
       kPermissionDenied,
       kListing},
      {"FILEMSG.BBS unreadable",
       {},
       {RLIM_INFINITY, true},
       [](const TempDir& d) { set_mode(d, "FILEMSG.BBS", 0); },
       kPermissionDenied,
       kListing},
      // SUMMARY.RPT and the message files are there: found before anything is written.
      {"message directory read-only",
       {},
       {RLIM_INFINITY, true},
       // A board that has run before: its lock file is there to be locked.
       [](const TempDir& d) {
         d.write("tovask.lock", "");
         set_mode(d, ".", 0555);
       },
       kPermissionDenied,
       kListing},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "the unprivileged cases drop root in a child";
  RecordProperty("fault_cases", static_cast<int>(cases.size()));
  for (const ProcessCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir reference_dir;
    write_board(reference_dir, c.size);
    const auto [reference_status, reference_console] = run_binary(reference_dir, kBinaryTail, {});
    ASSERT_EQ(reference_status, 0) << reference_console;
    const Snapshot reference = snapshot(reference_dir.path());

    TempDir dir;
    write_board(dir, c.size);
    if (c.fault.unprivileged) open_to_all(dir);
    if (c.arrange) c.arrange(dir);
    const Snapshot before = snapshot(dir.path());
    if (c.fault.unprivileged) {
      // A permission the run would miss, the check sees first (a size limit it cannot).
      const auto [check_status, check_output] = run_binary(dir, "--check " + kBinaryTail, c.fault);
      EXPECT_EQ(check_status, c.number) << check_output;
      EXPECT_EQ(snapshot(dir.path()), before);
    }
    const auto [status, console] = run_binary(dir, kBinaryTail, c.fault);
    fs::permissions(dir.path(), fs::perms(0755));
    EXPECT_EQ(status, c.number) << console;
    expect_stopped(console, c.number, c.failed);
    expect_files(before, snapshot(dir.path()), reference, c.failed);
  }
}

}  // namespace
}  // namespace tovask::testing
