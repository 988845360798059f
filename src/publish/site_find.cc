#include "publish/site_find.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "publish/parallel.h"
#include "publish/web_text.h"
#include "system/cp437.h"
#include "system/run_error.h"
#include "system/scratch_file.h"

// The find data, below "find/" in the site (every text UTF-8, every number of the binary files
// an unsigned LEB128 varint: 7 bits a byte, low bits first, the high bit set on all but the
// last byte):
//
//   find/areas.txt    "tovask-find 1 CHUNK END\n", a tab and the names of the shards there
//                     are ("_ ab ac ...", so that the script fetches none that is not),
//                     then one line per area with entries, in board order:
//                     "FOLDER\tBASE\tCOUNT\n". FOLDER is the folder of the area's
//                     pages ("area/games"); the area's entries are numbered BASE, BASE+1 ...
//                     BASE+COUNT-1. Areas keep their BASE from run to run while their entries
//                     fit below the next area's BASE (see layout()), so that a change in one
//                     area leaves the numbers of the others as they were; END is the first
//                     number after the last area's room.
//   find/w/KEY.bin    the words whose first two letters (folded, an accented letter as its
//                     plain one: "ä" as "a") are KEY ("ab", "3d"); every other word (a name
//                     that starts with "-", a one-letter word is none) in find/w/_.bin. Word
//                     after word, sorted: the length of the part it shares with the word
//                     before, the length of the rest, the rest (UTF-8 of the folded word);
//                     then its entries' numbers, ascending: the first plus one, then each
//                     one's difference from the one before, then 0.
//   FOLDER/CHUNK.txt  below "find/": the details of the area's entries CHUNK*B to CHUNK*B+B-1
//                     (B from areas.txt), as lines: the area's name, then "\tPAGE" (the page
//                     from the site's root) before the first entry and wherever the page
//                     changes, then one line per entry: "NAME\tFIRST DESCRIPTION LINE", and
//                     "\tROWID" after it when the row id is not the one the script derives
//                     from an ASCII name ("f-" + the name with every byte but a letter, digit
//                     or "." as "_" and two upper-case hex digits).
//   FOLDER/shards.bin below "find/": for the writer alone (the script never fetches it), what
//                     the area puts in each shard, so that the next run tells which shards a
//                     change of the area touches without reading them: the count of its
//                     shards, then for each the difference of its number (shard_of()) from
//                     the one before (the first: its number plus one), then 8 bytes (low byte
//                     first) of a hash of the area's (entry, word) pairs in that shard, its
//                     entries counted from the area's first.
//
// Words: the entry's name, whole (so its part before the dot is found as its beginning), and
// the description's runs of letters and digits, ANSI escape sequences left out; letters folded
// to lower case (ASCII and the accented capitals of code page 437), one letter words left out.

namespace tovask {

namespace {

// The shards being made at once, at most, the bytes of their records, and the threads that
// make them.
constexpr std::size_t kBatchShards = 64;
constexpr std::size_t kBatchBytes = 4 * 1024 * 1024;
constexpr unsigned kShardThreads = 8;
constexpr std::size_t kMaxWord = 255;
constexpr std::string_view kKeyChars = "0123456789abcdefghijklmnopqrstuvwxyz";

bool is_word_byte(unsigned char u) {
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
         (u >= 0x80 && u <= 0x9A) || (u >= 0xA0 && u <= 0xA5) || u == 0xE1;
}

unsigned char fold(unsigned char u) {
  if (u >= 'A' && u <= 'Z') return static_cast<unsigned char>(u - 'A' + 'a');
  switch (u) {
    case 0x80:
      return 0x87;  // C cedilla
    case 0x8E:
      return 0x84;  // A umlaut
    case 0x8F:
      return 0x86;  // A ring
    case 0x90:
      return 0x82;  // E acute
    case 0x92:
      return 0x91;  // AE
    case 0x99:
      return 0x94;  // O umlaut
    case 0x9A:
      return 0x81;  // U umlaut
    case 0xA5:
      return 0xA4;  // N tilde
    default:
      return u;
  }
}

// Each byte folded, or 0 for a byte that is no part of a word.
struct FoldTable {
  unsigned char folded[256] = {};
  FoldTable() {
    for (unsigned u = 0; u < 256; ++u) {
      const auto c = static_cast<unsigned char>(u);
      folded[u] = is_word_byte(c) ? fold(c) : 0;
    }
  }
};
const FoldTable kFold;

// The letter a folded byte stands for in a shard's name, or 0.
char key_char(unsigned char u) {
  if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z')) return static_cast<char>(u);
  // 0x81 to 0xA4 (folded: no capitals), then sharp s.
  constexpr std::string_view kBase = "_ueaaaaceeeiii___a_ooouuy_______aioun";
  if (u >= 0x80 && u < 0x80 + kBase.size() && kBase[u - 0x80] != '_') return kBase[u - 0x80];
  if (u == 0xE1) return 's';
  return 0;
}

// The shard a folded word goes to: 1 + 36 * its first letter's place in kKeyChars + its
// second's, or 0 (the catch-all, "_") for the rest.
constexpr std::size_t kShards = 1 + kKeyChars.size() * kKeyChars.size();

// A set of shards.
using ShardSet = std::bitset<kShards>;

// What an area puts in each shard (see FOLDER/shards.bin): its shards in order, each with the
// hash of its pairs there.
using AreaShards = std::vector<std::pair<std::uint16_t, std::uint64_t>>;

std::size_t shard_of(std::string_view word) {
  if (word.size() < 2) return 0;
  const char a = key_char(static_cast<unsigned char>(word[0]));
  const char b = key_char(static_cast<unsigned char>(word[1]));
  if (a == 0 || b == 0) return 0;
  return 1 + kKeyChars.find(a) * kKeyChars.size() + kKeyChars.find(b);
}

std::string shard_name(std::size_t shard) {
  if (shard == 0) return "_";
  return {kKeyChars[(shard - 1) / kKeyChars.size()], kKeyChars[(shard - 1) % kKeyChars.size()]};
}

std::optional<std::size_t> shard_named(std::string_view name) {
  if (name == "_") return 0;
  if (name.size() != 2) return std::nullopt;
  const std::size_t a = kKeyChars.find(name[0]);
  const std::size_t b = kKeyChars.find(name[1]);
  if (a == std::string_view::npos || b == std::string_view::npos) return std::nullopt;
  return 1 + a * kKeyChars.size() + b;
}

// The shards in the order the words' keys sort in: the catch-all's key is "__", after the
// digits and before the letters.
std::vector<std::size_t> shard_order() {
  std::vector<std::size_t> order(kShards);
  for (std::size_t i = 0; i < kShards; ++i) order[i] = i;
  const auto key = [](std::size_t i) { return i == 0 ? std::string("__") : shard_name(i); };
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return order;
}

void put_varint(std::string& out, std::uint64_t v) {
  char bytes[10];
  std::size_t n = 0;
  while (v >= 0x80) {
    bytes[n++] = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  bytes[n++] = static_cast<char>(v);
  out.append(bytes, n);
}

// A folded word (all its bytes word bytes, see is_word_byte) in UTF-8.
void put_word_utf8(std::string& out, std::string_view folded) {
  for (const char c : folded) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out += c;
    } else {
      out += cp437_to_utf8(u);
    }
  }
}

// A varint of `d` at `p`, moving `p` past it (what is left when `d` ends early).
std::uint64_t get_varint(std::string_view d, std::size_t& p) {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 64 && p < d.size(); shift += 7) {
    const auto b = static_cast<unsigned char>(d[p++]);
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (b < 0x80) break;
  }
  return v;
}

