// --download-url as whole runs make the site's links: every link fetches its file's bytes over
// HTTP from a server whose root is the run's directory, names and folders as spelt on the disk;
// an entry whose file is gone says so, and an area outside the run's directory has no links.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "run/tool_options.h"
#include "run/tovask_main.h"
#include "support/board.h"
#include "support/fakes.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "system/file_system_wrapper.h"
#include "system/platform.h"
#include "system/posix_files.h"
#include "system/screen_console.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBase = "http://127.0.0.1:8000/dl/";

// A board whose run's directory is `dir` (the web server's root, below /dl/), with drive D:
// elsewhere.
struct LinkedBoard {
  LinkedBoard()
      : files(dir.str(),
              [this](std::string_view name) -> std::optional<std::string> {
                if (name == "TOVASK_DRIVE_D") return outside.str();
                return std::nullopt;
              }),
        clock(DateTime{1988, 3, 18, 9, 5, 0}, 9 * 3600 + 5 * 60),
        platform{screen, clock, files, shell} {}

  int run(std::vector<std::string> words) {
    words.push_back("/d-1");
    return run_main(read_tool_options(words), platform);
  }

  TempDir dir;
  TempDir outside;
  PosixFileSystem files;
  ScreenConsole screen;
  FakeClock clock;
  FakeShell shell;
  Platform platform;
};

