#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "publish/site_folder.h"

namespace tovask {

// One entry as the find box shows and finds it. Texts are code page 437 as the line has them.
struct FindEntry {
  std::string_view page;    // the entry's page from the site's root: "area/games/2.html"
  std::string_view row_id;  // the row's anchor on that page
  std::string_view name;    // the file name
  // The whole description: the entry line's own and its continuation lines' texts, each
  // ended by '\n' (the first of them is what a result shows).
  std::string_view description;
};

// The entries whose details (area, name, first description line, row) a file of the find data
// holds: the find box fetches the file of each entry it shows. Of the order of a page's bytes,
// so that a board of thousands of areas is not tens of thousands of tiny files.
inline constexpr std::size_t kFindChunkEntries = 1024;

// One area's part of the find data, made apart from the others (on any thread, while other
// areas are made) and given to the writer in board order (FindIndexWriter::add_area()). Its
// entries' details go to the folder as they come; its words wait for the writer (beyond
// `spill_bytes`, in a scratch file of the folder).
class FindArea {
 public:
  // `chunk_entries` as the writer's (FindIndexWriter::Options).
  FindArea(SiteFolder& folder, std::string_view area_name_cp437,
           std::size_t spill_bytes = std::size_t{1} << 20,
           std::size_t chunk_entries = kFindChunkEntries);
  FindArea(FindArea&&) noexcept;
  FindArea& operator=(FindArea&&) noexcept;
  ~FindArea();
  // Entries in page order.
  void add(const FindEntry& entry);
  // The last details to the folder (add_area() does it too).
  void finish();

 private:
  friend class FindIndexWriter;
  struct State;
  std::unique_ptr<State> state_;
};

// The find data of a site: every entry's name and description words (case-insensitive), so
// that the index page's find box, given a word of two or more letters, loads only the files
// for that word's first letters and lists the entries whose name or a description word begins
// with it. Its files are below "find/" in the site; the script that reads them is
// site_find_script.h's. Memory stays flat however large the board: what does not fit is
// spilled to the folder's scratch files and merged.
class FindIndexWriter {
 public:
  struct Options {
    // The (word, entry) pairs held in memory before they are sorted and spilled as a run.
    std::size_t spill_bytes = std::size_t{1} << 20;
    // False after a run that stopped while putting its files in place: the last run's find
    // data may be part old, part new, so no area is kept (keep_area() is false) and every
    // shard is made again.
    bool last_run_complete = true;
    // The entries a file of details holds (kFindChunkEntries); a last run's find data of
    // another size is not kept.
    std::size_t chunk_entries = kFindChunkEntries;
  };
  explicit FindIndexWriter(SiteFolder& folder);
  FindIndexWriter(SiteFolder& folder, Options options);
  ~FindIndexWriter();
  // Areas in the order of the area index; entries in page order within their area.
  void begin_area(std::string_view area_name_cp437);
  void add(const FindEntry& entry);
  void end_area();
  // The same for an area made apart: its place is here, after the areas before.
  void add_area(FindArea& area);
  // In place of an area's begin_area() ... end_area(): an area whose entries are those of the
  // last run (its pages are kept, or it was left out by --skip-missing-areas), found as the
  // last run's find data has it. `folder` is the folder of its pages ("area/games",
  // SiteAreaRecord::folder); with `entries`, the data must have that many of it. False, and
  // nothing kept, when that data has no such area: the area is to be read then.
  bool keep_area(std::string_view folder, std::optional<std::uint64_t> entries = std::nullopt);
  // Whether keep_area() would keep the area, without keeping it.
  bool can_keep_area(std::string_view folder, std::optional<std::uint64_t> entries = std::nullopt);
  // Writes the files of the find data (SiteStage::lists) through the folder. Only the shards
  // whose words or numbers changed are made again (each area's shards.bin tells which); the
  // others are kept as the last run wrote them, and a file whose bytes did not change stays as
  // it is (the folder sees to that).
  void write();
  // How many times pairs were spilled to scratch files so far, by the writer or by an area
  // before it joined (for the tests).
  std::size_t spilled_runs() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovask
