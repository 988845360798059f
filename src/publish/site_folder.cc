// The site folder: its manifest, its staging folder and the order in which a run's files take
// their places.
//
// The manifest (".tovask-site") is text, one record a line, fields apart by tabs:
//
//   tovask-site 1
//   area  KEY  FOLDER  FINGERPRINT  PAGES  ENTRIES  BYTES     (each area recorded, in order)
//   file  PATH  SIZE  HASH                                   (each file Tovask wrote, by path)
//
// PATH is relative to the folder ("area/games/2.html"), HASH 16 hex digits of the file's
// 64-bit hash. A '%', a tab, a line end or another control byte in a field is written as
// "%XX". A file whose bytes the manifest cannot vouch for (a run that stopped while putting it
// in place) has "-" for its size and hash: it is Tovask's, and written again. No host path,
// time or inode is kept, so two runs over the same board write the same manifest.

#include "publish/site_folder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "system/interrupt_cleanup.h"
#include "system/run_error.h"

namespace tovask {

namespace {

constexpr std::string_view kManifestName = ".tovask-site";
constexpr std::string_view kStagingName = ".tovask-new";
constexpr std::string_view kManifestVersion = "tovask-site 1";
// A file of up to this many bytes is held in memory until it is finished, so that one whose
// bytes did not change costs no temporary at all; a larger one streams through its temporary.
constexpr std::size_t kHeldBytes = 1 << 20;
// The manifest is written in pieces of about this many bytes.
constexpr std::size_t kManifestPiece = 64 * 1024;
// The bytes of finished files waiting for (or being written by) the folder's threads, at most
// (one file of more is let through alone). The threads keep up with a megabyte: four measured
// the same, with 2 MB more memory at the peak.
constexpr std::size_t kQueuedBytes = 1 << 20;
// The folder's threads, at most, where the host has the cores.
constexpr unsigned kMostWorkers = 8;
// The staging folder's own folders, the temporaries spread over them in turn: files made and
// renamed at once in one folder wait for each other on most file systems.
constexpr std::uint32_t kStagingFolders = 16;

// A 64-bit hash of a file's bytes, fed as they arrive: the public-domain 64-bit design of four
// lanes of multiply-rotate rounds over 32-byte stripes, seed 0 (its published values for "",
// "a" and "abc" are the tests' check that it is the same function).
class StreamHash {
 public:
  void update(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    total_ += n;
    if (held_ > 0) {
      const std::size_t take = std::min(n, sizeof stripe_ - held_);
      std::memcpy(stripe_ + held_, p, take);
      held_ += take;
      p += take;
      n -= take;
      if (held_ < sizeof stripe_) return;
      consume(stripe_);
      held_ = 0;
    }
    for (; n >= 32; p += 32, n -= 32) consume(p);
    std::memcpy(stripe_, p, n);
    held_ = n;
  }

  std::uint64_t digest() const {
    std::uint64_t h;
    if (total_ >= 32) {
      h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
      for (const std::uint64_t lane : lanes_) {
        h ^= round(0, lane);
        h = h * kPrime1 + kPrime4;
      }
    } else {
      h = kPrime5;
    }
    h += total_;
    const unsigned char* p = stripe_;
    std::size_t n = held_;
    for (; n >= 8; p += 8, n -= 8) {
      h ^= round(0, read64(p));
      h = rotl(h, 27) * kPrime1 + kPrime4;
    }
    if (n >= 4) {
      h ^= read32(p) * kPrime1;
      h = rotl(h, 23) * kPrime2 + kPrime3;
      p += 4;
      n -= 4;
    }
    for (; n > 0; ++p, --n) {
      h ^= *p * kPrime5;
      h = rotl(h, 11) * kPrime1;
    }
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
  }

 private:
  static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u;
  static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
  static constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9u;
  static constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63u;
  static constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5u;

  static std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
  static std::uint64_t round(std::uint64_t acc, std::uint64_t input) {
    return rotl(acc + input * kPrime2, 31) * kPrime1;
  }
  // Little-endian whatever the host.
  static std::uint64_t read64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }
  static std::uint64_t read32(const unsigned char* p) {
    return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
           std::uint64_t{p[3]} << 24;
  }
  void consume(const unsigned char* p) {
    for (int i = 0; i < 4; ++i) lanes_[i] = round(lanes_[i], read64(p + 8 * i));
  }

