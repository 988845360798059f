#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filelists/modern_line.h"
#include "publish/side_outputs.h"
#include "system/calendar.h"
#include "system/files.h"

namespace tovask {

// An entry not seen for this many days is dropped from the state.
constexpr std::int32_t kForgetAfterDays = 90;

// What earlier runs saw of every entry, by area path and file name (both upper-cased; a tab,
// CR or LF inside them or the size text is kept as "?", so that every field fits its column).
// The state file holds it (state/state_file.h: read(), read_host_file() and write() are
// defined in state_file.cc, the index and the what's-new rule in entry_index.cc).
//
// As a run's EntryTracker it gives each entry its news and learns what the run saw: an entry
// keeps its first-seen date while it stays with the same size text; a changed size text is a
// new upload, first seen today. An entry not in its area in the state but with its name and
// size text in another area of it was moved there (uploads are moved into their proper area
// as a matter of routine): it keeps the earliest first-seen date of those. Any other entry not
// in the state is first seen today, or, on the first run (no state file), on its own
// FILES.BBS date when that is a real day not after today (before tracking otherwise, never
// new).
//
// Memory an entry: its name and size text in one arena of bytes (about 12 bytes on the
// benchmark board), 20 bytes of record and about 11 of hash index (8-byte slots, at most three
// in four taken, sized once for the entries read); the area paths once each. A run that meets
// an entry not in its area adds about 6 bytes an entry: the index by name and size text
// (4-byte slots, at most two in three taken), made at that entry.
class EntryState : public EntryTracker {
 public:
  // The state of a first run: nothing seen yet.
  EntryState() = default;

  // Reads a state file. A line that does not parse is RunError 5 naming the file and the line;
  // nothing of the file is changed.
  static EntryState read(InputFile& file);
  // The state at `host_path`, or that of a first run when no file is there.
  static EntryState read_host_file(FileSystem& files, std::string_view host_path);

  bool first_run() const { return first_run_; }
  std::size_t entry_count() const { return records_.size(); }
  std::size_t before_tracking_count() const;
  // The oldest real first-seen date; none when every entry was seen before tracking.
  std::optional<CalendarDate> oldest_first_seen() const;

  // Starts a run on `today`: an entry first seen on `new_since` or later is new.
  void start_run(const CalendarDate& today, const CalendarDate& new_since);

  void begin_area(const ListedArea& area) override;
  EntryNews entry(const ModernLine& entry) override;
  void end_area() override {}

  // The state for the next run, grouped by area path in byte order, without the entries not
  // seen for kForgetAfterDays days. Written as it is made; the caller closes the file.
  void write(OutputFile& file) const;

 private:
  struct Record {
    std::uint32_t area;    // index in areas_
    std::uint32_t offset;  // of the name in arena_, the size text right after it
    std::uint8_t name_length;
    std::uint8_t size_length;
    std::uint16_t seen;       // 1: seen by this run
    std::int32_t first_seen;  // a day number, or kNotTracked
    std::int32_t last_seen;
  };
  static constexpr std::int32_t kNotTracked = INT32_MIN;

  // Bytes that grow without being cleared first, with kSlack readable bytes past the end so
  // that short fields can be copied in whole words.
  class Arena {
   public:
    static constexpr std::size_t kSlack = 16;
    Arena() = default;
    Arena(const Arena& other);
    Arena& operator=(const Arena& other);
    Arena(Arena&&) noexcept = default;
    Arena& operator=(Arena&&) noexcept = default;
    const char* data() const { return bytes_.get(); }
    char* data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    void reserve(std::size_t size);
    // `n` more bytes at the end, not yet written.
    char* extend(std::size_t n) {
      if (size_ + n > capacity_) reserve(std::max(size_ + n, 2 * capacity_));
      char* at = bytes_.get() + size_;
      size_ += n;
      return at;
    }

   private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // kSlack more allocated
  };

  std::string_view name_of(const Record& record) const {
    return std::string_view(arena_.data() + record.offset, record.name_length);
  }
  std::string_view size_of(const Record& record) const {
    return std::string_view(arena_.data() + record.offset + record.name_length, record.size_length);
  }
  std::uint32_t area_index(std::string_view key);
  // The record of the name in the area (whose hash_of is `hash`), or nothing.
  std::optional<std::uint32_t> find(std::uint32_t area, std::string_view name,
                                    std::uint64_t hash) const;
  // A record at the end, not yet in the index; `as_read`: the name and size text as a state
  // file gives them, put in their stored form.
  void append(std::uint32_t area, std::string_view name, std::string_view size,
              std::int32_t first_seen, std::int32_t last_seen, bool as_read = false);
  // Adds a record (the name not yet in the area) and indexes it; false where a field is too
  // long to keep.
  bool add(std::uint32_t area, std::string_view name, std::string_view size,
           std::int32_t first_seen, std::int32_t last_seen);
  void set_size(Record& record, std::string_view size);
  // The earliest first-seen day of the records of earlier runs with this name and size text
  // (in another area than the current one, which has no record of the name); nothing when
  // there is none.
  std::optional<std::int32_t> first_seen_elsewhere(std::string_view name, std::string_view size);
  // Indexes every record anew with room for `room` of them; the first record that repeats an
  // earlier one's area and name, if any.
  std::optional<std::uint32_t> build_index(std::size_t room);
  void index(std::uint32_t record, std::uint64_t hash);
  EntryNews news_of(const Record& record) const;

  bool first_run_ = true;
  std::int32_t today_ = 0;
  std::int32_t new_since_ = 0;
  std::vector<std::string> areas_;
  std::unordered_map<std::string, std::uint32_t> area_numbers_;
  Arena arena_;
  std::vector<Record> records_;
  // Open addressing: the hash's upper half, then the record's index + 1; 0 for an empty slot.
  // The upper half tells most other names apart without a look at their record.
  std::vector<std::uint64_t> slots_;
  // The records by name and size text (first_seen_elsewhere()): open addressing over the
  // records there were when the run first looked, the record's index + 1 in each slot, 0 for an
  // empty one. Made anew once in each run.
  std::vector<std::uint32_t> moved_slots_;
  bool moved_index_made_ = false;
  std::uint32_t current_area_ = 0;
  // The record after the one the last entry found: a board read in the state's order finds
  // its entries one after another there, without a look-up.
  std::uint32_t cursor_ = 0;
  // The dates of the first-seen days told, by day: a board's entries share a few thousand.
  static constexpr std::uint32_t kNewsDates = 4096;
  mutable std::vector<std::pair<std::int32_t, CalendarDate>> news_dates_ =
      std::vector<std::pair<std::int32_t, CalendarDate>>(kNewsDates, {kNotTracked, {}});
  // The current entry's name and size text in their stored form, where that differs.
  char key_[256] = {};
  char size_key_[256] = {};
};

}  // namespace tovask
