#include "publish/site_output.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "filelists/modern_line.h"
#include "publish/atom_feed.h"
#include "publish/entry_anchors.h"
#include "publish/parallel.h"
#include "publish/site_assets.h"
#include "publish/site_find.h"
#include "publish/site_find_script.h"
#include "publish/site_names.h"
#include "publish/site_pages.h"
#include "publish/streamed_output.h"
#include "publish/web_text.h"
#include "reports/date_time.h"
#include "system/calendar.h"
#include "system/cp437.h"
#include "system/run_error.h"
#include "system/text_file.h"

namespace tovask {

namespace {

// What the pages are made by: a change of their form renders every area again.
constexpr std::string_view kPagesVersion = "tovask-site-pages 2";
constexpr std::string_view kCatalogueFormat = R"({"name":"tovask-site","version":1})";
constexpr std::string_view kPageFormat = R"({"name":"tovask-site-page","version":1})";
// How many new rows the index shows.
constexpr std::size_t kIndexNewRows = 200;
// An area's lines wait in memory up to this many bytes, then in a spill file.
constexpr std::size_t kAreaMemory = 1024 * 1024;
constexpr std::size_t kSpillChunk = 256 * 1024;

// A 128-bit hash of bytes in two 64-bit lanes, the same on every platform.
class SiteHash {
 public:
  void add(std::string_view bytes) {
    // Sixteen bytes at a time, eight to each lane, the first byte the lowest; then eight to
    // both.
    while (bytes.size() >= 16) {
      const std::uint64_t first = load(bytes.data());
      const std::uint64_t second = load(bytes.data() + 8);
      a_ = (a_ ^ first) * 0x9E3779B97F4A7C15ull;
      a_ ^= a_ >> 29;
      b_ = (b_ + second) * 0xC2B2AE3D27D4EB4Full;
      b_ = (b_ << 31) | (b_ >> 33);
      bytes.remove_prefix(16);
    }
    if (bytes.size() >= 8) {
      mix(load(bytes.data()));
      bytes.remove_prefix(8);
    }
    std::uint64_t word = bytes.size();
    for (const char c : bytes) word = (word << 8) | static_cast<unsigned char>(c);
    mix(word ^ 0x8000000000000000ull);
  }
  std::string hex() const {
    std::string text;
    for (std::uint64_t lane : {finished(a_), finished(b_)}) {
      char digits[17];
      for (int i = 15; i >= 0; --i) {
        digits[i] = "0123456789abcdef"[lane & 15];
        lane >>= 4;
      }
      text.append(digits, 16);
    }
    return text;
  }

 private:
  void mix(std::uint64_t word) {
    a_ = (a_ ^ word) * 0x9E3779B97F4A7C15ull;
    a_ ^= a_ >> 29;
    b_ = (b_ + word) * 0xC2B2AE3D27D4EB4Full;
    b_ = (b_ << 31) | (b_ >> 33);
  }
  static std::uint64_t load(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) {
      std::uint64_t swapped = 0;
      for (int i = 0; i < 8; ++i) swapped = (swapped << 8) | ((word >> (8 * i)) & 0xFF);
      word = swapped;
    }
    return word;
  }
  static std::uint64_t finished(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 33);
  }
  std::uint64_t a_ = 0x243F6A8885A308D3ull;
  std::uint64_t b_ = 0x13198A2E03707344ull;
};

// Bytes written once and read back once from the start: in memory up to `limit`, the rest of
// them in a scratch file of the folder. With `hash`, the bytes are hashed as they go, as long
// runs (each run that is spilled, then the rest), so that hashing costs no call a line.
class SpillBuffer {
 public:
  SpillBuffer(SiteFolder& folder, std::size_t limit, bool hash = false)
      : folder_(folder), limit_(limit), hashing_(hash) {}

  void clear() {
    size_ = 0;
    scratch_.reset();
    hash_ = SiteHash();
  }
  bool empty() const { return size_ == 0 && !scratch_; }
  void append(std::string_view bytes) {
    char* const out = room(bytes.size());
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    written(out + bytes.size());
  }
  // Room for `n` more bytes, at the end; written() says how many of them were.
  char* room(std::size_t n) {
    if (n > capacity_ - size_) grow(size_ + n);
    return memory_.get() + size_;
  }
  void written(const char* end) {
    size_ = static_cast<std::size_t>(end - memory_.get());
    if (size_ >= limit_) spill();
  }
  // The hash of every byte since the last clear() (with `hash` only), in hex.
  std::string hash_hex() const {
    SiteHash all = hash_;
    if (size_ > 0) all.add(std::string_view(memory_.get(), size_));
    return all.hex();
  }

  // Reads the bytes in order, `n` at a time (fewer at the end).
  class Reader {
   public:
    explicit Reader(const SpillBuffer& buffer) : buffer_(buffer) {}
    // Copies the next `n` bytes to `out`; false when fewer are left.
    bool read(char* out, std::size_t n) {
      while (n > 0) {
        if (at_ == chunk_.size() && !next_chunk()) return false;
        const std::size_t take = std::min(n, chunk_.size() - at_);
        std::memcpy(out, chunk_.data() + at_, take);
        at_ += take;
        out += take;
        n -= take;
      }
      return true;
    }

   private:
    bool next_chunk() {
      at_ = 0;
      const std::uint64_t spilled = buffer_.scratch_ ? buffer_.scratch_->size() : 0;
      if (offset_ < spilled) {
        owned_.resize(
            static_cast<std::size_t>(std::min<std::uint64_t>(kSpillChunk, spilled - offset_)));
        const std::size_t got = buffer_.scratch_->read_at(offset_, owned_.data(), owned_.size());
        owned_.resize(got);
        offset_ += got;
        chunk_ = owned_;
        return got > 0;
      }
      if (!in_memory_) {
        in_memory_ = true;
        chunk_ = std::string_view(buffer_.memory_.get(), buffer_.size_);
        return !chunk_.empty();
      }
      chunk_ = {};
      return false;
    }

