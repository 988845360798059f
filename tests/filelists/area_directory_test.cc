// An area's directory: its names found the run's way (as spelt, else the first match but for
// case), and where the areas lie below the run's directory, each folder looked at once.

#include "filelists/area_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "system/file_system_wrapper.h"
#include "system/posix_files.h"

namespace tovask::testing {
namespace {

std::vector<DirectoryName> files_named(const std::vector<std::string>& names) {
  std::vector<DirectoryName> listing;
  for (const std::string& name : names) listing.push_back(DirectoryName{name, false});
  return listing;
}

TEST(AreaDirectoryFind, AsSpeltElseTheFirstListedMatchButForCase) {
  const std::string long_name(80, 'x');
  std::vector<DirectoryName> listing = files_named({"readme.txt", "ReadMe.Txt", "README.TXT",
                                                    "\x84"
                                                    "bc.zip",
                                                    long_name + ".zip", "a#b.zip"});
  listing.push_back(DirectoryName{"GAMES", true});
  const AreaDirectory directory(listing);
  // The same names listed the other way round.
  std::vector<DirectoryName> reversed(listing.rbegin(), listing.rend());
  const AreaDirectory backwards(reversed);
  struct Case {
    std::string name;
    std::optional<std::string> found;
    std::optional<std::string> found_backwards;
  };
  const std::vector<Case> cases = {
      {"README.TXT", "README.TXT", "README.TXT"},  // as spelt, wherever it is listed
      {"ReadMe.Txt", "ReadMe.Txt", "ReadMe.Txt"},
      {"readme.TXT", "readme.txt", "README.TXT"},  // else the first one listed
      {"\x8E"
       "BC.ZIP",
       "\x84"
       "bc.zip",
       "\x84"
       "bc.zip"},  // a umlaut, upper-cased by code page 437
      {"\x84"
       "BC.ZIP",
       "\x84"
       "bc.zip",
       "\x84"
       "bc.zip"},
      {std::string(80, 'X') + ".ZIP", long_name + ".zip", long_name + ".zip"},
      {"A#B.ZIP", "a#b.zip", "a#b.zip"},
      {"GAMES", std::nullopt, std::nullopt},  // a folder is no file
      {"games", std::nullopt, std::nullopt},
      {"README.TX", std::nullopt, std::nullopt},
      {"README.TXT ", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> found = directory.find_file(c.name);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.found) << c.name;
    const std::optional<std::string_view> other = backwards.find_file(c.name);
    EXPECT_EQ(other ? std::optional<std::string>(*other) : std::nullopt, c.found_backwards)
        << c.name;
    // The place names the same name.
    const std::uint32_t place = directory.find_file_place(c.name);
    if (c.found) {
      ASSERT_LT(place, directory.names().size()) << c.name;
      EXPECT_EQ(directory.names()[place].name, *c.found);
    } else {
      EXPECT_EQ(place, AreaDirectory::kNoPlace) << c.name;
    }
  }
}

TEST(AreaDirectoryFind, ManyNamesAndNone) {
  // A large area: every file found by its name in upper case, no other name.
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.zip", i);
    names.emplace_back(name);
  }
  const AreaDirectory directory(files_named(names));
  for (int i = 0; i < 5000; ++i) {
    char upper[16];
    char other[16];
    std::snprintf(upper, sizeof upper, "F%04d.ZIP", i);
    std::snprintf(other, sizeof other, "G%04d.ZIP", i);
    const std::optional<std::string_view> found = directory.find_file(upper);
    ASSERT_TRUE(found) << upper;
    EXPECT_EQ(*found, names[static_cast<std::size_t>(i)]);
    EXPECT_FALSE(directory.find_file(other)) << other;
  }
  // No files at all: a directory of folders only, and an empty one.
  const AreaDirectory folders({DirectoryName{"SUB", true}});
  EXPECT_FALSE(folders.find_file("SUB"));
  EXPECT_EQ(folders.find_file_place("SUB"), AreaDirectory::kNoPlace);
  const AreaDirectory empty({});
  EXPECT_FALSE(empty.find_file("A.ZIP"));
  EXPECT_EQ(empty.unlisted({}, {}), std::vector<std::string>{});
}

TEST(AreaDirectoryUnlisted, LeavesOutNamedOwnHiddenFoldersAndFilesBbs) {
  const AreaDirectory directory({DirectoryName{"b.zip", false}, DirectoryName{"Files.Bbs", false},
                                 DirectoryName{"A.ZIP", false}, DirectoryName{".hidden", false},
                                 DirectoryName{"SUB", true}, DirectoryName{"FILELIST.LST", false},
                                 DirectoryName{"C.ZIP", false}});
  EXPECT_EQ(directory.unlisted({"B.ZIP", "GONE.ZIP"}, {"FILELIST.LST"}),
            (std::vector<std::string>{"A.ZIP", "C.ZIP"}));
}

// Counts the host_stamp calls of each path.
class StampCounter : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  FileStamp host_stamp(std::string_view host_path) override {
    ++stamps[std::string(host_path)];
    return FileSystemWrapper::host_stamp(host_path);
  }
  std::map<std::string, int> stamps;
};

TEST(DirectoryPlaces, EachFolderLookedAtOnceForAllAreas) {
  TempDir dir;
  TempDir outside;
  for (const char* area : {"Games/A/x", "Games/B/x", "Games/Deep/C/x"}) dir.write(area, "");
  outside.write("FAR/x", "");
  PosixFileSystem posix(dir.str());
  StampCounter files(posix);
  const std::string d = dir.str();
  struct Case {
    std::string host_dir;
    std::optional<std::vector<std::string>> below;
  };
  const std::vector<Case> cases = {
      {d + "/Games/A", std::vector<std::string>{"Games", "A"}},
      {d + "/Games/B/", std::vector<std::string>{"Games", "B"}},
      {d + "/Games/Deep/C", std::vector<std::string>{"Games", "Deep", "C"}},
      {d + "/Games/./A", std::vector<std::string>{"Games", "A"}},
      {d, std::vector<std::string>{}},
      {"Games/B", std::vector<std::string>{"Games", "B"}},  // relative to the run's directory
      {outside.str() + "/FAR", std::nullopt},
  };
  DirectoryPlaces places(files);
  for (const Case& c : cases) {
    EXPECT_EQ(places.below_run(c.host_dir), c.below) << c.host_dir;
    EXPECT_EQ(folders_below_run(posix, c.host_dir), c.below) << c.host_dir;
  }
  // Once more, all known: no look at the disk.
  const std::map<std::string, int> stamped = files.stamps;
  for (const Case& c : cases) EXPECT_EQ(places.below_run(c.host_dir), c.below) << c.host_dir;
  EXPECT_EQ(files.stamps, stamped);
  for (const auto& [path, count] : stamped) EXPECT_EQ(count, 1) << path;
  EXPECT_EQ(stamped.count(d + "/Games"), 1U);

  // AreaDirectory::read with the places: the area's listing and its place.
  const std::shared_ptr<const AreaDirectory> area =
      AreaDirectory::read(files, "GAMES\\DEEP\\C", true, &places);
  EXPECT_EQ(area->below_run(), (std::vector<std::string>{"Games", "Deep", "C"}));
  EXPECT_EQ(area->host(), d + "/Games/Deep/C");
  ASSERT_TRUE(area->find_file("X"));
  EXPECT_EQ(files.stamps, stamped);
}

}  // namespace
}  // namespace tovask::testing
