#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system/console.h"
#include "system/files.h"

namespace tovask {

constexpr std::size_t kAreaRecordSize = 221;
constexpr int kMaxAreaRecords = 32767;  // record numbers are 16-bit
// The name fileinfo.sys is opened by, in the current directory.
inline constexpr std::string_view kAreaFileName = "fileinfo.sys";
// The board's lock file beside it (see lock_board).
inline constexpr std::string_view kBoardLockName = "tovask.lock";

// What an area's FILES.BBS holds: its entry lines and the sum of their size columns.
struct AreaTotals {
  float entry_count = 0;
  float byte_count = 0;
  bool operator==(const AreaTotals&) const = default;
};

// One 221-byte record of fileinfo.sys.
struct AreaRecord {
  std::array<unsigned char, kAreaRecordSize> bytes{};

  std::int16_t security_level() const;
  // The stored length byte of the name (it may exceed the 60 characters the field holds).
  int area_name_length() const { return bytes[3]; }
  std::string area_name() const;
  std::string area_path() const;
};

// The open fileinfo.sys and its one current-record buffer. The file is read into memory whole
// at the first record read (it holds at most 32,767 records), which is after the run has
// locked the board: every later read, the look-ahead and the re-reads of the summaries
// included, copies from that one image.
class AreaFile {
 public:
  // Sizes the file and the tables. More than 32,767 records: RunError 6 (overflow).
  explicit AreaFile(std::unique_ptr<InputFile> file);

  int record_count() const { return record_count_; }
  // The file length divided by 221, unrounded: a record number above it has no whole record.
  double record_quotient() const { return record_quotient_; }
  // Reads record n (1-based) into the buffer; missing bytes read as zero bytes.
  const AreaRecord& read_area_record(int n);
  const AreaRecord& current() const { return current_; }
  const FileName& name() const { return file_->name(); }

 private:
  void load();

  std::unique_ptr<InputFile> file_;
  int record_count_ = 0;
  double record_quotient_ = 0;
  AreaRecord current_;
  std::uint64_t length_ = 0;  // the file's size when it was opened
  // The whole file, read at the first record read.
  std::string image_;
  bool loaded_ = false;
};

// An area's FILES.BBS: its path with "\files.bbs".
std::string area_files_bbs_path(const AreaRecord& record);

// The record's security level is at most the limit: the area is listed.
bool passes_security(const AreaRecord& record, float limit);

// The areas a run lists: the records within the security limit, but those it skipped (with
// --skip-missing-areas, an area whose FILES.BBS it cannot open). Every place that picks the
// listed areas asks this one: the area loop, the listing's look-ahead, the summaries. A limit
// alone lists every record within it.
class ListedAreas {
 public:
  ListedAreas(float max_security) : max_security_(max_security) {}

  bool listed(int n, const AreaRecord& record) const {
    return passes_security(record, max_security_) && !skipped(n);
  }
  bool skipped(int n) const {
    return n >= 0 && static_cast<std::size_t>(n) < skipped_.size() &&
           skipped_[static_cast<std::size_t>(n)];
  }
  // Leaves area n out from now on: as if its security level were above the limit.
  void skip(int n);
  float max_security() const { return max_security_; }

 private:
  float max_security_;
  std::vector<bool> skipped_;  // by record number
};

// Calls visit(number, record) for every listed record, in record order. Each record is read
// into the buffer as the loop reaches it; a visit may read others.
template <typename Visit>
void for_each_listed_area(AreaFile& areas, const ListedAreas& listed, Visit&& visit) {
  for (int n = 1; n <= areas.record_count(); ++n) {
    const AreaRecord& record = areas.read_area_record(n);
    if (listed.listed(n, record)) visit(n, record);
  }
}

// The per-area totals of a run, indexed 0 to record_count by record number (0 is unused).
using AreaResults = std::vector<AreaTotals>;

// One run at a time on a board: the lock on tovask.lock in the current directory (made
// there, empty, when it is missing), held while the returned file stays open. A run and
// --write-areas take it before they touch a file of the board and keep it until their last
// rename is synced; fileinfo.sys itself is replaced under it, so the lock is on a file that
// is never replaced. Another process holding it: RunError 70, naming the lock file.
std::unique_ptr<InputFile> lock_board(FileSystem& files);

// fileinfo.sys in the current directory, opened for reading, or why a run cannot start.
struct FoundAreaFile {
  enum class State { ready, missing, empty } state = State::missing;
  std::optional<AreaFile> file;  // when ready
};
FoundAreaFile find_area_file(FileSystem& files);

// Opens fileinfo.sys in the current directory for reading. Missing or empty: beeps, writes the
// error line on row 2 and removes an empty file; then returns nothing and the run ends.
std::optional<AreaFile> open_area_file(FileSystem& files, Console& console);

}  // namespace tovask