std::string area_shards_bytes(const AreaShards& shards) {
  std::string bytes;
  put_varint(bytes, shards.size());
  std::size_t last = 0;
  for (const auto& [shard, hash] : shards) {
    put_varint(bytes, shard + 1 - last);
    last = shard + 1;
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(hash >> (8 * i) & 0xFF);
  }
  return bytes;
}

// Nothing when the bytes are not such a record.
std::optional<AreaShards> read_area_shards(std::string_view bytes) {
  std::size_t p = 0;
  const std::uint64_t count = get_varint(bytes, p);
  if (count > kShards) return std::nullopt;
  AreaShards shards;
  std::uint64_t last = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t delta = get_varint(bytes, p);
    if (delta == 0 || last + delta > kShards || p + 8 > bytes.size()) return std::nullopt;
    last += delta;
    std::uint64_t hash = 0;
    for (int b = 7; b >= 0; --b) {
      hash = hash << 8 | static_cast<unsigned char>(bytes[p + static_cast<std::size_t>(b)]);
    }
    p += 8;
    shards.emplace_back(static_cast<std::uint16_t>(last - 1), hash);
  }
  if (p != bytes.size()) return std::nullopt;
  return shards;
}

// What a result shows of board text: code page 437 in UTF-8 (the control bytes as the PC's
// glyphs, an ESC that begins no sequence too), ANSI escape sequences left out, tab and line ends as
// blanks, nothing from Ctrl-Z on.
void put_shown(std::string& out, std::string_view cp437) {
  for (std::size_t i = 0; i < cp437.size();) {
    const auto u = static_cast<unsigned char>(cp437[i]);
    if (u == 0x1A) break;
    if (u == 0x1B && i + 1 < cp437.size() && cp437[i + 1] == '[') {
      i = escape_sequence_end(cp437, i);
      continue;
    }
    if (u == '\t' || u == '\r' || u == '\n') {
      out += ' ';
    } else {
      out += cp437_to_utf8(u);
    }
    ++i;
  }
}

// The row id the script derives from a name of printable ASCII; none for any other name.
std::optional<std::string> derived_row_id(std::string_view name) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string id = "f-";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) return std::nullopt;
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '.') {
      id += c;
    } else {
      id += '_';
      id += kHex[u >> 4];
      id += kHex[u & 15];
    }
  }
  return id;
}

// A shard's (word, entry) pairs, grouped by word: each distinct word once, with its entries in
// the order they came. Words are views of the shard's bytes.
class ShardWords {
 public:
  void clear() {
    words_.clear();
    slots_.assign(1024, 0);
    ids_.clear();
  }
  // Reads the records of `bytes` (see State::add_pair).
  void read(std::string_view bytes) {
    clear();
    const auto each_record = [&](auto&& record) {
      std::uint64_t entry = 0;
      for (std::size_t p = 0; p < bytes.size();) {
        const std::uint64_t z = get_varint(bytes, p);
        entry += (z & 1) != 0 ? ~(z >> 1) : z >> 1;
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(get_varint(bytes, p), bytes.size() - p));
        record(bytes.substr(p, size), entry);
        p += size;
      }
    };
    each_record([&](std::string_view word, std::uint64_t) { ids_.push_back(intern(word)); });
    starts_.assign(words_.size() + 1, 0);
    for (const std::uint32_t id : ids_) ++starts_[id + 1];
    for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
    entries_.resize(ids_.size());
    next_.assign(starts_.begin(), starts_.end() - 1);
    std::size_t i = 0;
    each_record(
        [&](std::string_view, std::uint64_t entry) { entries_[next_[ids_[i++]]++] = entry; });
    order_.resize(words_.size());
    for (std::uint32_t id = 0; id < order_.size(); ++id) order_[id] = id;
    std::sort(order_.begin(), order_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return words_[a] < words_[b]; });
  }
  // The distinct words in sorted order, each with its entries ascending.
  template <typename Each>
  void each(Each&& each_word) {
    for (const std::uint32_t id : order_) {
      const auto begin = entries_.begin() + static_cast<std::ptrdiff_t>(starts_[id]);
      const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(starts_[id + 1]);
      if (!std::is_sorted(begin, end)) std::sort(begin, end);
      each_word(words_[id], &*begin, static_cast<std::size_t>(end - begin));
    }
  }

 private:
  std::uint32_t intern(std::string_view word) {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = std::hash<std::string_view>()(word) & mask;
    while (slots_[i] != 0) {
      if (words_[slots_[i] - 1] == word) return slots_[i] - 1;
      i = (i + 1) & mask;
    }
    words_.push_back(word);
    slots_[i] = static_cast<std::uint32_t>(words_.size());
    if (words_.size() * 2 > slots_.size()) {
      slots_.assign(slots_.size() * 2, 0);
      mask = slots_.size() - 1;
      for (std::uint32_t id = 0; id < words_.size(); ++id) {
        std::size_t j = std::hash<std::string_view>()(words_[id]) & mask;
        while (slots_[j] != 0) j = (j + 1) & mask;
        slots_[j] = id + 1;
      }
    }
    return static_cast<std::uint32_t>(words_.size() - 1);
  }

  std::vector<std::string_view> words_;
  std::vector<std::uint32_t> slots_;  // open addressing: a word's id + 1, 0 where free
  std::vector<std::uint32_t> ids_;    // each record's word
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint64_t> next_;
  std::vector<std::uint64_t> entries_;
  std::vector<std::uint32_t> order_;
};