// Every percent-escape decoded.
std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> hrefs(const std::string& page) {
  std::vector<std::string> found;
  const std::regex link(R"re(<a href="([^"]*)" download)re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

TEST(DownloadLinksRun, EveryLinkFetchesItsFileAndAGoneFileSaysSo) {
  LinkedBoard board;
  board.dir.write("fileinfo.sys",
                  fileinfo_bytes({{0, "Games", "GAMES\\SUB 1"}, {0, "Far away", "D:\\FAR"}}));
  // A first night with the state: the entries that follow are new the next, and in the feed.
  board.dir.write("Games/Sub 1/FILES.BBS", "Nothing yet\r\n");
  board.outside.write("FAR/FILES.BBS", "Nothing yet\r\n");
  ASSERT_EQ(board.run({"--site", "www", "--state", "state.tsv"}), 0);
  // The folders' case differs from the area's path, and so do the names' from the entries'.
  board.dir.write(
      "Games/Sub 1/FILES.BBS",
      crlf({entry("QUAKE.ZIP", "11", "Differs in case"), entry("A#B.ZIP", "4", "Odd bytes"),
            entry("GONE.ZIP", "7", "Deleted"), "PLAIN.TXT    As spelt, no size, no date"}));
  board.dir.write("Games/Sub 1/Quake.Zip", "quake bytes");
  board.dir.write("Games/Sub 1/a#b.zip", "a#b!");
  board.dir.write("Games/Sub 1/PLAIN.TXT", "txt");
  fs::last_write_time(board.dir.path() / "Games/Sub 1/PLAIN.TXT",
                      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                          std::chrono::sys_days(std::chrono::year{2024} / std::chrono::May / 6))));
  board.outside.write("FAR/FILES.BBS", crlf({entry("FAR.ZIP", "3", "Elsewhere")}));
  board.outside.write("FAR/FAR.ZIP", "far");

  ASSERT_EQ(
      board.run({"--site", "www", "--state", "state.tsv", "--download-url", std::string(kBase)}), 0)
      << board.screen.screen_text();
  const std::string games = board.dir.read("www/area/games-sub-1/index.html");
  const std::vector<std::string> links = hrefs(games);
  EXPECT_EQ(links, (std::vector<std::string>{std::string(kBase) + "Games/Sub%201/Quake.Zip",
                                             std::string(kBase) + "Games/Sub%201/a%23b.zip",
                                             std::string(kBase) + "Games/Sub%201/PLAIN.TXT"}));
  for (const std::string& href : links) {
    const std::string path = decoded(href.substr(kBase.size()));
    EXPECT_TRUE(fs::is_regular_file(board.dir.path() / path)) << href;
  }
  EXPECT_NE(
      games.find(
          "<td class=\"name\"><a href=\"" + std::string(kBase) +
          "Games/Sub%201/Quake.Zip\" download title=\"11 bytes\">QUAKE.ZIP</a><td class=\"size\">"),
      std::string::npos)
      << games;
  EXPECT_NE(
      games.find(
          "<td class=\"name\">GONE.ZIP <span class=\"gone\">not on disk</span><td class=\"size\">"),
      std::string::npos)
      << games;
  // Where the line gives no size or date, the file's, marked as the disk's.
  EXPECT_NE(games.find("<td class=\"size from-disk\" title=\"The file's size on the disk\">3<td "
                       "class=\"date from-disk\" title=\"The file's date on the disk\"><time "
                       "datetime=\"2024-05-06\">2024-05-06</time>"),
            std::string::npos);
  const std::string json = board.dir.read("www/area/games-sub-1/index.json");
  EXPECT_NE(json.find("\"on_disk\":true,\"disk_size\":3,\"disk_date\":\"2024-05-06\""),
            std::string::npos);
  EXPECT_NE(json.find("\"name\":\"QUAKE.ZIP\",\"url\":\"" + std::string(kBase) +
                      "Games/Sub%201/Quake.Zip\",\"on_disk\":true"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"name\":\"GONE.ZIP\",\"url\":null,\"on_disk\":false"), std::string::npos);

  // The feed's entries link to their rows, and carry their files as enclosures.
  const std::string feed = board.dir.read("www/feed.atom");
  EXPECT_NE(feed.find("<link rel=\"enclosure\" href=\"" + std::string(kBase) +
                      "Games/Sub%201/Quake.Zip\" length=\"11\"/>"),
            std::string::npos)
      << feed;
  const std::size_t gone = feed.find("<title>GONE.ZIP");
  ASSERT_NE(gone, std::string::npos);
  EXPECT_EQ(feed.substr(gone, feed.find("</entry>", gone) - gone).find("enclosure"),
            std::string::npos);

  // Every page's JSON, its files' fields with it, is one that docs/site.schema.json allows.
  const ProcessResult judged = run_process(
      {"/usr/bin/python3", "-c",
       "import json, pathlib, sys\n"
       "try:\n    import jsonschema\nexcept ImportError:\n    print('skip'); sys.exit(0)\n"
       "v = jsonschema.Draft202012Validator(json.load(open(sys.argv[1])))\n"
       "for p in sorted(pathlib.Path(sys.argv[2]).glob('area/*/*.json')):\n"
       "    for e in v.iter_errors(json.load(open(p))): print(p.name, e.message)\n"
       "print('ok')\n",
       TOVASK_SOURCE_DIR "/docs/site.schema.json", (board.dir.path() / "www").string()},
      {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, board.dir.path());
  if (judged.output != "skip\n") {
    EXPECT_EQ(judged.output, "ok\n");
  }

  // Outside the run's directory: on the disk, but no link.
  const std::string far = board.dir.read("www/area/far/index.html");
  EXPECT_EQ(hrefs(far), std::vector<std::string>{});
  EXPECT_EQ(far.find("not on disk"), std::string::npos);
  EXPECT_NE(board.dir.read("www/area/far/index.json").find("\"url\":null,\"on_disk\":true"),
            std::string::npos);

  // Over HTTP, from a server whose root is the run's directory's parent... served at /dl/.
  const fs::path root =
      board.dir.path().parent_path() / ("served-" + board.dir.path().filename().string());
  fs::create_directories(root);
  fs::create_directory_symlink(board.dir.path(), root / "dl");
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   TOVASK_SOURCE_DIR "/tests/run/fetch_links.py", root.string(),
                                   std::string(kBase)};
  for (const std::string& href : links) argv.push_back(href);
  const ProcessResult fetched = run_process(argv, {"PATH=/usr/bin:/bin", "LANG=C"}, root);
  fs::remove_all(root);
  EXPECT_EQ(fetched.exit_status, 0) << fetched.output;
  EXPECT_EQ(fetched.output, "quake bytes\na#b!\ntxt\n");

  // The file deleted, the next run shows it gone; back, it has its link again.
  fs::remove(board.dir.path() / "Games/Sub 1/PLAIN.TXT");
  ASSERT_EQ(board.run({"--site", "www", "--download-url", std::string(kBase)}), 0);
  EXPECT_NE(board.dir.read("www/area/games-sub-1/index.html")
                .find("PLAIN.TXT <span class=\"gone\">not on disk</span>"),
            std::string::npos);

  // Without --download-url the site marks nothing.
  ASSERT_EQ(board.run({"--site", "www"}), 0);
  const std::string plain = board.dir.read("www/area/games-sub-1/index.html");
  EXPECT_EQ(hrefs(plain), std::vector<std::string>{});
  EXPECT_EQ(plain.find("not on disk"), std::string::npos);
  EXPECT_EQ(board.dir.read("www/area/games-sub-1/index.json").find("on_disk"), std::string::npos);
}

// Counts the run's looks at each host path: host_stamp and host_entry.
class LookCounter : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  FileStamp host_stamp(std::string_view host_path) override {
    ++stamps[std::string(host_path)];
    return FileSystemWrapper::host_stamp(host_path);
  }
  HostEntry host_entry(std::string_view host_path) override {
    std::lock_guard<std::mutex> hold(lock);  // the site's own thread looks too
    ++entries[std::string(host_path)];
    return FileSystemWrapper::host_entry(host_path);
  }
  std::vector<HostEntry> host_entries_in(std::string_view dir,
                                         const std::vector<std::string_view>& names) override {
    std::lock_guard<std::mutex> hold(lock);
    for (const std::string_view name : names) {
      ++entries[std::string(dir) + "/" + std::string(name)];
    }
    return FileSystemWrapper::host_entries_in(dir, names);
  }
  std::map<std::string, int> stamps;
  std::mutex lock;
  std::map<std::string, int> entries;
};

