#include "publish/site_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/memory_files.h"
#include "support/standard_host_calls.h"
#include "support/temp_dir.h"
#include "system/file_system_wrapper.h"
#include "system/posix_files.h"
#include "system/run_error.h"

namespace tovask {

void PrintTo(const SiteFolder::Changes& c, std::ostream* out) {
  *out << "{written " << c.written << ", unchanged " << c.unchanged << ", removed " << c.removed
       << ", kept " << c.kept << "}";
}

namespace testing {
namespace {

namespace fs = std::filesystem;

// A site's folder in memory or on the disk (through the POSIX calls, or through the standard
// library's that FileSystem makes by default), with what a test needs to look at it from
// outside.
enum class Host { memory, disk, standard };

class SiteHost {
 public:
  explicit SiteHost(Host host) : host_(host) {}

  FileSystem& files() {
    if (host_ == Host::memory) return memory_;
    if (host_ == Host::standard) return standard_;
    return posix_;
  }
  std::string root() const { return host_ == Host::memory ? "site" : dir_.str() + "/site"; }
  std::string path(std::string_view relative) const { return root() + "/" + std::string(relative); }

  std::string text(std::string_view relative) const {
    if (host_ != Host::memory) return read_file(path(relative));
    const auto found = memory_.files.find(to_upper_cp437(path(relative)));
    return found == memory_.files.end() ? std::string("(missing)") : found->second;
  }
  // A file the sysop put there.
  void put_foreign(std::string_view relative, std::string_view bytes) {
    if (host_ != Host::memory) {
      dir_.write("site/" + std::string(relative), bytes);
    } else {
      memory_.files[to_upper_cp437(path(relative))] = std::string(bytes);
    }
  }
  // Every file below the site's root, hidden ones too, by relative path (lower case).
  std::set<std::string> listing() const {
    std::set<std::string> names;
    if (host_ != Host::memory) {
      for (const auto& item : fs::recursive_directory_iterator(root())) {
        if (item.is_regular_file()) names.insert(fs::relative(item.path(), root()).string());
      }
      return names;
    }
    const std::string prefix = to_upper_cp437(root()) + "/";
    for (const auto& [name, bytes] : memory_.files) {
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      std::string rest = name.substr(prefix.size());
      std::transform(rest.begin(), rest.end(), rest.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      names.insert(rest);
    }
    return names;
  }
  HostEntry::Kind kind(std::string_view relative) {
    return files().host_entry(relative.empty() ? root() : path(relative)).kind;
  }

 private:
  Host host_;
  TempDir dir_;
  MemoryFiles memory_;
  PosixFileSystem posix_;
  StandardHostCalls standard_;
};

std::string host_name(const ::testing::TestParamInfo<Host>& info) {
  return info.param == Host::memory ? "Memory" : info.param == Host::disk ? "Disk" : "Standard";
}

class SiteFolderTest : public ::testing::TestWithParam<Host> {
 protected:
  SiteHost site{GetParam()};
  std::unique_ptr<SiteFolder> open() { return SiteFolder::open(site.files(), site.root()); }
};

INSTANTIATE_TEST_SUITE_P(Hosts, SiteFolderTest,
                         ::testing::Values(Host::memory, Host::disk, Host::standard), host_name);

SiteFolder::Changes changes(std::uint64_t written, std::uint64_t unchanged, std::uint64_t removed,
                            std::uint64_t kept = 0) {
  SiteFolder::Changes c;
  c.written = written;
  c.unchanged = unchanged;
  c.removed = removed;
  c.kept = kept;
  return c;
}

struct stat status_of(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

TEST_P(SiteFolderTest, WritesFilesAndTheirManifestAndLeavesUnchangedFilesAsTheyAre) {
  {
    auto folder = open();
    EXPECT_TRUE(folder->put("area/games/index.html", "abc", SiteStage::pages));
    EXPECT_TRUE(folder->put("catalog.json", "{}", SiteStage::lists));
    EXPECT_TRUE(folder->put("index.html", "<html>", SiteStage::index));
    folder->record_area({"C:\\GAMES", "area/games", "f00d", 1, 3, 12345});
    EXPECT_EQ(folder->commit(), changes(3, 0, 0));
  }
  EXPECT_EQ(site.text("area/games/index.html"), "abc");
  EXPECT_EQ(site.text("index.html"), "<html>");
  // The hash of "abc" is the published value of the 64-bit hash; the area's DOS path keeps its
  // backslash, and nothing of the host is in it.
  // The hash of "abc" is the published value of the 64-bit hash; the area's DOS path keeps its
  // backslash, and nothing of the host is in it.
  EXPECT_TRUE(std::regex_match(site.text(".tovask-site"),
                               std::regex("tovask-site 1\n"
                                          "area\tC:\\\\GAMES\tarea/games\tf00d\t1\t3\t12345\n"
                                          "file\tarea/games/index.html\t3\t44bc2cf5ad770999\n"
                                          "file\tcatalog.json\t2\t[0-9a-f]{16}\n"
                                          "file\tindex.html\t6\t[0-9a-f]{16}\n")))
      << site.text(".tovask-site");
  EXPECT_EQ(site.listing(), (std::set<std::string>{".tovask-site", "area/games/index.html",
                                                   "catalog.json", "index.html"}));

  struct stat before {};
  if (GetParam() != Host::memory) before = status_of(site.path("area/games/index.html"));
  const std::string manifest = site.text(".tovask-site");
  {
    auto folder = open();
    ASSERT_EQ(folder->previous_areas().size(), 1u);
    EXPECT_EQ(folder->previous_areas()[0].fingerprint, "f00d");
    EXPECT_EQ(folder->previous_areas()[0].bytes, 12345u);
    // The same bytes in pieces: the page stays the file it was.
    auto writer = folder->create("area/games/index.html", SiteStage::pages);
    writer->write("a");
    writer->write("bc");
    EXPECT_FALSE(writer->finish());
    EXPECT_FALSE(folder->put("catalog.json", "{}", SiteStage::lists));
    // Bytes of the same size that differ are new.
    EXPECT_TRUE(folder->put("index.html", "<HTML>", SiteStage::index));
    folder->record_area({"C:\\GAMES", "area/games", "f00d", 1, 3, 12345});
    EXPECT_EQ(folder->commit(), changes(1, 2, 0));
  }
  EXPECT_EQ(site.text("index.html"), "<HTML>");
  EXPECT_NE(site.text(".tovask-site"), manifest);
  if (GetParam() != Host::memory) {
    const struct stat after = status_of(site.path("area/games/index.html"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
  EXPECT_FALSE(site.listing().count(".tovask-new"));
  EXPECT_EQ(site.kind(".tovask-new"), HostEntry::Kind::none);

  // A run that changes nothing leaves even the manifest as it was.
  if (GetParam() != Host::memory) before = status_of(site.path(".tovask-site"));
  {
    auto folder = open();
    folder->put("area/games/index.html", "abc", SiteStage::pages);
    folder->put("catalog.json", "{}", SiteStage::lists);
    folder->put("index.html", "<HTML>", SiteStage::index);
    folder->record_area({"C:\\GAMES", "area/games", "f00d", 1, 3, 12345});
    EXPECT_EQ(folder->commit(), changes(0, 3, 0));
  }
  if (GetParam() != Host::memory) {
    EXPECT_EQ(status_of(site.path(".tovask-site")).st_ino, before.st_ino);
  }
}

TEST_P(SiteFolderTest, AFileThatChangedSinceTheManifestIsWrittenAgain) {
  {
    auto folder = open();
    folder->put("a.html", "same", SiteStage::pages);
    folder->put("b.html", "same", SiteStage::pages);
    folder->commit();
  }
  // Someone else shortened one and removed the other: the manifest's hash no longer tells.
  site.put_foreign("a.html", "sam");
  site.files().remove_host_file(site.path("b.html"));
  auto folder = open();
  EXPECT_TRUE(folder->put("a.html", "same", SiteStage::pages));
  EXPECT_TRUE(folder->put("b.html", "same", SiteStage::pages));
  EXPECT_EQ(folder->commit(), changes(2, 0, 0));
  EXPECT_EQ(site.text("a.html"), "same");
  EXPECT_EQ(site.text("b.html"), "same");
}

// The manifest's hash of bytes that arrive in pieces, with the bytes read back.
std::string hash_of_written(SiteHost& site, const std::vector<std::string>& pieces) {
  auto folder = SiteFolder::open(site.files(), site.root());
  auto writer = folder->create("f.bin", SiteStage::pages);
  std::string whole;
  for (const std::string& piece : pieces) {
    writer->write(piece);
    whole += piece;
  }
  writer->finish();
  folder->commit();
  EXPECT_EQ(site.text("f.bin"), whole);
  const std::string manifest = site.text(".tovask-site");
  const std::size_t at = manifest.find("f.bin\t");
  return manifest.substr(manifest.find('\t', at + 6) + 1, 16);
}

TEST_P(SiteFolderTest, TheHashIsThePublishedOneHoweverTheBytesArrive) {
  struct Case {
    std::string bytes;
    std::string hash;
  };
  const std::vector<Case> published = {
      {"", "ef46db3751d8e999"},
      {"a", "d24ec4f1a98c6e5b"},
      {"abc", "44bc2cf5ad770999"},
      {"Nobody inspects the spammish repetition", "fbcea83c8a378bf1"},
  };
  for (const Case& c : published) EXPECT_EQ(hash_of_written(site, {c.bytes}), c.hash) << c.bytes;

  // Pieces that end on, before and after the 32-byte stripes, and a file of several MiB that
  // streams through its temporary (beyond what a writer holds in memory).
  std::string big;
  std::mt19937 random(7);
  for (int i = 0; i < 3 * (1 << 20) + 77; ++i) big += static_cast<char>('a' + random() % 26);
  const std::string whole_hash = hash_of_written(site, {big});
  for (const std::size_t piece : {1u, 7u, 31u, 32u, 33u, 4096u, 600'000u, 1'048'577u}) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < big.size(); at += piece) pieces.push_back(big.substr(at, piece));
    EXPECT_EQ(hash_of_written(site, pieces), whole_hash) << "pieces of " << piece;
  }
}

TEST_P(SiteFolderTest, RemovesOnlyWhatTheLastRunWroteAndThisOneNeitherWroteNorKept) {
  {
    auto folder = open();
    for (const char* path : {"area/a/index.html", "area/a/2.html", "area/b/index.html",
                             "area/b/deep/x.json", "area/c/index.html", "index.html"}) {
      folder->put(path, std::string("first ") + path, SiteStage::pages);
    }
    folder->commit();
  }
  // The sysop's own files, one in a folder of the site; and a page of ours the sysop edited.
  site.put_foreign("robots.txt", "User-agent: *\n");
  site.put_foreign("area/c/logo.png", "PNG");
  site.put_foreign("area/a/2.html", "edited by hand, longer than before");
  {
    auto folder = open();
    EXPECT_TRUE(folder->holds("area/b/index.html"));
    EXPECT_FALSE(folder->holds("robots.txt"));
    EXPECT_EQ(folder->read("area/b/deep/x.json"), "first area/b/deep/x.json");
    EXPECT_EQ(folder->read("area/c/logo.png"), std::nullopt);
    folder->keep("area/b/index.html");
    folder->put("index.html", "second", SiteStage::index);
    // a/index.html, b/deep/x.json, c/index.html go; a/2.html is the sysop's now.
    EXPECT_EQ(folder->commit(), changes(1, 0, 3, 1));
  }
  EXPECT_EQ(site.listing(),
            (std::set<std::string>{".tovask-site", "area/a/2.html", "area/b/index.html",
                                   "area/c/logo.png", "index.html", "robots.txt"}));
  EXPECT_EQ(site.kind("area/b/deep"), HostEntry::Kind::none);  // emptied by the removal
  EXPECT_EQ(site.kind("area/c"), HostEntry::Kind::directory);  // holds the logo
  EXPECT_EQ(site.text("robots.txt"), "User-agent: *\n");
  EXPECT_EQ(site.text("area/a/2.html"), "edited by hand, longer than before");
  {
    auto folder = open();
    EXPECT_FALSE(folder->holds("area/a/2.html"));  // forgotten
    folder->put("index.html", "second", SiteStage::index);
    EXPECT_EQ(folder->commit(), changes(0, 1, 1));  // the kept page, not kept again
  }
  EXPECT_EQ(site.kind("area/b"), HostEntry::Kind::none);
  EXPECT_EQ(site.listing(), (std::set<std::string>{".tovask-site", "area/a/2.html",
                                                   "area/c/logo.png", "index.html", "robots.txt"}));
}

TEST_P(SiteFolderTest, AFolderWhoseFilesAStoppedRunRemovedGoesWithTheNextRun) {
  {
    auto folder = open();
    folder->put("area/gone/index.html", "an area's page", SiteStage::pages);
    folder->put("index.html", "first", SiteStage::index);
    folder->commit();
  }
  // A run stopped between removing the area's files and removing its folder.
  ASSERT_TRUE(site.files().remove_host_file(site.path("area/gone/index.html")));
  {
    auto folder = open();
    folder->put("index.html", "second", SiteStage::index);
    folder->commit();
  }
  EXPECT_EQ(site.kind("area/gone"), HostEntry::Kind::none);
  EXPECT_EQ(site.kind("area"), HostEntry::Kind::none);
  EXPECT_EQ(site.listing(), (std::set<std::string>{".tovask-site", "index.html"}));
}

TEST_P(SiteFolderTest, WhatTovaskDidNotWriteIsNeverOverwritten) {
  site.put_foreign("index.html", "the sysop's own");
  site.put_foreign("area", "a file where a folder goes");
  {
    auto folder = open();
    try {
      folder->put("index.html", "ours", SiteStage::index);
      ADD_FAILURE() << "overwrote a file Tovask did not write";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kFileAlreadyExists);
      EXPECT_EQ(error.host_name(), site.path("index.html"));
    }
    try {
      folder->put("area/games/index.html", "ours", SiteStage::pages);
      ADD_FAILURE() << "a page under a file";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kPathFileAccessError);
      EXPECT_EQ(error.host_name(), site.path("area"));
    }
    folder->put("new.html", "staged, never committed", SiteStage::lists);
  }
  // Dropped without commit: nothing changed, nothing staged is left.
  EXPECT_EQ(site.listing(), (std::set<std::string>{"area", "index.html"}));
  EXPECT_EQ(site.text("index.html"), "the sysop's own");
}

TEST_P(SiteFolderTest, OpenMakesTheFolderOrSaysWhyNot) {
  open();
  EXPECT_EQ(site.kind(""), HostEntry::Kind::directory);
  try {
    SiteFolder::open(site.files(), site.root() + "/missing/www");
    ADD_FAILURE() << "no error for a missing parent";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kPathNotFound);
    EXPECT_EQ(error.host_name(), site.path("missing")) << error.report_line();
  }
  site.put_foreign("file", "x");
  try {
    SiteFolder::open(site.files(), site.path("file"));
    ADD_FAILURE() << "no error for a file where the folder goes";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kPathFileAccessError);
  }
}

TEST_P(SiteFolderTest, AManifestThatDoesNotReadIsError5NamingItsLine) {
  struct Case {
    std::string manifest;
    int line;
  };
  const std::string head = "tovask-site 1\n";
  const std::string good = "file\ta.html\t3\t44bc2cf5ad770999\n";
  const std::vector<Case> cases = {
      {"", 1},
      {"tovask-site 2\n", 1},
      {head + good + "file\ta.html\t3\n", 3},
      {head + "file\ta.html\tthree\t44bc2cf5ad770999\n", 2},
      {head + "file\ta.html\t3\t44bc2cf5ad77099\n", 2},                 // 15 digits
      {head + "file\ta.html\t3\t44bc2cf5ad770999", 2},                  // no line end
      {head + good + good, 3},                                          // one path twice
      {head + good + "file\tb.html\t3\t44bc2cf5ad770999\n" + good, 4},  // twice, apart
      // Not by path: the second line for b.html is the error before the line that is wrong.
      {head + "file\tb.html\t3\t44bc2cf5ad770999\n" + good + "file\tb.html\t-\t-\n" + "page\tx\n",
       4},
      {head + "file\t../../etc/passwd\t3\t44bc2cf5ad770999\n", 2},
      {head + "file\t/etc/passwd\t3\t44bc2cf5ad770999\n", 2},
      {head + "file\ta%2\t3\t44bc2cf5ad770999\n", 2},
      {head + "area\tC:\\X\tarea/x\tff\t1\t2\n", 2},
      {head + "area\tC:\\X\tarea/x\tff\t1\t2\t99999999999999999999999\n", 2},
      {head + "page\tx\n", 2},
  };
  for (const Case& c : cases) {
    site.put_foreign(".tovask-site", c.manifest);
    try {
      open();
      ADD_FAILURE() << "read: " << c.manifest;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kIllegalFunctionCall) << c.manifest;
      EXPECT_EQ(error.host_name(), site.path(".tovask-site"));
      EXPECT_NE(error.reason().find("at line " + std::to_string(c.line) + ":"), std::string::npos)
          << error.reason() << " for " << c.manifest;
    }
  }
  // Escapes read back as they were written.
  {
    site.put_foreign(".tovask-site", head);
    auto folder = open();
    folder->record_area({"C:\\A\tB%\n", "area/a", "", 0, 0, 0});
    folder->commit();
  }
  EXPECT_EQ(open()->previous_areas().at(0).key, "C:\\A\tB%\n");
}

// A manifest someone sorted otherwise (or an older run wrote so) still reads, file by file.
TEST_P(SiteFolderTest, AManifestNotInPathOrderReads) {
  const std::string abc = "\t3\t44bc2cf5ad770999\n";
  site.put_foreign(".tovask-site", "tovask-site 1\nfile\tz.html" + abc + "file\ta/b.html" + abc +
                                       "file\ta.html" + abc + "file\tm%2Ehtml" + abc);
  for (const char* name : {"z.html", "a/b.html", "a.html", "m.html"}) site.put_foreign(name, "abc");
  {
    auto folder = open();
    for (const char* name : {"z.html", "a/b.html", "a.html", "m.html"}) {
      EXPECT_TRUE(folder->holds(name)) << name;
    }
    EXPECT_FALSE(folder->holds("b.html"));
    EXPECT_FALSE(folder->put("a.html", "abc", SiteStage::pages));
    EXPECT_TRUE(folder->put("a/b.html", "new", SiteStage::pages));
    folder->keep("m.html");
    EXPECT_EQ(folder->commit(), changes(1, 1, 1, 1));
  }
  EXPECT_EQ(site.listing(),
            (std::set<std::string>{".tovask-site", "a.html", "a/b.html", "m.html"}));
  // Written again by path, the file that went no longer in it.
  EXPECT_TRUE(
      std::regex_match(site.text(".tovask-site"),
                       std::regex("tovask-site 1\nfile\ta\\.html" + abc +
                                  "file\ta/b\\.html\t3\t[0-9a-f]{16}\nfile\tm\\.html" + abc)))
      << site.text(".tovask-site");
}

TEST_P(SiteFolderTest, OpenClearsWhatAStoppedRunLeft) {
  site.put_foreign(".tovask-new/1", "half a page");
  site.put_foreign(".tovask-new/.scratch-9", "spill");
  // The manifest's own temporary, where a file system has one (the memory one writes in place).
  if (GetParam() != Host::memory) site.put_foreign("..tovask-site.tovask-tmp", "half a manifest");
  open();
  EXPECT_EQ(site.listing(), std::set<std::string>{});
  EXPECT_EQ(site.kind(".tovask-new"), HostEntry::Kind::none);
}

TEST_P(SiteFolderTest, MisuseIsRefused) {
  auto folder = open();
  for (const char* bad : {"", "/abs.html", "a//b.html", "../up.html", "a/./b.html", "a/../b.html",
                          ".tovask-site", ".tovask-new/1", "a/.hidden", "a\\b.html", "a\tb"}) {
    try {
      folder->put(bad, "x", SiteStage::pages);
      ADD_FAILURE() << "took " << bad;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kBadFileName) << bad;
    }
  }
  folder->put("twice.html", "x", SiteStage::pages);
  try {
    folder->put("twice.html", "y", SiteStage::pages);
    ADD_FAILURE() << "wrote a path twice";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kFileAlreadyExists);
  }
  auto open_writer = folder->create("open.html", SiteStage::pages);
  try {
    folder->create("open.html", SiteStage::pages);
    ADD_FAILURE() << "two writers of one path";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kFileAlreadyExists);
  }
  try {
    folder->commit();
    ADD_FAILURE() << "committed with a file being written";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kInternalError);
  }
  open_writer.reset();
  EXPECT_EQ(folder->commit(), changes(1, 0, 0));
}

