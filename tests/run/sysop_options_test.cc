#include "run/sysop_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "run/tovask_main.h"
#include "support/board.h"
#include "support/memory_input.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"
#include "system/file_system_wrapper.h"
#include "system/posix_files.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every file under `root` with its bytes, and every directory: what a step may not change.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(item.path(), root).string();
    entries[relative] = item.is_directory() ? "<dir>" : read_file(item.path());
  }
  return entries;
}

struct Outcome {
  std::optional<int> status;
  std::string output;
};

Outcome run_words(const std::vector<std::string>& words, FileSystem& files) {
  std::ostringstream out;
  testing::FakeShell shell;
  shell.known = {"-"};  // finds nothing a board names
  const std::optional<int> status = sysop_main(read_tool_options(words), files, shell, out);
  return {status, out.str()};
}

TEST(SysopOptions, HelpShowsEverySwitchAndAnExample) {
  Board board;
  const Outcome outcome = run_words({"--help"}, board.files);
  EXPECT_EQ(outcome.status, 0);
  for (const char* item :
       {"--check", "--areas [--format table|tsv]", "--write-areas FILE.tsv", "--version",
        "TOVASK_DRIVE_X", "Example:\n", "\n  tovask /f '/pC:\\BBS\\DOWNLOAD\\' /aarchive.sh",
        // N + 1 days, as the run counts them.
        "--new-days N      new: first seen today or on one of the N days before it\n"}) {
    EXPECT_TRUE(contains(outcome.output, item)) << item;
  }
  for (const char* letter : {"s", "f", "p", "n", "t", "a", "e", "k", "q", "c", "b", "d"}) {
    EXPECT_TRUE(contains(outcome.output, std::string("\n  /") + letter)) << letter;
  }
}

TEST(SysopOptions, VersionIsTheBuildsVersion) {
  Board board;
  const Outcome outcome = run_words({"--version"}, board.files);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, "tovask " TOVASK_VERSION "\n");
}

// The leading "--" words are the tool's own; the rest is the DOS command tail, joined as a DOS
// program gets it.
TEST(ToolOptions, LeadingOptionsAndTheCommandTail) {
  using C = ToolOptions::Command;
  struct Case {
    std::vector<std::string> words;
    ToolOptions options;
  };
  const auto options = [](C command, std::optional<std::string> html,
                          std::optional<std::string> json, std::string tail) {
    ToolOptions o;
    o.command = command;
    if (html) o.outputs[FileRole::web_page] = std::move(*html);
    if (json) o.outputs[FileRole::catalogue] = std::move(*json);
    o.has_command_tail = !tail.empty();
    o.command_tail = std::move(tail);
    return o;
  };
  ToolOptions whats_new = options(C::run, {}, {}, "/f");
  whats_new.outputs[FileRole::new_files_list] = "new.txt";
  whats_new.outputs[FileRole::atom_feed] = "new.atom";
  whats_new.outputs[FileRole::state] = "state.tsv";
  whats_new.new_days = 0;
  whats_new.site_url = "https://bbs.example/";
  ToolOptions areas = options(C::areas, {}, {}, "");
  areas.board_path = "board.toml";
  areas.areas_format = ToolOptions::AreasFormat::tsv;
  ToolOptions write_areas = options(C::write_areas, {}, {}, "");
  write_areas.write_areas_path = "areas.tsv";
  const std::vector<Case> cases = {
      {{}, options(C::run, {}, {}, "")},
      {{"/s3", "/tMy", "Files"}, options(C::run, {}, {}, "/s3 /tMy Files")},
      {{"--help"}, options(C::help, {}, {}, "")},
      {{"--version"}, options(C::version, {}, {}, "")},
      {{"--check", "/f", "/c"}, options(C::check, {}, {}, "/f /c")},
      {{"--html", "/var/www/files.html", "--json=cat.json", "/f"},
       options(C::run, "/var/www/files.html", "cat.json", "/f")},
      {{"--check", "--html", "page.html"}, options(C::check, "page.html", {}, "")},
      {{"/f", "--check"}, options(C::run, {}, {}, "/f --check")},  // past the options: the tail's
      {{"--new-files", "new.txt", "--atom=new.atom", "--state", "state.tsv", "--new-days", "0",
        "--site-url", "https://bbs.example/", "/f"},
       whats_new},
      {{"--board", "board.toml", "--areas", "--format", "tsv"}, areas},
      {{"--write-areas", "areas.tsv"}, write_areas},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(read_tool_options(c.words) == c.options) << ::testing::PrintToString(c.words);
  }
}

TEST(ToolOptions, AnythingElseThatLooksLikeAnOptionIsAUsageError) {
  struct Case {
    std::vector<std::string> words;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {{"-h"}, "Unknown option -h"},
      {{"--chek", "/f"}, "Unknown option --chek"},
      {{"--HELP"}, "Unknown option --HELP"},
      {{"--check/s3"}, "Unknown option --check/s3"},
      {{"--check", "-x"}, "Unknown option -x"},
      {{"--help", "/s3"}, "The option --help stands alone"},
      {{"--version", "--help"}, "The option --version stands alone"},
      {{"--html"}, "The option --html needs a file name: give it as ./NAME or by its full path"},
      {{"--json="}, "The option --json needs a file name: give it as ./NAME or by its full path"},
      {{"--html", "a", "--html", "b"}, "The option --html is given twice"},
      {{"--new-days", "-1"},
       "The option --new-days needs a number of days from 0 to 36500, not \"-1\""},
      {{"--new-days", "7x"},
       "The option --new-days needs a number of days from 0 to 36500, not \"7x\""},
      {{"--new-days"}, "The option --new-days needs a value"},
      {{"--site-url", "bbs.example"},
       "The option --site-url needs an http:// or https:// address, not \"bbs.example\""},
      {{"--check", "--areas"}, "The option --areas cannot go with another command"},
      {{"--format", "tsv"}, "The option --format goes with --areas"},
      {{"--areas", "--format", "csv"}, "The option --format takes table or tsv, not \"csv\""},
  };
  for (const Case& c : cases) {
    try {
      read_tool_options(c.words);
      ADD_FAILURE() << "no usage error for " << ::testing::PrintToString(c.words);
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kIllegalFunctionCall);
      EXPECT_EQ(error.reason(), c.reason + " (see tovask --help)");
    }
  }
}

// A file option whose name was left out would take the next word for it: another option and
// a switch of the command tail (a "/" and a letter, up to the next "/") are refused, the line
// naming the way to give such a name; "--html=WORD" takes any word.
TEST(ToolOptions, AFileNameIsNeitherTheNextOptionNorASwitch) {
  const std::string hint = ": give it as ./NAME or by its full path";
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"--html", "/f", "/pOUT\\", "/d-1"},
       "The option --html needs a file name, not the switch \"/f\"" + hint +
           ", or write --html=/f"},
      {{"--html", "--json", "x.json", "/d-1"},
       "The option --html needs a file name, not the option \"--json\"" + hint +
           ", or write --html=--json"},
      {{"--check", "--html", "/s10", "/pOUT\\"},
       "The option --html needs a file name, not the switch \"/s10\"" + hint +
           ", or write --html=/s10"},
      {{"--json", "/pOUT\\"},
       "The option --json needs a file name, not the switch \"/pOUT\\\"" + hint +
           ", or write --json=/pOUT\\"},
      // Either case, a letter the reader passes over, a blank before it or in its text.
      {{"--new-files", "/Q"},
       "The option --new-files needs a file name, not the switch \"/Q\"" + hint +
           ", or write --new-files=/Q"},
      {{"--atom", "/x.xml"},
       "The option --atom needs a file name, not the switch \"/x.xml\"" + hint +
           ", or write --atom=/x.xml"},
      {{"--state", " /d-1"},
       "The option --state needs a file name, not the switch \" /d-1\"" + hint +
           ", or write --state= /d-1"},
      {{"--board", "/tMy Files"},
       "The option --board needs a file name, not the switch \"/tMy Files\"" + hint +
           ", or write --board=/tMy Files"},
      {{"--write-areas", "--areas"},
       "The option --write-areas needs a file name, not the option \"--areas\"" + hint +
           ", or write --write-areas=--areas"},
      {{"--check", "--state"}, "The option --state needs a file name" + hint},
      {{"--board="}, "The option --board needs a file name" + hint},
  };
  for (const auto& [words, reason] : refused) {
    try {
      read_tool_options(words);
      ADD_FAILURE() << "no usage error for " << ::testing::PrintToString(words);
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kIllegalFunctionCall);
      EXPECT_EQ(error.reason(), reason + " (see tovask --help)");
    }
  }
  // The file taken, as the output of its role (or, without one, as the TSV of --write-areas).
  const std::vector<std::tuple<std::vector<std::string>, std::optional<FileRole>, std::string>>
      taken = {
          {{"--html", "/var/www/f.html", "/f"}, FileRole::web_page, "/var/www/f.html"},
          {{"--html", "./f", "/f"}, FileRole::web_page, "./f"},
          {{"--html=/f", "/d-1"}, FileRole::web_page, "/f"},
          {{"--json=--json"}, FileRole::catalogue, "--json"},
          {{"--atom", "/1.xml"}, FileRole::atom_feed, "/1.xml"},  // "/" and a digit: no switch
          {{"--state", "-"}, FileRole::state, "-"},
          {{"--write-areas", "-"}, std::nullopt, "-"},
      };
  for (const auto& [words, role, path] : taken) {
    const ToolOptions options = read_tool_options(words);
    EXPECT_EQ(role ? output_path(options.outputs, *role) : options.write_areas_path, path)
        << ::testing::PrintToString(words);
  }
  EXPECT_EQ(read_tool_options({"--html=/f", "/d-1"}).command_tail, "/d-1");
}

