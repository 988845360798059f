// The find data of a board, as a measuring tool for bench/find_size.py (not part of Tovask):
// reads each FILES.BBS named in LIST (one host path a line) as the site's areas, entries on
// pages of 2,000, feeds them to FindIndexWriter over a folder that writes straight into OUT
// (with index.html holding the find box and site.js the find script, to try it in a browser),
// and prints the bytes read, the bytes of find/, the files, the time and the peak memory.
//
//   g++ -O2 -std=c++20 -Isrc -o find_size bench/find_size.cc build/default/libtovask_core.a
//   ./find_size LIST OUT

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "filelists/modern_line.h"
#include "publish/site_find.h"
#include "publish/site_find_script.h"

namespace fs = std::filesystem;
using namespace tovask;

namespace {

// Runs each listing through one pipeline and reports what came out. main cuts the slurped text
// into lines, the line reader sorts them into kinds, and an entry waits until its continuation
// lines are gathered before it goes to the index writer. The writer closes each area in turn and
// produces its files at the end through DirectoryFolder, whose put does both the storing and the
// counting. The folder must outlive the writer, and its totals are copied before the try-out page
// is put.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class FileScratch : public ScratchFile {
 public:
  FileScratch() : file_(std::tmpfile()) {}
  ~FileScratch() override { std::fclose(file_); }
  void write(std::string_view bytes) override {
    // Reads and writes share one file position, so each write goes back to the end first; C also
    // demands a seek between reading and writing the same stream.
    std::fseek(file_, 0, SEEK_END);
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    size_ += bytes.size();
  }
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
    std::fseek(file_, static_cast<long>(offset), SEEK_SET);
    return std::fread(buffer, 1, n, file_);
  }
  std::uint64_t size() const override { return size_; }

 private:
  std::FILE* file_;
  std::uint64_t size_ = 0;
};

class DirectoryFolder : public SiteFolder {
 public:
  explicit DirectoryFolder(fs::path root) : root_(std::move(root)) {}
  // The bytes and files grow on every put, even of an unchanged file; only changed tells the two
  // apart.
  std::uint64_t bytes = 0, files = 0, changed = 0, largest = 0;
  std::string largest_name;

  // The text gathers in memory and reaches the disk only in finish, through put, so that streamed
  // files are compared and counted like the others. The writer holds a plain pointer to the folder
  // and must not outlive it.
  std::unique_ptr<SiteFileWriter> create(std::string_view relative, SiteStage) override {
    struct Writer : SiteFileWriter {
      DirectoryFolder* folder;
      std::string path, text;
      void write(std::string_view b) override { text.append(b); }
      bool finish() override { return folder->put(path, text, SiteStage::lists); }
    };
    auto w = std::make_unique<Writer>();
    w->folder = this;
    w->path = std::string(relative);
    return w;
  }
  bool put(std::string_view relative, std::string_view text, SiteStage) override {
    const fs::path path = root_ / std::string(relative);
    // Comparing before writing leaves an equal file untouched, so a second run over the same OUT
    // and LIST can show how many files a change really rewrites.
    const bool same = fs::exists(path) && slurp(path) == text;
    fs::create_directories(path.parent_path());
    if (!same) std::ofstream(path, std::ios::binary).write(text.data(), text.size());
    bytes += text.size();
    ++files;
    changed += same ? 0 : 1;
    // Only a greater size replaces the record, so of equal files the first one put is named.
    if (text.size() > largest) largest = text.size(), largest_name = std::string(relative);
    return !same;
  }
  void keep(std::string_view) override {}
  bool holds(std::string_view relative) const override {
    return fs::exists(root_ / std::string(relative));
  }
  std::optional<std::string> read(std::string_view relative) override {
    if (!holds(relative)) return std::nullopt;
    return slurp(root_ / std::string(relative));
  }
  const std::vector<SiteAreaRecord>& previous_areas() const override { return areas_; }
  void record_area(SiteAreaRecord) override {}
  std::unique_ptr<ScratchFile> scratch() override { return std::make_unique<FileScratch>(); }
  // Nothing is left to do here, since put writes straight to the final place.
  Changes commit() override { return {}; }

 private:
  fs::path root_;
  std::vector<SiteAreaRecord> areas_;
};

