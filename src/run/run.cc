#include "run/run.h"

#include <functional>
#include <utility>
#include <vector>

#include "publish/side_outputs.h"
#include "publish/sink_thread.h"
#include "reports/date_time.h"
#include "reports/templates.h"
#include "run/outputs.h"
#include "run/stale_temporaries.h"
#include "system/clock.h"
#include "system/interrupt_cleanup.h"
#include "system/run_error.h"

namespace tovask {

namespace {

constexpr int kExitAreaFileMissing = 53;

// The state of earlier runs, read before anything is written: a state that does not parse
// stops the run here. The run's news are told against today and the plan's new-days window.
void read_state(Run& run, Platform& platform) {
  const std::optional<std::string> path = run.plan.state();
  if (!path) return;
  run.state = std::make_unique<EntryState>(EntryState::read_host_file(platform.files, *path));
  const DateTime now = platform.clock.text_now();
  const CalendarDate today{now.year, now.month, now.day};
  run.new_since = date_of_day(day_number(today) - run.plan.new_days);
  run.state->start_run(today, *run.new_since);
}

// A side output's file as its output sees it: closing it only completes it on the disk. The
// run keeps the file itself (Run::held_files) and puts it in place when the run completes.
class HeldFile : public OutputFile {
 public:
  explicit HeldFile(OutputFile& file) : file_(file) {}
  void write(std::string_view bytes) override { file_.write(bytes); }
  void complete() override { file_.complete(); }
  void close() override { file_.complete(); }
  const FileName& name() const override { return file_.name(); }

 private:
  OutputFile& file_;
};

// Work a side output leaves until the run completes, in the place of a held file: done when
// the held files take their places.
class CompletionStep : public OutputFile {
 public:
  explicit CompletionStep(std::function<void()> step) : step_(std::move(step)) {}
  void write(std::string_view) override {}
  void close() override {
    if (step_) std::exchange(step_, nullptr)();
  }
  const FileName& name() const override { return name_; }

 private:
  std::function<void()> step_;
  FileName name_;
};

std::unique_ptr<OutputFile> held(Run& run, std::unique_ptr<OutputFile> file) {
  run.held_files.push_back(std::move(file));
  return std::make_unique<HeldFile>(*run.held_files.back());
}

// The side outputs, each streamed to its temporary while the areas are read: each row of the
// output table the plan holds makes its own sink.
std::unique_ptr<AreaSink> open_side_outputs(Run& run, Platform& platform) {
  std::vector<std::unique_ptr<ModernSink>> outputs;
  const OutputPaths paths = run.plan.outputs();
  const std::vector<FileStamp> run_files = run_file_stamps(run.plan, platform.files);
  for (const PlannedFile& file : run.plan.files) {
    const OutputRow* row = output_row(file.role);
    if (row == nullptr || !row->make) continue;
    // With a state kept the page and the catalogue mark the new entries.
    outputs.push_back(row->make(
        OutputContext{file.path, run.settings, run.state != nullptr, run.date_text, platform.clock,
                      run.plan.site_url, paths,
                      [&](const std::string& path) {
                        return held(run, platform.files.create_host_replacement(path));
                      },
                      platform.files,
                      [&](std::function<void()> step) {
                        run.held_files.push_back(std::make_unique<CompletionStep>(std::move(step)));
                      },
                      run_files, run.plan.download_url}));
  }
  // A state kept without an output still learns every entry.
  if (outputs.empty() && !run.state) return nullptr;
  // On a thread of their own, beside the listing (the state too: the run's thread touches it
  // again only once finish() has waited for that thread).
  return on_own_thread(
      make_side_outputs(std::move(outputs), platform.clock.text_now().year, run.state.get()));
}

// One run at a time on a board: a second one would interleave its listing with the first's,
// and a --write-areas would replace fileinfo.sys under it. Held from before the area file is
// opened (a run removes an empty one) until the run's last file is in place.
std::unique_ptr<InputFile> hold_board(FileSystem& files) { return lock_board(files); }

// The files this run replaces, in the order they take their place (the classic files, the
// side outputs, the state), for the line a stop signal prints; forgotten when the run is over.
struct FilesForStopLine {
  explicit FilesForStopLine(const RunPlan& plan) {
    for (const PlannedFile& file : plan.replaced_outputs()) {
      if (!file.host) register_run_file(file.path, true);
    }
    for (const PlannedFile& file : plan.replaced_outputs()) {
      if (file.host && file.role != FileRole::state) register_run_file(file.path, false);
    }
    if (const auto state = plan.state()) register_run_file(*state, false);
  }
  ~FilesForStopLine() { clear_run_files(); }
  FilesForStopLine(const FilesForStopLine&) = delete;
  FilesForStopLine& operator=(const FilesForStopLine&) = delete;
};

// From the start of a run to its end the board's directories change only by the run's own
// hand (until the batch file, see finish_run): the file system may keep their listings.
struct KeptListings {
  explicit KeptListings(FileSystem& board) : files(board) { files.keep_directory_listings(true); }
  ~KeptListings() { files.keep_directory_listings(false); }
  KeptListings(const KeptListings&) = delete;
  KeptListings& operator=(const KeptListings&) = delete;
  FileSystem& files;
};

}  // namespace

int run_board(const ToolOptions& options, Platform& platform) {
  const KeptListings kept(platform.files);
  platform.console.clear_screen();
  // Released after `run` is gone: its temporaries are removed under the lock. A folder without
  // an area file is no board: the run says so below and leaves no lock file there.
  const std::unique_ptr<InputFile> board_lock =
      platform.files.exists(kAreaFileName) ? hold_board(platform.files) : nullptr;
  Run run;
  run.areas = open_area_file(platform.files, platform.console);
  if (!run.areas) return kExitAreaFileMissing;
  run.start_time = whole_seconds_of_day(platform.clock);

  run.settings = run_settings_of(options);
  write_banner_and_settings(run.settings, platform.console);

  run.plan = make_run_plan(run.settings, *run.areas, side_output_paths(options));
  if (const auto clash = output_clash(run.plan, platform.files)) throw clash_error(*clash);
  // A directory the run cannot write in stops it now, not once the files before it are in place.
  if (const auto refused = unwritable_outputs(run.plan, platform.files); !refused.empty()) {
    throw refused.front().error;
  }
  read_state(run, platform);
  const FilesForStopLine named(run.plan);
  remove_stale_temporaries(run.plan, platform.files);

  run.date_text = make_date_text(platform.clock);
  run.listing.emplace(platform.files.create_replacement(run.plan.listing()),
                      ListingLayout{run.settings.format_for_printers, run.settings.listing_title,
                                    run.settings.max_security, run.date_text},
                      platform.clock);
  run.side_outputs = open_side_outputs(run, platform);

  const ListedBoard board =
      list_areas(*run.areas, run.settings.max_security, *run.listing, run.side_outputs.get(),
                 lists_area_directories(run.plan), run.plan.download_url.has_value(),
                 options.skip_missing_areas, platform);
  finish_run(run, board, platform);

  run.areas.reset();
  platform.console.end_line();
  write_line(platform.console, "Thanks for Using Tovask!");
  return 0;
}

}  // namespace tovask
