#include "publish/site_find.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "publish/web_text.h"
#include "system/cp437.h"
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
//
// Words: the entry's name, whole (so its part before the dot is found as its beginning), and
// the description's runs of letters and digits, ANSI escape sequences left out; letters folded
// to lower case (ASCII and the accented capitals of code page 437), one letter words left out.

namespace tovask {

namespace {

constexpr std::size_t kChunkEntries = 128;
constexpr std::size_t kReadBuffer = 16 * 1024;
constexpr std::size_t kWriteBuffer = 64 * 1024;
constexpr std::size_t kFanIn = 48;
constexpr std::size_t kMaxWord = 255;
constexpr std::string_view kCatchAll = "__";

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

// The letter a folded byte stands for in a shard's name, or 0.
char key_char(unsigned char u) {
  if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z')) return static_cast<char>(u);
  // 0x81 to 0xA4 (folded: no capitals), then sharp s.
  constexpr std::string_view kBase = "_ueaaaaceeeiii___a_ooouuy_______aioun";
  if (u >= 0x80 && u < 0x80 + kBase.size() && kBase[u - 0x80] != '_') return kBase[u - 0x80];
  if (u == 0xE1) return 's';
  return 0;
}

// The shard a folded word goes to, as two bytes (kCatchAll for the rest).
void put_key(std::string& out, std::string_view word) {
  const char a = word.size() >= 2 ? key_char(static_cast<unsigned char>(word[0])) : 0;
  const char b = word.size() >= 2 ? key_char(static_cast<unsigned char>(word[1])) : 0;
  if (a != 0 && b != 0) {
    out += a;
    out += b;
  } else {
    out += kCatchAll;
  }
}

void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// What a result shows of board text: code page 437 in UTF-8 (the control bytes as the PC's
// glyphs), ANSI escape sequences left out, tab and line ends as blanks, nothing from Ctrl-Z on.
void put_shown(std::string& out, std::string_view cp437) {
  for (std::size_t i = 0; i < cp437.size();) {
    const auto u = static_cast<unsigned char>(cp437[i]);
    if (u == 0x1A) break;
    if (u == 0x1B) {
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

// A sorted run of (word, entry) records in a scratch file: the length the word shares with
// the one before, the length of the rest, the rest, the entry number.
struct Run {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

class RunWriter {
 public:
  explicit RunWriter(ScratchFile& file) : file_(file), begin_(file.size()) {}
  void add(std::string_view word, std::uint64_t entry) {
    std::size_t shared = 0;
    const std::size_t most = std::min(word.size(), previous_.size());
    while (shared < most && word[shared] == previous_[shared]) ++shared;
    put_varint(buffer_, shared);
    put_varint(buffer_, word.size() - shared);
    buffer_.append(word.substr(shared));
    put_varint(buffer_, entry);
    previous_.assign(word);
    if (buffer_.size() >= kWriteBuffer) flush();
  }
  Run finish() {
    flush();
    return Run{begin_, file_.size()};
  }

 private:
  void flush() {
    if (!buffer_.empty()) file_.write(buffer_);
    buffer_.clear();
  }
  ScratchFile& file_;
  std::uint64_t begin_;
  std::string buffer_;
  std::string previous_;
};

// Reads a part of a scratch file from its start, through a buffer.
class ScratchReader {
 public:
  ScratchReader(ScratchFile& file, std::uint64_t begin, std::uint64_t end)
      : file_(&file), next_(begin), end_(end) {}
  bool at_end() const { return next_ == end_ && pos_ == buffer_.size(); }
  unsigned char byte() {
    if (pos_ == buffer_.size()) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kReadBuffer, end_ - next_));
      buffer_.resize(n);
      const std::size_t got = n == 0 ? 0 : file_->read_at(next_, buffer_.data(), n);
      buffer_.resize(got);
      next_ += got;
      pos_ = 0;
      if (got == 0) {  // a short scratch file ends the part
        next_ = end_;
        return 0;
      }
    }
    return static_cast<unsigned char>(buffer_[pos_++]);
  }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const unsigned char b = byte();
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    return v;
  }
  void append(std::string& out, std::uint64_t n) {
    for (; n > 0 && !at_end(); --n) out += static_cast<char>(byte());
  }

 private:
  ScratchFile* file_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::string buffer_;
  std::size_t pos_ = 0;
};

class RunReader {
 public:
  RunReader(ScratchFile& file, Run run) : in_(file, run.begin, run.end) {}
  // The next record into word() and entry(); false at the end of the run.
  bool next() {
    if (in_.at_end()) return false;
    const auto shared = static_cast<std::size_t>(in_.varint());
    const std::uint64_t rest = in_.varint();
    word_.resize(std::min(shared, word_.size()));
    in_.append(word_, rest);
    entry_ = in_.varint();
    return true;
  }
  const std::string& word() const { return word_; }
  std::uint64_t entry() const { return entry_; }