TEST_P(SiteFolderTest, ScratchFilesAreNamelessAndGoWhenDropped) {
  auto folder = open();
  {
    auto scratch = folder->scratch();
    std::string written;
    for (int i = 0; i < 20000; ++i) {
      const std::string piece = "row " + std::to_string(i) + "\n";
      scratch->write(piece);
      written += piece;
      if (i == 5000) {  // reads between writes see every byte before them
        char buffer[8];
        ASSERT_EQ(scratch->read_at(written.size() - 5, buffer, 8), 5u);
        EXPECT_EQ(std::string(buffer, 5), written.substr(written.size() - 5));
      }
    }
    ASSERT_EQ(scratch->size(), written.size());
    std::string back(written.size() + 10, '\0');
    ASSERT_EQ(scratch->read_at(0, back.data(), back.size()), written.size());
    back.resize(written.size());
    EXPECT_EQ(back, written);
    if (GetParam() == Host::disk) {
      EXPECT_EQ(site.listing(), std::set<std::string>{}) << "a scratch file has a name";
    }
  }
  EXPECT_EQ(folder->commit(), changes(0, 0, 0));
  EXPECT_EQ(site.listing(), std::set<std::string>{".tovask-site"});
}

// A file system that notes the renames and syncs of a commit, and has a call that syncs the
// whole file system or not.
class SyncNotingFiles : public FileSystemWrapper {
 public:
  SyncNotingFiles(FileSystem& target, bool whole) : FileSystemWrapper(target), whole_(whole) {}
  std::vector<std::string> events;

