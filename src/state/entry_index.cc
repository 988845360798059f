/*
 * Matches each entry a run lists against the records of earlier runs, works out its news and
 * updates or adds its record. start_run() must set the days first and begin_area() the area;
 * entry() then tries the record at the cursor, next the hash index, and for an unknown name the
 * index across areas before it adds a record. Texts lie in arena_, records hold offsets into it,
 * and both hash tables hold record positions plus one, so arena and records can move as they grow
 * without the tables being remade.
 */
#include "state/entry_index.h"

#include <algorithm>
#include <cstring>

#include "state/stored_field.h"
#include "system/run_error.h"

namespace tovask {

using stored_field::copy_short;
using stored_field::kFieldLimit;
using stored_field::store_form;
using stored_field::stored;
using stored_field::stored_as_is;

namespace {

// The seed joins area and length, and the loop takes eight bytes at a time while more than eight
// are left, so a tail of 1 to 8 bytes remains for any name but an empty one. Words are read in the
// machine's own byte order, so a hash holds only within the process.
std::uint64_t hash_of(std::uint32_t area, std::string_view name) {
  constexpr std::uint64_t kOdd = 0x9e3779b97f4a7c15ull;
  std::uint64_t h = (static_cast<std::uint64_t>(area) << 8 | name.size()) * kOdd;
  const char* p = name.data();
  std::size_t n = name.size();
  std::uint64_t w = 0;
  for (; n > 8; p += 8, n -= 8) {
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kOdd;
    h ^= h >> 29;
  }
  // Two reads of four bytes cover a tail of 4 to 8 by overlapping: with 5 left, bytes 0-3 and 1-4.
  if (n >= 4) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    w = (static_cast<std::uint64_t>(a) << 32) | b;
  } else if (n > 0) {
    // First, middle and last byte cover 1 to 3: with 2 left, bytes 0, 1 and 1.
    w = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
        static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
        static_cast<unsigned char>(p[n - 1]);
  }
  h ^= w;
  // Mixed, so that the low bits (the slot) and the high ones (the tag) both depend on all.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

constexpr std::uint64_t kTagMask = 0xffffffff00000000ull;

// The hash of a name with its size text, for the look-up across areas: the size text's own
// hash takes the area's place.
std::uint64_t name_and_size_hash(std::string_view name, std::string_view size) {
  return hash_of(static_cast<std::uint32_t>(hash_of(0, size)), name);
}

// The slot a hash starts at in a table of `size` slots (any size): its low half scaled.
std::size_t slot_of(std::uint64_t hash, std::size_t size) {
  // Stays below `size` without a division: a low half of 0x80000000 in 1024 slots gives slot 512.
  return static_cast<std::size_t>(((hash & 0xffffffffull) * size) >> 32);
}
std::size_t next_slot(std::size_t at, std::size_t size) { return at + 1 == size ? 0 : at + 1; }

inline void prefetch(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}

}  // namespace

std::size_t EntryState::before_tracking_count() const {
  return static_cast<std::size_t>(
      std::count_if(records_.begin(), records_.end(),
                    [](const Record& r) { return r.first_seen == kNotTracked; }));
}

std::optional<CalendarDate> EntryState::oldest_first_seen() const {
  std::optional<std::int32_t> oldest;
  for (const Record& record : records_) {
    // kNotTracked is the smallest 32-bit number and would win every comparison, so it is left out
    // here.
    if (record.first_seen != kNotTracked && (!oldest || record.first_seen < *oldest)) {
      oldest = record.first_seen;
    }
  }
  if (!oldest) return std::nullopt;
  return date_of_day(*oldest);
}

void EntryState::start_run(const CalendarDate& today, const CalendarDate& new_since) {
  today_ = day_number(today);
  new_since_ = day_number(new_since);
  // Emptied with its flag, so that the next unknown entry indexes the records as they are in this
  // run.
  moved_slots_.clear();
  moved_index_made_ = false;
}

std::optional<std::int32_t> EntryState::first_seen_elsewhere(std::string_view name,
                                                             std::string_view size) {
  if (first_run_) return std::nullopt;
  if (!moved_index_made_) {
    // Made at the first entry a run does not find in its area, before it adds any: over the
    // records of earlier runs only, as their sizes stand now.
    moved_index_made_ = true;
    const auto count = static_cast<std::uint32_t>(records_.size());
    if (count == 0) return std::nullopt;
    // At least one slot stays empty, which is what ends the probing: 5 records get 5 / 2 * 3 + 3 =
    // 9 slots.
    moved_slots_.assign(count / 2 * 3 + 3, 0);
    const std::size_t slots = moved_slots_.size();
    for (std::uint32_t k = 0; k < count; ++k) {
      const Record& record = records_[k];
      std::size_t at = slot_of(name_and_size_hash(name_of(record), size_of(record)), slots);
      while (moved_slots_[at] != 0) at = next_slot(at, slots);
      // Records alike in name and size text each take a slot of their own; the look-up goes on to
      // an empty slot to see them all.
      moved_slots_[at] = k + 1;
    }
  }
  if (moved_slots_.empty()) return std::nullopt;
  const std::size_t slots = moved_slots_.size();
  std::optional<std::int32_t> earliest;
  for (std::size_t at = slot_of(name_and_size_hash(name, size), slots); moved_slots_[at] != 0;
       at = next_slot(at, slots)) {
    const Record& record = records_[moved_slots_[at] - 1];
    // A record whose size changed since the index was made is no longer that of its slot.
    if (record.name_length != name.size() || record.size_length != size.size() ||
        name_of(record) != name || size_of(record) != size) {
      continue;
    }
    // A kNotTracked record counts as the earliest, so an entry moved from before tracking stays
    // untracked.
    if (!earliest || record.first_seen < *earliest) earliest = record.first_seen;
  }
  return earliest;
}

// An area's number is its position in areas_, and records refer to it by that number, so areas_
// must not be reordered or have paths removed.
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
  for (std::size_t at = slot_of(hash, size);; at = next_slot(at, size)) {
    const std::uint64_t slot = slots_[at];
    // Tested before the tag, as a hash may have an upper half of 0 too; a taken slot is never 0
    // because its low half is the index plus one.
    if (slot == 0) return std::nullopt;
    if ((slot & kTagMask) != tag) continue;
    const auto k = static_cast<std::uint32_t>(slot & ~kTagMask) - 1;
    const Record& record = records_[k];
    if (record.area == area && name_of(record) == name) return k;
  }
}