// The address the feed publishes: a host and a port number before the path, and never a user
// name or password, which would be published with it (nor repeated in the line).
TEST(ToolOptions, ASiteUrlIsAHostAndAPortWithoutCredentials) {
  const std::string credentials =
      "cannot hold a user name or password (the part before an @): the feed would publish them";
  const std::string port =
      "needs a port number (0 to 65535) after the host's \":\", and takes no user name or "
      "password";
  const std::string host = "needs a host name after the //";
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"https://user:Zq9@bbs.example.org/", credentials},
      {"https://Zq9@bbs.example.org/", credentials},
      {"http://user:Zq9@[::1]:8080/files/", credentials},
      // The password's "/", "?" or "#" ends the host and port: what is left is no port.
      {"https://user:pa/Zq9@bbs.example.org/", port},
      {"https://user:pa#Zq9@bbs.example.org/", port},
      {"https://user:pa?Zq9@bbs.example.org/", port},
      {"https://bbs.example.org:/", port},
      {"https://bbs.example.org:80a/", port},
      {"https://bbs.example.org:65536/", port},
      {"https://bbs.example.org:+80/", port},
      {"https://[::1]8080/", port},
      {"https://", host},
      {"https:///files/", host},
      {"http://?page", host},
      {"https://:8080/", host},
      {"https://[]:8080/", host},
      {"https://[::1/", "needs a \"]\" after its IPv6 host"},
      {"ftp://user:Zq9@bbs.example.org/", "needs an http:// or https:// address"},
  };
  for (const auto& [url, reason] : refused) {
    try {
      read_tool_options({"--site-url", url});
      ADD_FAILURE() << "no usage error for " << url;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kIllegalFunctionCall) << url;
      EXPECT_EQ(error.reason(), "The option --site-url " + reason + " (see tovask --help)") << url;
      EXPECT_EQ(error.reason().find("Zq9"), std::string::npos) << url;
    }
  }
  for (const std::string url :
       {"https://bbs.example.org", "http://BBS.example.org:8080/files/", "https://[::1]:0/",
        "https://bbs.example.org/~sysop@home/?a=b@c#d@e", "https://bbs.example.org:65535?x"}) {
    EXPECT_EQ(read_tool_options({"--site-url=" + url}).site_url, url);
  }
}