    const SpillBuffer& buffer_;
    std::string owned_;
    std::string_view chunk_;
    std::size_t at_ = 0;
    std::uint64_t offset_ = 0;
    bool in_memory_ = false;
  };

 private:
  void grow(std::size_t wanted) {
    const std::size_t capacity = std::max({wanted, 2 * capacity_, std::size_t{4096}});
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(bigger.get(), memory_.get(), size_);
    memory_ = std::move(bigger);
    capacity_ = capacity;
  }
  void spill() {
    const std::string_view bytes(memory_.get(), size_);
    if (hashing_) hash_.add(bytes);
    if (!scratch_) scratch_ = folder_.scratch();
    scratch_->write(bytes);
    size_ = 0;
  }

  SiteFolder& folder_;
  std::size_t limit_;
  bool hashing_;
  std::unique_ptr<char[]> memory_;  // its first size_ bytes are the buffer's
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::unique_ptr<ScratchFile> scratch_;
  SiteHash hash_;  // of the bytes spilled
};

// A file of the site as an OutputFile, for a TextWriter (or the feed) to write: closing it
// finishes it in the folder.
class SiteFileOutput : public OutputFile {
 public:
  SiteFileOutput(SiteFolder& folder, std::string relative, SiteStage stage)
      : writer_(folder.create(relative, stage)), name_{relative, relative} {}
  void write(std::string_view bytes) override { writer_->write(bytes); }
  void close() override {
    if (writer_) writer_->finish();
    writer_.reset();
  }
  const FileName& name() const override { return name_; }

 private:
  std::unique_ptr<SiteFileWriter> writer_;
  FileName name_;
};

std::unique_ptr<TextWriter> site_file(SiteFolder& folder, const std::string& relative,
                                      SiteStage stage) {
  return std::make_unique<TextWriter>(std::make_unique<SiteFileOutput>(folder, relative, stage));
}

// The record of one line an area keeps until its end: its length, whether it is plain web
// text, an entry's first-seen day (day number, or kNoDay), then its bytes.
constexpr std::int32_t kNoDay = INT32_MIN;
struct LineHead {
  std::uint32_t size = 0;
  std::uint8_t plain = 0;
  std::int32_t first_seen = kNoDay;
};
constexpr std::size_t kLineHeadSize = 9;

void put_u32(char* out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
}
std::uint32_t get_u32(const char* in) {
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(in[i]);
  return n;
}

std::string decimal(std::uint64_t n) { return std::to_string(n); }

// What the index shows of an area, and the catalogue.
struct AreaIndexRow {
  int number = 0;
  std::string name;    // code page 437
  std::string folder;  // "area/NAME"
  std::uint32_t pages = 1;
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
};

// The sizes and dates of an area's entries that came from the disk, in entry order.
struct DiskFacts {
  std::uint64_t entry = 0;  // the entry's place in the area, from 0
  std::uint64_t size = 0;
  std::int32_t day = 0;
  bool has_size = false;
  bool has_day = false;
};

// The files of an area looked at in one go, at most: their entries' HostEntry at once.
constexpr std::size_t kLooksAtOnce = 4096;

// An area's entries whose files are looked at (their lines lack a size or a date), their
// places in the area, and what the looks found: the facts for the rendering, and a hash of
// them that goes into the area's fingerprint at its end (so that the fingerprint is the same
// wherever and in whatever batches the files were looked at).
struct AreaLooks {
  std::vector<EntryLook> waiting;
  std::vector<std::uint64_t> entries;  // of those waiting
  std::vector<DiskFacts> facts;
  SiteHash hash;
  bool found = false;  // a size or a date, at least one

  // The files waiting, looked at (kLooksAtOnce at a time), and no longer waiting.
  void look(FileSystem& files, const AreaDirectory& directory) {
    std::vector<EntryLook> batch;
    for (std::size_t at = 0; at < waiting.size(); at += kLooksAtOnce) {
      const std::size_t end = std::min(at + kLooksAtOnce, waiting.size());
      batch.assign(waiting.begin() + static_cast<std::ptrdiff_t>(at),
                   waiting.begin() + static_cast<std::ptrdiff_t>(end));
      look_at_entry_files(files, directory, batch);
      for (std::size_t i = 0; i < batch.size(); ++i) {
        const EntryLook& look = batch[i];
        if (!look.size && !look.date) continue;
        const std::uint64_t entry = entries[at + i];
        hash.add("e" + std::to_string(entry));
        if (look.size) hash.add("s" + std::to_string(*look.size));
        if (look.date) hash.add("d" + iso_date(*look.date));
        facts.push_back(DiskFacts{entry, look.size.value_or(0),
                                  look.date ? day_number(*look.date) : 0, look.size.has_value(),
                                  look.date.has_value()});
        found = true;
      }
    }
    waiting.clear();
    entries.clear();
  }
  // The fingerprint of an area whose lines gave `lines`, with what the looks found.
  std::string fingerprint(SiteHash lines) const {
    if (found) lines.add(hash.hex());
    return lines.hex();
  }
};

// An area read, on its way to the site: kept as the last run made it, or made again (on a
// thread of the pool where there is one); it goes into the find data, the index and the
// manifest in board order once made.
struct AreaWork {
  ListedArea area;
  SiteAreaRecord record;
  bool make = false;    // its pages are made again (else kept)
  bool listed = false;  // its lines as listed (each its size, then its bytes), not as records
  int line_count = 0;
  std::unique_ptr<SpillBuffer> lines;
  std::vector<DiskFacts> disk_facts;
  // An area new to the site has its files looked at where it is made, not while it is read
  // (record.fingerprint is made there, from `fingerprint` and the looks).
  std::optional<AreaLooks> looks;
  SiteHash fingerprint;
  std::vector<std::uint32_t> entry_places;
  std::optional<std::string> href_prefix;
  std::unique_ptr<FindArea> find;  // its part of the find data, once made
  TaskDone made;                   // the pool's making of it (a failure too)
};