// Builds an id by escaping every byte but ASCII letters, digits and dots as an underscore and two
// hex digits: "A-B.ZIP" becomes "f-A_2DB.ZIP". A repeated name gets its count, so the second is
// "f-A_2DB.ZIP-2". As a hyphen within a name is escaped, the suffix can't be mistaken for part of
// another name.
std::string row_id(const std::string& name, std::map<std::string, int>& seen) {
  std::string id = "f-";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 && u < 128) {
      id += c;
    } else if (c == '.') {
      id += c;
    } else {
      // Room for the underscore, two digits and the closing null; a byte never needs more than
      // two.
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02X", u);
      id += hex;
    }
  }
  const int n = ++seen[name];
  if (n > 1) id += "-" + std::to_string(n);
  return id;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return std::fprintf(stderr, "usage: find_size LIST OUT\n"), 2;
  const auto start = std::chrono::steady_clock::now();
  DirectoryFolder folder(argv[2]);
  std::uint64_t read_bytes = 0, entries = 0;
  {
    // The enclosing block destroys the writer before the clock is read, so its clean-up counts in
    // the time.
    FindIndexWriter writer(folder);
    std::ifstream list(argv[1]);
    int area = 0;
    for (std::string path; std::getline(list, path);) {
      if (path.empty()) continue;
      const std::string text = slurp(path);
      read_bytes += text.size();
      // Areas are numbered from 1, and blank lines in LIST use up no number.
      const std::string folder_name = "area/a" + std::to_string(++area);
      writer.begin_area(fs::path(path).filename().string());
      ModernLineReader reader(2026);
      struct Pending {
        std::string page, row_id, name, description;
      } pending;
      bool open = false;
      std::map<std::string, int> seen;
      std::uint64_t k = 0;
      // Hands over the waiting entry, if there is one; clearing open makes a second call harmless.
      const auto flush = [&] {
        if (open) writer.add({pending.page, pending.row_id, pending.name, pending.description});
        open = false;
      };
      std::size_t pos = 0;
      int number = 0;
      // A listing ends at its first Ctrl-Z. Without one, find gives npos, the largest value, and
      // min falls back to the text's size.
      const std::size_t stop = std::min(text.find('\x1a'), text.size());
      while (pos < stop) {
        std::size_t nl = text.find('\n', pos);
        // The last line may lack its LF, or have it only beyond the Ctrl-Z; either way it ends at
        // stop.
        if (nl == std::string::npos || nl > stop) nl = stop;
        std::string_view line(text.data() + pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = nl + 1;
        const ModernLine m = reader.read(line, ++number);
        if (m.kind == ModernKind::entry) {
          flush();
          open = true;
          pending.name = std::string(m.name);
          pending.row_id = row_id(pending.name, seen);
          // k still counts the entries before this one: 0 to 1999 go to index.html, 2000 to 3999
          // to 2.html.
          pending.page = folder_name + "/" +
                         (k / 2000 == 0 ? std::string("index") : std::to_string(k / 2000 + 1)) +
                         ".html";
          pending.description = std::string(m.description) + "\n";
          ++k;
          ++entries;
        } else if (m.kind == ModernKind::continuation && open) {
          // Each line keeps its own newline, so the description's line breaks survive. A
          // continuation with no entry open falls to the last branch and is dropped.
          pending.description += std::string(m.description) + "\n";
        } else {
          flush();
        }
      }
      // The last entry has no later line to push it out.
      flush();
      writer.end_area();
    }
    writer.write();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Copied now, because the two puts below would add the page and the script to these totals.
  const std::uint64_t find_bytes = folder.bytes, find_files = folder.files;
  const std::uint64_t find_changed = folder.changed;
  folder.put("index.html",
             "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; "
             "script-src 'self'; style-src 'self'; img-src 'self'; object-src 'none'; "
             "base-uri 'none'; form-action 'none'\"><title>Find</title><script src=\"./site.js\" "
             "defer></script></head>"
             "<body data-page=\"index\" data-root=\".\"><main><section class=\"find\" "
             "aria-label=\"Find a file\"><input type=\"search\" id=\"find\" placeholder=\"Find a "
             "file\" aria-label=\"Find a file\" hidden><div id=\"find-results\"><p "
             "role=\"status\"></p><ol></ol></div></section></main></body></html>\n",
             SiteStage::index);
  folder.put("site.js", kFindScript, SiteStage::lists);
  // The peak of this program's own memory (after exec: getrusage may count the parent's).
  long peak = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // atol skips the blanks after the six-character label and stops at the unit, leaving the
    // figure in KiB.
    if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
  }
  // Without a figure from /proc, getrusage serves instead; Linux gives ru_maxrss in KiB too.
  if (peak == 0) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    peak = usage.ru_maxrss;
  }
  std::printf(
      "FILES.BBS bytes %llu\nentries %llu\nfind bytes %llu\nfind files %llu\n"
      "files changed %llu\nlargest %s %llu\nseconds %.2f\npeak memory KiB %ld\n",
      static_cast<unsigned long long>(read_bytes), static_cast<unsigned long long>(entries),
      static_cast<unsigned long long>(find_bytes), static_cast<unsigned long long>(find_files),
      static_cast<unsigned long long>(find_changed), folder.largest_name.c_str(),
      static_cast<unsigned long long>(folder.largest), seconds, peak);
}
