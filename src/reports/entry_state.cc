/*
 * Remembers between runs when each file entry was first and last seen, and tells from that whether
 * an entry is news. A state is read from its file or starts empty; start_run then sets the dates,
 * begin_area picks the area, entry looks up or adds one line at a time, and write puts the state
 * out again. Names and sizes lie end to end in one arena, records point into it by offset, and a
 * hash table of slots finds a record by area number and name. Keys are compared in their stored
 * form, so they must pass through the same tables first.
 */
#include "reports/entry_state.h"

#include <algorithm>
#include <cstring>

#include "system/cp437.h"
#include "system/run_error.h"

namespace tovask {

namespace {

// It must stay within 255, as the lengths are stored in eight bits.
constexpr std::size_t kFieldLimit = 255;  // a name or a size text longer than this is not kept
constexpr std::size_t kChunk = 1 << 20;

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// A stored field: the bytes the file's columns and lines cannot hold as "?"; a name (an area
// path or a file name) upper-cased.
struct StoredBytes {
  // Only names are folded to upper case; size texts keep their case, so a change of case there
  // counts as a changed size.
  char name[256];
  char text[256];
  StoredBytes() {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      const bool kept = c != '\t' && c != '\r' && c != '\n';
      name[b] = kept ? to_upper_cp437(c) : '?';
      text[b] = kept ? c : '?';
    }
  }
};
const StoredBytes kStored;

void store_form(std::string_view text, std::string& out, bool name = true) {
  out.resize(text.size());
  const char* table = name ? kStored.name : kStored.text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = table[static_cast<unsigned char>(text[i])];
  }
}