class SiteOutput : public ModernSink {
 public:
  SiteOutput(std::shared_ptr<SiteFolder> folder, const SiteSettings& settings)
      : folder_(std::move(folder)),
        settings_(settings),
        title_(trimmed_text(settings_.title)),
        lines_(new_lines()),
        news_spill_(*folder_, 256 * 1024),
        find_(*folder_, find_options(*folder_)) {
    for (const SiteAreaRecord& record : folder_->previous_areas()) {
      previous_.emplace(record.key, &record);
    }
    if (settings_.news) {
      feed_ = atom_feed_output(
          std::make_unique<SiteFileOutput>(*folder_, "feed.atom", SiteStage::lists),
          AtomFeedSettings{settings_.site_url, std::nullopt, std::string("feed.atom"),
                           // The entry the feed keeps is the one read last.
                           [this](std::string_view) -> std::optional<std::string> {
                             return page_path_ + "#" + row_id_;
                           },
                           [this](const ModernLine& entry) -> std::optional<std::string> {
                             const std::optional<EntryFile> file = entry_file_of(entry);
                             if (!file || !file->on_disk || file->href.empty()) return {};
                             return file->href;
                           }});
    }
  }

  void begin_area(const ListedArea& area) override {
    area_ = area;
    key_ = next_key(area.dos_path);
    folder_name_ = "area/" + names_.next(area.dos_path);
    area_html_name_ = html_text(trimmed_text(area.name));
    lines_->clear();
    anchors_.begin_site_area();
    entries_ = 0;
    looks_ = AreaLooks();
    // An area the last run did not make cannot be kept: its files are looked at where its
    // pages are made (on the pool), not here.
    defer_looks_ = previous_.find(key_) == previous_.end();
    entry_places_.clear();
    href_prefix_.reset();
    if (settings_.download_url && area.directory) {
      href_prefix_ = download_prefix(*settings_.download_url, *area.directory);
    }
    bytes_ = 0;
    line_count_ = 0;
    page_of_entry_ = 0;
    fingerprint_ = SiteHash();
    marks_ = SiteHash();
    marked_ = false;
    const std::string head = std::string(kPagesVersion) + '\n' + key_ + '\n' + area.name + '\n' +
                             std::to_string(area.number) + '\n' + folder_name_ + '\n' +
                             std::string(title_) + '\n' + (settings_.news ? "news" : "plain") +
                             '\n' + settings_.download_url.value_or("");
    fingerprint_.add(head);
    if (feed_) feed_->begin_area(area);
  }

  void modern_line(const ModernLine& line, bool plain, const EntryNews& news) override {
    ++line_count_;
    LineHead head;
    head.size = static_cast<std::uint32_t>(line.line.size());
    head.plain = plain ? 1 : 0;
    if (line.kind == ModernKind::entry && news.first_seen) {
      head.first_seen = static_cast<std::int32_t>(day_number(*news.first_seen));
    }
    char* out = lines_->room(kLineHeadSize + line.line.size());
    put_u32(out, head.size);
    out[4] = static_cast<char>(head.plain);
    put_u32(out + 5, static_cast<std::uint32_t>(head.first_seen));
    std::memcpy(out + kLineHeadSize, line.line.data(), line.line.size());
    lines_->written(out + kLineHeadSize + line.line.size());

    switch (line.kind) {
      case ModernKind::entry: {
        close_entry();
        const auto page = static_cast<std::uint32_t>(entries_ / kSitePageEntries) + 1;
        if (page != page_of_entry_) {
          page_of_entry_ = page;
          page_path_ = folder_name_ + "/" + site_page_file("", page, ".html");
        }
        ++entries_;
        if (line.size) bytes_ += *line.size;
        if (settings_.news) {  // the new rows and the feed link to the entry's row
          char id[EntryAnchors::kMaxSize];
          row_id_.assign(id, anchors_.put_next(id, line.name));
        }
        if (const std::optional<EntryFile> file = entry_file_of(line)) {
          entry_places_.push_back(file->place);
          // A file gone or come back changes the page.
          marks_.add(file->on_disk ? "+" + file->href : std::string("-"));
          marked_ = true;
          // Its size or date, where the line has none, from the disk at the area's end.
          if (settings_.files != nullptr && entry_file_needs_look(*area_.directory, line, *file)) {
            looks_.waiting.push_back(
                EntryLook{file->place, line.size_text.empty(), line.date_text.empty(), {}, {}});
            looks_.entries.push_back(entries_ - 1);
            if (looks_.waiting.size() == kLooksAtOnce && !defer_looks_) look_at_files();
          }
        }
        if (settings_.news && news.is_new && news.first_seen) begin_new_row(line, plain, news);
        break;
      }
      case ModernKind::continuation:
        if (new_open_) {
          char* row = grow_new_row(kRowMarkup + kHtmlTextGrowth * line.line.size());
          new_row_.resize(static_cast<std::size_t>(
              put_more_description(row, line, plain, new_has_description_) - new_row_.data()));
          new_has_description_ = new_has_description_ || !line.description.empty();
        }
        break;
      case ModernKind::text:
        close_entry();
        break;
    }
    if (feed_) feed_->modern_line(line, plain, news);
  }

  // Without news or links the site needs nothing of a line but its bytes until it knows
  // whether the area changed: the lines are read only then, and only for an area to be made.
  bool reads_lines() const override { return settings_.news || settings_.download_url; }

  void listed_line(std::string_view line) override {
    listed_ = true;
    char* out = lines_->room(4 + line.size());
    put_u32(out, static_cast<std::uint32_t>(line.size()));
    std::memcpy(out + 4, line.data(), line.size());
    lines_->written(out + 4 + line.size());
  }