 private:
  ScratchReader in_;
  std::string word_;
  std::uint64_t entry_ = 0;
};

// Merges runs in (word, entry) order, handing each record to `each` once.
template <typename Each>
void merge_runs(ScratchFile& file, const std::vector<Run>& runs, Each&& each) {
  std::vector<RunReader> readers;
  readers.reserve(runs.size());
  for (const Run& run : runs) readers.emplace_back(file, run);
  const auto later = [&](std::size_t a, std::size_t b) {
    const int c = readers[a].word().compare(readers[b].word());
    return c != 0 ? c > 0 : readers[a].entry() > readers[b].entry();
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> queue(later);
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (readers[i].next()) queue.push(i);
  }
  while (!queue.empty()) {
    const std::size_t i = queue.top();
    queue.pop();
    each(std::string_view(readers[i].word()), readers[i].entry());
    if (readers[i].next()) queue.push(i);
  }
}

// An area as the find data numbers it.
struct AreaInfo {
  std::string folder;       // the folder of its pages: "area/games"
  std::uint64_t first = 0;  // its first entry in the order of add()
  std::uint64_t count = 0;
  std::uint64_t base = 0;   // its first entry's number in the find data
  std::uint64_t limit = 0;  // where the next area's numbers may start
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
PreviousLayout read_previous_layout(std::string_view text) {
  PreviousLayout layout;
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) return {};
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  const std::string header = "tovask-find 1 " + number_text(kChunkEntries) + " ";
  std::uint64_t end = 0;
  if (lines.size() < 2 || lines[0].substr(0, header.size()) != header ||
      !read_number(lines[0].substr(header.size()), end)) {
    return {};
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

}  // namespace

struct FindIndexWriter::State {
  SiteFolder& folder;
  Options options;

  // The pairs not yet spilled: "KEY" + folded word in `arena`, with the entry.
  struct Pair {
    std::uint32_t offset;
    std::uint32_t size;
    std::uint64_t entry;
  };
  std::string arena;
  std::vector<Pair> pairs;
  std::unique_ptr<ScratchFile> pair_file;
  std::vector<Run> runs;
  std::size_t spilled = 0;

  // The entry details: chunk after chunk, its path and its text, each after its length.
  std::unique_ptr<ScratchFile> detail_file;
  std::string chunk_text;
  std::string chunk_page;
  std::uint64_t chunk_entries = 0;

  std::vector<AreaInfo> areas;
  std::optional<PreviousLayout> previous;  // the last run's areas.txt, once read
  // The areas kept from the last run: their entries' numbers then, and their first now.
  struct Kept {
    std::uint64_t old_base;
    std::uint64_t count;
    std::uint64_t first;
  };
  std::vector<Kept> kept;
  std::string area_name;  // UTF-8, of the open area
  bool in_area = false;
  std::uint64_t entries = 0;

  // Scratch for one entry's words.
  std::string words;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> word_spans;

  State(SiteFolder& f, Options o) : folder(f), options(o) {}

  const PreviousLayout& previous_layout() {
    if (!previous) {
      const std::optional<std::string> text = folder.read("find/areas.txt");
      previous = text ? read_previous_layout(*text) : PreviousLayout();
    }
    return *previous;
  }

