#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "areas/area_file.h"
#include "system/files.h"

namespace tovask {

// The board's area file seen by the sysop (--areas) and written from a text they edited
// (--write-areas).
//
// The TSV form: a header line naming the columns, then one line per record in record order,
// fields separated by tabs, lines by LF (a CR before the LF, and a byte-order mark at the
// start, are dropped on reading). Columns:
//   number    the record number (written for reading; ignored on reading back: records are
//             written in line order)
//   security  the security level, -32768 to 32767
//   name      the area name, as UTF-8 (see below); at most 60 characters
//   path      the area's DOS path, the same way; at most 60 characters
//   host      the host directory of the area, or the error a run meets at its FILES.BBS
//             (ignored on reading back)
//   entries   the FILES.BBS entry count, or "-" (ignored on reading back)
//   other     the record's other bytes in hex, four groups separated by one blank: byte 0;
//             the rest of the name field (the unused end of its 60 characters, or the length
//             byte alone when the name fills the field, since that byte may then say more than
//             60); the rest of the path field in the same way; bytes 125 to 220. Empty: all
//             zero bytes. A name or path group of another length than its name or path leaves
//             (the text was edited) gives that field's unused end as zero bytes.
// Reading back, security, name and path are required; the others may be left out, in any
// order.
//
// Name and path: every code page 437 byte is the character a PC screen shows for it, one
// character a byte, so no byte comes out as a tab, CR or LF; byte 0, which a screen shows as
// a blank like byte 32, is written as U+2400 (the symbol for null). Every byte survives the
// way there and back.

// One record and what a run meets at its area's FILES.BBS.
struct AreaRow {
  int number = 0;
  AreaRecord record;
  // The host directory of the area, or the error a run stops with at its FILES.BBS.
  std::string host;
  std::optional<float> entries;  // counted as the listing counts them; nothing on an error
  int error_number = 0;          // of that error; 0 when the FILES.BBS was read
};

struct AreaSurvey {
  std::vector<AreaRow> rows;
  std::uint64_t length = 0;  // of fileinfo.sys, in bytes
};

// Every record of the area file, read as a run reads it (a trailing part of 111 bytes or more
// is a last record, padded with zero bytes; a shorter one is left out), with the entries of
// each area's FILES.BBS. Reads only.
AreaSurvey survey_areas(AreaFile& areas, FileSystem& files);

// The table for people: aligned columns, UTF-8, a note under it on a partial last record.
std::string area_table_text(const AreaSurvey& survey);
// The status of the table, as --check gives it: the number of the first error it shows (53 for
// an empty area file), or 0.
int area_table_status(const AreaSurvey& survey);
// The TSV form described above, with its header line.
std::string area_tsv_text(const AreaSurvey& survey);

// A line of the TSV that cannot become a record.
class AreaTsvError : public std::runtime_error {
 public:
  AreaTsvError(long line, const std::string& what) : std::runtime_error(what), line_(line) {}
  long line() const { return line_; }

 private:
  long line_;
};

// Where a TSV is read from: fills `buffer` with up to `n` bytes and returns how many, 0 at the
// end (a read error throws).
using TsvSource = std::function<std::size_t(char* buffer, std::size_t n)>;

// The longest line a TSV may hold, in bytes, its line end aside. The columns read back take at
// most about 1,000; the host column (ignored on reading) holds a host path of at most 32,767
// characters and an error text. A longer line is no area table's: an AreaTsvError on it.
constexpr std::size_t kMaxTsvLineBytes = 128 * 1024;

// The TSV as the bytes of fileinfo.sys: 221 bytes a record. It is read line by line as it comes
// in, so the memory it takes is bounded by the largest table a run can read (32,767 records,
// one line of at most kMaxTsvLineBytes): the 32,768th record, or a longer line, stops it on
// that line, however much follows. A fault: AreaTsvError.
std::string area_file_from_tsv(const TsvSource& source);
// The same of a TSV in memory, with the same bounds.
std::string area_file_from_tsv(std::string_view tsv);

// The name the old area file is kept under.
inline constexpr std::string_view kAreaBackupName = "fileinfo.bak";

// Puts `bytes` in place as fileinfo.sys, the old one (when there is one) kept as fileinfo.bak:
// both through a temporary and a rename, made in full before either is renamed, the backup
// first. The board is locked as a run locks it (lock_board) before fileinfo.sys is read, until
// the last rename is synced; a run or another --write-areas holding it: RunError 70, nothing
// written. True when there was an old file to keep.
bool write_area_file(FileSystem& files, std::string_view bytes);

}  // namespace tovask