  void rename_host_file(std::string_view from, std::string_view to) override {
    events.push_back("rename " + std::string(to.substr(to.rfind("site/") + 5)));
    FileSystemWrapper::rename_host_file(from, to);
  }
  void sync_host_directory(std::string_view p) override {
    events.push_back("sync " + std::string(p));
    FileSystemWrapper::sync_host_directory(p);
  }
  bool sync_host_file_system(std::string_view) override {
    events.push_back("sync all");
    return whole_;
  }

 private:
  bool whole_;
};

TEST(SiteFolderSync, OneFileSystemSyncAStageWhereTheHostHasItElseAFolderSyncEach) {
  for (const bool whole : {true, false}) {
    SiteHost site(Host::memory);
    SyncNotingFiles files(site.files(), whole);
    auto folder = SiteFolder::open(files, site.root());
    for (int area = 0; area < 30; ++area) {
      folder->put("area/a" + std::to_string(area) + "/index.html", "page", SiteStage::pages);
    }
    folder->put("catalog.json", "{}", SiteStage::lists);
    folder->put("index.html", "<html>", SiteStage::index);
    folder->commit();
    const std::vector<std::string>& e = files.events;
    const auto count = [&](std::string_view prefix) {
      return std::count_if(e.begin(), e.end(),
                           [&](const std::string& event) { return event.starts_with(prefix); });
    };
    EXPECT_EQ(count("rename "), 32) << whole;
    // Each stage's names are durable before the next stage's first rename.
    const auto at = [&](const std::string& event) {
      return std::find(e.begin(), e.end(), event) - e.begin();
    };
    const auto last_page = at("rename area/a29/index.html");
    const auto catalogue = at("rename catalog.json");
    const auto index = at("rename index.html");
    ASSERT_LT(index, static_cast<std::ptrdiff_t>(e.size())) << whole;
    const auto synced_between = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
      return std::any_of(e.begin() + from, e.begin() + to,
                         [](const std::string& event) { return event.starts_with("sync"); });
    };
    EXPECT_TRUE(synced_between(last_page, catalogue)) << whole;
    EXPECT_TRUE(synced_between(catalogue, index)) << whole;
    if (whole) {
      EXPECT_EQ(count("sync site/"), 0) << "a folder synced on its own";
      EXPECT_LE(count("sync all"), 4);
    } else {
      EXPECT_GE(count("sync site/area/a"), 30) << "an area's folder not synced";
    }
  }
}