  void add_pair(std::string_view key_and_word, std::uint64_t entry) {
    if (arena.size() + pairs.size() * sizeof(Pair) >= options.spill_bytes) spill();
    pairs.push_back(Pair{static_cast<std::uint32_t>(arena.size()),
                         static_cast<std::uint32_t>(key_and_word.size()), entry});
    arena.append(key_and_word);
  }

  // The kept areas' words, from the last run's shards.
  void add_kept_pairs() {
    std::sort(kept.begin(), kept.end(),
              [](const Kept& a, const Kept& b) { return a.old_base < b.old_base; });
    constexpr std::string_view kKeyChars = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::vector<std::string> shards = {"_"};
    for (const char a : kKeyChars) {
      for (const char b : kKeyChars) shards.push_back(std::string{a, b});
    }
    std::string key_and_word;
    for (const std::string& name : shards) {
      const std::string path = "find/w/" + name + ".bin";
      if (!folder.holds(path)) continue;
      const std::optional<std::string> bytes = folder.read(path);
      if (!bytes) continue;
      const std::string& d = *bytes;
      std::size_t p = 0;
      const auto varint = [&] {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64 && p < d.size(); shift += 7) {
          const auto b = static_cast<unsigned char>(d[p++]);
          v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
          if (b < 0x80) break;
        }
        return v;
      };
      std::string word;
      while (p < d.size()) {
        const std::uint64_t shared = varint();
        const std::uint64_t rest = std::min<std::uint64_t>(varint(), d.size() - p);
        word.resize(static_cast<std::size_t>(std::min<std::uint64_t>(shared, word.size())));
        word.append(d, p, static_cast<std::size_t>(rest));
        p += static_cast<std::size_t>(rest);
        const std::optional<std::string> cp437 = utf8_to_cp437(word);
        key_and_word.clear();
        if (cp437) {
          put_key(key_and_word, *cp437);
          key_and_word += *cp437;
        }
        std::uint64_t number = 0;
        bool first = true;
        for (std::uint64_t delta; p < d.size() && (delta = varint()) != 0; first = false) {
          number = first ? delta - 1 : number + delta;
          if (!cp437) continue;
          const auto it =
              std::upper_bound(kept.begin(), kept.end(), number,
                               [](std::uint64_t n, const Kept& k) { return n < k.old_base; });
          if (it == kept.begin()) continue;
          const Kept& k = *(it - 1);
          if (number - k.old_base < k.count) add_pair(key_and_word, k.first + number - k.old_base);
        }
      }
    }
  }

  void spill() {
    if (pairs.empty()) return;
    std::sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) {
      const std::string_view wa(arena.data() + a.offset, a.size);
      const std::string_view wb(arena.data() + b.offset, b.size);
      const int c = wa.compare(wb);
      return c != 0 ? c < 0 : a.entry < b.entry;
    });
    if (!pair_file) pair_file = folder.scratch();
    RunWriter writer(*pair_file);
    for (const Pair& p : pairs)
      writer.add(std::string_view(arena.data() + p.offset, p.size), p.entry);
    runs.push_back(writer.finish());
    ++spilled;
    pairs.clear();
    arena.clear();
  }

  void add_word(std::string_view folded) {
    if (folded.size() < 2) return;
    folded = folded.substr(0, kMaxWord);
    const auto offset = static_cast<std::uint32_t>(words.size());
    put_key(words, folded);
    words.append(folded);
    word_spans.emplace_back(offset, static_cast<std::uint32_t>(words.size() - offset));
  }

