// Bad input over whole runs: area files of every length and content, FILES.BBS files of any
// bytes, a gigabyte-long line, large destination FILES.BBS and message files, command tails of
// any bytes and length. A run either completes or stops with one of its error numbers and its
// one-line report; it never crashes, hangs or holds more than the current line of a FILES.BBS.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "areas/area_file.h"
#include "support/board.h"
#include "support/line_rule.h"
#include "support/memory_input.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

// Read in one piece: the area file reads its records at offsets.
constexpr std::size_t kWholeFile = std::numeric_limits<std::size_t>::max();

const std::set<int> kErrorNumbers = {kIllegalFunctionCall, kOverflow,          kFileNotFound,
                                     kDeviceIoError,       kFileAlreadyExists, kDiskFull,
                                     kBadFileName,         kDeviceUnavailable, kPermissionDenied,
                                     kPathFileAccessError, kPathNotFound};

// A run ended well: 0 with the closing message, or an error number with its report last.
void expect_clean_end(Board& board, int status) {
  const std::string screen = board.screen.screen_text();
  if (status == 0) {
    EXPECT_NE(screen.find("Thanks for Using Tovask!"), std::string::npos) << screen;
    return;
  }
  EXPECT_TRUE(kErrorNumbers.count(status)) << status << "\n" << screen;
  const bool own_report =
      screen.find("*** ERROR ***  Cannot Find FILEINFO.SYS.") != std::string::npos;
  const std::size_t report = screen.rfind("*** ERROR " + std::to_string(status) + ":");
  EXPECT_TRUE(own_report || report != std::string::npos) << status << "\n" << screen;
  if (report != std::string::npos) {
    EXPECT_EQ(screen.find("Thanks for Using", report), std::string::npos) << screen;
  }
}