// An area grown by a page: its new page goes in before the pages it replaces, whose new
// versions link it, so that no page ever links one that is not there yet.
TEST(SiteFolderSync, AFolderTakesItsNewFilesBeforeThoseThatReplaceOthers) {
  SiteHost site(Host::memory);
  {
    auto folder = SiteFolder::open(site.files(), site.root());
    folder->put("area/a/index.html", "page 1 of 2", SiteStage::pages);
    folder->put("area/a/2.html", "page 2 of 2", SiteStage::pages);
    folder->commit();
  }
  SyncNotingFiles files(site.files(), true);
  auto folder = SiteFolder::open(files, site.root());
  folder->put("area/a/index.html", "page 1 of 3", SiteStage::pages);
  folder->put("area/a/2.html", "page 2 of 3, next: 3.html", SiteStage::pages);
  folder->put("area/a/3.html", "page 3 of 3", SiteStage::pages);
  folder->commit();
  std::vector<std::string> renames;
  for (const std::string& event : files.events) {
    if (event.starts_with("rename ")) renames.push_back(event);
  }
  EXPECT_EQ(renames, (std::vector<std::string>{"rename area/a/3.html", "rename area/a/2.html",
                                               "rename area/a/index.html"}));
}

// A file system that counts the looks at paths of the site and the folders made there.
class CountingFiles : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int looks = 0;
  std::map<std::string, int> made;  // by path, below the staging folder left out

  HostEntry host_entry(std::string_view p) override {
    ++looks;
    return FileSystemWrapper::host_entry(p);
  }
  void make_host_directory(std::string_view p) override {
    if (p.find(".tovask-new") == std::string_view::npos) ++made[std::string(p)];
    FileSystemWrapper::make_host_directory(p);
  }
};