  void add_pairs(const FindEntry& entry) {
    words.clear();
    word_spans.clear();
    std::string folded;
    for (const char c : entry.name)
      folded += static_cast<char>(fold(static_cast<unsigned char>(c)));
    add_word(folded);
    const std::string_view d = entry.description;
    for (std::size_t i = 0; i < d.size();) {
      const auto u = static_cast<unsigned char>(d[i]);
      if (u == 0x1A) break;
      if (u == 0x1B) {
        i = escape_sequence_end(d, i);
        continue;
      }
      if (!is_word_byte(u)) {
        ++i;
        continue;
      }
      folded.clear();
      while (i < d.size() && is_word_byte(static_cast<unsigned char>(d[i]))) {
        folded += static_cast<char>(fold(static_cast<unsigned char>(d[i])));
        ++i;
      }
      add_word(folded);
    }
    const auto view = [&](const std::pair<std::uint32_t, std::uint32_t>& s) {
      return std::string_view(words.data() + s.first, s.second);
    };
    std::sort(word_spans.begin(), word_spans.end(),
              [&](const auto& a, const auto& b) { return view(a) < view(b); });
    word_spans.erase(std::unique(word_spans.begin(), word_spans.end(),
                                 [&](const auto& a, const auto& b) { return view(a) == view(b); }),
                     word_spans.end());
    for (const auto& s : word_spans) add_pair(view(s), entries);
  }