// The area number goes into the start value, so the same name in two areas starts from different
// slots as a rule. The hash is not written to the state file, so it may change between versions as
// long as all look-ups and insertions use the same one.
std::uint64_t hash_of(std::uint32_t area, std::string_view name) {
  std::uint64_t h = 14695981039346656037ull ^ area;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  // Mixed, so that the low bits (the slot) and the high ones (the tag) both depend on all.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

// A slot holds the high half of the hash as a tag and, in its low half, the record's number plus
// one. The plus one keeps record 0 apart from an empty slot, which is 0.
constexpr std::uint64_t kTagMask = 0xffffffff00000000ull;

// The slot a hash starts at in a table of `size` slots (any size): its low half scaled.
std::size_t slot_of(std::uint64_t hash, std::size_t size) {
  // The result is below `size` without a division: a low half of 0x80000000 in 1024 slots gives
  // 512. The product fits 64 bits as long as `size` is below 2^32.
  return static_cast<std::size_t>(((hash & 0xffffffffull) * size) >> 32);
}
std::size_t next_slot(std::size_t at, std::size_t size) { return at + 1 == size ? 0 : at + 1; }

char* put_date(char* out, std::int32_t day);

// Dates as the state file writes them, each day's text kept once made: a board's entries
// share a few thousand days.
class DateTexts {
 public:
  char* put(char* out, std::int32_t day) {
    // Days 4096 apart, some eleven years, share a slot and replace each other; that costs time but
    // never gives a wrong text, since the day is compared first.
    Slot& slot = slots_[static_cast<std::uint32_t>(day) % kSlots];
    if (slot.day != day) {
      put_date(slot.text, day);
      slot.day = day;
    }
    // The text is exactly ten bytes with no terminator, so the caller must go on from the returned
    // end.
    std::memcpy(out, slot.text, sizeof slot.text);
    return out + sizeof slot.text;
  }

 private:
  static constexpr std::uint32_t kSlots = 4096;
  struct Slot {
    std::int32_t day = INT32_MIN;
    char text[10] = {};
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

// The same the other way, for the dates of the lines read.
class DateReader {
 public:
  std::optional<std::int32_t> read(std::string_view text) {
    // Neighbouring lines often carry the same date, and a repeat of the last one skips the
    // parsing. Only a text that parsed well replaces the kept one.
    if (text.size() == sizeof text_ && std::memcmp(text.data(), text_, sizeof text_) == 0) {
      return day_;
    }
    const auto date = read_iso_date(text);
    if (!date) return std::nullopt;
    std::memcpy(text_, text.data(), sizeof text_);
    day_ = day_number(*date);
    return day_;
  }

 private:
  std::int32_t day_ = 0;
  char text_[10] = {'x'};
};

// Only a hint to the processor: results are the same where it does nothing.
inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

char* put_date(char* out, std::int32_t day) {
  const CalendarDate date = date_of_day(day);
  // Fills a fixed width from the right: 7 in width 2 puts '7' in the second place, then '0' in the
  // first.
  auto digits = [&out](int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      out[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    out += width;
  };
  digits(date.year, 4);
  *out++ = '-';
  digits(date.month, 2);
  *out++ = '-';
  digits(date.day, 2);
  return out;
}

// Throws, so read() never returns a partly read state.
[[noreturn]] void parse_error(const FileName& name, long line, const std::string& what) {
  throw RunError(kIllegalFunctionCall,
                 "The state file does not read at line " + std::to_string(line) + ": " + what +
                     "; nothing written, the state file left as it is",
                 name.dos, name.host);
}

}  // namespace

// For 1970-01-01 the year counts as 1969, giving era 4, yoe 369, mp 10, doy 306 and doe 135080;
// 584388 + 135080 - 719468 is 0.
std::int32_t day_number(const CalendarDate& date) {
  // Days from 1970-01-01 of the proleptic Gregorian calendar, counted from March.
  const int y = date.month <= 2 ? date.year - 1 : date.year;
  // Rounds down for negative years too, where plain division would round towards zero; yoe then
  // stays within 0 to 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  // March is 0 and February 11, which puts the leap day at the end of the counted year, where it
  // shifts no other month.
  const int mp = (date.month + 9) % 12;
  // The fraction gives the days before each month: 0 for March, 31 for April, 61 for May.
  const int doy = (153 * mp + 2) / 5 + date.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of day_number(); the two must be changed together.
CalendarDate date_of_day(std::int32_t day) {
  const int z = day + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: 146096 - 100 + 4 is 146000, which would give year 400; one less gives 399.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the month fraction: day 30 gives 152 / 153, still March, and day 31 gives 157 / 153,
  // April.
  const int mp = (5 * doy + 2) / 153;
  const int d = doy - (153 * mp + 2) / 5 + 1;
  const int m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the counted year that began the March before, so the calendar
  // year is one higher.
  return CalendarDate{yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Passing through the day number also straightens a day past the month's end: 2023-02-30 comes out
// as 2023-03-02.
std::string iso_date(const CalendarDate& date) {
  char text[10];
  put_date(text, day_number(date));
  return std::string(text, sizeof text);
}

// Strict on purpose of comparison by fixed places: two-digit month and day, no blanks, and a day
// that exists, so 2024-02-29 passes and 2023-02-29 does not.
std::optional<CalendarDate> read_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int value[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t widths[3] = {4, 2, 2};
  for (int k = 0; k < 3; ++k) {
    for (std::size_t i = starts[k]; i < starts[k] + widths[k]; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value[k] = value[k] * 10 + (text[i] - '0');
    }
  }
  const CalendarDate date{value[0], value[1], value[2]};
  // The month is checked before days_in_month() is called, which relies on it.
  if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > days_in_month(date.year, date.month)) {
    return std::nullopt;
  }
  return date;
}

EntryState EntryState::read(InputFile& file) {
  EntryState state;
  // A state that comes from a file is no first run, even if the file holds only its header.
  state.first_run_ = false;
  const FileName& name = file.name();
  // About 50 bytes a line: room for what the file holds, made once.
  const auto expected = static_cast<std::size_t>(file.size() / 48);
  state.records_.reserve(expected);
  state.arena_.reserve(expected * 16);
  std::vector<long> blank_lines;  // skipped, for the line number of a record
  // One reader for each date column: a shared one would lose its kept date whenever the two
  // columns differ.
  DateReader first_dates;
  DateReader last_dates;
  std::string last_area;  // as read: the lines of one area follow each other
  std::uint32_t area = 0;
  std::string buffer;
  std::size_t start = 0;  // of the line not yet read
  long number = 0;
  bool ended = false;
  std::string area_key;
  const auto read_line = [&](std::string_view line) {
    // Counts the header and blank lines too, so that messages give the line as an editor shows it.
    ++number;
    // Lines that end in CR LF read like those that end in LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1) {
      if (line != kStateHeader) {
        parse_error(name, number, "the first line is not the header line of a state file");
      }
      return;
    }
    if (line.empty()) {
      blank_lines.push_back(number);
      return;
    }
    std::string_view fields[5];
    std::size_t count = 0;
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      // Fields past the fifth are counted but not kept, so the message can give the true number.
      // For the last field `tab` is npos, and the length reaches to the end of the line.
      if (count < 5) fields[count] = line.substr(at, tab - at);
      ++count;
      if (tab == std::string_view::npos) break;
      at = tab + 1;
    }
    if (count != 5) {
      parse_error(name, number, std::to_string(count) + " fields where 5 belong");
    }
    if (fields[0].empty()) parse_error(name, number, "no area path");
    if (fields[1].empty()) parse_error(name, number, "no file name");
    if (fields[1].size() > kFieldLimit || fields[2].size() > kFieldLimit) {
      parse_error(name, number, "a name or size text longer than 255 bytes");
    }
    std::int32_t first = kNotTracked;
    if (fields[3] != kBeforeTracking) {
      const auto date = first_dates.read(fields[3]);
      if (!date) {
        parse_error(name, number,
                    "the first-seen date \"" + std::string(fields[3]) +
                        "\" is no YYYY-MM-DD day nor " + std::string(kBeforeTracking));
      }
      first = *date;
    }
    const auto last = last_dates.read(fields[4]);
    if (!last) {
      parse_error(name, number,
                  "the last-seen date \"" + std::string(fields[4]) + "\" is no YYYY-MM-DD day");
    }
    // While the path repeats, the area number is reused without a look-up. The raw text is
    // compared here, but the number comes from the stored form, so paths that differ only in case
    // share one.
    if (state.areas_.empty() || fields[0] != std::string_view(last_area)) {
      store_form(fields[0], area_key);
      area = state.area_index(area_key);
      last_area.assign(fields[0]);
    }
    // Copies the fields, which point into a buffer that the next chunk overwrites. Nothing is
    // indexed yet.
    state.append(area, fields[1], fields[2], first, *last, true);
  };
  while (!ended) {
    // Keep the unread rest, then fill up with the next chunk.
    buffer.erase(0, start);
    start = 0;
    const std::size_t kept = buffer.size();
    buffer.resize(kept + kChunk);
    const std::size_t got = file.read(buffer.data() + kept, kChunk);
    buffer.resize(kept + got);
    // Only a read of nothing ends the file; a short read does not.
    ended = got == 0;
    for (;;) {
      const char* begin = buffer.data() + start;
      // A line cut by the end of the chunk stays unread here and is moved to the front of the
      // buffer before the next read.
      const auto* end = static_cast<const char*>(std::memchr(begin, '\n', buffer.size() - start));
      if (end == nullptr) break;
      read_line(std::string_view(begin, static_cast<std::size_t>(end - begin)));
      start = static_cast<std::size_t>(end - buffer.data()) + 1;
    }
  }
  // The last line may lack its line end.
  if (start < buffer.size()) read_line(std::string_view(buffer).substr(start));
  if (number == 0) parse_error(name, 1, "the file is empty");
  // Indexed in one pass once read: the look-ups of many entries overlap.
  const std::size_t count = state.records_.size();
  if (const auto repeated = state.build_index(count + count / 8)) {
    long line = static_cast<long>(*repeated) + 2;
    for (const long blank : blank_lines) line += blank <= line ? 1 : 0;
    parse_error(name, line, "the entry is listed twice");
  }
  return state;
}

EntryState EntryState::read_host_file(FileSystem& files, std::string_view host_path) {
  // A missing file is no error: the run starts from a fresh state.
  if (!files.host_stamp(host_path).exists) return EntryState();
  return read(*files.open_host_read(host_path));
}

std::size_t EntryState::before_tracking_count() const {
  return static_cast<std::size_t>(
      std::count_if(records_.begin(), records_.end(),
                    [](const Record& r) { return r.first_seen == kNotTracked; }));
}

std::optional<CalendarDate> EntryState::oldest_first_seen() const {
  std::optional<std::int32_t> oldest;
  for (const Record& record : records_) {
    // Entries without a known first day are passed over; if there are no others, there is no
    // oldest day.
    if (record.first_seen != kNotTracked && (!oldest || record.first_seen < *oldest)) {
      oldest = record.first_seen;
    }
  }
  if (!oldest) return std::nullopt;
  return date_of_day(*oldest);
}

// Must come before the first entry() and before write(), which both count from these days.
void EntryState::start_run(const CalendarDate& today, const CalendarDate& new_since) {
  today_ = day_number(today);
  new_since_ = day_number(new_since);
}

// Gives the number of a path, adding it if new. Numbers run from 0 without gaps and stay fixed, as
// records hold them and write() uses them as indexes. The key must be in stored form.
std::uint32_t EntryState::area_index(std::string_view key) {
  const std::string text(key);
  const auto found = area_numbers_.find(text);
  if (found != area_numbers_.end()) return found->second;
  const auto index = static_cast<std::uint32_t>(areas_.size());
  areas_.push_back(text);
  area_numbers_.emplace(text, index);
  return index;
}

std::optional<std::uint32_t> EntryState::find(std::uint32_t area, std::string_view name,
                                              std::uint64_t hash) const {
  if (slots_.empty()) return std::nullopt;
  const std::size_t size = slots_.size();
  const std::uint64_t tag = hash & kTagMask;
  // Walks on from the starting slot until the record or an empty slot turns up. It ends because
  // the table is never filled completely. The tag rejects most other records without touching
  // their memory.
  for (std::size_t at = slot_of(hash, size);; at = next_slot(at, size)) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) return std::nullopt;
    if ((slot & kTagMask) != tag) continue;
    const auto k = static_cast<std::uint32_t>(slot & ~kTagMask) - 1;
    const Record& record = records_[k];
    // Equal tags do not prove equal keys, so the area and name decide.
    if (record.area == area && name_of(record) == name) return k;
  }
}

// Looks for no duplicate and needs a free slot: the caller must have searched and made room
// before.
void EntryState::index(std::uint32_t record, std::uint64_t hash) {
  const std::size_t size = slots_.size();
  std::size_t at = slot_of(hash, size);
  while (slots_[at] != 0) at = next_slot(at, size);
  slots_[at] = (hash & kTagMask) | (static_cast<std::uint64_t>(record) + 1);
}

// Returns the number of the first record that repeats an earlier one, leaving the table
// unfinished, or nothing if all differ. add() can ignore the result, because entry() adds only
// names that find() did not know.
std::optional<std::uint32_t> EntryState::build_index(std::size_t room) {
  // At most three slots in four taken.
  const std::size_t size = std::max<std::size_t>(1024, room / 3 * 4 + 4);
  slots_.assign(size, 0);
  const auto count = static_cast<std::uint32_t>(records_.size());
  const auto hash_at = [this](std::uint32_t k) {
    return hash_of(records_[k].area, name_of(records_[k]));
  };
  // The slots of the records a little ahead are fetched while this one goes in.
  constexpr std::uint32_t kAhead = 16;
  std::uint64_t ahead[kAhead];
  for (std::uint32_t k = 0; k < count && k < kAhead; ++k) {
    ahead[k] = hash_at(k);
    prefetch(&slots_[slot_of(ahead[k], size)]);
  }
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint64_t hash = ahead[k % kAhead];
    if (k + kAhead < count) {
      // A ring of 16 hashes: at record 3, place 3 gives up its hash and takes that of record 19,
      // which is read when the loop gets there.
      ahead[k % kAhead] = hash_at(k + kAhead);
      prefetch(&slots_[slot_of(ahead[k % kAhead], size)]);
    }
    const std::uint64_t tag = hash & kTagMask;
    const Record& record = records_[k];
    std::size_t at = slot_of(hash, size);
    for (; slots_[at] != 0; at = next_slot(at, size)) {
      if ((slots_[at] & kTagMask) != tag) continue;
      const Record& other = records_[(slots_[at] & ~kTagMask) - 1];
      if (other.area == record.area && name_of(other) == name_of(record)) return k;
    }
    slots_[at] = tag | (static_cast<std::uint64_t>(k) + 1);
  }
  return std::nullopt;
}