TEST(SysopOptions, CheckReadsTheSwitchesThatFollowIt) {
  Board board;
  board.write_areas({{0, "General", "AREA1"}});
  board.write("area1/FILES.BBS", "");
  const auto before = tree(board.dir.path());
  // "/tMy" and "Files" are one title: the words join as a command tail.
  const Outcome outcome = run_words({"--check", "/tMy", "Files", "/f", "/c"}, board.files);
  EXPECT_EQ(outcome.status, 53);
  const std::string here = board.dir.str();
  EXPECT_EQ(outcome.output,
            "Destination FILES.BBS: ERROR 53: File not found: FILES.BBS (" + here +
                "/FILES.BBS)\n"
                "FILEMSG.BBS: NOTE: Missing: a run skips it: filemsg.bbs (" +
                here +
                "/filemsg.bbs)\n"
                "FILEMSG.CLR: NOTE: Missing: a run skips it: filemsg.clr (" +
                here +
                "/filemsg.clr)\n"
                "Output: NOTE: The listing: " +
                here +
                "/FILELIST.LST\n"
                "Output: NOTE: SUMMARY.RPT: " +
                here +
                "/summary.rpt\n"
                "Checked 1 area of 1 record: 1 error, 0 warnings, 4 notes; a run with these "
                "switches would stop with error 53 (File not found)\n");
  EXPECT_EQ(tree(board.dir.path()), before);
}

// Names, paths and fields from the files reach the terminal as the console shows them: a
// control byte as its glyph, never raw; the TSV keeps its tabs.
TEST(SysopOptions, TheFilesControlBytesNeverReachTheTerminal) {
  Board board;
  board.write_areas({{0, "\x1b]0;pwned\a", "AREA\x1b[2J"}, {0, "Caf\x82", "AREA2"}});
  board.write("state.tsv",
              "area\tname\tsize\tfirst_seen\tlast_seen\n"
              "C:\\A\tX.ZIP\t1\t\x1b[2J\a\t2026-01-01\n");
  const auto raw_control = [](const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return (byte < 32 && c != '\n' && c != '\t') || byte == 127;
    });
  };
  const Outcome check =
      run_words({"--check", "--state", board.dir.str() + "/state.tsv"}, board.files);
  EXPECT_FALSE(raw_control(check.output)) << check.output;
  EXPECT_FALSE(contains(check.output, "\t")) << check.output;
  EXPECT_TRUE(
      contains(check.output, "Area 1 (←]0;pwned•): ERROR 64: Bad file name: AREA←[2J\\files.bbs"))
      << check.output;
  EXPECT_TRUE(contains(check.output, "the first-seen date \"←[2J•\" is no")) << check.output;
  // A code page 437 name is its characters, as on the console.
  EXPECT_TRUE(contains(check.output, "Area 2 (Café): ERROR 76")) << check.output;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--areas"}, {"--areas", "--format", "tsv"}}) {
    const Outcome areas = run_words(words, board.files);
    EXPECT_FALSE(raw_control(areas.output)) << areas.output;
    EXPECT_TRUE(contains(areas.output, "←]0;pwned•")) << areas.output;
  }
  EXPECT_TRUE(contains(run_words({"--areas", "--format", "tsv"}, board.files).output,
                       "\t←]0;pwned•\tAREA←[2J\t"));
}

// The built program: the text alone on standard output, no terminal sequences, no file touched.
TEST(SysopOptionsBinary, WritesOnlyItsText) {
  TempDir dir;
  dir.write("fileinfo.sys", fileinfo_bytes({{0, "General", "C:\\AREA1"}, {0, "B", "C:\\AREA2"}}));
  dir.write("area1/FILES.BBS", crlf({"ZBKIT.LBR    111,104 03/04/93 | shifted"}));
  dir.write("area2/README", "no FILES.BBS here");
  dir.write("filemsg.bbs", "");
  const auto before = tree(dir.path());
  const std::vector<std::string> environment = {"TOVASK_DRIVE_C=" + dir.str(), "PATH=/usr/bin:/bin",
                                                "TERM=xterm"};
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string start;  // of the output
    std::string end;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: tovask [option]... [/switch]...", "See tovask(1).\n"},
      {{"--version"}, 0, "tovask " TOVASK_VERSION "\n", ""},
      {{"-h"}, 5, "tovask: Unknown option -h (see tovask --help)\n", ""},
      {{"--chek", "/f"}, 5, "tovask: Unknown option --chek (see tovask --help)\n", ""},
      {{"--frobnicate"}, 5, "tovask: Unknown option --frobnicate (see tovask --help)\n", ""},
      {{"--check", "/b", "/d10"},
       53,
       "Area 1 (General): WARNING: 1 line looks like an entry but is not counted",
       "1 error, 1 warning, 3 notes; a run with these switches would stop with error 53 (File "
       "not found)\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {TOVASK_BINARY};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const ProcessResult result = run_process(argv, environment, dir.path());
    EXPECT_EQ(result.exit_status, c.status) << result.output;
    EXPECT_EQ(result.output.substr(0, c.start.size()), c.start) << result.output;
    EXPECT_TRUE(result.output.size() >= c.end.size() &&
                result.output.compare(result.output.size() - c.end.size(), c.end.size(), c.end) ==
                    0)
        << result.output;
    EXPECT_FALSE(contains(result.output, "\x1b")) << result.output;
    EXPECT_LT(result.seconds, 5.0);  // no closing pause
    EXPECT_EQ(tree(dir.path()), before);
  }
}