TEST(DownloadLinksRun, LooksAtEachFolderOnceAndOnlyAtFilesWhoseLineLacksSizeOrDate) {
  LinkedBoard board;
  LookCounter counter(board.files);
  Platform platform{board.screen, board.clock, counter, board.shell};
  board.dir.write("fileinfo.sys", fileinfo_bytes({{0, "One", "GAMES\\ONE"},
                                                  {0, "Two", "GAMES\\TWO"},
                                                  {0, "Three", "GAMES\\THREE"}}));
  for (const char* area : {"One", "Two", "Three"}) {
    const std::string folder = std::string("Games/") + area + "/";
    board.dir.write(folder + "FILES.BBS",
                    crlf({entry("SIZED.ZIP", "4", "Size and date"), "BARE.ZIP",
                          "DESCRIBED.ZIP  No size, no date", entry("GONE.ZIP", "7", "Deleted")}));
    for (const char* name : {"SIZED.ZIP", "BARE.ZIP", "DESCRIBED.ZIP"}) {
      board.dir.write(folder + name, "1234");
    }
  }
  std::vector<std::string> words = {"--site", "www", "--download-url", std::string(kBase), "/d-1"};
  ASSERT_EQ(run_main(read_tool_options(words), platform), 0) << board.screen.screen_text();
  // The folder above the areas, looked at once for all three.
  const std::string games = board.dir.str() + "/Games";
  EXPECT_EQ(counter.stamps[games], 1);
  EXPECT_EQ(counter.stamps[games + "/One"], 1);
  // The files themselves: those of the lines without a size or a date, once each.
  std::map<std::string, int> looked;
  for (const auto& [path, count] : counter.entries) {
    if (path.starts_with(games + "/")) looked[path.substr(games.size() + 1)] = count;
  }
  std::map<std::string, int> expected;
  for (const char* area : {"One", "Two", "Three"}) {
    expected[std::string(area) + "/BARE.ZIP"] = 1;
    expected[std::string(area) + "/DESCRIBED.ZIP"] = 1;
  }
  EXPECT_EQ(looked, expected);
  const std::string page = board.dir.read("www/area/games-two/index.html");
  EXPECT_NE(page.find("Games/Two/BARE.ZIP"), std::string::npos) << page;
  EXPECT_NE(page.find("GONE.ZIP <span class=\"gone\">not on disk</span>"), std::string::npos);
}

// A file whose line gives no size shows the disk's; the next night, the disk the same, its
// area's page is kept as it is (the same file), and once the file's size changes the page is
// made again with the new size, while an area whose files stayed keeps its page.
TEST(DownloadLinksRun, AnAreaIsMadeAgainWhenAFileItShowsFromTheDiskChangesAndOnlyThen) {
  LinkedBoard board;
  board.dir.write("fileinfo.sys",
                  fileinfo_bytes({{0, "One", "GAMES\\ONE"}, {0, "Two", "GAMES\\TWO"}}));
  for (const char* area : {"One", "Two"}) {
    const std::string folder = std::string("Games/") + area + "/";
    board.dir.write(folder + "FILES.BBS", crlf({"BARE.ZIP", entry("SIZED.ZIP", "4", "Sized")}));
    board.dir.write(folder + "BARE.ZIP", "1234");
    board.dir.write(folder + "SIZED.ZIP", "1234");
  }
  const std::vector<std::string> words = {"--site", "www", "--download-url", std::string(kBase)};
  ASSERT_EQ(board.run(words), 0) << board.screen.screen_text();
  const fs::path one = board.dir.path() / "www/area/games-one/index.html";
  const fs::path two = board.dir.path() / "www/area/games-two/index.html";
  const std::string from_disk = "title=\"The file's size on the disk\">";
  EXPECT_NE(board.dir.read("www/area/games-one/index.html").find(from_disk + "4<"),
            std::string::npos);
  const auto inode = [](const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
  };
  const auto one_before = inode(one);
  const auto two_before = inode(two);
  const std::string manifest = board.dir.read("www/.tovask-site");

  // The first run looked at the files where the new areas were made, this one where they are
  // read: the same fingerprints, so the areas are kept (the manifest says so byte for byte).
  ASSERT_EQ(board.run(words), 0) << board.screen.screen_text();
  EXPECT_EQ(inode(one), one_before);
  EXPECT_EQ(inode(two), two_before);
  EXPECT_EQ(board.dir.read("www/.tovask-site"), manifest);

  board.dir.write("Games/One/BARE.ZIP", "123456789");
  ASSERT_EQ(board.run(words), 0) << board.screen.screen_text();
  EXPECT_NE(inode(one), one_before);
  EXPECT_EQ(inode(two), two_before);
  const std::string page = board.dir.read("www/area/games-one/index.html");
  EXPECT_NE(page.find(from_disk + "9<"), std::string::npos) << page;
  EXPECT_EQ(page.find(from_disk + "4<"), std::string::npos) << page;
}

}  // namespace
}  // namespace tovask::testing