// An area as the find data numbers it.
struct AreaInfo {
  std::string folder;       // the folder of its pages: "area/games"
  std::uint64_t first = 0;  // its first entry in the order of add()
  std::uint64_t count = 0;
  std::uint64_t base = 0;   // its first entry's number in the find data
  std::uint64_t limit = 0;  // where the next area's numbers may start
  bool kept = false;        // kept from the last run as it was (keep_area())
  // Of an area read this run: whether what it put in the shards last time is known (from its
  // shards.bin), or it had no numbers then; the shards where its pairs differ from the last
  // run's (taken at the same numbers), and every shard it has pairs in, now or then.
  // (Held apart: a kept area, most of a board, has none.)
  bool known = true;
  struct Shards {
    ShardSet changed;
    ShardSet any;
  };
  std::unique_ptr<Shards> shards;
};

std::string_view page_folder(std::string_view page) {
  const std::size_t slash = page.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : page.substr(0, slash);
}

std::string number_text(std::uint64_t n) {
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, n).ptr);
}

// The previous run's areas.txt: each folder's base and the limit of its room.
struct PreviousLayout {
  struct Room {
    std::string folder;
    std::uint64_t base = 0;
    std::uint64_t count = 0;
    std::uint64_t limit = 0;
  };
  std::vector<Room> rooms;  // sorted by folder
  ShardSet shards;          // the shards it lists
  const Room* find(std::string_view folder) const {
    const auto it =
        std::lower_bound(rooms.begin(), rooms.end(), folder,
                         [](const Room& r, std::string_view f) { return r.folder < f; });
    return it != rooms.end() && it->folder == folder ? &*it : nullptr;
  }
};

bool read_number(std::string_view text, std::uint64_t& n) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  return error == std::errc() && end == text.data() + text.size();
}

// Nothing when the file is not there or not of this format (the layout then starts afresh).
PreviousLayout read_previous_layout(std::string_view text, std::size_t chunk_entries) {
  PreviousLayout layout;
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) return {};
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  const std::string header = "tovask-find 1 " + number_text(chunk_entries) + " ";
  std::uint64_t end = 0;
  if (lines.size() < 2 || lines[0].substr(0, header.size()) != header ||
      !read_number(lines[0].substr(header.size()), end)) {
    return {};
  }
  if (!lines[1].starts_with('\t')) return {};
  for (std::size_t at = 1; at < lines[1].size();) {
    std::size_t blank = lines[1].find(' ', at);
    if (blank == std::string_view::npos) blank = lines[1].size();
    const std::optional<std::size_t> shard = shard_named(lines[1].substr(at, blank - at));
    if (!shard) return {};
    layout.shards.set(*shard);
    at = blank + 1;
  }
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t t1 = line.find('\t');
    const std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    PreviousLayout::Room room;
    if (t2 == std::string_view::npos || !read_number(line.substr(t1 + 1, t2 - t1 - 1), room.base) ||
        !read_number(line.substr(t2 + 1), room.count)) {
      return {};
    }
    room.folder = std::string(line.substr(0, t1));
    layout.rooms.push_back(std::move(room));
  }
  for (std::size_t i = 0; i < layout.rooms.size(); ++i) {
    layout.rooms[i].limit = i + 1 < layout.rooms.size() ? layout.rooms[i + 1].base : end;
    if (layout.rooms[i].limit < layout.rooms[i].base + layout.rooms[i].count) return {};
  }
  std::sort(layout.rooms.begin(), layout.rooms.end(),
            [](const auto& a, const auto& b) { return a.folder < b.folder; });
  return layout;
}

// The room an area is given when it moves: its entries and a quarter more, for the uploads
// of the runs to come.
std::uint64_t room_for(std::uint64_t count) { return count + count / 4 + 16; }

// Bases in board order: an area keeps its place when its entries still fit in its room, takes
// the rest of its room when the area before it grew into the room's start, and gets a new
// room otherwise: just what it needs when the next area can move up within its own room, else
// its entries and a quarter more. When the numbers would spread past twice what a fresh
// layout needs, every area starts afresh.
void layout(std::vector<AreaInfo>& areas, const PreviousLayout& previous) {
  std::uint64_t fresh = 0;
  for (const AreaInfo& a : areas) fresh += room_for(a.count);
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    AreaInfo& a = areas[i];
    const PreviousLayout::Room* room = previous.find(a.folder);
    if (room != nullptr && room->base >= end && room->base + a.count <= room->limit) {
      a.base = room->base;
      a.limit = room->limit;
    } else if (room != nullptr && room->base < end && end + a.count <= room->limit) {
      a.base = end;
      a.limit = room->limit;
    } else {
      a.base = end;
      a.limit = end + room_for(a.count);
      const PreviousLayout::Room* next =
          i + 1 < areas.size() ? previous.find(areas[i + 1].folder) : nullptr;
      if (room != nullptr && next != nullptr && next->base < a.limit &&
          end + a.count + areas[i + 1].count <= next->limit) {
        a.limit = std::max(end + a.count, next->base);
      }
    }
    end = a.limit;
  }
  if (end > 2 * fresh + 1024) {
    end = 0;
    for (AreaInfo& a : areas) {
      a.base = end;
      a.limit = end = end + room_for(a.count);
    }
  }
}