void EntryState::append(std::uint32_t area, std::string_view name, std::string_view size,
                        std::int32_t first_seen, std::int32_t last_seen, bool as_read) {
  // Offsets into the arena have 32 bits, and a record's number plus one must fit the low half of a
  // slot. `name` and `size` must not point into the arena, which may move as it grows.
  if (arena_.size() + name.size() + size.size() > UINT32_MAX ||
      records_.size() + 1 >= UINT32_MAX / 2) {
    throw RunError(kOutOfMemory, "The state holds more entries than it can keep");
  }
  Record record{};
  record.area = area;
  record.offset = static_cast<std::uint32_t>(arena_.size());
  record.name_length = static_cast<std::uint8_t>(name.size());
  record.size_length = static_cast<std::uint8_t>(size.size());
  record.first_seen = first_seen;
  record.last_seen = last_seen;
  if (as_read) {
    // Put in their stored form on the way in.
    arena_.resize(arena_.size() + name.size() + size.size());
    char* out = arena_.data() + record.offset;
    for (const char c : name) *out++ = kStored.name[static_cast<unsigned char>(c)];
    for (const char c : size) *out++ = kStored.text[static_cast<unsigned char>(c)];
  } else {
    arena_.append(name);
    arena_.append(size);
  }
  records_.push_back(record);
}