  void flush_chunk() {
    if (chunk_entries == 0) return;
    if (!detail_file) detail_file = folder.scratch();
    AreaInfo& area = areas.back();
    std::string path = "find/";
    put_shown(path, area.folder);
    path += '/' + number_text((area.count - 1) / kChunkEntries) + ".txt";
    std::string head;
    put_varint(head, path.size());
    head += path;
    put_varint(head, chunk_text.size());
    detail_file->write(head);
    detail_file->write(chunk_text);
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

FindIndexWriter::FindIndexWriter(SiteFolder& folder) : FindIndexWriter(folder, Options()) {}

FindIndexWriter::FindIndexWriter(SiteFolder& folder, Options options)
    : state_(std::make_unique<State>(folder, options)) {}

FindIndexWriter::~FindIndexWriter() = default;

void FindIndexWriter::begin_area(std::string_view area_name_cp437) {
  if (state_->in_area) end_area();
  State& s = *state_;
  s.in_area = true;
  s.area_name.clear();
  put_shown(s.area_name, area_name_cp437);
  s.areas.push_back(AreaInfo{{}, s.entries, 0, 0, 0});
}

void FindIndexWriter::add(const FindEntry& entry) {
  State& s = *state_;
  if (!s.in_area) begin_area({});
  AreaInfo& area = s.areas.back();
  if (area.count == 0) area.folder.assign(page_folder(entry.page));
  if (area.count > 0 && area.count % kChunkEntries == 0) s.flush_chunk();
  ++area.count;
  s.add_details(entry);
  s.add_pairs(entry);
  ++s.entries;
}

void FindIndexWriter::end_area() {
  State& s = *state_;
  if (!s.in_area) return;
  s.flush_chunk();
  s.in_area = false;
  if (s.areas.back().count == 0) s.areas.pop_back();
}

void FindIndexWriter::keep_area(std::string_view folder) {
  end_area();
  State& s = *state_;
  const PreviousLayout::Room* room = s.previous_layout().find(folder);
  if (room == nullptr || room->count == 0) return;
  s.areas.push_back(AreaInfo{std::string(folder), s.entries, room->count, 0, 0});
  s.kept.push_back(State::Kept{room->base, room->count, s.entries});
  s.entries += room->count;
  for (std::uint64_t block = 0; block * kChunkEntries < room->count; ++block) {
    const std::string path = "find/" + std::string(folder) + "/" + number_text(block) + ".txt";
    if (s.folder.holds(path)) s.folder.keep(path);
  }
}

std::size_t FindIndexWriter::spilled_runs() const { return state_->spilled; }

void FindIndexWriter::write() {
  end_area();
  State& s = *state_;
  if (!s.kept.empty()) s.add_kept_pairs();
  s.spill();
  SiteFolder& folder = s.folder;

  // The numbers.
  std::vector<AreaInfo>& areas = s.areas;
  layout(areas, s.previous_layout());
  std::string shard_names;  // of the shards written, for areas.txt

  // The words: runs merged kFanIn at a time until one merge makes the shards.
  if (s.pair_file) {
    while (s.runs.size() > kFanIn) {
      std::unique_ptr<ScratchFile> merged = folder.scratch();
      std::vector<Run> next;
      for (std::size_t i = 0; i < s.runs.size(); i += kFanIn) {
        const std::vector<Run> group(
            s.runs.begin() + static_cast<std::ptrdiff_t>(i),
            s.runs.begin() + static_cast<std::ptrdiff_t>(std::min(i + kFanIn, s.runs.size())));
        RunWriter writer(*merged);
        merge_runs(*s.pair_file, group,
                   [&](std::string_view word, std::uint64_t entry) { writer.add(word, entry); });
        next.push_back(writer.finish());
      }
      s.pair_file = std::move(merged);
      s.runs = std::move(next);
    }

    std::unique_ptr<SiteFileWriter> shard;
    std::string key;
    std::string buffer;
    std::string word;      // the UTF-8 word whose entries are being written
    std::string previous;  // the word before it
    std::uint64_t last = 0;
    std::size_t area = 0;
    const auto flush = [&] {
      if (shard && !buffer.empty()) shard->write(buffer);
      buffer.clear();
    };
    const auto end_word = [&] {
      if (!word.empty()) buffer += '\0';
    };
    const auto end_shard = [&] {
      end_word();
      flush();
      if (shard) shard->finish();
      shard.reset();
      word.clear();
      previous.clear();
    };
    std::string utf8;
    merge_runs(*s.pair_file, s.runs, [&](std::string_view record, std::uint64_t entry) {
      const std::string_view record_key = record.substr(0, 2);
      if (!shard || record_key != key) {
        end_shard();
        key.assign(record_key);
        const std::string name = key == kCatchAll ? std::string("_") : key;
        shard_names += ' ' + name;
        shard = folder.create("find/w/" + name + ".bin", SiteStage::lists);
      }
      utf8.clear();
      put_shown(utf8, record.substr(2));
      if (utf8 != word) {
        end_word();
        previous.swap(word);
        word = utf8;
        std::size_t shared = 0;
        const std::size_t most = std::min(word.size(), previous.size());
        while (shared < most && word[shared] == previous[shared]) ++shared;
        put_varint(buffer, shared);
        put_varint(buffer, word.size() - shared);
        buffer.append(word, shared);
        last = 0;
      }
      // The entry's area (the one before, most often).
      if (areas[area].first > entry || entry - areas[area].first >= areas[area].count) {
        area = static_cast<std::size_t>(
            std::upper_bound(areas.begin(), areas.end(), entry,
                             [](std::uint64_t e, const AreaInfo& a) { return e < a.first; }) -
            areas.begin() - 1);
      }
      const std::uint64_t number = areas[area].base + (entry - areas[area].first);
      if (last == 0) {
        put_varint(buffer, number + 1);
      } else if (number + 1 > last) {
        put_varint(buffer, number + 1 - last);
      } else {
        return;  // the same word twice in one entry
      }
      last = number + 1;
      if (buffer.size() >= kWriteBuffer) flush();
    });
    end_shard();
  }

  // The areas' file.
  std::string text = "tovask-find 1 " + number_text(kChunkEntries) + " " +
                     number_text(areas.empty() ? 0 : areas.back().limit) + "\n\t" +
                     shard_names.substr(std::min<std::size_t>(1, shard_names.size())) + "\n";
  for (const AreaInfo& a : areas) {
    put_shown(text, a.folder);
    text += '\t' + number_text(a.base) + '\t' + number_text(a.count) + '\n';
  }
  folder.put("find/areas.txt", text, SiteStage::lists);

  // The entries' details.
  if (s.detail_file) {
    ScratchReader in(*s.detail_file, 0, s.detail_file->size());
    std::string path;
    std::string bytes;
    while (!in.at_end()) {
      path.clear();
      in.append(path, in.varint());
      bytes.clear();
      in.append(bytes, in.varint());
      folder.put(path, bytes, SiteStage::lists);
    }
  }
}

}  // namespace tovask