// Where the numbers of an area kept from the last run are now: its entries were numbered
// old_base ... old_base + count - 1 then, base ... now.
struct Renumber {
  std::uint64_t old_base;
  std::uint64_t count;
  std::uint64_t base;
};

// Writes a shard's words one after the other (in the order of their folded bytes), each with
// its numbers ascending: the same number twice (the same word twice in one entry) once.
class ShardOut {
 public:
  explicit ShardOut(std::string& out) : out_(out) {}
  void put(std::string_view folded, const std::vector<std::uint64_t>& numbers) {
    if (numbers.empty()) return;
    put_word(folded);
    std::uint64_t last = 0;
    for (const std::uint64_t number : numbers) {
      if (number + 1 <= last) continue;
      put_varint(out_, last == 0 ? number + 1 : number + 1 - last);
      last = number + 1;
    }
    out_ += '\0';
    previous_.swap(word_);
  }
  // A word whose numbers are written as they stand in `numbers` (their end included).
  void put_written(std::string_view folded, std::string_view numbers) {
    put_word(folded);
    out_.append(numbers);
    previous_.swap(word_);
  }

 private:
  void put_word(std::string_view folded) {
    word_.clear();
    put_word_utf8(word_, folded);
    std::size_t shared = 0;
    const std::size_t most = std::min(word_.size(), previous_.size());
    while (shared < most && word_[shared] == previous_[shared]) ++shared;
    put_varint(out_, shared);
    put_varint(out_, word_.size() - shared);
    out_.append(word_, shared);
  }

  std::string& out_;
  std::string word_;      // the UTF-8 word being written
  std::string previous_;  // the word before it
};

// Of `items`, sorted by `key`: the place of the first whose key is above `value` (as
// std::upper_bound), searched from `from` (most often the place found for the value before):
// onward from there in steps that double, else below it. Values looked up in ascending order
// take a few steps each over a small part of the items.
template <typename T, typename Key>
std::size_t upper_from(const std::vector<T>& items, std::size_t from, std::uint64_t value,
                       Key key) {
  const auto above = [&](std::uint64_t v, const T& item) { return v < key(item); };
  const auto at = [&](std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(i); };
  if (from >= items.size() || value < key(items[from])) {
    return static_cast<std::size_t>(std::upper_bound(items.begin(), at(from), value, above) -
                                    items.begin());
  }
  std::size_t low = from;
  std::size_t high = from + 1;
  for (std::size_t step = 1; high < items.size() && key(items[high]) <= value; step *= 2) {
    low = high;
    high = low + step;
  }
  high = std::min(high, items.size());
  return static_cast<std::size_t>(std::upper_bound(at(low), at(high), value, above) -
                                  items.begin());
}

// The last run's file of a shard, word after word (folded, code page 437), each with those of
// its numbers that belong to areas kept from the last run, as they are numbered now. A word
// that does not read as code page 437 is none.
class LastShard {
 public:
  LastShard(std::string_view bytes, const std::vector<Renumber>& kept)
      : bytes_(bytes), kept_(kept) {}
  bool next() {
    while (p_ < bytes_.size()) {
      const std::uint64_t shared = get_varint(bytes_, p_);
      const std::uint64_t rest =
          std::min<std::uint64_t>(get_varint(bytes_, p_), bytes_.size() - p_);
      utf8_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(shared, utf8_.size())));
      utf8_.append(bytes_, p_, static_cast<std::size_t>(rest));
      p_ += static_cast<std::size_t>(rest);
      std::optional<std::string> cp437 = utf8_to_cp437(utf8_);
      numbers_.clear();
      std::uint64_t number = 0;
      bool first = true;
      std::size_t at = 0;  // the kept area of the number before
      bool sorted = true;
      same_ = true;
      const std::size_t numbers_start = p_;
      for (std::uint64_t delta; p_ < bytes_.size() && (delta = get_varint(bytes_, p_)) != 0;
           first = false) {
        number = first ? delta - 1 : number + delta;
        if (!cp437 || kept_.empty()) continue;
        if (number < kept_[at].old_base || number - kept_[at].old_base >= kept_[at].count) {
          const std::size_t up =
              upper_from(kept_, at, number, [](const Renumber& k) { return k.old_base; });
          if (up == 0) {
            same_ = false;
            continue;
          }
          at = up - 1;
          if (number - kept_[at].old_base >= kept_[at].count) {
            same_ = false;
            continue;
          }
        }
        const std::uint64_t now = kept_[at].base + (number - kept_[at].old_base);
        if (now != number) same_ = false;
        if (!numbers_.empty() && now < numbers_.back()) sorted = false;
        numbers_.push_back(now);
      }
      if (!cp437) continue;
      if (!sorted) std::sort(numbers_.begin(), numbers_.end());
      same_ = same_ && !numbers_.empty() && bytes_[p_ - 1] == '\0';  // ended, not cut short
      raw_ = bytes_.substr(numbers_start, p_ - numbers_start);
      word_ = std::move(*cp437);
      return true;
    }
    return false;
  }
  const std::string& word() const { return word_; }
  const std::vector<std::uint64_t>& numbers() const { return numbers_; }
  // Whether every number of the word stays as it was, and the bytes they were written as
  // (their end included).
  bool same() const { return same_; }
  std::string_view raw() const { return raw_; }

 private:
  std::string_view bytes_;
  bool same_ = false;
  std::string_view raw_;
  const std::vector<Renumber>& kept_;
  std::size_t p_ = 0;
  std::string utf8_;
  std::string word_;
  std::vector<std::uint64_t> numbers_;
};

// Where an area's entries are numbered: its first entry (in the order of add()) and that
// entry's number. In area order, one small record an area, so that an entry's area is found in
// a few steps from the one before.
struct AreaSpan {
  std::uint64_t first;
  std::uint64_t base;
};