  void end_area(const AreaTotals& totals) override {
    close_entry();
    if (feed_) feed_->end_area(totals);
    if (!defer_looks_) look_at_files();
    const std::string& key = key_;
    // What the area was made of: its head, its lines' bytes, where its entries' files are.
    fingerprint_.add(lines_->hash_hex());
    if (marked_) fingerprint_.add(marks_.hex());
    if (listed_) fingerprint_.add("listed");
    SiteAreaRecord record{
        key,      folder_name_, looks_.fingerprint(fingerprint_), site_page_count(entries_),
        entries_, bytes_};
    const auto found = previous_.find(key);
    if (listed_ && found != previous_.end() && found->second->fingerprint == record.fingerprint) {
      // The same bytes as last time: the same entries.
      record.pages = found->second->pages;
      record.entries = found->second->entries;
      record.bytes = found->second->bytes;
    }
    // An area made of what it was made of last time keeps its pages and its find entries; the
    // others are made again.
    auto work = std::make_unique<AreaWork>();
    work->make = found == previous_.end() || !keep_area(*found->second, record) ||
                 !find_.can_keep_area(record.folder, record.entries);
    work->area = area_;
    work->record = std::move(record);
    if (work->make) {
      work->listed = listed_;
      work->line_count = line_count_;
      work->lines = std::exchange(lines_, new_lines());
      if (defer_looks_) {
        work->looks = std::move(looks_);
        work->fingerprint = fingerprint_;
      } else {
        work->disk_facts = std::move(looks_.facts);
      }
      looks_ = AreaLooks();
      work->entry_places.swap(entry_places_);
      work->href_prefix = href_prefix_;
    }
    lines_->clear();
    listed_ = false;
    go_on(std::move(work));
  }

  // The area on its way: made on a thread of the pool (at once where there is none), and every
  // area before it that is made is put in.
  void go_on(std::unique_ptr<AreaWork> work) {
    AreaWork* const w = work.get();
    waiting_.push_back(std::move(work));
    if (w->make) pool_.give(w->made, [this, w] { make_area(*w); });
    put_in_ready(waiting_.size() > kAreasWaiting);
  }

  // The areas at the front of those waiting that are made (or kept), into the find data, the
  // index and the manifest; with `wait`, the first one at least, waited for.
  void put_in_ready(bool wait) {
    while (!waiting_.empty()) {
      AreaWork& work = *waiting_.front();
      if (work.make) {
        if (!wait && !pool_.ready(work.made)) return;
        pool_.wait(work.made);  // its failure comes out here
      }
      wait = false;
      put_in(work);
      waiting_.pop_front();
    }
  }

  // A buffer for an area's lines as they are read: hashed as they go, for the fingerprint.
  std::unique_ptr<SpillBuffer> new_lines() const {
    return std::make_unique<SpillBuffer>(*folder_, kAreaMemory, true);
  }

  void put_all_in() {
    while (!waiting_.empty()) put_in_ready(true);
  }

  void put_in(AreaWork& work) {
    const SiteAreaRecord& record = work.record;
    if (work.make) {
      find_.add_area(*work.find);
      work.find.reset();
    } else if (!find_.keep_area(record.folder, record.entries)) {
      throw RunError(kInternalError,
                     error_text(kInternalError) + " (an area's find data not kept after all)",
                     record.folder);
    }
    index_.push_back(AreaIndexRow{work.area.number, work.area.name, record.folder, record.pages,
                                  record.entries, record.bytes});
    folder_->record_area(work.record);
  }

  // The sizes and dates of the area's files whose lines give none, looked at a batch at a
  // time, for the fingerprint and kept for the rendering, which then looks at no file again.
  void look_at_files() {
    if (!looks_.waiting.empty()) looks_.look(*settings_.files, *area_.directory);
  }

  // The area's listed lines read as the side outputs read them, into the records make_area()
  // takes (`read_lines`), and its counts.
  void read_listed_lines(AreaWork& work, SpillBuffer& read_lines) const {
    std::uint64_t entries = 0;
    std::uint64_t bytes_total = 0;
    int line_count = 0;
    std::string_view listed;
    bool listed_plain = false;
    ModernFileReader reader(settings_.run_year, [&](const ModernLine& line) {
      const bool plain = line.line.data() == listed.data() && line.line.size() == listed.size()
                             ? listed_plain
                             : is_plain_web_text(line.line);
      ++line_count;
      if (line.kind == ModernKind::entry) {
        ++entries;
        if (line.size) bytes_total += *line.size;
      }
      char* out = read_lines.room(kLineHeadSize + line.line.size());
      put_u32(out, static_cast<std::uint32_t>(line.line.size()));
      out[4] = static_cast<char>(plain ? 1 : 0);
      put_u32(out + 5, static_cast<std::uint32_t>(kNoDay));
      std::memcpy(out + kLineHeadSize, line.line.data(), line.line.size());
      read_lines.written(out + kLineHeadSize + line.line.size());
    });
    reader.start_file();
    SpillBuffer::Reader in(*work.lines);
    std::string bytes;
    for (char size[4]; in.read(size, 4);) {
      bytes.resize(get_u32(size));
      if (!in.read(bytes.data(), bytes.size())) break;
      listed = bytes;
      listed_plain = is_plain_web_text(bytes);
      reader.line(bytes, listed_plain);
    }
    reader.end_file();
    work.line_count = line_count;
    work.record.pages = site_page_count(entries);
    work.record.entries = entries;
    work.record.bytes = bytes_total;
  }

  void skip_area(const ListedArea& area) override {
    put_all_in();
    const auto found = previous_.find(next_key(area.dos_path));
    if (found == previous_.end()) return;
    const SiteAreaRecord& record = *found->second;
    if (!record.folder.starts_with("area/") || !names_.take(record.folder.substr(5))) return;
    keep_files(record);
    // Its find entries as the last run left them, else from its pages' JSON, which hold each
    // entry's row, name and description.
    if (!find_.keep_area(record.folder, record.entries)) {
      find_.begin_area(area.name);
      for (std::uint32_t page = 1; page <= record.pages; ++page) {
        if (const std::optional<std::string> json =
                folder_->read(record.folder + "/" + site_page_file("", page, ".json"))) {
          find_page_ = record.folder + "/" + site_page_file("", page, ".html");
          find_entries_of(*json);
        }
      }
      find_.end_area();
    }
    index_.push_back(AreaIndexRow{area.number, area.name, record.folder, record.pages,
                                  record.entries, record.bytes});
    folder_->record_area(record);
  }