bool EntryState::add(std::uint32_t area, std::string_view name, std::string_view size,
                     std::int32_t first_seen, std::int32_t last_seen) {
  if (name.size() > kFieldLimit || size.size() > kFieldLimit) return false;
  // Grows before the new record is appended; otherwise the rebuild would index it and index()
  // would put it in a second time. With 1024 slots the 769th record triggers it, and the table is
  // rebuilt with 2052. An empty table is first built here too.
  if ((records_.size() + 1) * 4 > slots_.size() * 3) build_index(2 * (records_.size() + 1));
  append(area, name, size, first_seen, last_seen);
  index(static_cast<std::uint32_t>(records_.size() - 1), hash_of(area, name));
  return true;
}

// A text no longer than the old one is written over it in place. For a longer one the name is
// copied out first, as it lies in the arena that append() may move. The length is set last, after
// the old one has been compared.
void EntryState::set_size(Record& record, std::string_view size) {
  if (size.size() <= record.size_length) {
    std::memcpy(arena_.data() + record.offset + record.name_length, size.data(), size.size());
  } else {
    // Moved to the end with its name; the old bytes stay unused until the state is written.
    const std::string name(name_of(record));
    if (arena_.size() + name.size() + size.size() > UINT32_MAX) {
      throw RunError(kOutOfMemory, "The state holds more entries than it can keep");
    }
    record.offset = static_cast<std::uint32_t>(arena_.size());
    arena_.append(name);
    arena_.append(size);
  }
  record.size_length = static_cast<std::uint8_t>(size.size());
}