std::vector<AreaSpan> area_spans(const std::vector<AreaInfo>& areas) {
  std::vector<AreaSpan> spans;
  spans.reserve(areas.size());
  for (const AreaInfo& a : areas) spans.push_back(AreaSpan{a.first, a.base});
  return spans;
}

// The area of `entry`: the last whose first entry is at most `entry`, searched from `from`
// (the area of the entry before).
std::size_t span_of(const std::vector<AreaSpan>& spans, std::size_t from, std::uint64_t entry) {
  return upper_from(spans, from, entry, [](const AreaSpan& span) { return span.first; }) - 1;
}

// A shard's file, appended to `out`: the words of its records (see
// FindIndexWriter::State::add_pair) merged with those of the last run's file `last` that belong
// to the areas kept.
void put_shard(std::string_view records, std::string_view last, const std::vector<Renumber>& kept,
               const std::vector<AreaSpan>& spans, std::string& out) {
  ShardWords words;
  words.read(records);
  struct Fresh {
    std::string_view word;
    const std::uint64_t* entries;
    std::size_t count;
  };
  std::vector<Fresh> fresh;
  words.each([&](std::string_view folded, const std::uint64_t* entries, std::size_t count) {
    fresh.push_back(Fresh{folded, entries, count});
  });
  std::size_t area = 0;
  std::vector<std::uint64_t> numbers;
  const auto add_fresh = [&](const Fresh& f) {
    for (std::size_t i = 0; i < f.count; ++i) {
      const std::uint64_t entry = f.entries[i];
      area = span_of(spans, area, entry);
      numbers.push_back(spans[area].base + (entry - spans[area].first));
    }
  };
  ShardOut shard(out);
  LastShard old(last, kept);
  bool have_old = old.next();
  std::size_t next = 0;
  while (have_old || next < fresh.size()) {
    const int order = !have_old                        ? 1
                      : next == fresh.size()           ? -1
                      : old.word() < fresh[next].word  ? -1
                      : old.word() == fresh[next].word ? 0
                                                       : 1;
    if (order > 0) {
      numbers.clear();
      add_fresh(fresh[next++]);
      shard.put(fresh[next - 1].word, numbers);
      continue;
    }
    if (order < 0 && old.same()) {
      shard.put_written(old.word(), old.raw());
      have_old = old.next();
      continue;
    }
    numbers = old.numbers();
    if (order == 0) {
      const std::size_t from_old = numbers.size();
      add_fresh(fresh[next++]);
      std::inplace_merge(numbers.begin(), numbers.begin() + static_cast<std::ptrdiff_t>(from_old),
                         numbers.end());
    }
    shard.put(old.word(), numbers);
    have_old = old.next();
  }
}

}  // namespace

// A shard's records as they wait: the newest in memory, the older in blocks of a scratch file
// (RecordSpill).
struct WaitingRecords {
  struct Block {
    std::uint64_t offset;
    std::size_t size;
  };
  std::string held;
  std::vector<Block> blocks;

  bool empty() const { return held.empty() && blocks.empty(); }
  void let_go() {
    std::string().swap(held);
    std::vector<Block>().swap(blocks);
  }
};

// Where the records of many shards wait: in memory up to `limit` bytes in all, then every
// shard's held records at once into one scratch file of the folder, a block each.
class RecordSpill {
 public:
  RecordSpill(SiteFolder& folder, std::size_t limit) : folder_(folder), limit_(limit) {}

  // `bytes` more are held by one of `shards` (each with its WaitingRecords as `records`): all
  // of them are spilled once the bytes held come to the limit.
  template <typename Shards>
  void grew(std::size_t bytes, Shards& shards) {
    held_bytes_ += bytes;
    if (held_bytes_ >= limit_) spill(shards);
  }

  // A shard's records, whole, into `bytes`: its spilled blocks, then what it holds; the shard
  // lets them go.
  void take(WaitingRecords& records, std::string& bytes) {
    std::size_t size = records.held.size();
    for (const WaitingRecords::Block& b : records.blocks) size += b.size;
    bytes.resize(size);
    std::size_t at = 0;
    for (const WaitingRecords::Block& b : records.blocks) {
      at += file_->read_at(b.offset, bytes.data() + at, b.size);
    }
    bytes.resize(at);
    bytes += records.held;
    records.let_go();
  }

  std::size_t spills() const { return spills_; }

 private:
  template <typename Shards>
  void spill(Shards& shards) {
    if (held_bytes_ == 0) return;
    if (!file_) file_ = folder_.scratch();
    for (auto& shard : shards) {
      WaitingRecords& records = shard.records;
      if (records.held.empty()) continue;
      records.blocks.push_back(WaitingRecords::Block{file_->size(), records.held.size()});
      file_->write(records.held);
      records.held.clear();
    }
    held_bytes_ = 0;
    ++spills_;
  }

  SiteFolder& folder_;
  std::size_t limit_;
  std::size_t held_bytes_ = 0;
  std::unique_ptr<ScratchFile> file_;
  std::size_t spills_ = 0;
};

// One area's find data while it is made: its entries' details, chunk by chunk, go to the
// folder as they come; its (word, entry) pairs wait by shard, each shard's records coded as
// the writer codes them (see FindIndexWriter::State) with the area's entries numbered from 0,
// so that only a shard's first record is coded again when the area joins the others. Beyond
// `spill_bytes` the records wait in a scratch file.
struct FindArea::State {
  struct Pairs {
    std::uint16_t shard = 0;
    std::uint64_t last = 0;  // the entry of its last record, from the area's first
    std::uint64_t hash = 0;  // of its (word, entry) pairs
    WaitingRecords records;
  };

  State(SiteFolder& f, std::string_view area_name_cp437, std::size_t spill_bytes, std::size_t chunk)
      : folder(f), entries_a_chunk(chunk), spill(f, spill_bytes) {
    put_shown(area_name, area_name_cp437);
  }