  void finish(const BoardSummary& summary) override {
    put_all_in();
    std::string news_rows;  // the newest, for the index
    if (settings_.news) write_new_pages(summary, news_rows);
    if (feed_) {
      feed_->finish(summary);
      feed_->commit();
    }
    write_catalogue(summary);
    folder_->put("site.css", kSiteStyle, SiteStage::lists);
    folder_->put("site.js", std::string(kSiteScript) + std::string(kFindScript), SiteStage::lists);
    find_.write();
    write_index(summary, news_rows);
  }

  void commit() override {}

 private:
  // A run stopped while putting its files in place leaves the areas it recorded otherwise
  // without a fingerprint; its find data may be part old, part new.
  static FindIndexWriter::Options find_options(const SiteFolder& folder) {
    FindIndexWriter::Options options;
    for (const SiteAreaRecord& record : folder.previous_areas()) {
      if (record.fingerprint.empty()) options.last_run_complete = false;
    }
    return options;
  }

  // The key of the area with this path: the path upper-cased, and for the second, third ...
  // area of one path (areas may share a FILES.BBS) "*2", "*3" ..., which no DOS path holds.
  std::string next_key(std::string_view dos_path) {
    std::string key = site_area_key(dos_path);
    const int n = ++keys_seen_[key];
    if (n > 1) key += "*" + std::to_string(n);
    return key;
  }

  // The area's files as the last run left them, when nothing they are made of changed and
  // every one of them is still there.
  bool keep_area(const SiteAreaRecord& previous, const SiteAreaRecord& now) {
    if (previous.fingerprint != now.fingerprint || previous.folder != now.folder ||
        previous.pages != now.pages) {
      return false;
    }
    for (std::uint32_t page = 1; page <= previous.pages; ++page) {
      if (!folder_->holds(previous.folder + "/" + site_page_file("", page, ".html")) ||
          !folder_->holds(previous.folder + "/" + site_page_file("", page, ".json"))) {
        return false;
      }
    }
    keep_files(previous);
    return true;
  }

  void keep_files(const SiteAreaRecord& record) {
    for (std::uint32_t page = 1; page <= record.pages; ++page) {
      folder_->keep(record.folder + "/" + site_page_file("", page, ".html"));
      folder_->keep(record.folder + "/" + site_page_file("", page, ".json"));
    }
  }

  // The entry read last is complete: its new row.
  void close_entry() {
    if (new_open_) {
      new_row_ += "</tr>\n";
      char head[8];
      put_u32(head, static_cast<std::uint32_t>(new_day_));
      put_u32(head + 4, static_cast<std::uint32_t>(new_row_.size()));
      news_spill_.append(std::string_view(head, 8));
      news_spill_.append(new_row_);
      ++new_days_[new_day_];
      ++new_entries_;
      new_open_ = false;
    }
  }

  char* grow_new_row(std::size_t n) {
    const std::size_t at = new_row_.size();
    new_row_.resize(at + n);
    return new_row_.data() + at;
  }

  void begin_new_row(const ModernLine& line, bool plain, const EntryNews& news) {
    new_row_.clear();
    char* out = grow_new_row(kRowMarkup + page_path_.size() + row_id_.size() +
                             area_html_name_.size() + 2 * kHtmlTextGrowth * line.line.size());
    out = put(out, "<tr class=\"new-entry\"");
    if (line.size) {
      out = put(out, " data-bytes=\"");
      out = put_size_digits(out, *line.size, line.size_text, line.line.data() + line.line.size());
      *out++ = '"';
    }
    out = put(out, "><td class=\"name\"><a href=\"");
    out = put(out, page_path_);
    *out++ = '#';
    out = put(out, row_id_);
    out = put(out, "\">");
    out = plain ? put_part(out, line.name, line.line.data() + line.line.size())
                : put_html_text(out, line.name);
    out = put(out, "</a><td class=\"area\">");
    out = put(out, area_html_name_);
    out = put_entry_cells(out, line, plain, &*news.first_seen);
    new_row_.resize(static_cast<std::size_t>(out - new_row_.data()));
    new_has_description_ = !line.description.empty();
    new_day_ = static_cast<std::int32_t>(day_number(*news.first_seen));
    new_open_ = true;
  }

  // Where an entry's file is, when the site links the files and the area's directory was read
  // (its size and date from the disk are looked at apart, a batch at a time).
  std::optional<EntryFile> entry_file_of(const ModernLine& entry) const {
    if (!settings_.download_url || !area_.directory) return std::nullopt;
    return entry_file(href_prefix_, *area_.directory, entry);
  }