EntryNews EntryState::news_of(const Record& record) const {
  if (record.first_seen == kNotTracked) return EntryNews{};
  // Keeps dates already worked out, by day; days that share a place replace each other.
  auto& [day, date] = news_dates_[static_cast<std::uint32_t>(record.first_seen) % kNewsDates];
  if (day != record.first_seen) {
    day = record.first_seen;
    date = date_of_day(day);
  }
  // The first day of the period counts as new.
  return EntryNews{date, record.first_seen >= new_since_};
}

void EntryState::begin_area(const ListedArea& area) {
  store_form(area.dos_path, key_);
  current_area_ = area_index(key_);
}

EntryNews EntryState::entry(const ModernLine& entry) {
  store_form(entry.name, key_);
  store_form(entry.size_text, size_key_, false);
  std::optional<std::uint32_t> found;
  // A listing mostly repeats the order of the last run, so the record after the last one found is
  // tried first, which saves the hash and the search. A miss costs only the comparison.
  if (cursor_ < records_.size() && records_[cursor_].area == current_area_ &&
      name_of(records_[cursor_]) == std::string_view(key_)) {
    found = cursor_;
  } else {
    found = find(current_area_, key_, hash_of(current_area_, key_));
  }
  if (found) {
    Record& record = records_[*found];
    // The same name twice in one area (or two areas on one path) is one entry: the first
    // line seen decides. The cursor stays where the entries that follow are.
    if (record.seen != 0) return news_of(record);
    cursor_ = *found + 1;
    // Sizes are compared as text, so a file with a changed size text counts as new from today,
    // even if only its commas differ.
    if (size_of(record) != std::string_view(size_key_)) {
      // Checked before anything in the record changes: its old size and dates stay.
      if (size_key_.size() > kFieldLimit) return EntryNews{};
      set_size(record, size_key_);
      record.first_seen = today_;
    }
    record.seen = 1;
    record.last_seen = today_;
    return news_of(record);
  }
  std::int32_t first = today_;
  if (first_run_) {
    // On the first run all entries would look new, so an entry's own date stands in for the day it
    // was first seen. Without a date, or with one after today, the entry counts as not tracked.
    first = entry.date && day_number(*entry.date) <= today_ ? day_number(*entry.date) : kNotTracked;
  }
  if (!add(current_area_, key_, size_key_, first, today_)) return EntryNews{};
  // Marks the new record, so that a second line with this name in the run changes nothing.
  records_.back().seen = 1;
  return news_of(records_.back());
}