  SiteFolder& folder;
  std::size_t entries_a_chunk;  // of details
  std::string area_name;        // UTF-8
  std::string area_folder;
  std::uint64_t count = 0;
  bool finished = false;

  std::string chunk_text;
  std::string chunk_page;
  std::uint64_t chunk_entries = 0;

  // Scratch for one entry's words.
  std::string words;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> word_spans;

  std::vector<Pairs> pairs;  // in the order of their shards' first pairs
  std::vector<std::int32_t> pairs_of = std::vector<std::int32_t>(kShards, -1);
  RecordSpill spill;

  void add(const FindEntry& entry) {
    if (finished) {
      throw RunError(kInternalError, error_text(kInternalError) + " (find entry after its area)",
                     std::string(entry.page));
    }
    if (count == 0) area_folder.assign(page_folder(entry.page));
    if (count > 0 && count % entries_a_chunk == 0) flush_chunk();
    ++count;
    add_details(entry);
    add_pairs(entry);
  }

  void finish() {
    if (finished) return;
    flush_chunk();
    finished = true;
  }

  // A shard's records, whole: its spilled blocks, then what it holds.
  std::string records(Pairs& p) {
    std::string bytes;
    spill.take(p.records, bytes);
    return bytes;
  }

 private:
  void add_pair(std::size_t shard, std::string_view word, std::uint64_t local) {
    std::int32_t& index = pairs_of[shard];
    if (index < 0) {
      index = static_cast<std::int32_t>(pairs.size());
      pairs.push_back(Pairs{static_cast<std::uint16_t>(shard), 0, 0x6A09E667F3BCC909ull, {}});
    }
    Pairs& p = pairs[static_cast<std::size_t>(index)];
    std::string& held = p.records.held;
    const std::size_t before = held.size();
    put_varint(held, (local - p.last) << 1);  // never backwards within an area
    p.last = local;
    put_varint(held, word.size());
    held.append(word);
    const std::size_t grown = held.size() - before;
    // The pair in its shard's hash.
    std::uint64_t x = 0xCBF29CE484222325ull ^ (local * 0x9E3779B97F4A7C15ull);
    for (const char c : word) x = (x ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    x ^= word.size();
    std::uint64_t& h = p.hash;
    h = (h ^ x) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
    if (h == 0) h = 1;
    spill.grew(grown, pairs);
  }

  // Ends the word folded into `words` from `offset` on: kept when of two letters or more (its
  // first kMaxWord) and not the same as one before.
  void end_word(std::size_t offset) {
    const std::size_t size = words.size() - offset;
    if (size < 2) {
      words.resize(offset);
      return;
    }
    if (size > kMaxWord) words.resize(offset + kMaxWord);
    const std::string_view word(words.data() + offset, words.size() - offset);
    for (const auto& w : word_spans) {
      if (w.second == word.size() && std::string_view(words.data() + w.first, w.second) == word) {
        words.resize(offset);
        return;
      }
    }
    word_spans.emplace_back(static_cast<std::uint32_t>(offset),
                            static_cast<std::uint32_t>(word.size()));
  }

  void add_pairs(const FindEntry& entry) {
    words.clear();
    word_spans.clear();
    for (const char c : entry.name) words += static_cast<char>(fold(static_cast<unsigned char>(c)));
    end_word(0);
    const std::string_view d = entry.description;
    for (std::size_t i = 0; i < d.size();) {
      const auto u = static_cast<unsigned char>(d[i]);
      if (u == 0x1A) break;
      if (u == 0x1B) {
        i = escape_sequence_end(d, i);
        continue;
      }
      if (kFold.folded[u] == 0) {
        ++i;
        continue;
      }
      const std::size_t offset = words.size();
      for (unsigned char f;
           i < d.size() && (f = kFold.folded[static_cast<unsigned char>(d[i])]) != 0; ++i)
        words += static_cast<char>(f);
      end_word(offset);
    }
    const std::uint64_t local = count - 1;
    for (const auto& w : word_spans) {
      const std::string_view word(words.data() + w.first, w.second);
      add_pair(shard_of(word), word, local);
    }
  }

  void flush_chunk() {
    if (chunk_entries == 0) return;
    std::string path = "find/";
    put_shown(path, area_folder);
    path += '/' + number_text((count - 1) / entries_a_chunk) + ".txt";
    folder.put(path, chunk_text, SiteStage::lists);
    chunk_text.clear();
    chunk_page.clear();
    chunk_entries = 0;
  }

  void add_details(const FindEntry& entry) {
    if (chunk_entries == 0) {
      chunk_text = area_name;
      chunk_text += '\n';
    }
    if (chunk_entries == 0 || entry.page != chunk_page) {
      chunk_page.assign(entry.page);
      chunk_text += '\t';
      put_shown(chunk_text, entry.page);
      chunk_text += '\n';
    }
    put_shown(chunk_text, entry.name);
    chunk_text += '\t';
    put_shown(chunk_text, entry.description.substr(0, entry.description.find('\n')));
    const std::optional<std::string> derived = derived_row_id(entry.name);
    if (!derived || *derived != entry.row_id) {
      chunk_text += '\t';
      put_shown(chunk_text, entry.row_id);
    }
    chunk_text += '\n';
    ++chunk_entries;
  }
};

struct FindIndexWriter::State {
  SiteFolder& folder;
  Options options;

  // The (word, entry) pairs by shard, as records: the entry's difference from the shard's
  // entry before (zigzag: twice it, or twice its negation less one, so that the kept areas'
  // entries, added last, take few bytes too), the word's length, the folded word. A shard's
  // records not yet spilled are in its `held`; all shards' are spilled at once, each as a
  // block of the one scratch file, when they come to Options::spill_bytes.
  struct Shard {
    WaitingRecords records;
    std::uint64_t last = 0;
  };
  std::vector<Shard> shards = std::vector<Shard>(kShards);
  RecordSpill spill;
  std::size_t spilled = 0;  // the spills of the areas' records (the board's: spill.spills())