  std::array<std::uint64_t, 4> lanes_ = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  std::uint64_t total_ = 0;
  unsigned char stripe_[32] = {};
  std::size_t held_ = 0;
};

// What the manifest says of a file.
struct FileRecord {
  bool known = false;  // its size and hash are the file's (not "-")
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
};

// `field` appended to `out` as the manifest holds it.
void put_escaped(std::string& out, std::string_view field) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto escaped = [](unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || byte == '%';
  };
  // Most fields have nothing to escape: they go in whole.
  std::size_t plain = 0;
  while (plain < field.size() && !escaped(static_cast<unsigned char>(field[plain]))) ++plain;
  out.append(field.data(), plain);
  for (const char c : field.substr(plain)) {
    const auto byte = static_cast<unsigned char>(c);
    if (escaped(byte)) {
      const char hex[3] = {'%', kHex[byte >> 4], kHex[byte & 15]};
      out.append(hex, 3);
    } else {
      out += c;
    }
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `field` as the manifest means it, into `out` (false: a '%' not followed by two hex digits).
bool unescape(std::string_view field, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return false;
    const int high = hex_digit(field[i + 1]);
    const int low = hex_digit(field[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

std::optional<std::uint64_t> parse_number(std::string_view text, int base = 10) {
  if (text.empty() || text.size() > (base == 16 ? 16u : 20u)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = base == 16 ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(digit);
    const auto b = static_cast<std::uint64_t>(base);
    if (value > (UINT64_MAX - d) / b) return std::nullopt;
    value = value * b + d;
  }
  return value;
}

// `value` appended to `out` as 16 hex digits.
void put_hex16(std::string& out, std::uint64_t value) {
  static const char kHex[] = "0123456789abcdef";
  char digits[16];
  for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = kHex[value & 15];
  out.append(digits, sizeof digits);
}

// `value` appended to `out` in decimal.
void put_number(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

// A path of the site as the folder takes it: names apart by "/", none empty, ".", "..", or
// hidden (the hidden names are the folder's own), and no backslash or control byte.
bool valid_relative(std::string_view relative) {
  if (relative.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view name = relative.substr(start, slash - start);
    if (name.empty() || name.front() == '.') return false;
    for (const char c : name) {
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The folder that holds a relative path ("" for the site's root).
std::string_view folder_of(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

bool same_area(const SiteAreaRecord& a, const SiteAreaRecord& b) {
  return a.key == b.key && a.folder == b.folder && a.fingerprint == b.fingerprint &&
         a.pages == b.pages && a.entries == b.entries && a.bytes == b.bytes;
}

// The folder's threads: jobs start in the order they are given, and the bytes they hold are
// bounded (the caller waits while they would be more). With no thread, a job runs on the
// caller's as it is given. The first job that fails stops the others (those not begun are
// dropped): its error is thrown to the caller by that give() or a later one, and by every
// wait() after it.
class Workers {
 public:
  // The threads take no stop signal: the handler runs where the run can be stopped.
  explicit Workers(unsigned count) {
    const StopSignalsBlocked blocked;
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  ~Workers() { stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  template <typename Job>
  void give(Job&& job, std::size_t bytes = 0) {
    if (threads_.empty()) {
      check();
      try {
        job();
      } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        throw;
      }
      return;
    }
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return failure_ || held_ == 0 || held_ + bytes <= kQueuedBytes; });
    if (failure_) std::rethrow_exception(failure_);
    held_ += bytes;
    ++pending_;
    queue_.push_back(
        Entry{std::make_unique<Task<std::decay_t<Job>>>(std::forward<Job>(job)), bytes});
    lock.unlock();
    ready_.notify_one();
  }

  // The first failure, if any, thrown.
  void check() {
    const std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
  }

  // Until every job given is done; then the first failure, if any.
  void wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    if (failure_) std::rethrow_exception(failure_);
  }

  // Drops the jobs not begun and waits for the threads to end.
  void stop() {
    std::deque<Entry> dropped;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(queue_);
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
  };
  template <typename F>
  struct Task : Job {
    explicit Task(F f) : f_(std::move(f)) {}
    void run() override { f_(); }
    F f_;
  };
  struct Entry {
    std::unique_ptr<Job> job;
    std::size_t bytes = 0;
  };

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      Entry entry = std::move(queue_.front());
      queue_.pop_front();
      const bool run = !failure_;
      lock.unlock();
      std::exception_ptr error;
      if (run) {
        try {
          entry.job->run();
        } catch (...) {
          error = std::current_exception();
        }
      }
      entry.job.reset();  // what it held (a temporary not closed goes) goes outside the lock
      lock.lock();
      if (error && !failure_) failure_ = error;
      held_ -= entry.bytes;
      --pending_;
      room_.notify_all();
      if (pending_ == 0) done_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a job to run, or the end
  std::condition_variable room_;   // bytes let go
  std::condition_variable done_;   // no job left
  std::deque<Entry> queue_;
  std::size_t held_ = 0;     // the bytes of the jobs given and not yet done
  std::size_t pending_ = 0;  // the jobs given and not yet done
  std::exception_ptr failure_;
  bool stopping_ = false;
};

unsigned worker_count(const FileSystem& files, int asked) {
  if (asked >= 0) return static_cast<unsigned>(asked);
  if (!files.concurrent_host_calls()) return 0;
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostWorkers);
}

class SiteFolderImpl;

class Writer : public SiteFileWriter {
 public:
  Writer(SiteFolderImpl& folder, std::string relative, SiteStage stage);
  ~Writer() override;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  void write(std::string_view bytes) override;
  bool finish() override;

 private:
  SiteFolderImpl& folder_;
  std::string relative_;
  SiteStage stage_;
  StreamHash hash_;
  std::uint64_t size_ = 0;
  std::string held_;                       // the bytes not yet in the temporary
  std::unique_ptr<OutputFile> temporary_;  // made once the bytes outgrow kHeldBytes
  std::uint32_t temporary_number_ = 0;     // of the temporary, once made
  bool finished_ = false;
};

class SiteFolderImpl : public SiteFolder {
 public:
  SiteFolderImpl(FileSystem& files, std::string root, unsigned workers)
      : files_(files),
        root_(std::move(root)),
        staging_(join(kStagingName)),
        manifest_(join(kManifestName)),
        workers_(workers) {}

  ~SiteFolderImpl() override {
    workers_.stop();
    if (committed_) return;
    // Nothing of this run takes its place; what it staged goes (a failure leaves it to the
    // next open()).
    try {
      clear_staging();
    } catch (...) {
    }
  }

  void open() {
    files_.make_host_directory(root_);
    files_.remove_stale_host_temporary(manifest_);
    read_manifest();
    // A stopped run's temporaries are not in the signal handler's registry (it holds only a
    // few, and a site has thousands): they stay in the staging folder, and go here.
    clear_staging();
  }

  std::unique_ptr<SiteFileWriter> create(std::string_view relative, SiteStage stage) override {
    const std::lock_guard lock(mutex_);
    check_relative(relative);
    const auto done = outcomes_.find(std::string(relative));
    if (done != outcomes_.end() || !writing_.insert(std::string(relative)).second) {
      const std::string host = join(relative);
      throw RunError(kFileAlreadyExists,
                     error_text(kFileAlreadyExists) + " (written twice by this run)",
                     std::string(relative), host);
    }
    return std::make_unique<Writer>(*this, std::string(relative), stage);
  }

  bool put(std::string_view relative, std::string_view bytes, SiteStage stage) override {
    auto writer = create(relative, stage);
    writer->write(bytes);
    return writer->finish();
  }

  void keep(std::string_view relative) override {
    const std::lock_guard lock(mutex_);
    LastFile* const last = find_last(relative);
    if (last == nullptr) return;  // not a file of the last run: nothing to keep
    last->kept = true;
  }

  // Only the last run's list is looked at under the lock: the look at the file and its read
  // are the file system's, which takes calls from several threads where the folder has them.
  bool holds(std::string_view relative) const override {
    {
      const std::lock_guard lock(mutex_);
      if (find_last(relative) == nullptr) return false;
    }
    return files_.host_entry(join(relative)).kind == HostEntry::Kind::file;
  }

  std::optional<std::string> read(std::string_view relative) override {
    if (!holds(relative)) return std::nullopt;
    return read_whole(join(relative));
  }

  const std::vector<SiteAreaRecord>& previous_areas() const override { return previous_areas_; }

  void record_area(SiteAreaRecord area) override {
    const std::lock_guard lock(mutex_);
    const auto [at, added] = area_index_.try_emplace(area.key, areas_.size());
    if (added) {
      areas_.push_back(std::move(area));
    } else {
      areas_[at->second] = std::move(area);
    }
  }

  std::unique_ptr<ScratchFile> scratch() override {
    const std::lock_guard lock(mutex_);
    make_staging();
    return files_.create_scratch(staging_);
  }

  Changes commit() override;

  // For the writers: each call below is made holding mutex(), but for new_temporary().
  std::mutex& mutex() { return mutex_; }
  void writer_closed(const std::string& relative) { writing_.erase(relative); }
  std::unique_ptr<OutputFile> new_temporary(std::uint32_t& number) {
    const std::lock_guard lock(mutex_);
    check_workers();
    make_staging();
    number = ++temporaries_;
    return files_.create_host_file(temporary_host(number));
  }
  // The rest of a finished file's bytes to its temporary, which is then closed: on a thread of
  // the folder's (give_write(), called without the lock, so that the other writers do not wait
  // while the threads are woken or have no room). Where `file` is none, the temporary is made
  // there too: for a file of a folder not there, at its own path in the staging tree (its
  // folders there made here, holding the lock, so that the threads never wait for each
  // other's), and `number` stays 0, so that the commit can move the folder whole; else a
  // numbered one (`number` set).
  struct TemporaryWrite {
    std::string host;  // where the temporary is made, where `file` is none
    std::unique_ptr<OutputFile> file;
    std::string bytes;
  };
  TemporaryWrite prepare_temporary(const std::string& relative, std::uint32_t& number,
                                   std::unique_ptr<OutputFile> file, std::string bytes) {
    TemporaryWrite write{{}, std::move(file), std::move(bytes)};
    if (!write.file) {
      check_workers();
      make_staging();
      const std::string_view folder = folder_of(relative);
      if (files_.renames_host_directories() && to_make(std::string(folder))) {
        make_tree_folder(folder);
        write.host = tree_host(relative);
      } else {
        number = ++temporaries_;
        write.host = temporary_host(number);
      }
    }
    return write;
  }
  void give_write(TemporaryWrite write) {
    const std::size_t size = write.bytes.size();
    workers_.give(
        [this, write = std::move(write)]() mutable {
          if (!write.file) write.file = files_.create_host_file(write.host);
          if (!write.bytes.empty()) write.file->write(write.bytes);
          write.file->close();
        },
        size);
  }
  // A folder of the staging tree, and those above it, where not made yet.
  void make_tree_folder(std::string_view folder) {
    if (folder.empty() || staged_folders_.count(folder) > 0) return;
    make_tree_folder(folder_of(folder));
    files_.make_host_directory(tree_host(folder));
    staged_folders_.emplace(folder);
  }
  // A failure of the folder's threads, as soon as it is known.
  void check_workers() { workers_.check(); }
  // Whether the finished bytes are the file's own: what the manifest says of the path (its
  // size and hash) and the file still there at that size. Also checks that the file can take
  // its place, so that a commit does not stop half-way on what a finish could have seen.
  bool unchanged(const std::string& relative, std::uint64_t size, std::uint64_t hash) {
    const LastFile* const record = find_last(relative);
    // A file the last run did not write is new, unless someone else's is there: in a folder
    // that is not there (a new area's), nothing is, and the file is not looked at.
    if (record == nullptr && !check_folders(folder_of(relative))) return false;
    const HostEntry there = files_.host_entry(join(relative));
    if (there.kind == HostEntry::Kind::none) {
      check_folders(folder_of(relative));
      return false;
    }
    if (there.kind != HostEntry::Kind::file) {
      throw RunError(kPathFileAccessError, error_text(kPathFileAccessError) + " (not a file)",
                     relative, join(relative));
    }
    if (record == nullptr) {
      throw RunError(
          kFileAlreadyExists,
          error_text(kFileAlreadyExists) + " (not written by Tovask: not in " + manifest_ + ")",
          relative, join(relative));
    }
    return record->known && record->size == size && record->hash == hash && there.size == size;
  }
  void finished(const std::string& relative, SiteStage stage, bool written, std::uint32_t temporary,
                FileRecord record) {
    if (written) {
      outcomes_[relative] = Outcome{Fate::written, stage, temporary, record};
    } else {
      outcomes_[relative] = Outcome{Fate::unchanged, stage, 0, find_last(relative)->record()};
    }
  }

 private:
  enum class Fate { written, unchanged };
  struct Outcome {
    Fate fate;
    SiteStage stage;
    // Of a written file: its number in the staging folder, or 0 where it is in the staging
    // tree at its own path.
    std::uint32_t temporary = 0;
    FileRecord record;  // what the new manifest says of it
  };

  // Where a file (or a folder) of the staging tree waits.
  std::string tree_host(std::string_view relative) const {
    return staging_ + "/t/" + std::string(relative);
  }
  // Where a written file's temporary waits.
  std::string temporary_of(const std::string& path, std::uint32_t number) const {
    return number == 0 ? tree_host(path) : temporary_host(number);
  }
  // Where the temporary of this number waits.
  std::string temporary_host(std::uint32_t number) const {
    return staging_ + "/" + std::to_string(number % kStagingFolders) + "/" + std::to_string(number);
  }

  std::string join(std::string_view relative) const {
    std::string path = root_;
    if (path.empty() || path.back() != '/') path += '/';
    path += relative;
    return path;
  }

  void check_relative(std::string_view relative) const {
    if (!valid_relative(relative)) {
      throw RunError(kBadFileName, error_text(kBadFileName) + " (not a path of the site)",
                     std::string(relative), join(relative));
    }
  }

  // Every folder on the way to a new file is a folder or can be made one; whether it is there
  // (a folder below one that is not there is not looked at).
  bool check_folders(std::string_view folder) {
    if (folder.empty()) return true;
    const auto known = folders_.find(std::string(folder));
    if (known != folders_.end()) return known->second;
    bool there = check_folders(folder_of(folder));
    if (there) {
      const HostEntry entry = files_.host_entry(join(folder));
      if (entry.kind != HostEntry::Kind::none && entry.kind != HostEntry::Kind::directory) {
        throw RunError(kPathFileAccessError,
                       error_text(kPathFileAccessError) + " (not a directory, where the site's " +
                           "folder goes)",
                       std::string(folder), join(folder));
      }
      there = entry.kind == HostEntry::Kind::directory;
    }
    folders_.emplace(std::string(folder), there);
    return there;
  }
  // Whether a folder of the site is yet to be made: found missing, and not made since. (One
  // not looked at holds a file that was there.)
  bool to_make(const std::string& folder) const {
    const auto known = folders_.find(folder);
    return known != folders_.end() && !known->second;
  }

  void make_staging() {
    if (staging_made_) return;
    files_.make_host_directory(staging_);
    for (std::uint32_t i = 0; i < kStagingFolders; ++i) {
      files_.make_host_directory(staging_ + "/" + std::to_string(i));
    }
    if (files_.renames_host_directories()) files_.make_host_directory(staging_ + "/t");
    staging_made_ = true;
  }

  // The staging folder and all in it.
  void clear_staging() {
    const HostEntry there = files_.host_entry(staging_);
    if (there.kind == HostEntry::Kind::file) {
      files_.remove_host_file(staging_);
    } else if (there.kind == HostEntry::Kind::directory) {
      remove_tree(staging_);
    }
    staging_made_ = false;
    staged_folders_.clear();
  }
  // A directory of the staging folder and all in it (a link in it: the link).
  void remove_tree(const std::string& directory) {
    for (const std::string& name : files_.list_host_directory(directory)) {
      const std::string host = directory + "/" + name;
      try {
        files_.remove_host_file(host);
      } catch (const RunError& error) {
        if (error.number() != kPathFileAccessError) throw;
        remove_tree(host);  // a directory
      }
    }
    files_.remove_empty_host_directory(directory);
  }

  // A file's bytes; `expected`: its size as last seen, room made for it at once.
  std::string read_whole(const std::string& host, std::uint64_t expected = 0) {
    auto input = files_.open_host_read(host);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(expected));
    char buffer[64 * 1024];
    while (const std::size_t n = input->read(buffer, sizeof buffer)) bytes.append(buffer, n);
    return bytes;
  }

  [[noreturn]] void manifest_error(std::size_t line, const std::string& what) {
    // A second line for a path, where the lines read so far are not by path, is known only
    // once they are sorted: the first such line is the error where it comes before this one.
    if (unsorted_) sort_last_files();
    throw RunError(kIllegalFunctionCall,
                   "The site's manifest does not read at line " + std::to_string(line) + ": " +
                       what + "; nothing written, the site left as it is",
                   manifest_, manifest_);
  }

  void read_manifest() {
    const HostEntry there = files_.host_entry(manifest_);
    if (there.kind == HostEntry::Kind::none) return;
    if (there.kind != HostEntry::Kind::file) {
      throw RunError(kPathFileAccessError, error_text(kPathFileAccessError) + " (not a file)",
                     manifest_, manifest_);
    }
    const std::string whole = read_whole(manifest_, there.size);
    StreamHash hash;
    hash.update(whole);
    previous_manifest_ = FileRecord{true, whole.size(), hash.digest()};
    std::string_view text = whole;
    std::size_t number = 0;
    Unescaped unescaped;
    // A line a file, at most (a few are areas').
    previous_.reserve(static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n')));
    last_paths_.reserve(whole.size() / 2);
    while (!text.empty()) {
      ++number;
      const std::size_t end = text.find('\n');
      if (end == std::string_view::npos) manifest_error(number, "the last line has no end");
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(end + 1);
      if (number == 1) {
        if (line != kManifestVersion) {
          manifest_error(number, "not \"" + std::string(kManifestVersion) + "\"");
        }
        continue;
      }
      read_record(line, number, unescaped);
    }
    if (number == 0) manifest_error(1, "empty");
    if (unsorted_) sort_last_files();
    previous_.shrink_to_fit();
    last_paths_.shrink_to_fit();
  }

  // The files of the last manifest, its lines not by path, sorted; a second line for a path
  // (the first of them in the manifest) is the error at that line.
  void sort_last_files() {
    unsorted_ = false;
    std::sort(previous_.begin(), previous_.end(), [&](const LastFile& a, const LastFile& b) {
      const int order = path_of(a).compare(path_of(b));
      return order < 0 || (order == 0 && a.line < b.line);
    });
    const LastFile* second = nullptr;
    for (std::size_t i = 1; i < previous_.size(); ++i) {
      if (path_of(previous_[i]) == path_of(previous_[i - 1]) &&
          (second == nullptr || previous_[i].line < second->line)) {
        second = &previous_[i];
      }
    }
    if (second != nullptr) {
      manifest_error(second->line, "a second line for " + std::string(path_of(*second)));
    }
  }

  // The fields of a manifest's line after its first, at most this many kept (more are an error).
  static constexpr std::size_t kMostFields = 7;
  // Where the fields of a line with a '%' are unescaped, one buffer a field (kept from line
  // to line).
  using Unescaped = std::array<std::string, kMostFields>;

  void read_record(std::string_view line, std::size_t number, Unescaped& unescaped) {
    // The fields after the first: views into the manifest, or, of a field with a '%', into its
    // buffer.
    std::array<std::string_view, kMostFields> values;
    std::size_t count = 0;
    std::size_t tab = line.find('\t');
    const std::string_view kind = line.substr(0, tab);
    while (tab != std::string_view::npos) {
      line.remove_prefix(tab + 1);
      tab = line.find('\t');
      std::string_view field = line.substr(0, tab);
      if (field.find('%') != std::string_view::npos) {
        std::string& out = unescaped[std::min(count, kMostFields - 1)];
        if (!unescape(field, out)) manifest_error(number, "a '%' not followed by two hex digits");
        field = out;
      }
      if (count < kMostFields) values[count] = field;
      ++count;
    }
    if (kind == "file") {
      if (count != 3) manifest_error(number, "a file line has 3 fields after \"file\"");
      if (!valid_relative(values[0])) manifest_error(number, "not a path of the site");
      FileRecord record;
      if (values[1] != "-" || values[2] != "-") {
        const std::optional<std::uint64_t> size = parse_number(values[1]);
        const std::optional<std::uint64_t> hash = parse_number(values[2], 16);
        if (!size) manifest_error(number, "the size is not a number");
        if (!hash || values[2].size() != 16)
          manifest_error(number, "the hash is not 16 hex digits");
        record = FileRecord{true, *size, *hash};
      }
      // The lines come by path (else they are sorted once all are read): a path the same as
      // the one before is a second line for it.
      if (!previous_.empty() && !unsorted_) {
        const std::string_view before = path_of(previous_.back());
        if (values[0] == before) manifest_error(number, "a second line for " + std::string(before));
        unsorted_ = values[0] < before;
      }
      LastFile last;
      last.offset = last_paths_.size();
      last.length = static_cast<std::uint32_t>(values[0].size());
      last.line = static_cast<std::uint32_t>(number);
      last.known = record.known;
      last.size = record.size;
      last.hash = record.hash;
      last_paths_ += values[0];
      previous_.push_back(last);
    } else if (kind == "area") {
      if (count != 6) manifest_error(number, "an area line has 6 fields after \"area\"");
      const std::optional<std::uint64_t> pages = parse_number(values[3]);
      const std::optional<std::uint64_t> entries = parse_number(values[4]);
      const std::optional<std::uint64_t> bytes = parse_number(values[5]);
      if (!pages || *pages > UINT32_MAX || !entries || !bytes) {
        manifest_error(number, "an area's pages, entries and bytes are numbers");
      }
      previous_areas_.push_back(
          SiteAreaRecord{std::string(values[0]), std::string(values[1]), std::string(values[2]),
                         static_cast<std::uint32_t>(*pages), *entries, *bytes});
    } else {
      manifest_error(number, "neither a file nor an area");
    }
  }

  // The manifest that lists `areas` and the files `each_file` gives (path and record, by
  // path), in pieces of up to 64 KB to `put`: made as it is written, never whole in memory.
  template <typename EachFile, typename Put>
  static void put_manifest(const std::vector<SiteAreaRecord>& areas, EachFile&& each_file,
                           Put&& put) {
    std::string text;
    text.reserve(kManifestPiece + 1024);
    text += kManifestVersion;
    text += '\n';
    const auto flush = [&](std::size_t at_least) {
      if (text.size() < at_least) return;
      put(std::string_view(text));
      text.clear();
    };
    for (const SiteAreaRecord& area : areas) {
      text += "area\t";
      put_escaped(text, area.key);
      text += '\t';
      put_escaped(text, area.folder);
      text += '\t';
      put_escaped(text, area.fingerprint);
      text += '\t';
      put_number(text, area.pages);
      text += '\t';
      put_number(text, area.entries);
      text += '\t';
      put_number(text, area.bytes);
      text += '\n';
      flush(kManifestPiece);
    }
    each_file([&](std::string_view path, const FileRecord& record) {
      text += "file\t";
      put_escaped(text, path);
      if (record.known) {
        text += '\t';
        put_number(text, record.size);
        text += '\t';
        put_hex16(text, record.hash);
      } else {
        text += "\t-\t-";
      }
      text += '\n';
      flush(kManifestPiece);
    });
    flush(1);
  }

  template <typename EachFile>
  void write_manifest(const std::vector<SiteAreaRecord>& areas, EachFile&& each_file) {
    auto output = files_.create_host_replacement(manifest_);
    put_manifest(areas, each_file, [&](std::string_view piece) { output->write(piece); });
    output->close();
  }

  // Puts a stage's files in place: a folder that was not there whose files are all of the
  // stage moved whole from the staging tree, the other folders not there made, and the files
  // of each folder renamed into it by one job; folders at once. `below`: the stages of the
  // files below each folder not there (stages_below()).
  void put_in_place(SiteStage stage, const std::unordered_map<std::string, unsigned>& below);
  // Of each folder not there, the stages of the files to go below it (bits 1 << stage), and
  // kNotInTree where one of them is not in the staging tree.
  std::unordered_map<std::string, unsigned> stages_below() const;
  static constexpr unsigned kNotInTree = 1u << 8;

  // The folders' new names made durable: on a host with one call for the whole file system,
  // that call (one a stage, where an fsync a folder would wait for the disk thousands of
  // times), else an fsync of each folder.
  void sync_folders(const std::set<std::string>& folders) {
    if (folders.empty() || files_.sync_host_file_system(root_)) return;
    for (const std::string& folder : folders) {
      files_.sync_host_directory(folder.empty() ? root_ : join(folder));
    }
  }

  // Whether this run wrote the file at `path` or found it the same: `at` walks outcomes_ from
  // its start, the paths asked for in order (previous_ and outcomes_ are both by path).
  using OutcomeAt = std::map<std::string, Outcome, std::less<>>::const_iterator;
  bool this_run_has(OutcomeAt& at, std::string_view path) const {
    while (at != outcomes_.end() && std::string_view(at->first) < path) ++at;
    return at != outcomes_.end() && at->first == path;
  }

  FileSystem& files_;
  std::string root_;
  std::string staging_;
  std::string manifest_;
  // A file of the last manifest: its path (in last_paths_), what the manifest says of it, and
  // whether this run keeps it as it is (keep(); a file this run writes is in outcomes_
  // instead).
  struct LastFile {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    std::size_t offset = 0;    // of its path in last_paths_
    std::uint32_t length = 0;  // of its path
    std::uint32_t line = 0;    // of the manifest
    bool known = false;        // its size and hash are the file's
    bool kept = false;
    FileRecord record() const { return FileRecord{known, size, hash}; }
  };
  std::string_view path_of(const LastFile& last) const {
    return std::string_view(last_paths_).substr(last.offset, last.length);
  }
  // The file of the last manifest at `relative`, or none.
  LastFile* find_last(std::string_view relative) {
    const auto at = std::lower_bound(
        previous_.begin(), previous_.end(), relative,
        [&](const LastFile& last, std::string_view path) { return path_of(last) < path; });
    return at != previous_.end() && path_of(*at) == relative ? &*at : nullptr;
  }
  const LastFile* find_last(std::string_view relative) const {
    return const_cast<SiteFolderImpl*>(this)->find_last(relative);
  }
  std::string last_paths_;          // the paths of the last manifest's files, one after another
  std::vector<LastFile> previous_;  // the files of the last manifest, by path
  bool unsorted_ = false;           // previous_ as read is not by path (yet)
  std::vector<SiteAreaRecord> previous_areas_;
  FileRecord previous_manifest_;  // the size and hash of the last manifest as read
  std::vector<SiteAreaRecord> areas_;
  std::unordered_map<std::string, std::size_t> area_index_;  // areas_ by key
  std::map<std::string, Outcome, std::less<>>
      outcomes_;  // what this run did with each file, by path
  // The folders of the site looked at for a new file: whether each is there (or made since).
  std::unordered_map<std::string, bool> folders_;
  std::set<std::string, std::less<>> staged_folders_;  // the staging tree's folders made
  bool staging_made_ = false;
  std::uint32_t temporaries_ = 0;
  std::set<std::string> writing_;  // the paths of the writers not yet finished or dropped
  bool committed_ = false;
  // Held by every call from outside (but previous_areas(), whose areas stay as read) and by a
  // writer's calls into the folder: the writers of one folder may write on several threads.
  mutable std::mutex mutex_;
  Workers workers_;  // last: its threads end before anything they use goes
};

Writer::Writer(SiteFolderImpl& folder, std::string relative, SiteStage stage)
    : folder_(folder), relative_(std::move(relative)), stage_(stage) {}

Writer::~Writer() {
  // Unfinished: the temporary (if any) goes with temporary_.
  if (!finished_) {
    const std::lock_guard lock(folder_.mutex());
    folder_.writer_closed(relative_);
  }
}

void Writer::write(std::string_view bytes) {
  if (finished_) {
    throw RunError(kInternalError, error_text(kInternalError) + " (written after its finish)",
                   relative_);
  }
  hash_.update(bytes);
  size_ += bytes.size();
  if (held_.size() + bytes.size() <= kHeldBytes) {
    held_.append(bytes);
    return;
  }
  // Beyond what is held, the bytes stream through the temporary in pieces of up to that size.
  if (!temporary_) temporary_ = folder_.new_temporary(temporary_number_);
  if (!held_.empty()) {
    temporary_->write(held_);
    held_.clear();
  }
  if (bytes.size() > kHeldBytes / 2) {
    temporary_->write(bytes);
  } else {
    held_.append(bytes);
  }
}

bool Writer::finish() {
  if (finished_) {
    throw RunError(kInternalError, error_text(kInternalError) + " (finished twice)", relative_);
  }
  const std::uint64_t hash = hash_.digest();
  bool same = false;
  std::optional<SiteFolderImpl::TemporaryWrite> pending;
  {
    const std::lock_guard lock(folder_.mutex());
    same = folder_.unchanged(relative_, size_, hash);
    finished_ = true;
    folder_.writer_closed(relative_);
    if (!same) {
      // Closed, it stays for the commit.
      pending = folder_.prepare_temporary(relative_, temporary_number_, std::move(temporary_),
                                          std::exchange(held_, {}));
    }
    folder_.finished(relative_, stage_, !same, temporary_number_, FileRecord{true, size_, hash});
  }
  if (pending) {
    folder_.give_write(std::move(*pending));
  } else {
    temporary_.reset();  // dropped: the temporary (if any) goes
  }
  held_ = std::string();
  return !same;
}

SiteFolder::Changes SiteFolderImpl::commit() {
  const std::lock_guard lock(mutex_);
  if (committed_) {
    throw RunError(kInternalError, error_text(kInternalError) + " (the site committed twice)",
                   root_, root_);
  }
  if (!writing_.empty()) {
    throw RunError(kInternalError,
                   error_text(kInternalError) + " (a file of the site is still being written)",
                   root_, root_);
  }
  // Every temporary written and closed, or the first failure: nothing has changed yet.
  workers_.wait();
  Changes changes;
  std::vector<std::string> temporaries;
  for (const auto& [path, outcome] : outcomes_) {
    if (outcome.fate == Fate::written) {
      temporaries.push_back(temporary_of(path, outcome.temporary));
      ++changes.written;
    } else {
      ++changes.unchanged;
    }
  }
  if (!temporaries.empty()) {
    // One barrier: every new file's bytes are on the disk before any takes its place.
    files_.sync_host_files(staging_, temporaries);
    temporaries = std::vector<std::string>();
    // Before the first rename, the manifest takes in every file this commit puts in place,
    // with no hash: a run stopped from here on leaves each of them old or new, and the next
    // one knows them all as Tovask's (to write again, or remove) and trusts neither version's
    // hash. An area recorded otherwise than before loses its fingerprint, so that its pages
    // are made again.
    std::vector<SiteAreaRecord> pending_areas = previous_areas_;
    for (SiteAreaRecord& area : pending_areas) {
      const auto now = area_index_.find(area.key);
      if (now != area_index_.end() && !same_area(areas_[now->second], area)) {
        area.fingerprint.clear();
      }
    }
    // The files of the last manifest and those this run writes, by path (both maps are).
    write_manifest(pending_areas, [&](const auto& put_file) {
      auto last = previous_.begin();
      const FileRecord unknown;
      for (const auto& [path, outcome] : outcomes_) {
        if (outcome.fate != Fate::written) continue;
        for (; last != previous_.end() && path_of(*last) < path; ++last) {
          put_file(path_of(*last), last->record());
        }
        if (last != previous_.end() && path_of(*last) == path) ++last;
        put_file(path, unknown);
      }
      for (; last != previous_.end(); ++last) put_file(path_of(*last), last->record());
    });
  }

  // Stage by stage: what is linked before what links to it, each stage's folders synced
  // before the next stage starts.
  const std::unordered_map<std::string, unsigned> below = stages_below();
  for (const SiteStage stage : {SiteStage::pages, SiteStage::lists, SiteStage::index}) {
    put_in_place(stage, below);
  }

  // Then what the last run wrote and this one did not: the index that linked it is replaced.
  // A file whose size is no longer the one Tovask gave it is someone else's now: it stays, and
  // the manifest forgets it. A folder goes only when nothing is left in it.
  std::set<std::string> emptied;
  OutcomeAt written = outcomes_.cbegin();
  for (const LastFile& last : previous_) {
    const std::string_view path = path_of(last);
    if (this_run_has(written, path)) continue;
    if (last.kept) {
      ++changes.kept;
      continue;
    }
    const FileRecord record = last.record();
    // Its folders may go, even where the file is gone already: a run stopped after removing
    // the files of an area and before removing its folder leaves the folder to this one.
    for (std::string_view folder = folder_of(path); !folder.empty(); folder = folder_of(folder)) {
      emptied.insert(std::string(folder));
    }
    const std::string host = join(path);
    const HostEntry there = files_.host_entry(host);
    if (there.kind != HostEntry::Kind::file || (record.known && there.size != record.size))
      continue;
    if (files_.remove_host_file(host)) ++changes.removed;
  }
  std::set<std::string> touched;
  if (changes.removed > 0) touched.insert("");
  // Deepest first: a folder's own folders go before it.
  std::vector<std::string> folders(emptied.begin(), emptied.end());
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
  });
  for (const std::string& folder : folders) {
    if (files_.remove_empty_host_directory(join(folder))) {
      touched.insert(std::string(folder_of(folder)));
    }
  }
  for (const std::string& folder : folders) touched.insert(folder);
  sync_folders(touched);

  // Last, the manifest of this run: not written again when it says what the last one said,
  // which can be so only where no file was written (the manifest on the disk lists those
  // without their sizes since before the renames) and none removed.
  const auto this_run = [&](const auto& put_file) {
    // The files it wrote or found the same, and those it kept, by path.
    auto kept = previous_.begin();
    const auto put_kept_before = [&](const std::string* path) {
      for (; kept != previous_.end() && (path == nullptr || path_of(*kept) < *path); ++kept) {
        if (kept->kept) put_file(path_of(*kept), kept->record());
      }
      if (path != nullptr && kept != previous_.end() && path_of(*kept) == *path) ++kept;
    };
    for (const auto& [path, outcome] : outcomes_) {
      put_kept_before(&path);
      put_file(path, outcome.record);
    }
    put_kept_before(nullptr);
  };
  bool same = false;
  if (changes.written == 0 && changes.removed == 0 && previous_manifest_.known) {
    StreamHash hash;
    std::uint64_t size = 0;
    put_manifest(areas_, this_run, [&](std::string_view piece) {
      hash.update(piece);
      size += piece.size();
    });
    same = previous_manifest_.size == size && previous_manifest_.hash == hash.digest();
  }
  if (!same) write_manifest(areas_, this_run);
  clear_staging();
  committed_ = true;
  return changes;
}

std::unordered_map<std::string, unsigned> SiteFolderImpl::stages_below() const {
  std::unordered_map<std::string, unsigned> stages;
  for (const auto& [path, outcome] : outcomes_) {
    if (outcome.fate != Fate::written) continue;
    const unsigned bit =
        outcome.temporary == 0 ? 1u << static_cast<unsigned>(outcome.stage) : kNotInTree;
    for (std::string_view up = folder_of(path); !up.empty() && to_make(std::string(up));
         up = folder_of(up)) {
      stages[std::string(up)] |= bit;
    }
  }
  return stages;
}

void SiteFolderImpl::put_in_place(SiteStage stage,
                                  const std::unordered_map<std::string, unsigned>& below) {
  const unsigned bit = 1u << static_cast<unsigned>(stage);
  // The missing folders on the way that are made here (a folder sorts before those in it),
  // those moved whole from the staging tree, and the stage's other files by the folder they go
  // into (host paths: from, to).
  std::set<std::string> make;
  std::set<std::string> whole;
  struct Rename {
    std::string from;
    std::string to;
    bool fresh;  // nothing of the last run's where it goes
  };
  std::map<std::string, std::vector<Rename>> by_folder;
  for (const auto& [path, outcome] : outcomes_) {
    if (outcome.fate != Fate::written || outcome.stage != stage) continue;
    const std::string folder(folder_of(path));
    // The folders yet to make on the way, from the top: the first whose files are all this
    // stage's, in the tree, goes whole; those above it are made.
    std::vector<std::string> missing;
    for (std::string_view up = folder; !up.empty() && to_make(std::string(up));
         up = folder_of(up)) {
      missing.emplace(missing.begin(), up);
    }
    bool moved = false;
    for (const std::string& up : missing) {
      if (outcome.temporary == 0 && (whole.count(up) > 0 || below.at(up) == bit)) {
        whole.insert(up);
        moved = true;
        break;
      }
      if (up != folder) make.insert(up);
    }
    if (!moved) {
      by_folder[folder].push_back(
          Rename{temporary_of(path, outcome.temporary), join(path), find_last(path) == nullptr});
    }
  }
  // In a folder, the files new to it go in before those that replace others: the new version
  // of a page may link a page that is new (an area grown by a page), never the other way.
  for (auto& [folder, renames] : by_folder) {
    std::stable_partition(renames.begin(), renames.end(),
                          [](const Rename& rename) { return rename.fresh; });
  }
  std::set<std::string> touched;  // the folders whose names change
  for (const std::string& folder : make) {
    files_.make_host_directory(join(folder));
    folders_[folder] = true;
    touched.emplace(folder_of(folder));
  }
  for (const std::string& folder : whole) {
    // It and every folder in it are there now (and their names to be made durable).
    touched.emplace(folder_of(folder));
    for (const auto& [inner, stages] : below) {
      if (inner == folder || (inner.starts_with(folder) && inner[folder.size()] == '/')) {
        folders_[inner] = true;
        touched.insert(inner);
      }
    }
    workers_.give([this, from = tree_host(folder), to = join(folder)] {
      files_.rename_host_directory(from, to);
    });
  }
  for (auto& [folder, renames] : by_folder) {
    const bool made = to_make(folder);
    if (made) {
      folders_[folder] = true;
      touched.emplace(folder_of(folder));
    }
    touched.insert(folder);
    workers_.give([this, made, host = join(folder), renames = std::move(renames)] {
      if (made) files_.make_host_directory(host);
      for (const Rename& rename : renames) files_.rename_host_file(rename.from, rename.to);
    });
  }
  workers_.wait();
  sync_folders(touched);
}

}  // namespace

std::unique_ptr<SiteFolder> SiteFolder::open(FileSystem& files, const std::string& host_dir,
                                             int workers) {
  std::string root = host_dir;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  auto folder =
      std::make_unique<SiteFolderImpl>(files, std::move(root), worker_count(files, workers));
  folder->open();
  return folder;
}

}  // namespace tovask