  // The area's pages and their JSON from the lines it kept, and its find entries (into
  // work.find). On a thread of the pool: it touches nothing of the sink's but the folder.
  void make_area(AreaWork& work) const {
    if (work.looks) {
      if (!work.looks->waiting.empty()) work.looks->look(*settings_.files, *work.area.directory);
      work.record.fingerprint = work.looks->fingerprint(work.fingerprint);
      work.disk_facts = std::move(work.looks->facts);
      work.looks.reset();
    }
    std::unique_ptr<SpillBuffer> read_lines;
    if (work.listed) {
      read_lines = std::make_unique<SpillBuffer>(*folder_, kAreaMemory);
      read_listed_lines(work, *read_lines);
    }
    const SiteAreaRecord& record = work.record;
    const ListedArea& area = work.area;
    const std::uint32_t pages = record.pages;
    std::uint32_t page = 0;
    work.find = std::make_unique<FindArea>(*folder_, area.name);
    FindArea& find = *work.find;
    std::string page_path;
    std::string find_row;
    std::string find_name;
    std::string find_description;
    bool find_open = false;  // an entry waits for its continuation lines
    const auto close_find = [&] {
      if (!find_open) return;
      find.add(FindEntry{page_path, find_row, find_name, find_description});
      find_open = false;
    };
    ModernLineReader reader(settings_.run_year);
    reader.start_file();
    EntryAnchors anchors;
    anchors.begin_site_area();
    HtmlAreaLines html_lines;
    html_lines.begin_area();
    JsonAreaLines json_lines;
    std::unique_ptr<TextWriter> html;
    std::unique_ptr<TextWriter> json;
    std::uint64_t page_entries = kSitePageEntries;  // a page is begun at the first line
    std::uint64_t page_bytes = 0;
    std::uint64_t left = record.entries;
    const auto end_page = [&] {
      if (!html) return;
      html_lines.end_page(*html);
      write_page_end(*html);
      html->close();
      json_lines.end_page(*json);
      json->write(",\"entries\":" + decimal(page_entries) + ",\"bytes\":" + decimal(page_bytes) +
                  "}\n");
      json->close();
    };
    const auto begin_page = [&] {
      end_page();
      ++page;
      page_entries = 0;
      page_bytes = 0;
      const std::uint64_t rows = std::min<std::uint64_t>(left, kSitePageEntries);
      page_path = record.folder + "/" + site_page_file("", page, ".html");
      html = site_file(*folder_, page_path, SiteStage::pages);
      write_page_start(*html, "area", "../..", trimmed_text(area.name), title_);
      write_list_header(*html, "../../index.html", title_, trimmed_text(area.name), rows);
      write_pages_nav(*html, "", page, pages, "../../index.html");
      json = site_file(*folder_, record.folder + "/" + site_page_file("", page, ".json"),
                       SiteStage::pages);
      json->write("{\"format\":");
      json->write(kPageFormat);
      json->write(",\"area\":{\"number\":" + std::to_string(area.number) + ",\"name\":\"" +
                  json_text(area.name) + "\",\"path\":\"" + json_text(area.dos_path) +
                  "\",\"folder\":\"" + record.folder + "\"},\"page\":" + std::to_string(page) +
                  ",\"pages\":" + std::to_string(pages) + ",\"html\":\"" +
                  site_page_file("", page, ".html") + "\",\"lines\":[");
      json_lines.begin_page();
    };

    std::size_t facts = 0;  // the next of work.disk_facts
    SpillBuffer::Reader in(read_lines ? *read_lines : *work.lines);
    std::string bytes;
    ModernLine line;
    char head[kLineHeadSize];
    char id[EntryAnchors::kMaxSize];
    for (int number = 1; number <= work.line_count; ++number) {
      if (!in.read(head, kLineHeadSize)) break;
      const std::uint32_t size = get_u32(head);
      const bool plain = head[4] != 0;
      const auto seen = static_cast<std::int32_t>(get_u32(head + 5));
      bytes.resize(size);
      if (!in.read(bytes.data(), size)) break;
      reader.read(bytes, number, line);
      std::string_view row_id;
      std::optional<EntryFile> file;
      if (line.kind == ModernKind::entry) {
        // Where the area's reading found the file, and the size and date it found on the disk,
        // by the entry's place.
        const std::uint64_t entry_index = record.entries - left;
        if (entry_index < work.entry_places.size()) {
          file = entry_file_at(work.href_prefix, *area.directory, work.entry_places[entry_index]);
        }
        const std::vector<DiskFacts>& disk_facts = work.disk_facts;
        while (facts < disk_facts.size() && disk_facts[facts].entry < entry_index) ++facts;
        if (file && facts < disk_facts.size() && disk_facts[facts].entry == entry_index) {
          const DiskFacts& known = disk_facts[facts];
          if (known.has_size) file->disk_size = known.size;
          if (known.has_day) file->disk_date = date_of_day(known.day);
        }
        close_find();  // on the page it is on
        if (page_entries == kSitePageEntries) begin_page();
        ++page_entries;
        --left;
        if (line.size) page_bytes += *line.size;
        row_id =
            std::string_view(id, static_cast<std::size_t>(anchors.put_next(id, line.name) - id));
        find_row.assign(row_id);
        find_name.assign(line.name);
        find_description.clear();
        find_open = true;
      } else if (!html) {
        begin_page();
      }
      if (line.kind == ModernKind::text) {
        close_find();
      } else if (find_open && !line.description.empty()) {
        find_description.append(line.description);
        find_description += '\n';
      }
      std::optional<CalendarDate> first_seen;
      if (seen != kNoDay) first_seen = date_of_day(seen);
      const EntryFile* linked = file ? &*file : nullptr;
      html_lines.line(*html, line, plain, row_id, linked);
      json_lines.line(*json, line, plain, row_id, settings_.news, first_seen, linked);
    }
    if (!html) begin_page();
    close_find();
    end_page();
    find.finish();
    work.lines.reset();
  }

  // The find entries of a page's JSON (find_page_ the page): each entry line's "id", "name"
  // and "description", back in code page 437.
  void find_entries_of(std::string_view json) {
    std::string id;
    std::string name;
    std::string description;
    std::string line;
    for (std::size_t at = 0; (at = json.find(",\"id\":\"", at)) != std::string_view::npos;) {
      at += 7;
      if (!json_string(json, at, id) || !json.substr(at).starts_with(",\"name\":\"")) return;
      at += 9;
      if (!json_string(json, at, name)) return;
      at = json.find(",\"description\":[", at);
      if (at == std::string_view::npos) return;
      at += 16;
      description.clear();
      while (at < json.size() && json[at] == '"') {
        ++at;
        if (!json_string(json, at, line)) return;
        description += line;
        description += '\n';
        if (at < json.size() && json[at] == ',') ++at;
      }
      find_.add(FindEntry{find_page_, id, name, description});
    }
  }

