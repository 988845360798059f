// Where an entry's file is for the site's links: the prefix of an area's links, each entry's
// link to its name as spelt on the disk, percent-encoded, and the file's own size and date
// looked at only where the line gives none.

#include "publish/download_links.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "system/file_system_wrapper.h"
#include "system/posix_files.h"

namespace tovask::testing {
namespace {

TEST(PercentEncoded, KeepsUnreservedBytesAndEscapesEveryOther) {
  // Each part stands for one piece of a path, so '/' is escaped as well: "a/b?c&d" gives
  // "a%2Fb%3Fc%26d". The last case guards bytes above 0x7F, where a signed char could spoil the
  // two hex digits, and 0x01, which needs its leading zero.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a#b.zip", "a%23b.zip"},
      {"Sub 1", "Sub%201"},
      {"100%", "100%25"},
      {"a/b?c&d", "a%2Fb%3Fc%26d"},
      {"\x84\xFF\x01", "%84%FF%01"},
  };
  for (const auto& [part, encoded] : cases) {
    EXPECT_EQ(percent_encoded(part), encoded) << part;
    std::string out = "http://x/";
    append_percent_encoded(out, part);
    EXPECT_EQ(out, "http://x/" + encoded) << part;
  }
}

TEST(DownloadPrefix, TheUrlThenTheFoldersEncoded) {
  const AreaDirectory games({}, std::vector<std::string>{"Games", "Sub 1"});
  EXPECT_EQ(download_prefix("http://x/dl", games), "http://x/dl/Games/Sub%201/");
  // A slash at the end of the URL is not doubled, so both spellings give the same prefix.
  EXPECT_EQ(download_prefix("http://x/dl/", games), "http://x/dl/Games/Sub%201/");
  // An empty list of folders and no list at all differ: with the empty list the prefix is the URL
  // itself, with std::nullopt there is no prefix and so no link.
  const AreaDirectory run_directory({}, std::vector<std::string>{});
  EXPECT_EQ(download_prefix("http://x/dl/", run_directory), "http://x/dl/");
  const AreaDirectory outside({}, std::nullopt);
  EXPECT_EQ(download_prefix("http://x/dl/", outside), std::nullopt);
}

// Counts the look at each host path.
class EntryCounter : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  HostEntry host_entry(std::string_view host_path) override {
    ++looks[std::string(host_path)];
    return FileSystemWrapper::host_entry(host_path);
  }
  // A look may come singly or as a batch, so both ways are counted. The key here is built as
  // directory, '/', name, one count for each name asked for.
  std::vector<HostEntry> host_entries_in(std::string_view dir,
                                         const std::vector<std::string_view>& names) override {
    for (const std::string_view name : names) ++looks[std::string(dir) + "/" + std::string(name)];
    return FileSystemWrapper::host_entries_in(dir, names);
  }
  // Keyed by path, so size() tells how many different files were looked at, not how often.
  std::map<std::string, int> looks;
};

ModernLine entry_line(std::string_view name, std::string_view size_text,
                      std::string_view date_text) {
  ModernLine line;
  line.kind = ModernKind::entry;
  line.name = name;
  line.size_text = size_text;
  line.date_text = date_text;
  return line;
}

TEST(EntryFile, LinksTheNameAsSpeltAndLooksOnlyWhereTheLineLacksSizeOrDate) {
  TempDir dir;
  std::vector<DirectoryName> listing;
  for (const char* name : {"Quake.Zip", "a#b.zip", "bare.txt", "nodate.txt", "nosize.txt"}) {
    // Four bytes in every file, which is the size expected below wherever it comes from the disk.
    dir.write(name, "1234");
    listing.push_back(DirectoryName{name, false});
  }
  PosixFileSystem posix(dir.str());
  EntryCounter files(posix);
  const AreaDirectory directory(listing, std::vector<std::string>{}, dir.str());
  const std::optional<std::string> prefix = "http://x/dl/";
  struct Case {
    ModernLine line;
    bool on_disk;
    std::string href;
    bool looked;  // at the file itself
  };
  const std::vector<Case> cases = {
      {entry_line("QUAKE.ZIP", "4", "03-01-88"), true, "http://x/dl/Quake.Zip", false},
      {entry_line("A#B.ZIP", "4", "03-01-88"), true, "http://x/dl/a%23b.zip", false},
      {entry_line("BARE.TXT", "", ""), true, "http://x/dl/bare.txt", true},
      {entry_line("NODATE.TXT", "4", ""), true, "http://x/dl/nodate.txt", true},
      {entry_line("NOSIZE.TXT", "", "03-01-88"), true, "http://x/dl/nosize.txt", true},
      {entry_line("GONE.ZIP", "", ""), false, "", false},
  };
  for (const Case& c : cases) {
    files.looks.clear();
    const EntryFile file = entry_file(prefix, directory, c.line, &files);
    EXPECT_EQ(file.on_disk, c.on_disk) << c.line.name;
    EXPECT_EQ(file.href, c.href) << c.line.name;
    // GONE.ZIP lacks both fields yet costs no look, since the listing has no such name.
    EXPECT_EQ(files.looks.size(), c.looked ? 1U : 0U) << c.line.name;
    // A look fills only what the line lacks: NODATE.TXT is looked at for its date, but its size
    // "4" stands and disk_size stays empty.
    EXPECT_EQ(file.disk_size.has_value(), c.looked && c.line.size_text.empty()) << c.line.name;
    EXPECT_EQ(file.disk_date.has_value(), c.looked && c.line.date_text.empty()) << c.line.name;
    if (file.disk_size) {
      EXPECT_EQ(*file.disk_size, 4U);
    }
    // Again from the place found: the same link, no look-up and no look at the file.
    files.looks.clear();
    // The place kept from the first call replaces the search by name. This form is given no file
    // system, so it brings back neither size nor date.
    const EntryFile again = entry_file_at(prefix, directory, file.place);
    EXPECT_EQ(again.on_disk, c.on_disk) << c.line.name;
    EXPECT_EQ(again.href, c.href) << c.line.name;
    EXPECT_EQ(again.place, file.place);
    EXPECT_FALSE(again.disk_size || again.disk_date);
    EXPECT_TRUE(files.looks.empty());
    // Without a prefix (outside the run's directory): on the disk, no link.
    const EntryFile unlinked = entry_file(std::nullopt, directory, c.line);
    EXPECT_EQ(unlinked.on_disk, c.on_disk);
    EXPECT_EQ(unlinked.href, "");
    EXPECT_EQ(entry_file_at(std::nullopt, directory, file.place).href, "");
  }
  EXPECT_FALSE(entry_file_at(prefix, directory, AreaDirectory::kNoPlace).on_disk);
  // The listing holds five names, so 1000 is past its end and must read as not on the disk, just
  // as kNoPlace does.
  EXPECT_FALSE(entry_file_at(prefix, directory, 1000).on_disk);
}

}  // namespace
}  // namespace tovask::testing
