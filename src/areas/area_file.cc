/*
 * Finds and opens fileinfo.sys, serves its records from one image in memory and tests them against
 * the security limit. find_area_file sorts the file into missing, empty or ready, and
 * open_area_file turns the first two into the error on screen. AreaFile fixes its record count
 * from the size at opening but loads the bytes at the first read_area_record. Every read fills the
 * same buffer, so a reference kept from an earlier read shows the latest record.
 */
#include "areas/area_file.h"

#include <algorithm>
#include <cstring>

#include "system/run_error.h"

namespace tovask {

namespace {

constexpr std::size_t kTextField = 60;

// A text is a length byte followed by 60 bytes of characters. The length byte can say up to 255,
// so it is capped: 200 gives 60 characters, and the copy never runs into the next field.
std::string stored_text(const AreaRecord& record, std::size_t length_offset) {
  const std::size_t length = std::min<std::size_t>(record.bytes[length_offset], kTextField);
  const auto* begin = reinterpret_cast<const char*>(record.bytes.data()) + length_offset + 1;
  return std::string(begin, length);
}

}  // namespace

// Low byte first, in two's complement: FF FF gives -1.
std::int16_t AreaRecord::security_level() const {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[1]) |
                                   static_cast<std::uint16_t>(bytes[2]) << 8);
}

std::string AreaRecord::area_name() const { return stored_text(*this, 3); }

std::string AreaRecord::area_path() const { return stored_text(*this, 64); }

AreaFile::AreaFile(std::unique_ptr<InputFile> file) : file_(std::move(file)) {
  const std::uint64_t length = file_->size();
  // A part record counts from 111 bytes up: 552 bytes (2 * 221 + 110) make 2 records, 553 make 3.
  const std::uint64_t whole = length / kAreaRecordSize;
  // Rounded to the nearest record; 221 is odd, so there is no tie.
  const std::uint64_t count = whole + (length % kAreaRecordSize >= 111 ? 1 : 0);
  if (count > static_cast<std::uint64_t>(kMaxAreaRecords)) {
    throw RunError(kOverflow,
                   "Too many area records (" + std::to_string(count) + ", at most " +
                       std::to_string(kMaxAreaRecords) + ")",
                   file_->name().dos, file_->name().host);
  }
  record_count_ = static_cast<int>(count);
  length_ = length;
  record_quotient_ = static_cast<double>(length) / static_cast<double>(kAreaRecordSize);
}

// One read of the whole file (at most 32,767 records and a part of one). A read that fails
// throws and leaves nothing loaded.
void AreaFile::load() {
  image_ = read_first_bytes(*file_, length_);
  loaded_ = true;
}

const AreaRecord& AreaFile::read_area_record(int n) {
  if (!loaded_) load();
  // Cleared first, so that a number below 1, one past the end or a part record does not show bytes
  // of the record read before. In a 553-byte file record 3 is 111 bytes, then 110 zeros.
  current_.bytes.fill(0);
  if (n >= 1) {
    const std::size_t offset = static_cast<std::size_t>(n - 1) * kAreaRecordSize;
    if (offset < image_.size()) {
      std::memcpy(current_.bytes.data(), image_.data() + offset,
                  std::min(kAreaRecordSize, image_.size() - offset));
    }
  }
  return current_;
}

std::string area_files_bbs_path(const AreaRecord& record) {
  return record.area_path() + "\\files.bbs";
}

bool passes_security(const AreaRecord& record, float limit) {
  return static_cast<float>(record.security_level()) <= limit;
}

// The list grows only as far as the highest number skipped; skipped() takes numbers past its end
// as not skipped.
void ListedAreas::skip(int n) {
  if (n < 0) return;
  const auto at = static_cast<std::size_t>(n);
  if (at >= skipped_.size()) skipped_.resize(at + 1, false);
  skipped_[at] = true;
}

std::unique_ptr<InputFile> lock_board(FileSystem& files) {
  std::unique_ptr<InputFile> lock = files.open_lock_file(kBoardLockName);
  if (!lock->try_lock()) {
    throw RunError(kPermissionDenied, "Another run is working on this board; nothing written",
                   lock->name().dos, lock->name().host);
  }
  return lock;
}

FoundAreaFile find_area_file(FileSystem& files) {
  FoundAreaFile found;
  if (!files.exists(kAreaFileName)) return found;
  std::unique_ptr<InputFile> file = files.open_read(kAreaFileName);
  if (file->size() == 0) {
    found.state = FoundAreaFile::State::empty;
    return found;
  }
  found.state = FoundAreaFile::State::ready;
  found.file.emplace(std::move(file));
  return found;
}

std::optional<AreaFile> open_area_file(FileSystem& files, Console& console) {
  FoundAreaFile found = find_area_file(files);
  if (found.state == FoundAreaFile::State::ready) return std::move(found.file);
  console.beep();
  console.move_to(2, 1);
  write_line(console, "*** ERROR ***  Cannot Find FILEINFO.SYS.  Exiting to DOS.");
  // find_area_file's own handle on the empty file went when it returned, so the file is not held
  // open here while it is removed.
  if (found.state == FoundAreaFile::State::empty) files.remove_file(kAreaFileName);
  return std::nullopt;
}

}  // namespace tovask