// Does not look for a repeat and needs a free slot; add() sees to the room beforehand.
void EntryState::index(std::uint32_t record, std::uint64_t hash) {
  const std::size_t size = slots_.size();
  std::size_t at = slot_of(hash, size);
  while (slots_[at] != 0) at = next_slot(at, size);
  slots_[at] = (hash & kTagMask) | (static_cast<std::uint64_t>(record) + 1);
}

// On a repeat it returns at once with the later records not indexed, so the table is complete only
// when nothing is returned.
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
    // `ahead` is a ring of 16 hashes: at record 3 its place 3 is read first, then refilled with
    // the hash of record 19.
    const std::uint64_t hash = ahead[k % kAhead];
    if (k + kAhead < count) {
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

// Both lengths are cut to a byte, so the caller must have checked them against kFieldLimit. The
// texts must not lie in arena_, since extend() may move its bytes.
void EntryState::append(std::uint32_t area, std::string_view name, std::string_view size,
                        std::int32_t first_seen, std::int32_t last_seen, bool as_read) {
  const std::size_t length = name.size() + size.size();
  // Offsets have 32 bits, and a record's index plus one must fit the low half of a slot.
  if (arena_.size() + length > UINT32_MAX || records_.size() + 1 >= UINT32_MAX / 2) {
    throw RunError(kOutOfMemory, "The state holds more entries than it can keep");
  }
  Record record{};
  record.area = area;
  record.offset = static_cast<std::uint32_t>(arena_.size());
  record.name_length = static_cast<std::uint8_t>(name.size());
  record.size_length = static_cast<std::uint8_t>(size.size());
  record.first_seen = first_seen;
  record.last_seen = last_seen;
  char* out = arena_.extend(length);
  if (as_read) {
    // Put in their stored form on the way in; the fields lie in the reader's buffer, with
    // bytes to spare past them.
    if (stored_as_is<true>(name.data(), name.size())) {
      copy_short(out, name.data(), name.size());
    } else {
      stored<true>(name, out);
    }
    out += name.size();
    if (stored_as_is<false>(size.data(), size.size())) {
      copy_short(out, size.data(), size.size());
    } else {
      stored<false>(size, out);
    }
  } else {
    // An empty view may hold a null pointer, which memcpy must not be given even for no bytes.
    if (!name.empty()) std::memcpy(out, name.data(), name.size());
    if (!size.empty()) std::memcpy(out + name.size(), size.data(), size.size());
  }
  records_.push_back(record);
}

bool EntryState::add(std::uint32_t area, std::string_view name, std::string_view size,
                     std::int32_t first_seen, std::int32_t last_seen) {
  if (name.size() > kFieldLimit || size.size() > kFieldLimit) return false;
  // Done before the record is appended, or the rebuild would index it and index() below would do
  // so again. With 1024 slots 768 records fit; the 769th asks room for 1538 and gets 512 * 4 + 4 =
  // 2052 slots.
  if ((records_.size() + 1) * 4 > slots_.size() * 3) build_index(2 * (records_.size() + 1));
  append(area, name, size, first_seen, last_seen);
  index(static_cast<std::uint32_t>(records_.size() - 1), hash_of(area, name));
  return true;
}

// The new text must be at most kFieldLimit bytes and lie outside arena_. A shorter one overwrites
// the old in place: 2 bytes over 6 leave 4 unused.
void EntryState::set_size(Record& record, std::string_view size) {
  if (size.empty()) {
    // Nothing to copy, nor any bytes to copy from.
  } else if (size.size() <= record.size_length) {
    std::memcpy(arena_.data() + record.offset + record.name_length, size.data(), size.size());
  } else {
    // Moved to the end with its name; the old bytes stay unused until the state is written.
    if (arena_.size() + record.name_length + size.size() > UINT32_MAX) {
      throw RunError(kOutOfMemory, "The state holds more entries than it can keep");
    }
    const std::uint32_t old_offset = record.offset;
    record.offset = static_cast<std::uint32_t>(arena_.size());
    char* out = arena_.extend(record.name_length + size.size());
    // The old name is found through its offset only after extend(), which may have put the arena
    // at another address.
    std::memcpy(out, arena_.data() + old_offset, record.name_length);
    std::memcpy(out + record.name_length, size.data(), size.size());
  }
  record.size_length = static_cast<std::uint8_t>(size.size());
}

EntryNews EntryState::news_of(const Record& record) const {
  if (record.first_seen == kNotTracked) return EntryNews{};
  // A slot is shared by days 4096 apart, the later asked replacing the other. It starts as
  // kNotTracked, which no day that gets here equals. This const method writes the cache, so
  // concurrent calls on one state would race.
  auto& [day, date] = news_dates_[static_cast<std::uint32_t>(record.first_seen) % kNewsDates];
  if (day != record.first_seen) {
    day = record.first_seen;
    date = date_of_day(day);
  }
  return EntryNews{date, record.first_seen >= new_since_};
}

void EntryState::begin_area(const ListedArea& area) {
  std::string key;
  // The same stored form that read() gives area paths, so that a listed area meets its records.
  store_form(area.dos_path, key);
  current_area_ = area_index(key);
}

EntryNews EntryState::entry(const ModernLine& entry) {
  // A name longer than a record keeps is neither found nor learnt.
  if (entry.name.size() > kFieldLimit) return EntryNews{};
  const std::string_view name = stored<true>(entry.name, key_);
  const bool long_size = entry.size_text.size() > kFieldLimit;
  const std::string_view size =
      long_size ? std::string_view() : stored<false>(entry.size_text, size_key_);
  std::optional<std::uint32_t> found;
  // The area is compared too, as the cursor may have run on into the next area's records.
  if (cursor_ < records_.size() && records_[cursor_].area == current_area_ &&
      name_of(records_[cursor_]) == name) {
    found = cursor_;
  } else {
    found = find(current_area_, name, hash_of(current_area_, name));
  }
  if (found) {
    Record& record = records_[*found];
    // The same name twice in one area (or two areas on one path) is one entry: the first
    // line seen decides. The cursor stays where the entries that follow are.
    if (record.seen != 0) return news_of(record);
    cursor_ = *found + 1;
    if (long_size || size_of(record) != size) {
      // A size text too long to keep leaves size, dates and `seen` as they were, so the entry
      // counts as not seen by this run.
      if (long_size) return EntryNews{};
      set_size(record, size);
      record.first_seen = today_;
    }
    record.seen = 1;
    record.last_seen = today_;
    return news_of(record);
  }
  if (long_size) return EntryNews{};
  std::int32_t first = today_;
  if (first_run_) {
    first = entry.date && day_number(*entry.date) <= today_ ? day_number(*entry.date) : kNotTracked;
  } else if (const auto moved = first_seen_elsewhere(name, size)) {
    // The earlier of the two: a moved entry seen on day 19990 keeps 19990 when today is 20000.
    first = std::min(first, *moved);
  }
  // The cursor is left alone, so known entries after a new one are still found without a look-up.
  if (!add(current_area_, name, size, first, today_)) return EntryNews{};
  records_.back().seen = 1;
  return news_of(records_.back());
}

EntryState::Arena::Arena(const Arena& other) { *this = other; }

EntryState::Arena& EntryState::Arena::operator=(const Arena& other) {
  if (this != &other) {
    // Set to 0 first, so that reserve() does not carry over old bytes about to be replaced.
    size_ = 0;
    reserve(other.size_);
    if (other.size_ != 0) std::memcpy(bytes_.get(), other.bytes_.get(), other.size_);
    size_ = other.size_;
  }
  return *this;
}

void EntryState::Arena::reserve(std::size_t size) {
  // The test of bytes_ makes even reserve(0) on a new arena allocate its slack.
  if (size <= capacity_ && bytes_) return;
  // Allocated before any member changes, so a failed allocation leaves the arena as it was.
  // Pointers into the old bytes are dead after the move below.
  std::unique_ptr<char[]> larger(new char[size + kSlack]);
  if (size_ != 0) std::memcpy(larger.get(), bytes_.get(), size_);
  bytes_ = std::move(larger);
  capacity_ = size;
}

}  // namespace tovask