void EntryState::write(OutputFile& file) const {
  // The records grouped by area, the areas in byte order of their paths, each area's records
  // in the order they were read and learnt.
  std::vector<std::uint32_t> area_order(areas_.size());
  for (std::uint32_t a = 0; a < area_order.size(); ++a) area_order[a] = a;
  std::sort(area_order.begin(), area_order.end(),
            [this](std::uint32_t a, std::uint32_t b) { return areas_[a] < areas_[b]; });
  std::vector<std::uint32_t> first_of_area(areas_.size() + 1, 0);
  // Counts are kept one place up, so that adding them together later gives the starts.
  for (const Record& record : records_) ++first_of_area[record.area + 1];
  std::vector<std::uint32_t> rank(areas_.size());
  for (std::uint32_t r = 0; r < area_order.size(); ++r) rank[area_order[r]] = r;
  // Counts by rank, then the start of each rank.
  std::vector<std::uint32_t> start(areas_.size() + 1, 0);
  for (std::uint32_t a = 0; a < areas_.size(); ++a) start[rank[a] + 1] = first_of_area[a + 1];
  // If area 0 sorts second with two records and area 1 first with one, the starts become 0, 1, 3.
  for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  std::vector<std::uint32_t> order(records_.size());
  for (std::uint32_t k = 0; k < records_.size(); ++k) {
    // Takes the area's next free place and moves it on; going through the records in order keeps
    // their order within the area.
    order[start[rank[records_[k].area]]++] = k;
  }

  DateTexts first_dates;
  DateTexts last_dates;
  std::string out;
  out.reserve(kChunk + 1024);
  out.append(kStateHeader);
  out += '\n';
  for (const std::uint32_t k : order) {
    const Record& record = records_[k];
    // Entries not seen for this many days are left out of the file but stay in memory.
    if (today_ - record.last_seen >= kForgetAfterDays) continue;
    const std::string& area = areas_[record.area];
    out.append(area);
    out += '\t';
    out.append(name_of(record));
    out += '\t';
    out.append(size_of(record));
    out += '\t';
    const std::size_t at = out.size();
    // Two dates, a tab and a line end take 22 bytes; the word for an untracked entry may take at
    // most 12 to fit in the 24. The surplus is cut off below.
    out.resize(at + 24);
    char* p = out.data() + at;
    if (record.first_seen == kNotTracked) {
      p = std::copy(kBeforeTracking.begin(), kBeforeTracking.end(), p);
    } else {
      p = first_dates.put(p, record.first_seen);
    }
    *p++ = '\t';
    p = last_dates.put(p, record.last_seen);
    *p++ = '\n';
    out.resize(static_cast<std::size_t>(p - out.data()));
    if (out.size() >= kChunk) {
      file.write(out);
      out.clear();
    }
  }
  // Writes what is left, at least the header when there are no entries. Completing and closing the
  // file is left to the caller.
  file.write(out);
}

}  // namespace tovask