  // The JSON string whose text starts at `at` (after its quote), in code page 437 (as it
  // stands where it has no such form); `at` moves past its closing quote.
  static bool json_string(std::string_view json, std::size_t& at, std::string& text) {
    std::string utf8;
    for (; at < json.size() && json[at] != '"'; ++at) {
      if (json[at] == '\\' && at + 1 < json.size()) {
        ++at;
        utf8 += json[at] == 't' ? '\t' : json[at];
      } else {
        utf8 += json[at];
      }
    }
    if (at == json.size()) return false;
    ++at;
    std::optional<std::string> cp437 = utf8_to_cp437(utf8);
    text = cp437 ? std::move(*cp437) : std::move(utf8);
    return true;
  }

  // new.html, new-2.html ...: the new entries, newest first-seen first, board order within a
  // day; the first kIndexNewRows of them into `index_rows` for the index.
  void write_new_pages(const BoardSummary& summary, std::string& index_rows) {
    const std::uint32_t pages = site_page_count(new_entries_);
    std::uint32_t page = 0;
    std::uint64_t on_page = kSitePageEntries;
    std::uint64_t left = new_entries_;
    std::uint64_t shown = 0;
    std::unique_ptr<TextWriter> out;
    const std::string head =
        "<table class=\"files news\"><thead><tr><th class=\"name\">Name</th>"
        "<th class=\"area\">Area</th><th class=\"size\">Size</th><th class=\"date\">Date</th>"
        "<th class=\"seen\">First seen</th><th class=\"desc\">Description</th></tr></thead>"
        "<tbody>\n";
    const auto end_page = [&] {
      if (!out) return;
      if (on_page > 0) out->write("</tbody></table>\n");
      write_page_end(*out);
      out->close();
    };
    const auto begin_page = [&] {
      end_page();
      ++page;
      on_page = 0;
      out = site_file(*folder_, site_page_file("new", page, ".html"), SiteStage::lists);
      write_page_start(*out, "new", ".", "New files", title_);
      write_list_header(*out, "index.html", title_, new_heading(summary),
                        std::min<std::uint64_t>(left, kSitePageEntries));
      write_pages_nav(*out, "new", page, pages, "index.html");
      if (left == 0) {
        out->write("<p>No new files.</p>\n");
      } else {
        out->write(head);
      }
    };
    begin_page();
    std::string row;
    for (auto day = new_days_.rbegin(); day != new_days_.rend(); ++day) {
      SpillBuffer::Reader in(news_spill_);
      char record[8];
      while (in.read(record, 8)) {
        const auto seen = static_cast<std::int32_t>(get_u32(record));
        row.resize(get_u32(record + 4));
        if (!in.read(row.data(), row.size())) break;
        if (seen != day->first) continue;
        if (on_page == kSitePageEntries) begin_page();
        ++on_page;
        --left;
        out->write(row);
        if (shown < kIndexNewRows) {
          index_rows += row;
          ++shown;
        }
      }
    }
    end_page();
  }

  std::string new_heading(const BoardSummary& summary) const {
    if (!summary.new_since) return "New files";
    const CalendarDate& since = *summary.new_since;
    return "New since " + make_date_text(DateTime{since.year, since.month, since.day});
  }

  void write_catalogue(const BoardSummary& summary) {
    const std::unique_ptr<TextWriter> out = site_file(*folder_, "catalog.json", SiteStage::lists);
    out->write("{\"format\":");
    out->write(kCatalogueFormat);
    out->write(",\n\"title\":\"" + json_text(title_) + "\",\"date_text\":\"" +
               json_text(summary.date_text) + "\",\"generated\":\"" +
               rfc3339_text(summary.generated) + "\"");
    if (settings_.news && summary.new_since) {
      char day[kIsoDateSize];
      put_iso_date(day, *summary.new_since);
      out->write(",\"new_since\":\"" + std::string(day, kIsoDateSize) + "\"");
    }
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    for (const AreaIndexRow& area : index_) {
      entries += area.entries;
      bytes += area.bytes;
    }
    out->write(",\n\"totals\":{\"areas\":" + decimal(index_.size()) + ",\"entries\":" +
               decimal(entries) + ",\"bytes\":" + decimal(bytes) + "},\n\"areas\":[");
    bool first = true;
    for (const AreaIndexRow& area : index_) {
      out->write(first ? "\n" : ",\n");
      first = false;
      out->write("{\"number\":" + std::to_string(area.number) + ",\"name\":\"" +
                 json_text(area.name) + "\",\"folder\":\"" + area.folder + "\",\"entries\":" +
                 decimal(area.entries) + ",\"bytes\":" + decimal(area.bytes) + ",\"pages\":[");
      for (std::uint32_t page = 1; page <= area.pages; ++page) {
        if (page > 1) out->write(",");
        out->write("{\"html\":\"" + area.folder + "/" + site_page_file("", page, ".html") +
                   "\",\"json\":\"" + area.folder + "/" + site_page_file("", page, ".json") +
                   "\"}");
      }
      out->write("]}");
    }
    out->write(first ? "]" : "\n]");
    if (settings_.news) {
      out->write(",\n\"new\":{\"entries\":" + decimal(new_entries_) + ",\"pages\":[");
      const std::uint32_t pages = site_page_count(new_entries_);
      for (std::uint32_t page = 1; page <= pages; ++page) {
        if (page > 1) out->write(",");
        out->write("\"" + site_page_file("new", page, ".html") + "\"");
      }
      out->write("],\"feed\":\"feed.atom\"}");
    }
    out->write("}\n");
    out->close();
  }

