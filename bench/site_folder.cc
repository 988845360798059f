// What a site of many files costs the site folder (src/publish/site_folder.h), as a measuring
// tool (not part of Tovask): a site of AREAS folders of PAGES pages each (2 to 6 KiB a page) is
// written into DIR/site three times: new, unchanged, then every page changed; each run's time
// is printed, split into the writes (put and finish) and the commit. With "fdatasync" the
// barrier is one fdatasync() a file instead of the file system's one syncfs(); "workers=N"
// gives the folder N threads (0: all on the caller's; without, as many as the folder takes);
// "new" makes only the first run (for strace -c -f of a site written into an empty folder).
//
//   cmake --build --preset default &&
//   g++ -O2 -std=c++20 -Isrc -o site_bench bench/site_folder.cc build/default/libtovask_core.a &&
//   ./site_bench DIR [AREAS PAGES [fdatasync] [workers=N] [new]]

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "publish/site_folder.h"
#include "system/file_system_wrapper.h"
#include "system/posix_files.h"

namespace {

using Clock = std::chrono::steady_clock;

// The calls a wrapper of the POSIX file system passes on as they are, and says it has.
class PosixWrapper : public tovask::FileSystemWrapper {
 public:
  explicit PosixWrapper(tovask::FileSystem& target) : FileSystemWrapper(target), inner_(target) {}
  bool concurrent_host_calls() const override { return true; }
  bool renames_host_directories() const override { return true; }
  void rename_host_directory(std::string_view from, std::string_view to) override {
    inner_.rename_host_directory(from, to);
  }

 private:
  tovask::FileSystem& inner_;
};

class DataSyncEach : public PosixWrapper {
 public:
  using PosixWrapper::PosixWrapper;
  void sync_host_files(std::string_view, const std::vector<std::string>& files) override {
    for (const std::string& file : files) {
      const int fd = ::open(file.c_str(), O_RDONLY);
      if (fd < 0 || ::fdatasync(fd) != 0) std::perror(file.c_str()), std::exit(1);
      ::close(fd);
    }
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The time a run spends in the calls of a commit, by call (renames: summed over the folder's
// threads).
class Timed : public PosixWrapper {
 public:
  using PosixWrapper::PosixWrapper;
  Clock::duration barrier{}, folder_syncs{}, manifests{};
  std::atomic<Clock::rep> renames{0}, folders{0};
  void sync_host_files(std::string_view d, const std::vector<std::string>& f) override {
    const auto start = Clock::now();
    FileSystemWrapper::sync_host_files(d, f);
    barrier += Clock::now() - start;
  }
  void rename_host_file(std::string_view from, std::string_view to) override {
    const auto start = Clock::now();
    FileSystemWrapper::rename_host_file(from, to);
    renames += (Clock::now() - start).count();
  }
  void rename_host_directory(std::string_view from, std::string_view to) override {
    const auto start = Clock::now();
    PosixWrapper::rename_host_directory(from, to);
    renames += (Clock::now() - start).count();
  }
  void make_host_directory(std::string_view d) override {
    const auto start = Clock::now();
    FileSystemWrapper::make_host_directory(d);
    folders += (Clock::now() - start).count();
  }
  bool sync_host_file_system(std::string_view d) override {
    const auto start = Clock::now();
    const bool synced = FileSystemWrapper::sync_host_file_system(d);
    folder_syncs += Clock::now() - start;
    return synced;
  }
  void sync_host_directory(std::string_view d) override {
    const auto start = Clock::now();
    FileSystemWrapper::sync_host_directory(d);
    folder_syncs += Clock::now() - start;
  }
  std::unique_ptr<tovask::OutputFile> create_host_replacement(std::string_view p) override {
    // The manifest: its write, sync and rename happen before the next call.
    const auto start = Clock::now();
    auto file = FileSystemWrapper::create_host_replacement(p);
    manifests += Clock::now() - start;
    return file;
  }
  void report() {
    std::printf(
        "           barrier %.1f ms, folders made %.1f ms, renames %.1f ms, folder syncs %.1f ms\n",
        ms(barrier), ms(Clock::duration(folders.load())), ms(Clock::duration(renames.load())),
        ms(folder_syncs));
    barrier = folder_syncs = manifests = {};
    renames = folders = 0;
  }
};

void run(tovask::FileSystem& files, const std::string& root, int areas, int pages, int version,
         const char* what, int workers) {
  const auto start = Clock::now();
  auto folder = tovask::SiteFolder::open(files, root, workers);
  std::string page;
  for (int a = 0; a < areas; ++a) {
    for (int p = 0; p < pages; ++p) {
      const std::string path = "area/a" + std::to_string(a) + "/" + std::to_string(p) + ".html";
      page = path + " version " + std::to_string(version) + "\n";
      const std::size_t length = 2048 + static_cast<std::size_t>((a * 7919 + p * 104729) % 4096);
      while (page.size() < length) page += "<tr class=\"entry\"><td>FILE.ZIP</td></tr>\n";
      folder->put(path, page, tovask::SiteStage::pages);
    }
  }
  folder->put("index.html", "index " + std::to_string(version), tovask::SiteStage::index);
  const auto written = Clock::now();
  const tovask::SiteFolder::Changes changes = folder->commit();
  const auto done = Clock::now();
  std::printf("%-10s %6llu written %6llu unchanged: %8.1f ms (writes %7.1f ms, commit %7.1f ms)\n",
              what, static_cast<unsigned long long>(changes.written),
              static_cast<unsigned long long>(changes.unchanged), ms(done - start),
              ms(written - start), ms(done - written));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: site_bench DIR [AREAS PAGES [fdatasync] [workers=N] [new]]\n");
    return 2;
  }
  const std::string root = std::string(argv[1]) + "/site";
  const int areas = argc > 3 ? std::atoi(argv[2]) : 100;
  const int pages = argc > 3 ? std::atoi(argv[3]) : 100;
  bool data_sync_each = false, only_new = false;
  int workers = tovask::SiteFolder::kAutomaticWorkers;
  for (int i = 4; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "fdatasync") {
      data_sync_each = true;
    } else if (option == "new") {
      only_new = true;
    } else if (option.starts_with("workers=")) {
      workers = std::atoi(argv[i] + 8);
    } else {
      return std::fprintf(stderr, "unknown option %s\n", argv[i]), 2;
    }
  }
  tovask::PosixFileSystem posix;
  DataSyncEach data_sync(posix);
  tovask::FileSystem& files = data_sync_each ? static_cast<tovask::FileSystem&>(data_sync) : posix;
  Timed timed(files);
  try {
    run(timed, root, areas, pages, 1, "new", workers);
    timed.report();
    if (only_new) return 0;
    run(timed, root, areas, pages, 1, "unchanged", workers);
    timed.report();
    run(timed, root, areas, pages, 2, "changed", workers);
    timed.report();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