TEST(SiteFolderCalls, WhatIsBelowAFolderThatIsNotThereIsNotLookedAtAndEachFolderIsMadeOnce) {
  SiteHost site(Host::memory);
  CountingFiles files(site.files());
  auto folder = SiteFolder::open(files, site.root());
  for (int area = 0; area < 30; ++area) {
    for (int page = 0; page < 3; ++page) {
      folder->put("area/a" + std::to_string(area) + "/" + std::to_string(page) + ".html", "page",
                  SiteStage::pages);
    }
  }
  folder->put("index.html", "<html>", SiteStage::index);
  EXPECT_EQ(folder->commit(), changes(91, 0, 0));
  EXPECT_EQ(site.text("area/a29/2.html"), "page");
  // "area" is looked at, not the 30 folders in it nor the 90 pages in those (the manifest,
  // the staging folder and index.html a few times).
  EXPECT_LE(files.looks, 8) << files.looks;
  EXPECT_EQ(files.made.size(), 32u);  // the site's own folder and those in it
  for (const auto& [path, times] : files.made) EXPECT_EQ(times, 1) << path;
}

// The POSIX calls, made from the folder's threads: the changes to the site noted in order
// (files and folders put in place, folders made, syncs of the file system), and where a test
// asks, temporaries that wait while held, or a full disk at the `fail_at`-th temporary.
class ThreadedPosixFiles : public FileSystemWrapper {
 public:
  explicit ThreadedPosixFiles(PosixFileSystem& posix) : FileSystemWrapper(posix), posix_(posix) {}
  std::atomic<bool> hold{false};
  int fail_at = 0;

