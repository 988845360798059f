// The web site a nightly run leaves behind when it is killed at any moment: every file of the
// site is the last night's or the new night's, every link of every page resolves, and the next
// run leaves exactly the site a clean run writes.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/process.h"
#include "support/snapshot.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> environment(const TempDir& board, bool next_night) {
  // The next night is a day later: what is new moves on too.
  return {"PATH=/usr/bin:/bin",
          next_night ? "SOURCE_DATE_EPOCH=574765200" : "SOURCE_DATE_EPOCH=574678800", "TZ=UTC",
          "LANG=C", "TOVASK_DRIVE_C=" + board.str()};
}

std::vector<std::string> command() {
  return {TOVASK_BINARY, "--site", "www", "--state", "state.tsv", "/f", "/pC:\\DEST\\", "/d-1"};
}

// Areas of 2,100 entries: each is two pages. `night` 1 is the board of the last night, 2 that
// of the new one: area 2 has grown into a third page and has new entries, the last area is
// gone from the area file, so its folder goes.
void write_board(const TempDir& board, int areas, int night) {
  std::vector<AreaSpec> records;
  for (int n = 1; n <= areas; ++n) {
    if (night == 2 && n == areas) break;
    std::vector<std::string> lines = {" Files of area " + std::to_string(n)};
    const int entries = night == 2 && n == 2 ? 4100 : 2100;
    for (int i = 0; i < entries; ++i) {
      lines.push_back(entry("F" + std::to_string(i) + ".ZIP", std::to_string(1000 + i),
                            "File " + std::to_string(i) + " of area " + std::to_string(n),
                            i % 50 == 0 ? "03-15-88" : "03-01-88"));
    }
    const std::string dir = "AREA" + std::to_string(n);
    records.push_back({0, "Area number " + std::to_string(n), "C:\\" + dir});
    board.write(dir + "/FILES.BBS", crlf(lines));
  }
  board.write("fileinfo.sys", fileinfo_bytes(records));
  board.write("DEST/FILES.BBS", crlf({entry("ABLE.ZIP", "1", "A")}));
}

// The site's files and folders below www by path, without the run's own hidden ones (its
// manifest, which a run rewrites as it goes, the manifest's temporary, its staging folder).
Snapshot site_of(const TempDir& board) {
  Snapshot site;
  for (const auto& [path, content] : snapshot(board.path() / "www")) {
    if (!path.starts_with(".")) site.emplace(path, content);
  }
  return site;
}

