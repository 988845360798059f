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

// The open fileinfo.sys, its one current-record buffer and the per-area tables.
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
  // The current record's security level is at most the limit.
  bool passes_security(float limit) const;

  // Indexed 0 to record_count by record number; index 0 is never used.
  std::vector<float> area_file_counts;
  std::vector<float> area_byte_counts;

 private:
  std::unique_ptr<InputFile> file_;
  int record_count_ = 0;
  double record_quotient_ = 0;
  AreaRecord current_;
};

// Opens fileinfo.sys in the current directory for reading. Missing or empty: beeps, writes the
// error line on row 2 and removes an empty file; then returns nothing and the run ends.
std::optional<AreaFile> open_area_file(FileSystem& files, Console& console);

}  // namespace tovask