TEST(SysopOptions, AreasShowsTheAreaFileAndWritesNothing) {
  Board board;
  Outcome outcome = run_words({"--areas"}, board.files);
  EXPECT_EQ(outcome.status, kFileNotFound);
  EXPECT_EQ(outcome.output, "*** ERROR 53: Cannot find fileinfo.sys: fileinfo.sys (" +
                                board.dir.str() + "/fileinfo.sys)\n");

  board.write_areas({{0, "General", "AREA1"}});
  board.write("area1/FILES.BBS", crlf({entry("A.ZIP", "1", "A")}));
  const auto before = tree(board.dir.path());
  outcome = run_words({"--areas"}, board.files);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output,
            "Area  Sec  Name     Path   Files  Host directory\n"
            "   1    0  General  AREA1      1  " +
                board.dir.str() + "/area1\n");
  outcome = run_words({"--areas", "--format", "tsv"}, board.files);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(starts_with(outcome.output,
                          "number\tsecurity\tname\tpath\thost\tentries\tother\n"
                          "1\t0\tGeneral\tAREA1\t"))
      << outcome.output;
  EXPECT_EQ(tree(board.dir.path()), before);
}

// The table exits with the first error it shows, as --check does, so a script sees a broken
// board; the TSV is data for --write-areas and exits 0 with the errors in its host column.
TEST(SysopOptions, AreasTableExitsWithItsFirstError) {
  Board board;
  board.write_areas({{0, "General", "AREA1"}, {0, "Unmapped", "Q:\\AREA"}, {0, "Gone", "GONE"}});
  board.write("area1/FILES.BBS", crlf({entry("A.ZIP", "1", "A")}));
  Outcome outcome = run_words({"--areas"}, board.files);
  EXPECT_EQ(outcome.status, kDeviceUnavailable) << outcome.output;
  EXPECT_TRUE(contains(outcome.output, "ERROR 68: ")) << outcome.output;
  EXPECT_TRUE(contains(outcome.output, "ERROR 76: ")) << outcome.output;
  outcome = run_words({"--areas", "--format", "tsv"}, board.files);
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_TRUE(contains(outcome.output, "\tERROR 68: ")) << outcome.output;
  // An empty fileinfo.sys stops a run as a missing one does.
  board.write("fileinfo.sys", "");
  outcome = run_words({"--areas"}, board.files);
  EXPECT_EQ(outcome.status, kFileNotFound) << outcome.output;
  EXPECT_TRUE(contains(outcome.output, "fileinfo.sys is empty")) << outcome.output;
  EXPECT_EQ(run_words({"--areas", "--format", "tsv"}, board.files).status, 0);
}