  std::vector<AreaInfo> areas;
  std::optional<PreviousLayout> previous;  // the last run's areas.txt, once read
  std::optional<FindArea> open_area;       // between begin_area() and end_area()
  // The folders whose shards.bin can_keep_area() found, until keep_area() keeps them.
  std::set<std::string, std::less<>> checked;
  std::uint64_t entries = 0;

  State(SiteFolder& f, Options o) : folder(f), options(o), spill(f, o.spill_bytes) {}

  const PreviousLayout& previous_layout() {
    if (!previous) {
      const std::optional<std::string> text = folder.read("find/areas.txt");
      previous = text ? read_previous_layout(*text, options.chunk_entries) : PreviousLayout();
    }
    return *previous;
  }

  // An area's records of a shard (see FindArea), its first entry `first`: the first record's
  // number taken from the shard's last, the others as they are.
  void add_records(std::size_t shard, std::string_view records, std::uint64_t first,
                   std::uint64_t last_local) {
    Shard& sh = shards[shard];
    std::string& held = sh.records.held;
    const std::size_t before = held.size();
    std::size_t at = 0;
    const std::uint64_t coded = get_varint(records, at);
    const std::uint64_t entry = first + (coded >> 1);
    put_varint(held, entry >= sh.last ? (entry - sh.last) << 1 : ((sh.last - entry) << 1) - 1);
    held.append(records.substr(at));
    sh.last = first + last_local;
    spill.grew(held.size() - before, shards);
  }

  // What the area with this folder put in the shards, as the last run's data has it.
  std::optional<AreaShards> previous_shards(std::string_view area_folder) {
    const std::optional<std::string> bytes = folder.read(shards_path(area_folder));
    if (!bytes) return std::nullopt;
    return read_area_shards(*bytes);
  }

  static std::string shards_path(std::string_view area_folder) {
    std::string path = "find/";
    put_shown(path, area_folder);
    return path + "/shards.bin";
  }

