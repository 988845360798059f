#include "state/state_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "state/stored_field.h"
#include "system/run_error.h"

namespace tovask {

using stored_field::copy_short;
using stored_field::kFieldLimit;
using stored_field::store_form;

namespace {

constexpr std::size_t kChunk = 1 << 20;
// The longest line a state file holds, without its line end: an area path (fileinfo.sys keeps
// at most 60 bytes of one), a name and a size text (255 bytes each at most, kFieldLimit), the
// first-seen and last-seen dates (10 bytes each, YYYY-MM-DD) and the four tabs between them:
// 60 + 255 + 255 + 10 + 10 + 4 = 594. A CR before the LF is allowed on top.
constexpr std::size_t kAreaPathLimit = 60;
constexpr std::size_t kLongestLine = kAreaPathLimit + 2 * kFieldLimit + 2 * 10 + 4;
static_assert(kLongestLine == 594);
// The entries made room for before any is read, at most (80 MB of records and 64 MB of arena,
// touched only as entries fill them): the file's size suggests how many it holds, but a large
// file of anything else must not claim memory by its size. More entries than this grow their
// room as they are read.
constexpr std::size_t kFirstRoom = std::size_t{1} << 22;

// Dates as the state file writes them, each day's text kept once made: a board's entries
// share a few thousand days.
class DateTexts {
 public:
  char* put(char* out, std::int32_t day) {
    Slot& slot = slots_[static_cast<std::uint32_t>(day) % kSlots];
    if (slot.day != day) {
      put_iso_date(slot.text, date_of_day(day));
      slot.day = day;
    }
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

// The same the other way, for the dates of the lines read: each text read kept with its day,
// by its bytes.
class DateReader {
 public:
  std::optional<std::int32_t> read(std::string_view text) {
    if (text.size() != 10) return std::nullopt;
    std::uint64_t head = 0;
    std::uint16_t tail = 0;
    std::memcpy(&head, text.data(), 8);
    std::memcpy(&tail, text.data() + 8, 2);
    const std::uint64_t key = head ^ (static_cast<std::uint64_t>(tail) * 0x9e3779b97f4a7c15ull);
    Slot& slot = slots_[((key * 0xff51afd7ed558ccdull) >> 54) % kSlots];
    if (slot.known && slot.head == head && slot.tail == tail) return slot.day;
    const auto date = read_iso_date(text);
    if (!date) return std::nullopt;
    slot = Slot{head, tail, true, day_number(*date)};
    return slot.day;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  struct Slot {
    std::uint64_t head = 0;
    std::uint16_t tail = 0;
    bool known = false;
    std::int32_t day = 0;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(kSlots);
};

[[noreturn]] void parse_error(const FileName& name, long line, const std::string& what) {
  throw RunError(kIllegalFunctionCall,
                 "The state file does not read at line " + std::to_string(line) + ": " + what +
                     "; nothing written, the state file left as it is",
                 name.dos, name.host);
}

[[noreturn]] void too_long(const FileName& name, long line) {
  parse_error(name, line,
              "longer than " + std::to_string(kLongestLine) +
                  " bytes, the longest line a state file holds");
}

}  // namespace

// Out of memory (the allocator's, or the 32-bit offsets of the records) names the file being
// read.
EntryState EntryState::read(InputFile& file) try {
  EntryState state;
  state.first_run_ = false;
  const FileName& name = file.name();
  // About 50 bytes a line: room for what the file holds, made once for most files.
  const auto expected =
      static_cast<std::size_t>(std::min<std::uint64_t>(file.size() / 48, kFirstRoom));
  state.records_.reserve(expected);
  state.arena_.reserve(expected * 16);
  std::vector<long> blank_lines;  // skipped, for the line number of a record
  DateReader first_dates;
  DateReader last_dates;
  std::string last_area;  // as read: the lines of one area follow each other
  std::uint32_t area = 0;
  std::string area_key;
  long number = 0;
  // The line of most files: the area of the line before, a name, a size text and two dates,
  // each field as it belongs; false for any other line, which is read field by field.
  const auto read_common_line = [&](std::string_view line) {
    const std::size_t area_length = last_area.size();
    if (state.areas_.empty() || line.size() <= area_length || line[area_length] != '\t' ||
        std::memcmp(line.data(), last_area.data(), area_length) != 0) {
      return false;
    }
    const char* end = line.data() + line.size();
    const char* name_at = line.data() + area_length + 1;
    const auto* name_end = static_cast<const char*>(
        std::memchr(name_at, '\t', static_cast<std::size_t>(end - name_at)));
    if (name_end == nullptr) return false;
    const auto* size_end = static_cast<const char*>(
        std::memchr(name_end + 1, '\t', static_cast<std::size_t>(end - name_end - 1)));
    if (size_end == nullptr) return false;
    const auto rest = static_cast<std::size_t>(end - size_end - 1);
    const bool untracked = rest == 12 && size_end[1] == '-' && size_end[2] == '\t';
    if (!untracked && !(rest == 21 && size_end[11] == '\t')) return false;
    const std::string_view file_name(name_at, static_cast<std::size_t>(name_end - name_at));
    const std::string_view size(name_end + 1, static_cast<std::size_t>(size_end - name_end - 1));
    if (file_name.empty() || file_name.size() > kFieldLimit || size.size() > kFieldLimit) {
      return false;
    }
    std::int32_t first = kNotTracked;
    if (!untracked) {
      const auto date = first_dates.read(std::string_view(size_end + 1, 10));
      if (!date) return false;
      first = *date;
    }
    const auto last = last_dates.read(std::string_view(end - 10, 10));
    if (!last) return false;
    state.append(area, file_name, size, first, *last, true);
    return true;
  };
  const auto read_line = [&](std::string_view line) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kLongestLine) too_long(name, number);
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
    if (read_common_line(line)) return;
    std::string_view fields[5];
    std::size_t count = 0;
    for (const char* at = line.data();;) {
      const std::size_t left = static_cast<std::size_t>(line.data() + line.size() - at);
      const auto* tab = static_cast<const char*>(std::memchr(at, '\t', left));
      const std::size_t length = tab != nullptr ? static_cast<std::size_t>(tab - at) : left;
      if (count < 5) fields[count] = std::string_view(at, length);
      ++count;
      if (tab == nullptr) break;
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
    if (state.areas_.empty() || fields[0] != std::string_view(last_area)) {
      store_form(fields[0], area_key);
      area = state.area_index(area_key);
      last_area.assign(fields[0]);
    }
    state.append(area, fields[1], fields[2], first, *last, true);
  };
  // The file in chunks, each line read where it lies. The rest of a line kept for the next
  // chunk is never longer than a line may be, so the one buffer always has room for more.
  // kSlack bytes to spare past the end, for copy_short().
  const std::unique_ptr<char[]> buffer(new char[kChunk + Arena::kSlack]);
  std::size_t start = 0;   // of the line not yet read
  std::size_t filled = 0;  // bytes in the buffer
  for (bool ended = false;;) {
    const char* begin = buffer.get() + start;
    const auto* end = static_cast<const char*>(std::memchr(begin, '\n', filled - start));
    if (end != nullptr) {
      read_line(std::string_view(begin, static_cast<std::size_t>(end - begin)));
      start = static_cast<std::size_t>(end - buffer.get()) + 1;
      continue;
    }
    const std::size_t rest = filled - start;
    if (rest > kLongestLine + 1) too_long(name, number + 1);  // + 1: a CR before the LF
    if (ended) break;
    // Keep the unread rest, then fill up with the next chunk.
    if (start != 0) std::memmove(buffer.get(), begin, rest);
    start = 0;
    filled = rest;
    const std::size_t got = file.read(buffer.get() + filled, kChunk - filled);
    filled += got;
    ended = got == 0;
  }
  if (start < filled) read_line(std::string_view(buffer.get() + start, filled - start));
  if (number == 0) parse_error(name, 1, "the file is empty");
  // Indexed in one pass once read: the look-ups of many entries overlap.
  const std::size_t count = state.records_.size();
  if (const auto repeated = state.build_index(count + count / 64 + 1024)) {
    long line = static_cast<long>(*repeated) + 2;
    for (const long blank : blank_lines) line += blank <= line ? 1 : 0;
    parse_error(name, line, "the entry is listed twice");
  }
  return state;
} catch (const std::bad_alloc&) {
  throw RunError(kOutOfMemory, "Out of memory reading the state file", file.name().dos,
                 file.name().host);
} catch (const RunError& error) {
  if (error.number() != kOutOfMemory || !error.dos_name().empty()) throw;
  throw RunError(kOutOfMemory, error.reason(), file.name().dos, file.name().host);
}

EntryState EntryState::read_host_file(FileSystem& files, std::string_view host_path) {
  if (!files.host_stamp(host_path).exists) return EntryState();
  return read(*files.open_host_read(host_path));
}

void EntryState::write(OutputFile& file) const {
  // The records grouped by area, the areas in byte order of their paths, each area's records
  // in the order they were read and learnt.
  std::vector<std::uint32_t> area_order(areas_.size());
  for (std::uint32_t a = 0; a < area_order.size(); ++a) area_order[a] = a;
  std::sort(area_order.begin(), area_order.end(),
            [this](std::uint32_t a, std::uint32_t b) { return areas_[a] < areas_[b]; });
  std::vector<std::uint32_t> rank(areas_.size());
  for (std::uint32_t r = 0; r < area_order.size(); ++r) rank[area_order[r]] = r;
  // The records come in runs of one area: those read from a state file grouped by area, those
  // learnt by the run area by area. The runs in the order of their areas, where there are few
  // of them; else the order of every record.
  struct Run {
    std::uint32_t rank;
    std::uint32_t begin;
    std::uint32_t end;
  };
  std::vector<Run> runs;
  const auto count = static_cast<std::uint32_t>(records_.size());
  for (std::uint32_t k = 0; k < count && runs.size() <= count / 8 + 64; ++k) {
    if (runs.empty() || records_[k].area != records_[k - 1].area) {
      runs.push_back(Run{rank[records_[k].area], k, k + 1});
    } else {
      runs.back().end = k + 1;
    }
  }
  std::vector<std::uint32_t> order;
  if (runs.size() > count / 8 + 64) {
    runs.clear();
    runs.shrink_to_fit();
    std::vector<std::uint32_t> start(areas_.size() + 1, 0);  // by rank
    for (const Record& record : records_) ++start[rank[record.area] + 1];
    for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    order.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) order[start[rank[records_[k].area]]++] = k;
  } else {
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Run& a, const Run& b) { return a.rank < b.rank; });
  }