// A TSV that cannot become fileinfo.sys is one line with the file and line, status 5, and
// no file touched; standard input ("-") is read like a file.
TEST(SysopOptions, WriteAreasFromAFileOrStandardInput) {
  Board board;
  const std::string old = fileinfo_bytes({{0, "Old", "OLD"}});
  board.write("fileinfo.sys", old);
  const std::string tsv_path = (board.dir.path() / "areas.tsv").string();
  board.write("areas.tsv", "security\tname\tpath\n0\tA\tA\n99999\tB\tB\n");
  auto before = tree(board.dir.path());
  Outcome outcome = run_words({"--write-areas", tsv_path}, board.files);
  EXPECT_EQ(outcome.status, kIllegalFunctionCall);
  EXPECT_EQ(outcome.output, tsv_path +
                                ":3: ERROR 5: The security level \"99999\" is not a whole number "
                                "from -32768 to 32767; nothing written\n");
  EXPECT_EQ(tree(board.dir.path()), before);

  outcome = run_words({"--write-areas", tsv_path + ".gone"}, board.files);
  EXPECT_EQ(outcome.status, kFileNotFound);
  EXPECT_TRUE(starts_with(outcome.output, "*** ERROR 53: Cannot read the area table"))
      << outcome.output;
  EXPECT_EQ(tree(board.dir.path()), before);

  std::istringstream in("security\tname\tpath\n5\tNew\tNEW\n");
  std::ostringstream out;
  FakeShell shell;
  EXPECT_EQ(sysop_main(read_tool_options({"--write-areas", "-"}), board.files, shell, out, in), 0);
  EXPECT_EQ(out.str(),
            "fileinfo.sys: 1 area written from standard input; the old file is kept "
            "as fileinfo.bak\n");
  EXPECT_EQ(board.read("fileinfo.sys"), fileinfo_bytes({{5, "New", "NEW"}}));
  EXPECT_EQ(board.read("fileinfo.bak"), old);
}

// A TSV whose reading fails after its first lines: what a disk or a network file system gives
// on an I/O error.
class FailingHalfWay : public std::streambuf {
 public:
  explicit FailingHalfWay(std::string first) : first_(std::move(first)) {
    setg(first_.data(), first_.data(), first_.data() + first_.size());
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("Input/output error"); }

 private:
  std::string first_;
};

// A read error half-way stops the command: the areas after it must not be lost from
// fileinfo.sys.
TEST(SysopOptions, WriteAreasStopsOnAReadErrorHalfWay) {
  Board board;
  const std::string old = fileinfo_bytes({{0, "One", "ONE"}, {0, "Two", "TWO"}});
  board.write("fileinfo.sys", old);
  const auto before = tree(board.dir.path());
  FailingHalfWay broken("security\tname\tpath\n0\tOne\tONE\n");
  std::istream in(&broken);
  std::ostringstream out;
  FakeShell shell;
  EXPECT_EQ(sysop_main(read_tool_options({"--write-areas", "-"}), board.files, shell, out, in),
            kDeviceIoError);
  EXPECT_EQ(out.str(), "*** ERROR 57: Cannot read the area table: standard input\n");
  EXPECT_EQ(tree(board.dir.path()), before);
}

// The area table is an input like every other of a run: a directory, a device or a FIFO is
// refused with 75 before anything is read (a device would be read without end, a FIFO wait
// for a writer), and nothing is written.
TEST(SysopOptions, WriteAreasRefusesWhatIsNoFile) {
  Board board;
  board.write("fileinfo.sys", fileinfo_bytes({{0, "Old", "OLD"}}));
  board.write("tables/README", "");
  const TempDir elsewhere;  // not in the board, which tree() reads
  const std::string fifo = (elsewhere.path() / "table.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto before = tree(board.dir.path());
  for (const std::string& path : {(board.dir.path() / "tables").string(), std::string("/dev/zero"),
                                  std::string("/dev/null"), fifo}) {
    SCOPED_TRACE(path);
    const Outcome outcome = run_words({"--write-areas", path}, board.files);
    EXPECT_EQ(outcome.status, kPathFileAccessError);
    EXPECT_EQ(outcome.output,
              "*** ERROR 75: Cannot read the area table: Path/File access error "
              "(not a file): " +
                  path + "\n");
    EXPECT_EQ(tree(board.dir.path()), before);
  }
}

// The area table's file, whose reading runs out of memory.
class OutOfMemoryTable : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<InputFile> open_host_read(std::string_view) override {
    struct Exhausted : MemoryInput {
      Exhausted() : MemoryInput("security\tname\tpath\n") {}
      std::size_t read(char*, std::size_t) override { throw std::bad_alloc(); }
    };
    return std::make_unique<Exhausted>();
  }
};