  // The last area's shards.bin (`now`, by shard), and what changed in the shards since the
  // last run.
  void finish_area_shards(const AreaShards& now) {
    AreaInfo& area = areas.back();
    area.shards = std::make_unique<AreaInfo::Shards>();
    ShardSet& any = area.shards->any;
    ShardSet& changed = area.shards->changed;
    for (const auto& shard : now) any.set(shard.first);
    if (previous_layout().find(area.folder) == nullptr) {
      changed = any;  // numbers of its own
    } else if (const std::optional<AreaShards> then = previous_shards(area.folder)) {
      std::size_t i = 0;
      std::size_t j = 0;
      while (i < now.size() || j < then->size()) {
        if (j == then->size() || (i < now.size() && now[i].first < (*then)[j].first)) {
          changed.set(now[i++].first);
        } else if (i == now.size() || (*then)[j].first < now[i].first) {
          any.set((*then)[j].first);
          changed.set((*then)[j++].first);
        } else {
          if (now[i].second != (*then)[j].second) changed.set(now[i].first);
          ++i;
          ++j;
        }
      }
    } else {
      area.known = false;
    }
    folder.put(shards_path(area.folder), area_shards_bytes(now), SiteStage::lists);
  }
};

FindIndexWriter::FindIndexWriter(SiteFolder& folder) : FindIndexWriter(folder, Options()) {}

FindIndexWriter::FindIndexWriter(SiteFolder& folder, Options options)
    : state_(std::make_unique<State>(folder, options)) {}

FindIndexWriter::~FindIndexWriter() = default;

FindArea::FindArea(SiteFolder& folder, std::string_view area_name_cp437, std::size_t spill_bytes,
                   std::size_t chunk_entries)
    : state_(std::make_unique<State>(folder, area_name_cp437, spill_bytes, chunk_entries)) {}
FindArea::FindArea(FindArea&&) noexcept = default;
FindArea& FindArea::operator=(FindArea&&) noexcept = default;
FindArea::~FindArea() = default;

void FindArea::add(const FindEntry& entry) { state_->add(entry); }

void FindArea::finish() { state_->finish(); }

void FindIndexWriter::begin_area(std::string_view area_name_cp437) {
  end_area();
  state_->open_area.emplace(state_->folder, area_name_cp437, state_->options.spill_bytes,
                            state_->options.chunk_entries);
}

void FindIndexWriter::add(const FindEntry& entry) {
  State& s = *state_;
  if (!s.open_area) begin_area({});
  s.open_area->add(entry);
}

void FindIndexWriter::end_area() {
  State& s = *state_;
  if (!s.open_area) return;
  FindArea area = std::move(*s.open_area);
  s.open_area.reset();
  add_area(area);
}

void FindIndexWriter::add_area(FindArea& made) {
  end_area();
  State& s = *state_;
  FindArea::State& a = *made.state_;
  a.finish();
  if (a.count == 0) return;
  AreaInfo area;
  area.folder = a.area_folder;
  area.first = s.entries;
  area.count = a.count;
  s.areas.push_back(std::move(area));
  AreaShards now;
  now.reserve(a.pairs.size());
  for (FindArea::State::Pairs& p : a.pairs) {
    s.add_records(p.shard, a.records(p), s.entries, p.last);
    now.emplace_back(p.shard, p.hash);
  }
  std::sort(now.begin(), now.end());
  s.spilled += a.spill.spills();
  s.entries += a.count;
  s.finish_area_shards(now);
}

bool FindIndexWriter::can_keep_area(std::string_view folder, std::optional<std::uint64_t> entries) {
  State& s = *state_;
  const PreviousLayout::Room* room = s.previous_layout().find(folder);
  if (!s.options.last_run_complete || room == nullptr || room->count == 0 ||
      (entries && *entries != room->count)) {
    return false;
  }
  // Its shards.bin stands for its chunks (written with them), which are not looked at one by
  // one; looked at once, for keep_area() to come.
  if (s.checked.count(folder) > 0) return true;
  if (!s.folder.holds(State::shards_path(folder))) return false;
  s.checked.emplace(folder);
  return true;
}

bool FindIndexWriter::keep_area(std::string_view folder, std::optional<std::uint64_t> entries) {
  end_area();
  if (!can_keep_area(folder, entries)) return false;
  State& s = *state_;
  s.checked.erase(s.checked.find(folder));
  const PreviousLayout::Room* room = s.previous_layout().find(folder);
  const std::string shards = State::shards_path(folder);
  AreaInfo area;
  area.folder = std::string(folder);
  area.first = s.entries;
  area.count = room->count;
  area.kept = true;
  s.areas.push_back(std::move(area));
  s.entries += room->count;
  for (std::uint64_t block = 0; block * s.options.chunk_entries < room->count; ++block) {
    s.folder.keep("find/" + std::string(folder) + "/" + number_text(block) + ".txt");
  }
  s.folder.keep(shards);
  return true;
}

std::size_t FindIndexWriter::spilled_runs() const {
  return state_->spilled + state_->spill.spills();
}

void FindIndexWriter::write() {
  end_area();
  State& s = *state_;
  SiteFolder& folder = s.folder;

  // The numbers.
  std::vector<AreaInfo>& areas = s.areas;
  const PreviousLayout& previous = s.previous_layout();
  layout(areas, previous);
  const std::vector<AreaSpan> spans = area_spans(areas);
  std::string shard_names;  // of the shards there are, for areas.txt

  // The shards to make again: those where an area read this run put other pairs than last
  // time, and every shard of an area that is new, gone or renumbered. The others are the last
  // run's files as they are. What is not known makes them all again.
  ShardSet dirty;
  bool all = !s.options.last_run_complete;
  std::unordered_set<std::string_view> now;
  for (const AreaInfo& a : areas) {
    now.insert(a.folder);
    const PreviousLayout::Room* room = previous.find(a.folder);
    const bool moved = room != nullptr && room->base != a.base;
    if (!a.kept) {
      if (!a.known) all = true;
      if (a.shards) dirty |= moved ? a.shards->any : a.shards->changed;
    } else if (moved) {
      const std::optional<AreaShards> then = s.previous_shards(a.folder);
      if (!then) all = true;
      for (const auto& shard : then.value_or(AreaShards())) dirty.set(shard.first);
    }
  }
  for (const PreviousLayout::Room& room : previous.rooms) {
    if (all || now.count(room.folder) != 0) continue;
    const std::optional<AreaShards> then = s.previous_shards(room.folder);
    if (!then) all = true;
    for (const auto& shard : then.value_or(AreaShards())) dirty.set(shard.first);
  }
  if (all) dirty.set();
  // The kept areas' numbers then and now, by their numbers then.
  std::vector<Renumber> renumbered;
  for (const AreaInfo& a : areas) {
    if (a.kept) renumbered.push_back(Renumber{previous.find(a.folder)->base, a.count, a.base});
  }
  std::sort(renumbered.begin(), renumbered.end(),
            [](const Renumber& a, const Renumber& b) { return a.old_base < b.old_base; });

  // The words, shard by shard: each shard's records (the kept areas' from the last run's file)
  // read back and grouped by word alone. The shards are made a batch at a time on a few
  // threads (a batch holds a few megabytes of records at most), and go to the folder in order.
  {
    struct Job {
      std::size_t index;
      std::string records;
      std::optional<std::string> last;
      std::string out;
      std::size_t bytes = 0;
      TaskDone done;
    };
    std::deque<std::unique_ptr<Job>> jobs;  // given to the threads, in shard order
    std::size_t jobs_bytes = 0;
    ShardSet listed;                  // the shards there are
    TaskPool threads(kShardThreads);  // after what its tasks use: it ends first
    // The first shard given, once made, to the folder.
    const auto put_first = [&] {
      Job& job = *jobs.front();
      threads.wait(job.done);
      if (!job.out.empty()) {
        listed.set(job.index);
        folder.put("find/w/" + shard_name(job.index) + ".bin", job.out, SiteStage::lists);
      }
      jobs_bytes -= job.bytes;
      jobs.pop_front();
    };
    for (const std::size_t index : shard_order()) {
      State::Shard& sh = s.shards[index];
      const std::string path = "find/w/" + shard_name(index) + ".bin";
      if (!dirty.test(index)) {
        sh.records.let_go();
        if (previous.shards.test(index) && folder.holds(path)) {
          folder.keep(path);
          listed.set(index);
        }
        continue;
      }
      std::optional<std::string> last;
      if (!renumbered.empty() && previous.shards.test(index)) {
        last = folder.read(path);
      }
      if (sh.records.empty() && !last) continue;
      auto job = std::make_unique<Job>();
      job->index = index;
      job->last = std::move(last);
      s.spill.take(sh.records, job->records);
      job->bytes = job->records.size() + (job->last ? job->last->size() : 0);
      // The shards being made hold a few megabytes at most (one bigger is made alone).
      while (!jobs.empty() &&
             (jobs_bytes + job->bytes > kBatchBytes || jobs.size() >= kBatchShards)) {
        put_first();
      }
      jobs_bytes += job->bytes;
      Job* const given = job.get();
      jobs.push_back(std::move(job));
      threads.give(given->done, [&, given] {
        put_shard(given->records, given->last ? std::string_view(*given->last) : std::string_view(),
                  renumbered, spans, given->out);
        std::string().swap(given->records);
        given->last.reset();
      });
    }
    while (!jobs.empty()) put_first();
    for (const std::size_t index : shard_order()) {
      if (listed.test(index)) shard_names += ' ' + shard_name(index);
    }
  }

  // The areas' file.
  std::string text = "tovask-find 1 " + number_text(s.options.chunk_entries) + " " +
                     number_text(areas.empty() ? 0 : areas.back().limit) + "\n\t" +
                     shard_names.substr(std::min<std::size_t>(1, shard_names.size())) + "\n";
  for (const AreaInfo& a : areas) {
    put_shown(text, a.folder);
    text += '\t' + number_text(a.base) + '\t' + number_text(a.count) + '\n';
  }
  folder.put("find/areas.txt", text, SiteStage::lists);
}

}  // namespace tovask