std::string random_bytes(std::mt19937& random, std::size_t n) {
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

TEST(BadInput, AreaFilesOfEveryLengthAndContentRunToAnEnd) {
  std::mt19937 random(1);
  for (std::size_t length = 1; length <= 3 * kAreaRecordSize + 1; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    Board board;
    // Random records name random paths: most runs stop at a FILES.BBS that is not there.
    board.write("fileinfo.sys", random_bytes(random, length));
    expect_clean_end(board, board.run("/s32767 /d-1"));
  }
  // Records whose fields are all valid but extreme: every level, name lengths above 60.
  for (int level : {-32768, -1, 0, 5, 6, 32767}) {
    for (int name_length : {0, 60, 61, 255}) {
      SCOPED_TRACE(std::to_string(level) + "/" + std::to_string(name_length));
      Board board;
      board.write_areas(
          {{static_cast<std::int16_t>(level), std::string(60, 'N'), "A", name_length}});
      board.write("A/FILES.BBS", "");
      EXPECT_EQ(board.run("/d-1"), 0);
      EXPECT_EQ(board.read("FILELIST.LST").find(std::string(61, 'N')), std::string::npos);
    }
  }
}

TEST(BadInput, EveryRecordDecodesWithinItsFields) {
  std::mt19937 random(2);
  for (int level = -32768; level <= 32767; ++level) {
    std::string record = random_bytes(random, kAreaRecordSize);
    record[1] = static_cast<char>(level & 0xff);
    record[2] = static_cast<char>((level >> 8) & 0xff);
    // A partial record: the file ends somewhere inside the second one.
    const std::size_t cut = 111 + static_cast<std::size_t>(level + 32768) % 110;
    AreaFile areas(std::make_unique<MemoryInput>(record + record.substr(0, cut), kWholeFile,
                                                 FileName{"fileinfo.sys", "fileinfo.sys"}));
    ASSERT_EQ(areas.record_count(), 2);
    const AreaRecord& first = areas.read_area_record(1);
    ASSERT_EQ(first.security_level(), level);
    ASSERT_EQ(passes_security(first, 5), level <= 5);
    ASSERT_EQ(passes_security(first, -32768.5f), false);
    ASSERT_EQ(first.area_name().size(), std::min<std::size_t>(first.bytes[3], 60));
    ASSERT_EQ(first.area_path().size(), std::min<std::size_t>(first.bytes[64], 60));
    const AreaRecord& second = areas.read_area_record(2);
    for (std::size_t i = cut; i < kAreaRecordSize; ++i) ASSERT_EQ(second.bytes[i], 0) << i;
    ASSERT_EQ(areas.read_area_record(3).security_level(), 0);
  }
}

TEST(BadInput, FilesBbsOfAnyBytesIsCopiedLineByLine) {
  std::mt19937 random(3);
  std::string all_bytes;
  for (int c = 0; c < 256; ++c) all_bytes += static_cast<char>(c);
  const std::vector<std::string> contents = {
      std::string(1000, '\0'),
      std::string(600, 'x'),                           // no line end at all
      std::string(300, '\n'),                          // LFs only: 300 empty lines
      all_bytes.substr(27) + all_bytes.substr(0, 26),  // every byte but Ctrl-Z
      random_bytes(random, 5000),
      random_bytes(random, 70000),  // across the reader's chunks
  };
  for (std::size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE("content " + std::to_string(i));
    Board board;
    board.write_areas({{0, "Binary", "BIN"}});
    board.write("BIN/FILES.BBS", contents[i]);
    ASSERT_EQ(board.run("/d-1"), 0) << board.screen.screen_text();
    const std::string listing = board.read("FILELIST.LST");
    // The pieces stand in the listing one after the other, each as a line of its own.
    const std::vector<std::string> pieces = rule_lines(contents[i]);
    EXPECT_NE(listing.find(crlf(pieces)), std::string::npos)
        << pieces.size() << " pieces not found in a row";
  }
}

constexpr const char* kGnuTime = "/usr/bin/time";

// Runs the real program in `dir` under GNU time; its peak resident memory in kilobytes goes to
// `max_rss_kb`. The kernel counts the pages a child had before its exec in its peak, and a
// child forked from this test binary (large under the sanitizers) starts with all of its
// pages; GNU time is small, and the program it starts has only its own.
int run_binary(const TempDir& dir, const std::vector<std::string>& args, long& max_rss_kb) {
  const std::string peak_file = (dir.path() / "peak-rss.txt").string();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0 || ::chdir(dir.str().c_str()) != 0) {
      _exit(120);
    }
    std::vector<std::string> words = {kGnuTime, "-f", "%M", "-o", peak_file, TOVASK_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(kGnuTime, argv.data());
    _exit(124);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream peak(peak_file);
  std::string word, last;
  while (peak >> word) last = word;  // a status line may come before the figure
  max_rss_kb = last.empty() ? -1 : std::stol(last);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(BadInput, AHugeLineIsStreamedNotHeld) {
  constexpr std::uint64_t kLineBytes = 64ull << 20;
  TempDir dir;
  dir.write("fileinfo.sys", fileinfo_bytes({{0, "Huge", "HUGE"}}));
  dir.write("HUGE/FILES.BBS", "");
  // A sparse file: 64 MB of zero bytes without a single line end, at no cost in disk space.
  fs::resize_file(dir.path() / "HUGE" / "FILES.BBS", kLineBytes);
  if (!fs::exists(kGnuTime)) GTEST_SKIP() << kGnuTime << " is missing (Debian package time)";
  long max_rss_kb = 0;
  EXPECT_EQ(run_binary(dir, {"/d-1"}, max_rss_kb), 0);
  // Well under the size of the line: the run holds one piece of it at a time.
  EXPECT_LT(max_rss_kb, 48 * 1024) << "peak memory " << max_rss_kb << " KB";
  EXPECT_GT(fs::file_size(dir.path() / "FILELIST.LST"), kLineBytes);  // every byte was copied
  const std::string report = dir.read("summary.rpt");
  EXPECT_NE(report.find("   0 Files in Area  1) Huge"), std::string::npos) << report;
}

TEST(BadInput, LargeDestinationFilesBbsAndMessageFilesComeBackWhole) {
  Board board;
  board.write_areas({{0, "General", "AREA1"}});
  board.write("AREA1/FILES.BBS", "");
  std::mt19937 random(4);
  std::vector<std::string> bbs;
  for (int i = 0; i < 200000; ++i) {
    std::string name = "F" + std::to_string(random() % 1000000) + ".ZIP";
    bbs.push_back(entry(name, std::to_string(random() % 100000), "A file"));
    if (i % 7 == 0) bbs.push_back("  a continuation line");
  }
  const std::string long_line(3 << 20, 'L');  // 3 MB without a line end inside
  bbs.push_back(long_line);
  board.write("FILES.BBS", crlf(bbs));
  std::vector<std::string> message = {long_line};
  for (int i = 0; i < 100000; ++i) message.push_back("Line " + std::to_string(i));
  board.write("FILEMSG.BBS", crlf(message));

  ASSERT_EQ(board.run("/f /b /d-1"), 0) << board.screen.screen_text();
  const std::string written = board.read("FILES.BBS");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'),
            static_cast<long>(bbs.size()) + 1);  // and the listing's entry
  EXPECT_NE(written.find("\r\n" + long_line + "\r\n"), std::string::npos);
  const std::string refreshed = board.read("FILEMSG.BBS");
  EXPECT_EQ(refreshed.rfind(crlf(message), 0), 0u);
  EXPECT_NE(refreshed.find("\r\n\r\n File Area Statistics as of Mar-18-1988"), std::string::npos);
}

TEST(BadInput, CommandTailsOfAnyBytesAndLengthRunToAnEnd) {
  std::mt19937 random(5);
  std::vector<std::string> tails = {std::string(1 << 20, '/'),
                                    std::string(1 << 20, 'x'),
                                    "/s1e39 /d-1",
                                    "/d1e39",
                                    "/s-1e39 /d-1",
                                    "/n /d-1",
                                    "/n\xFF\x01 /d-1",
                                    "/p\\\\\\ /d-1",
                                    "/pZ:\\ /d-1",
                                    std::string("/n\0A /d-1", 8)};
  const std::string switches = "/asftpnqcebkdASFTPNQCEBKD0123456789.-+ \\:e";
  for (int i = 0; i < 300; ++i) {
    std::string tail;
    const std::size_t n = random() % 200;
    for (std::size_t k = 0; k < n; ++k) {
      tail += random() % 3 == 0 ? static_cast<char>(random() & 0xff)
                                : switches[random() % switches.size()];
    }
    // Paths stay inside the board: ".." would lead out of it.
    for (std::size_t dots; (dots = tail.find("..")) != std::string::npos;) tail.erase(dots, 1);
    tails.push_back(tail + " /d-1");
  }
  for (std::size_t i = 0; i < tails.size(); ++i) {
    SCOPED_TRACE("tail " + std::to_string(i) + ": " + tails[i].substr(0, 60));
    Board board;
    board.write_areas({{0, "General", "AREA1"}});
    board.write("AREA1/FILES.BBS", crlf({entry("ALPHA.ZIP", "1,234", "Alpha")}));
    board.write("FILES.BBS", "");
    board.write("FILEMSG.BBS", "Hello\r\n");
    expect_clean_end(board, board.run(tails[i]));
  }
}

}  // namespace
}  // namespace tovask::testing