  std::vector<std::string> events() {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  bool concurrent_host_calls() const override { return true; }
  bool renames_host_directories() const override { return true; }
  std::unique_ptr<OutputFile> create_host_file(std::string_view p) override {
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (++made_ == fail_at) {
      throw RunError(kDiskFull, error_text(kDiskFull), std::string(p), std::string(p));
    }
    return posix_.create_host_file(p);
  }
  void make_host_directory(std::string_view p) override {
    if (p.find("site/") != std::string_view::npos && p.find(".tovask-new") == p.npos) {
      note("make", p);
    }
    posix_.make_host_directory(p);
  }
  void rename_host_file(std::string_view from, std::string_view to) override {
    note("rename", to);
    posix_.rename_host_file(from, to);
  }
  void rename_host_directory(std::string_view from, std::string_view to) override {
    note("move", to);
    posix_.rename_host_directory(from, to);
  }
  bool sync_host_file_system(std::string_view d) override {
    note("sync", "site/");
    return posix_.sync_host_file_system(d);
  }

 private:
  void note(std::string_view what, std::string_view path) {
    const std::lock_guard lock(mutex_);
    events_.push_back(std::string(what) + " " + std::string(path.substr(path.rfind("site/") + 5)));
  }
  PosixFileSystem& posix_;
  std::atomic<int> made_{0};
  std::mutex mutex_;
  std::vector<std::string> events_;
};

TEST(SiteFolderThreads, AFolderThatIsNotThereGoesInWholeOnlyWhenAllItsFilesAreOfTheStage) {
  // area/a holds pages only; area/b a page and a list (so area, above it, holds both); new/ a
  // list only.
  const std::vector<std::pair<std::string, SiteStage>> files = {
      {"area/a/1.html", SiteStage::pages}, {"area/a/2.html", SiteStage::pages},
      {"area/b/1.html", SiteStage::pages}, {"area/b/list.json", SiteStage::lists},
      {"new/feed.xml", SiteStage::lists},  {"index.html", SiteStage::index},
  };
  for (const int workers : {0, 4}) {
    const std::string when = std::to_string(workers) + " workers";
    SiteHost site(Host::disk);
    PosixFileSystem posix;
    ThreadedPosixFiles threaded(posix);
    auto folder = SiteFolder::open(threaded, site.root(), workers);
    for (const auto& [path, stage] : files) folder->put(path, "bytes of " + path, stage);
    EXPECT_EQ(folder->commit(), changes(6, 0, 0)) << when;
    for (const auto& [path, stage] : files) EXPECT_EQ(site.text(path), "bytes of " + path) << when;
    EXPECT_EQ(site.kind(".tovask-new"), HostEntry::Kind::none) << when;

    const std::vector<std::string> e = threaded.events();
    const auto at = [&](const std::string& event) {
      const auto found = std::find(e.begin(), e.end(), event);
      EXPECT_NE(found, e.end()) << event << ", " << when;
      return found - e.begin();
    };
    const auto synced_between = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
      return std::any_of(e.begin() + from, e.begin() + to,
                         [](const std::string& event) { return event == "sync "; });
    };
    EXPECT_EQ(std::count(e.begin(), e.end(), "move area"), 0) << "a list moved in with pages";
    const auto pages_done = std::max(at("move area/a"), at("rename area/b/1.html"));
    EXPECT_LT(at("make area"), at("make area/b")) << when;
    EXPECT_LT(at("make area/b"), at("rename area/b/1.html")) << when;
    EXPECT_TRUE(synced_between(pages_done, at("rename area/b/list.json"))) << when;
    EXPECT_TRUE(synced_between(pages_done, at("move new"))) << when;
    EXPECT_TRUE(synced_between(at("move new"), at("rename index.html"))) << when;
  }
}

TEST(SiteFolderThreads, AFailureOnTheFoldersThreadsIsTheCallersErrorAndNothingChanges) {
  // Temporaries in a new folder (the staging tree) and in the site's own (numbered); the disk
  // full at the first, a middle and the last one.
  for (const int fail_at : {1, 77, 201}) {
    const std::string when = "full at temporary " + std::to_string(fail_at);
    SiteHost site(Host::disk);
    {
      auto folder = SiteFolder::open(site.files(), site.root());
      folder->put("index.html", "old", SiteStage::index);
      folder->commit();
    }
    const std::string manifest = site.text(".tovask-site");
    PosixFileSystem posix;
    ThreadedPosixFiles threaded(posix);
    threaded.fail_at = fail_at;
    auto folder = SiteFolder::open(threaded, site.root(), 4);
    try {
      for (int i = 0; i < 100; ++i) {
        folder->put("area/new/" + std::to_string(i) + ".html", "page", SiteStage::pages);
        folder->put("p" + std::to_string(i) + ".html", "page", SiteStage::pages);
      }
      folder->put("index.html", "new", SiteStage::index);
      folder->commit();
      ADD_FAILURE() << "no error, " << when;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kDiskFull) << when;
      EXPECT_NE(error.host_name().find("/.tovask-new/"), std::string::npos) << error.host_name();
    }
    // And again at the commit, however the caller went on.
    EXPECT_THROW(folder->commit(), RunError) << when;
    folder.reset();
    EXPECT_EQ(site.listing(), (std::set<std::string>{".tovask-site", "index.html"})) << when;
    EXPECT_EQ(site.text("index.html"), "old") << when;
    EXPECT_EQ(site.text(".tovask-site"), manifest) << when;
    EXPECT_EQ(threaded.events(), std::vector<std::string>{}) << when;
  }
}