// Out of memory while the table is read says which table, and writes nothing.
TEST(SysopOptions, WriteAreasOutOfMemoryNamesTheTable) {
  Board board;
  board.write("fileinfo.sys", fileinfo_bytes({{0, "Old", "OLD"}}));
  const auto before = tree(board.dir.path());
  OutOfMemoryTable files(board.files);
  const Outcome outcome = run_words({"--write-areas", "/srv/bbs/areas.tsv"}, files);
  EXPECT_EQ(outcome.status, kOutOfMemory);
  EXPECT_EQ(outcome.output,
            "*** ERROR 7: Out of memory reading the area table: /srv/bbs/areas.tsv\n");
  EXPECT_EQ(tree(board.dir.path()), before);
}

// Standard input without end, through a pipe: the command stops on the line no table can
// hold, in memory and time a table takes, and writes nothing.
TEST(SysopOptionsBinary, EndlessStandardInputStopsOnItsLine) {
  TempDir dir;
  const std::string old = fileinfo_bytes({{0, "Old", "C:\\OLD"}});
  dir.write("fileinfo.sys", old);
  const std::string binary = TOVASK_BINARY;
  struct Case {
    std::string input;  // a shell command whose output is the table
    std::string output;
  };
  const std::vector<Case> cases = {
      {"{ printf 'security\\tname\\tpath\\n'; yes '0\tA\tC:\\A'; }",
       "standard input:32769: ERROR 5: More than 32767 records: a run cannot read them; nothing "
       "written\n"},
      {"cat /dev/zero",
       "standard input:1: ERROR 5: The line is longer than 131072 bytes: no line of an area "
       "table is; nothing written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const ProcessResult result = run_process(
        {"/bin/sh", "-c", c.input + " | '" + binary + "' --write-areas -"},
        {"PATH=/usr/bin:/bin", "LANG=C", "TOVASK_DRIVE_C=" + dir.str()}, dir.path(), 20s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, kIllegalFunctionCall);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(dir.read("fileinfo.sys"), old);
    EXPECT_FALSE(dir.exists("fileinfo.bak"));
  }
}

// The sysop's pipe on the demo board: the TSV of one program is the input of the next, and
// fileinfo.sys comes back byte for byte.
TEST(SysopOptionsBinary, AreasThroughAPipeGiveTheAreaFileBack) {
  TempDir dir;
  fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples" / "board", dir.path(),
           fs::copy_options::recursive);
  const std::string before = dir.read("fileinfo.sys");
  const std::string binary = TOVASK_BINARY;
  const ProcessResult result = run_process(
      {"/bin/sh", "-c", "'" + binary + "' --areas --format tsv | '" + binary + "' --write-areas -"},
      {"PATH=/usr/bin:/bin", "LANG=C", "TOVASK_DRIVE_C=" + dir.str()}, dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(result.output,
            "fileinfo.sys: 6 areas written from standard input; the old file is "
            "kept as fileinfo.bak\n");
  EXPECT_EQ(dir.read("fileinfo.sys"), before);
  EXPECT_EQ(dir.read("fileinfo.bak"), before);
}

// A sysop command whose output cannot be written has failed: a script that keeps the table or
// the TSV must not take an empty file for the board's.
TEST(SysopOptionsBinary, AnOutputThatCannotBeWrittenIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  fs::copy(fs::path(TOVASK_SOURCE_DIR) / "examples" / "board", dir.path(),
           fs::copy_options::recursive);
  const std::string binary = TOVASK_BINARY;
  for (const char* words : {"--areas", "--areas --format tsv", "--help", "--version"}) {
    const ProcessResult result =
        run_process({"/bin/sh", "-c", "exec '" + binary + "' " + words + " >/dev/full"},
                    {"PATH=/usr/bin:/bin", "LANG=C", "TOVASK_DRIVE_C=" + dir.str()}, dir.path());
    EXPECT_EQ(result.exit_status, kDeviceIoError) << words << ": " << result.output;
    EXPECT_EQ(result.output, "*** ERROR 57: Cannot write to standard output\n") << words;
  }
}

}  // namespace
}  // namespace tovask::testing