  // Each area path with its tab, one after another, with bytes to spare for copy_short().
  std::string area_texts;
  std::vector<std::uint32_t> area_at(areas_.size() + 1, 0);
  for (std::uint32_t a = 0; a < areas_.size(); ++a) {
    area_at[a] = static_cast<std::uint32_t>(area_texts.size());
    area_texts.append(areas_[a]);
    area_texts += '\t';
  }
  area_at[areas_.size()] = static_cast<std::uint32_t>(area_texts.size());
  std::size_t longest_area = 0;
  for (const std::string& path : areas_) longest_area = std::max(longest_area, path.size());
  area_texts.append(Arena::kSlack, '\0');

  // Lines go to one buffer, written out whenever it holds kChunk bytes; room past that for the
  // longest line and for copy_short().
  const std::size_t line_room = longest_area + 2 * kFieldLimit + 64;
  const std::unique_ptr<char[]> buffer(new char[kChunk + line_room]);
  char* const begin = buffer.get();
  char* p = std::copy(kStateHeader.begin(), kStateHeader.end(), begin);
  *p++ = '\n';
  DateTexts first_dates;
  DateTexts last_dates;
  const auto put = [&](const Record& record) {
    if (today_ - record.last_seen >= kForgetAfterDays) return;
    const char* area = area_texts.data() + area_at[record.area];
    const std::size_t area_length = area_at[record.area + 1] - area_at[record.area];
    for (std::size_t i = 0; i < area_length; i += 16) std::memcpy(p + i, area + i, 16);
    p += area_length;
    const char* fields = arena_.data() + record.offset;
    copy_short(p, fields, record.name_length);
    p += record.name_length;
    *p++ = '\t';
    copy_short(p, fields + record.name_length, record.size_length);
    p += record.size_length;
    *p++ = '\t';
    if (record.first_seen == kNotTracked) {
      p = std::copy(kBeforeTracking.begin(), kBeforeTracking.end(), p);
    } else {
      p = first_dates.put(p, record.first_seen);
    }
    *p++ = '\t';
    p = last_dates.put(p, record.last_seen);
    *p++ = '\n';
    if (static_cast<std::size_t>(p - begin) >= kChunk) {
      file.write(std::string_view(begin, static_cast<std::size_t>(p - begin)));
      p = begin;
    }
  };
  for (const Run& run : runs) {
    for (std::uint32_t k = run.begin; k < run.end; ++k) put(records_[k]);
  }
  for (const std::uint32_t k : order) put(records_[k]);
  file.write(std::string_view(begin, static_cast<std::size_t>(p - begin)));
}

}  // namespace tovask