TEST(SiteFolderThreads, TheCallerWaitsWhileTheBytesForTheThreadsAreAFewMegabytes) {
  SiteHost site(Host::disk);
  PosixFileSystem posix;
  ThreadedPosixFiles threaded(posix);
  threaded.hold = true;
  auto folder = SiteFolder::open(threaded, site.root(), 2);
  const std::string bytes(512 * 1024, 'x');
  std::atomic<int> put{0};
  std::thread caller([&] {
    for (int i = 0; i < 40; ++i) {
      folder->put(std::to_string(i) + ".bin", bytes, SiteStage::pages);
      ++put;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const int before_release = put;
  threaded.hold = false;
  caller.join();
  // 20 MB put: no more than 4 MB of them (8 files) wait for the threads.
  EXPECT_GE(before_release, 1);
  EXPECT_LE(before_release, 8);
  EXPECT_EQ(folder->commit(), changes(40, 0, 0));
  EXPECT_EQ(site.text("39.bin"), bytes);
}

TEST(SiteFolderPosix, ARelativeFolderIsTheRunsDirectorysNotTheProcesss) {
  // The run's directory is not the process's: every call of the folder, the manifest's, the
  // staging folder's, the pages' and the scratch files', takes the same one.
  TempDir run;
  PosixFileSystem files(run.str());
  const fs::path process = fs::current_path();
  ASSERT_NE(fs::canonical(process), fs::canonical(run.path()));
  ASSERT_FALSE(fs::exists(process / "site-of-run"));
  for (int night = 1; night <= 2; ++night) {
    auto folder = SiteFolder::open(files, "site-of-run");
    auto scratch = folder->scratch();
    scratch->write("spilled");
    folder->put("area/games/index.html", "page " + std::to_string(night), SiteStage::pages);
    folder->put("index.html", "<html>", SiteStage::index);
    scratch.reset();
    EXPECT_EQ(folder->commit(), night == 1 ? changes(2, 0, 0) : changes(1, 1, 0)) << night;
  }
  EXPECT_FALSE(fs::exists(process / "site-of-run"));
  EXPECT_EQ(run.read("site-of-run/area/games/index.html"), "page 2");
  EXPECT_EQ(run.read("site-of-run/index.html"), "<html>");
  EXPECT_TRUE(run.exists("site-of-run/.tovask-site"));
  EXPECT_FALSE(run.exists("site-of-run/.tovask-new"));
}

// --- Stops -------------------------------------------------------------------------------

// A site as a run writes it: its pages, a list and an index naming every page. Contents are
// "PATH vN" padded to a length of their own, the same for every version of a path, so that
// only the bytes tell one version from another.
struct Generation {
  int number = 0;
  std::map<std::string, std::string> pages;  // path: bytes
  std::vector<SiteAreaRecord> areas;
};

std::string page_bytes(const std::string& path, int version) {
  std::string bytes = path + " v" + std::to_string(version) + "\n";
  const std::size_t length = 40 + std::hash<std::string>()(path) % 900;
  while (bytes.size() < length) bytes += "padding ";
  bytes.resize(length);
  return bytes;
}

std::string index_bytes(const Generation& g) {
  std::string bytes = "index v" + std::to_string(g.number) + "\n";
  for (const auto& [path, page] : g.pages) bytes += path + "\n";
  return bytes;
}

// The paths an index names.
std::vector<std::string> index_links(const std::string& bytes) {
  std::vector<std::string> links;
  std::size_t at = bytes.find('\n') + 1;
  for (std::size_t end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1) {
    links.push_back(bytes.substr(at, end - at));
  }
  return links;
}

void write_generation(SiteFolder& folder, const Generation& g) {
  for (const auto& [path, bytes] : g.pages) folder.put(path, bytes, SiteStage::pages);
  folder.put("catalog.txt", index_bytes(g), SiteStage::lists);
  folder.put("index.html", index_bytes(g), SiteStage::index);
  for (const SiteAreaRecord& area : g.areas) folder.record_area(area);
}

// `areas`: area name and the version its pages have (each area has `pages` of them).
Generation generation(int number, const std::vector<std::pair<std::string, int>>& areas,
                      int pages = 3) {
  Generation g;
  g.number = number;
  for (const auto& [area, version] : areas) {
    for (int p = 1; p <= pages; ++p) {
      const std::string path = "area/" + area + "/" + std::to_string(p) + ".html";
      g.pages[path] = page_bytes(path, version);
    }
    g.areas.push_back({"C:\\" + area, "area/" + area, "fp" + std::to_string(version), 1, 1, 1});
  }
  return g;
}

// Every file of the site is wholly one of its versions in `older` or `newer` (or the sysop's,
// as it was), and every page the index names is there: what is wrong, or nothing.
std::string old_or_new_fault(SiteHost& site, const Generation& older, const Generation& newer) {
  const std::set<std::string> listing = site.listing();
  for (const std::string& path : listing) {
    if (path.front() == '.') continue;  // the manifest, the staging folder, a temporary
    const std::string bytes = site.text(path);
    bool known;
    if (path == "robots.txt") {
      known = bytes == "mine";
    } else if (path == "index.html" || path == "catalog.txt") {
      known = bytes == index_bytes(older) || bytes == index_bytes(newer);
    } else {
      const auto old_page = older.pages.find(path);
      const auto new_page = newer.pages.find(path);
      known = (old_page != older.pages.end() && bytes == old_page->second) ||
              (new_page != newer.pages.end() && bytes == new_page->second);
    }
    if (!known) return path + " is neither old nor new: " + bytes.substr(0, 40);
  }
  if (!listing.count("index.html")) return "no index";
  for (const std::string& link : index_links(site.text("index.html"))) {
    if (!listing.count(link)) return "the index names " + link + ", not there";
  }
  return {};
}

// The site is exactly `g`, the sysop's file and the manifest, and the manifest knows it so.
void expect_exactly(SiteHost& site, const Generation& g, const std::string& when) {
  std::set<std::string> expected = {".tovask-site", "catalog.txt", "index.html", "robots.txt"};
  for (const auto& [path, bytes] : g.pages) {
    expected.insert(path);
    EXPECT_EQ(site.text(path), bytes) << when;
  }
  EXPECT_EQ(site.listing(), expected) << when;
  EXPECT_EQ(site.kind(".tovask-new"), HostEntry::Kind::none) << when;
  EXPECT_EQ(site.text("index.html"), index_bytes(g)) << when;
  auto folder = SiteFolder::open(site.files(), site.root());
  ASSERT_EQ(folder->previous_areas().size(), g.areas.size()) << when;
  for (std::size_t i = 0; i < g.areas.size(); ++i) {
    EXPECT_EQ(folder->previous_areas()[i].fingerprint, g.areas[i].fingerprint) << when;
  }
}

// A file system that stops at its `stop_at`-th change to the site, and from then on does
// nothing at all, as if the process were gone: not even the clean-up of a dropped folder.
class StoppingFiles : public FileSystemWrapper {
 public:
  StoppingFiles(FileSystem& target, int stop_at) : FileSystemWrapper(target), stop_at_(stop_at) {}
  bool stopped() const { return stopped_; }

  HostEntry host_entry(std::string_view p) override {
    alive();
    return FileSystemWrapper::host_entry(p);
  }
  std::vector<std::string> list_host_directory(std::string_view p) override {
    alive();
    return FileSystemWrapper::list_host_directory(p);
  }
  std::unique_ptr<OutputFile> create_host_file(std::string_view p) override {
    alive();
    return FileSystemWrapper::create_host_file(p);
  }
  void make_host_directory(std::string_view p) override {
    step();
    FileSystemWrapper::make_host_directory(p);
  }
  bool remove_host_file(std::string_view p) override {
    step();
    return FileSystemWrapper::remove_host_file(p);
  }
  bool remove_empty_host_directory(std::string_view p) override {
    step();
    return FileSystemWrapper::remove_empty_host_directory(p);
  }
  void rename_host_file(std::string_view from, std::string_view to) override {
    step();
    FileSystemWrapper::rename_host_file(from, to);
  }
  std::unique_ptr<OutputFile> create_host_replacement(std::string_view p) override {
    step();
    return FileSystemWrapper::create_host_replacement(p);
  }
  void sync_host_files(std::string_view d, const std::vector<std::string>& f) override {
    step();
    FileSystemWrapper::sync_host_files(d, f);
  }
  bool sync_host_file_system(std::string_view d) override {
    step();
    return FileSystemWrapper::sync_host_file_system(d);
  }

 private:
  void alive() const {
    if (stopped_) throw RunError(kDeviceIoError, "stopped");
  }
  void step() {
    alive();
    if (++steps_ == stop_at_) {
      stopped_ = true;
      alive();
    }
  }
  int stop_at_;
  int steps_ = 0;
  bool stopped_ = false;
};

TEST_P(SiteFolderTest, AStopAtAnyStepOfACommitLeavesOldOrNewAndTheNextRunCleansUp) {
  // The second run changes area a, drops b, keeps c, adds d and e; the third puts a back as it
  // first was (the same sizes: only a hash tells), drops c and e (which only the stopped run
  // wrote) and keeps d.
  const Generation first = generation(1, {{"a", 1}, {"b", 1}, {"c", 1}});
  const Generation second = generation(2, {{"a", 2}, {"c", 1}, {"d", 2}, {"e", 2}});
  const Generation third = generation(3, {{"a", 1}, {"d", 2}});
  bool completed = false;
  for (int stop_at = 1; !completed; ++stop_at) {
    const std::string when = "after a stop at step " + std::to_string(stop_at);
    SiteHost host(GetParam());
    {
      auto folder = SiteFolder::open(host.files(), host.root());
      write_generation(*folder, first);
      folder->commit();
    }
    host.put_foreign("robots.txt", "mine");
    StoppingFiles stopping(host.files(), stop_at);
    try {
      auto folder = SiteFolder::open(stopping, host.root());
      write_generation(*folder, second);
      folder->commit();
    } catch (const RunError& error) {
      ASSERT_TRUE(stopping.stopped()) << error.report_line();
    }
    completed = !stopping.stopped();
    EXPECT_EQ(old_or_new_fault(host, first, second), "") << when;
    {
      // Pages of the second run's area a in place: the manifest no longer vouches for the
      // first run's fingerprint of it.
      auto folder = SiteFolder::open(host.files(), host.root());
      if (host.text("area/a/1.html") == second.pages.at("area/a/1.html")) {
        EXPECT_NE(folder->previous_areas().at(0).fingerprint, "fp1") << when;
      }
      write_generation(*folder, third);
      folder->commit();
    }
    expect_exactly(host, third, when);
    ASSERT_LT(stop_at, 200) << "the commit never completes";
  }
}

// Runs a site of `areas` areas of `pages` pages over and over in a child process, and kills it
// at random moments: after each kill every file is old or new and every page the index names
// is there; the next run cleans up and leaves exactly its own site.
TEST(SiteFolderKill, KilledAtAnyMomentEveryFileIsOldOrNewAndTheNextRunCleansUp) {
  constexpr int kAreas = 6;
  constexpr int kPages = 50;
  // Generation n: the area pages of version n where (area + page) % 3 != 0 (the others keep
  // version 0 bytes, unchanged from run to run), and the last area only in even generations.
  auto make = [&](int n) {
    std::vector<std::pair<std::string, int>> areas;
    for (int a = 0; a < kAreas; ++a) {
      if (a == kAreas - 1 && n % 2 != 0) continue;
      areas.emplace_back("a" + std::to_string(a), n);
    }
    Generation g = generation(n, areas, kPages);
    for (auto& [path, bytes] : g.pages) {
      const int a = path[6] - '0';
      const int p = std::stoi(path.substr(8));
      if ((a + p) % 3 == 0) bytes = page_bytes(path, 0);
    }
    return g;
  };
  auto run = [&](FileSystem& files, const std::string& root, int n) {
    auto folder = SiteFolder::open(files, root);
    write_generation(*folder, make(n));
    folder->commit();
  };

  SiteHost site(Host::disk);
  site.put_foreign("robots.txt", "mine");
  const auto start = std::chrono::steady_clock::now();
  run(site.files(), site.root(), 1);
  const auto run_time = std::chrono::steady_clock::now() - start;
  expect_exactly(site, make(1), "after the first run");
  std::printf("one run of %d files: %.1f ms\n", kAreas * kPages + 2,
              std::chrono::duration<double, std::milli>(run_time).count());

  std::mt19937 random(41);
  std::uniform_int_distribution<long> delay(
      0, std::chrono::duration_cast<std::chrono::microseconds>(run_time).count() * 5 / 2);
  int next = 2;
  int mid_run = 0;
  for (int kill = 0; kill < 40; ++kill) {
    const int first = next;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        PosixFileSystem files;
        for (int n = first;; ++n) run(files, site.root(), n);
      } catch (...) {
      }
      ::_exit(1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself";

    // The generation the index is of, and the one before it or after it: every file is one of
    // the two.
    const std::string when = "after kill " + std::to_string(kill);
    const std::string index = site.text("index.html");
    const int shown = std::stoi(index.substr(7));
    mid_run += site.kind(".tovask-new") != HostEntry::Kind::none ? 1 : 0;
    // Killed before the index took its place (the next generation's files may be there), or
    // after it (the last generation's files may be left to remove).
    const std::string before_index = old_or_new_fault(site, make(shown), make(shown + 1));
    const std::string after_index = old_or_new_fault(site, make(shown - 1), make(shown));
    ASSERT_TRUE(before_index.empty() || after_index.empty())
        << when << ": " << before_index << "; " << after_index;

    next = shown + 3;
    run(site.files(), site.root(), next - 1);
    expect_exactly(site, make(next - 1), when + " and a run");
    if (::testing::Test::HasFailure()) return;
  }
  RecordProperty("kills_mid_run", mid_run);
  EXPECT_GT(mid_run, 10) << "most kills should land while a run works";
}

}  // namespace
}  // namespace testing
}  // namespace tovask