  void write_index(const BoardSummary& summary, const std::string& news_rows) {
    const std::unique_ptr<TextWriter> out = site_file(*folder_, "index.html", SiteStage::index);
    write_page_start(*out, "index", ".", "", title_);
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    for (const AreaIndexRow& area : index_) {
      entries += area.entries;
      bytes += area.bytes;
    }
    out->write("<header>\n<h1>" + html_text(title_) + "</h1>\n<p class=\"board-date\">" +
               html_text(summary.date_text) + "</p>\n<p class=\"totals\"><span class=\"n-areas\">" +
               decimal(index_.size()) + "</span> areas, <span class=\"n-entries\">" +
               decimal(entries) + "</span> files, <span class=\"n-bytes\">" + decimal(bytes) +
               "</span> bytes</p>\n</header>\n<nav aria-label=\"Site\">\n<a href=\"#areas\">File "
               "areas</a>\n");
    if (settings_.news) {
      out->write("<a href=\"new.html\">New files</a>\n<a href=\"feed.atom\">Feed</a>\n");
    }
    out->write("<a href=\"catalog.json\">Catalogue</a>\n</nav>\n<main>\n");
    out->write(
        "<section class=\"find\" aria-label=\"Find a file\"><input type=\"search\" id=\"find\" "
        "placeholder=\"Find a file\" aria-label=\"Find a file\" hidden><div "
        "id=\"find-results\"><p role=\"status\"></p><ol></ol></div></section>\n");
    if (settings_.news) {
      out->write("<section class=\"news\"><h2>" + html_text(new_heading(summary)) + "</h2>\n");
      if (new_entries_ == 0) {
        out->write("<p>No new files.</p>\n");
      } else {
        out->write(
            "<table class=\"files news\"><thead><tr><th class=\"name\">Name</th>"
            "<th class=\"area\">Area</th><th class=\"size\">Size</th><th class=\"date\">Date</th>"
            "<th class=\"seen\">First seen</th><th class=\"desc\">Description</th></tr></thead>"
            "<tbody>\n");
        out->write(news_rows);
        out->write("</tbody></table>\n");
      }
      out->write("<p><a href=\"new.html\">All " + decimal(new_entries_) +
                 " new files</a></p>\n</section>\n");
    }
    out->write(
        "<section class=\"areas\" id=\"areas\"><h2>File areas</h2>\n<table class=\"index\">"
        "<thead><tr><th class=\"number\">Area</th><th class=\"name\">Name</th>"
        "<th class=\"count\">Files</th><th class=\"size\">Bytes</th></tr></thead><tbody>\n");
    for (const AreaIndexRow& area : index_) {
      std::string name = html_text(trimmed_text(area.name));
      if (name.empty()) name = "Area " + std::to_string(area.number);
      out->write("<tr><td class=\"number\">" + std::to_string(area.number) +
                 "</td><td class=\"name\"><a href=\"" + area.folder +
                 "/index.html\" data-entries=\"" + decimal(area.entries) + "\" data-bytes=\"" +
                 decimal(area.bytes) + "\">" + name + "</a></td><td class=\"count\">" +
                 decimal(area.entries) + "</td><td class=\"size\">" + decimal(area.bytes) +
                 "</td></tr>\n");
    }
    out->write("</tbody></table>\n</section>\n");
    write_page_end(*out);
    out->close();
  }

  std::shared_ptr<SiteFolder> folder_;
  SiteSettings settings_;
  std::string_view title_;  // of settings_.title
  std::unordered_map<std::string, const SiteAreaRecord*> previous_;
  SiteAreaNames names_;
  std::vector<AreaIndexRow> index_;

  std::unordered_map<std::string, int> keys_seen_;

  // The area being read.
  ListedArea area_;
  std::string key_;
  std::string folder_name_;
  std::string area_html_name_;
  // Its lines as records (see LineHead), or as listed (each its size, then its bytes) for an
  // output that does not read them (listed_).
  std::unique_ptr<SpillBuffer> lines_;
  bool listed_ = false;
  // The area's fingerprint (what its pages are made of): its head, then at its end the hash
  // of its lines (lines_ makes it) and of where its entries' files are (marks_, with links).
  SiteHash fingerprint_;
  SiteHash marks_;
  bool marked_ = false;
  EntryAnchors anchors_;
  int line_count_ = 0;
  std::uint64_t entries_ = 0;
  // Where each entry's file is in the area's directory (EntryFile::place), in entry order.
  std::vector<std::uint32_t> entry_places_;
  // The area's files to be looked at, and what was found, in entry order; looked at a batch
  // at a time, so that a huge area holds no more of them, but for an area new to the site
  // (defer_looks_), whose files are looked at where its pages are made.
  AreaLooks looks_;
  bool defer_looks_ = false;
  std::optional<std::string> href_prefix_;  // where the area's files' links begin
  std::uint64_t bytes_ = 0;
  std::uint32_t page_of_entry_ = 0;
  std::string row_id_;
  std::string page_path_;
  std::string find_page_;  // of the find entries read back from a skipped area's pages

  // The new entries, spilled as they come: each its first-seen day, its size, its row.
  SpillBuffer news_spill_;
  std::map<std::int32_t, std::uint64_t> new_days_;
  std::uint64_t new_entries_ = 0;
  std::string new_row_;
  bool new_open_ = false;
  bool new_has_description_ = false;
  std::int32_t new_day_ = 0;

  FindIndexWriter find_;
  std::unique_ptr<ModernSink> feed_;

  // The areas read and not yet put in, in board order (see go_on()); at most kAreasWaiting
  // of them wait, so that what they hold stays a few megabytes.
  static constexpr std::size_t kAreasWaiting = 4;
  std::deque<std::unique_ptr<AreaWork>> waiting_;
  // Last: its threads end before anything they use goes. Threads only where the files may be
  // written from several at once.
  TaskPool pool_{settings_.files != nullptr && settings_.files->concurrent_host_calls()
                     ? static_cast<unsigned>(kAreasWaiting - 1)
                     : 0u};
};

}  // namespace

std::unique_ptr<ModernSink> site_output(std::shared_ptr<SiteFolder> folder,
                                        const SiteSettings& settings) {
  return std::make_unique<SiteOutput>(std::move(folder), settings);
}

}  // namespace tovask