// Every href and src of every page of `site` that leads to a file of the site or to an anchor
// of a page, and is not there: "PAGE -> TARGET". With `pages`, only the links of the pages it
// holds count (a page of an area that is gone, and no longer linked, loses its own pages one
// after the other while the run removes them).
std::vector<std::string> broken_links(const Snapshot& site, const Snapshot* pages = nullptr) {
  static const std::regex link(R"re((?:href|src)="([^"#?]*)(?:\?[^"#]*)?(?:#([^"]*))?")re");
  static const std::regex anchor(R"re(\bid="([^"]+)")re");
  std::map<std::string, std::set<std::string>> ids;
  for (const auto& [path, content] : site) {
    if (!path.ends_with(".html")) continue;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), anchor);
         it != std::sregex_iterator(); ++it) {
      ids[path].insert((*it)[1]);
    }
  }
  std::vector<std::string> broken;
  for (const auto& [path, content] : site) {
    if (!path.ends_with(".html") || (pages != nullptr && !pages->contains(path))) continue;
    const fs::path folder = fs::path(path).parent_path();
    for (auto it = std::sregex_iterator(content.begin(), content.end(), link);
         it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1];
      const std::string fragment = (*it)[2];
      if (target.find("://") != std::string::npos) continue;
      std::string resolved = path;
      if (!target.empty()) {
        resolved = (folder / target).lexically_normal().generic_string();
        if (resolved.ends_with("/") || fs::path(resolved).filename() == ".") {
          resolved = (fs::path(resolved) / "index.html").lexically_normal().generic_string();
        }
      }
      if (!site.contains(resolved)) {
        broken.push_back(path + " -> " + target);
      } else if (!fragment.empty() && resolved.ends_with(".html") &&
                 !ids[resolved].contains(fragment)) {
        broken.push_back(path + " -> " + target + "#" + fragment);
      }
    }
  }
  return broken;
}

// The paths where two sites differ (a page's bytes would flood the test's output).
std::vector<std::string> differences(const Snapshot& a, const Snapshot& b) {
  std::vector<std::string> paths;
  for (const auto& [path, content] : a) {
    const auto other = b.find(path);
    if (other == b.end() || other->second != content) paths.push_back(path);
  }
  for (const auto& [path, content] : b) {
    if (!a.contains(path)) paths.push_back(path);
  }
  return paths;
}

TEST(SiteSafety, KilledAtAnyMomentEverySiteFileIsOldOrNewAndEveryLinkResolves) {
  constexpr int kAreas = 8;
  // The last night's site, and the new night's as a clean run writes it over that one.
  TempDir reference;
  write_board(reference, kAreas, 1);
  ASSERT_EQ(run_process(command(), environment(reference, false), reference.path()).exit_status, 0);
  const Snapshot old_site = site_of(reference);
  ASSERT_TRUE(broken_links(old_site).empty());
  write_board(reference, kAreas, 2);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_process(command(), environment(reference, true), reference.path()).exit_status, 0);
  const auto run_time = std::chrono::steady_clock::now() - start;
  const Snapshot new_site = site_of(reference);
  ASSERT_FALSE(differences(old_site, new_site).empty());
  ASSERT_TRUE(broken_links(new_site).empty());

  // The same two nights on a second board, the second night killed over and over.
  TempDir board;
  write_board(board, kAreas, 1);
  ASSERT_EQ(run_process(command(), environment(board, false), board.path()).exit_status, 0);
  ASSERT_TRUE(differences(site_of(board), old_site).empty());
  // The last night's site and state, put back whenever a run got through: a run over the new
  // site has nothing left to do.
  TempDir last_night;
  fs::copy(board.path() / "www", last_night.path() / "www", fs::copy_options::recursive);
  fs::copy_file(board.path() / "state.tsv", last_night.path() / "state.tsv");
  write_board(board, kAreas, 2);
  std::mt19937 random(22);
  // Kills come at any moment of a run: up to a little past the clean run's time, and never
  // later than the delay that last let a run get through (a busy machine makes the clean run
  // slower than the runs that follow).
  long longest = std::chrono::duration_cast<std::chrono::microseconds>(run_time).count() * 6 / 5;
  int killed = 0;
  for (int i = 0; i < 16; ++i) {
    {
      ChildProcess child(command(), environment(board, true), board.path());
      const long wait = std::uniform_int_distribution<long>(0, longest)(random);
      std::this_thread::sleep_for(std::chrono::microseconds(wait));
      child.send_signal(SIGKILL);
      const bool was_killed = child.wait().signal == SIGKILL;
      killed += was_killed ? 1 : 0;
      if (!was_killed) {
        longest = std::min(longest, wait);
        const std::vector<std::string> differ = differences(site_of(board), new_site);
        ASSERT_TRUE(differ.empty())
            << "a run that got through, before kill " << i << ", left " << differ.size()
            << " files unlike a clean run's, the first " << differ.front();
        fs::remove_all(board.path() / "www");
        fs::copy(last_night.path() / "www", board.path() / "www", fs::copy_options::recursive);
        fs::copy_file(last_night.path() / "state.tsv", board.path() / "state.tsv",
                      fs::copy_options::overwrite_existing);
        continue;
      }
    }
    const Snapshot now = site_of(board);
    std::set<std::string> paths;
    for (const auto& [path, content] : old_site) paths.insert(path);
    for (const auto& [path, content] : new_site) paths.insert(path);
    for (const auto& [path, content] : now) {
      EXPECT_TRUE(paths.contains(path)) << path << " is neither an old nor a new file, kill " << i;
    }
    for (const std::string& path : paths) {
      const auto found = now.find(path);
      const bool was = old_site.contains(path);
      const bool will_be = new_site.contains(path);
      if (found == now.end()) {
        // A file of only one of the nights may be missing: it was not made yet, or is gone.
        EXPECT_FALSE(was && will_be) << path << " vanished after kill " << i;
        continue;
      }
      EXPECT_TRUE((was && found->second == old_site.at(path)) ||
                  (will_be && found->second == new_site.at(path)))
          << path << " is neither old nor new after kill " << i;
    }
    // Every page of the new night's site, old or new, links only what is there; so does the
    // last night's index, while it stands (it is replaced before any page goes).
    const std::vector<std::string> broken = broken_links(now, &new_site);
    EXPECT_TRUE(broken.empty()) << broken.size() << " links lead nowhere after kill " << i
                                << ", the first: " << broken.front();
    if (::testing::Test::HasFailure()) break;
  }
  RecordProperty("runs_killed", killed);
  EXPECT_GT(killed, 8) << "most runs should have been killed while working";

  const ProcessResult last = run_process(command(), environment(board, true), board.path());
  ASSERT_EQ(last.exit_status, 0) << last.output;
  const std::vector<std::string> differ = differences(site_of(board), new_site);
  EXPECT_TRUE(differ.empty()) << differ.size() << " files unlike a clean run's, the first "
                              << differ.front();
  EXPECT_FALSE(fs::exists(board.path() / "www" / ".tovask-new") &&
               !fs::is_empty(board.path() / "www" / ".tovask-new"))
      << "a clean run leaves nothing staged";
}

}  // namespace
}  // namespace tovask::testing
