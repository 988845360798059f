#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/files.h"
#include "system/scratch_file.h"

namespace tovask {

// When a file of the site takes its place, relative to the others: every link in the site
// resolves at every moment, so what is linked goes in before what links to it.
enum class SiteStage {
  pages = 0,  // area pages and their JSON (linked from everything else)
  lists = 1,  // the find data, the new-files pages, the catalogue index, the feed, assets
  index = 2,  // index.html, last of all
};

// What the manifest keeps of an area between runs, for the site's own use (the folder keeps
// it as it was given, by key).
struct SiteAreaRecord {
  std::string key;          // the area's DOS path, upper-cased: the same from run to run
  std::string folder;       // "area/NAME"
  std::string fingerprint;  // what the site makes its pages from, hashed (hex)
  std::uint32_t pages = 0;
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// A file of the site being written: bytes are appended, then finish() compares them with what
// the site holds (the manifest's hash and size, and the file still there at that size). The
// same bytes: the temporary is dropped and the file stays as it is (its inode and time too).
class SiteFileWriter {
 public:
  virtual ~SiteFileWriter() = default;
  virtual void write(std::string_view bytes) = 0;
  // True when the file will be replaced (its bytes differ, or it is new).
  virtual bool finish() = 0;
};

// The folder a site is written into, and the manifest (".tovask-site", in the folder) that says
// which of its files Tovask wrote, with a hash of each. Files Tovask did not write are never
// touched. Every file is written to a temporary in a hidden staging folder of the site
// (".tovask-new/": numbered, spread over a few folders of its own, or, for a folder of the
// site that is not there yet, at its path in a tree there, so that the folder can go in whole
// when all its files are of one stage), written back as it is finished; commit()
// waits for all of them at once, puts them in place stage by stage, then removes the files of the
// last run that this run neither wrote nor kept, then writes the manifest. Dropped without
// commit(), nothing in the site changes (the staging folder goes). A run that was killed leaves
// every file old or new; the next open() clears what it left in the staging folder.
//
// More of the contract: a path names a file below the folder, names apart by "/", none empty,
// "." or "..", none beginning with "." (those are the folder's own), no backslash or control
// byte (else RunError 64); a path is written once a run (a second create() is RunError 58).
// A file there that the manifest does not list is someone else's: finish() refuses to put
// one in its place (RunError 58), and something not a file where a file or a folder of the
// site goes is RunError 75, both before anything in the site changes. A file of the last run
// whose size someone changed is theirs now: it is neither removed nor listed again. Every
// writer is finished or dropped before commit() (else RunError 51) and before the folder
// itself. Its calls and its writers' may come from several threads at once (each writer used
// by one at a time); commit() comes after all of them.
//
// The folder may do its writing on threads of its own: a finished file's temporary is made,
// written and closed there while the caller goes on (the bytes waiting for them are a few MB
// at most: the caller waits while they would be more), and commit() renames files into
// different folders at once, stage by stage. A failure there (a full disk) is the caller's
// RunError at the next create(), put(), finish() or at commit() at the latest, and every one
// after it; nothing in the site has changed then. A file that streams through its temporary
// (beyond the bytes a writer holds) is written on the caller's thread.
class SiteFolder {
 public:
  // The threads of `open`'s `workers`: as many as pay on this host (up to 8, one with one
  // core) where the file system's site calls may be made from several threads at once
  // (FileSystem::concurrent_host_calls), else none.
  static constexpr int kAutomaticWorkers = -1;
  // Opens `host_dir` (made if missing; its parent must exist, else RunError 76 naming it),
  // reads its manifest (a manifest that does not parse is RunError 5 naming it and the line).
  // `workers`: the threads that write and rename its files (0: none, all on the caller's).
  static std::unique_ptr<SiteFolder> open(FileSystem& files, const std::string& host_dir,
                                          int workers = kAutomaticWorkers);
  virtual ~SiteFolder() = default;

  // A file of the site at `relative` ("area/games/2.html", "/" between folders; folders are
  // made as needed), written through a temporary.
  virtual std::unique_ptr<SiteFileWriter> create(std::string_view relative, SiteStage stage) = 0;
  // The same for bytes at hand; true when the file will be replaced.
  virtual bool put(std::string_view relative, std::string_view bytes, SiteStage stage) = 0;
  // A file of the last run that stays as it is (a page of an area this run did not read).
  virtual void keep(std::string_view relative) = 0;
  // Whether the last run wrote this file (it is in the manifest and still there).
  virtual bool holds(std::string_view relative) const = 0;
  // Reads a file the last run wrote (a skipped area's own data), or none.
  virtual std::optional<std::string> read(std::string_view relative) = 0;

  // The areas the last run recorded, and this run's (recorded for the next one). After a run
  // that stopped while putting its files in place, an area it recorded otherwise has an empty
  // fingerprint: its pages may be of either run, so they are to be made again.
  virtual const std::vector<SiteAreaRecord>& previous_areas() const = 0;
  virtual void record_area(SiteAreaRecord area) = 0;

  // A file to spill to while the site is made: in the staging folder, never seen, gone when
  // dropped.
  virtual std::unique_ptr<ScratchFile> scratch() = 0;

  // Everything in place (see the class); the counts of what changed, for the run's report.
  struct Changes {
    std::uint64_t written = 0;    // files replaced or made
    std::uint64_t unchanged = 0;  // files whose bytes were the same
    std::uint64_t removed = 0;
    std::uint64_t kept = 0;  // files of the last run kept as they were (keep())
    bool operator==(const Changes&) const = default;
  };
  virtual Changes commit() = 0;
};

}  // namespace tovask
