#include "run/run.h"

#include <new>

#include <span>
#include <vector>

#include "filelists/list_area.h"
#include "publish/atom_feed.h"
#include "publish/html_page.h"
#include "publish/json_catalogue.h"
#include "publish/new_files_list.h"
#include "publish/side_outputs.h"
#include "publish/sink_thread.h"
#include "reports/date_time.h"
#include "reports/templates.h"
#include "system/clock.h"
#include "system/interrupt_cleanup.h"
#include "system/run_error.h"

namespace tovask {

namespace {

constexpr int kExitAreaFileMissing = 53;

// The console's line for an area --skip-missing-areas leaves out, within one screen line.
constexpr std::size_t kSkipLineColumns = Console::kColumns - 1;

void list_areas(Run& run, const ToolOptions& options, Platform& platform) {
  AreaFile& areas = *run.areas;
  Listing& listing = *run.listing;
  AreaSink* const side_outputs[] = {run.side_outputs.get()};
  const std::span<AreaSink* const> sinks(side_outputs, run.side_outputs ? 1 : 0);
  run.results.assign(static_cast<std::size_t>(areas.record_count()) + 1, AreaTotals{});
  run.listed = ListedAreas(run.settings.max_security);
  ListedAreas& listed = run.listed;
  // With --skip-missing-areas an area's FILES.BBS is opened before the area writes anything:
  // before its own page header, and before the area ahead of it looks ahead to it (the
  // listing's finish_area). One that cannot be opened leaves the area out of everything, as
  // if its security level were above the limit. The file opened waits here for its area.
  std::unique_ptr<InputFile> opened;
  int opened_area = 0;
  const auto can_be_listed = [&](int n, const AreaRecord& record) {
    if (opened_area == n) return true;
    try {
      opened = platform.files.open_read(area_files_bbs_path(record));
      opened_area = n;
      return true;
    } catch (const RunError& error) {
      if (!skips_area(error)) throw;
      listed.skip(n);
      std::string line = "Skipped Area " + number_text(n) + ") " + record.area_name() + ": " +
                         error.report_line().substr(4);  // without the "*** "
      if (line.size() > kSkipLineColumns) line.resize(kSkipLineColumns);
      write_line(platform.console, line);
      return false;
    }
  };
  const bool skip_missing = options.skip_missing_areas;
  for_each_listed_area(areas, listed, [&](int n, const AreaRecord& record) {
    if (skip_missing && !can_be_listed(n, record)) return;
    if (!listing.continued_page()) {
      listing.write_page_header(n, record.area_name(), record.area_name_length());
    }
    write_line(platform.console, "Working on Area " + number_text(n) + ") " + record.area_name());
    for (AreaSink* sink : sinks) {
      sink->begin_area(
          ListedArea{n, record.area_name(), record.security_level(), record.area_path()});
    }
    const AreaTotals totals =
        skip_missing ? list_area(std::move(opened), listing, sinks)
                     : list_area(area_files_bbs_path(record), listing, platform.files, sinks);
    opened_area = 0;
    run.results[static_cast<std::size_t>(n)] = totals;
    for (AreaSink* sink : sinks) sink->end_area(totals);
    if (skip_missing && n < areas.record_count()) {
      const AreaRecord& next = areas.read_area_record(n + 1);
      if (passes_security(next, listed.max_security())) can_be_listed(n + 1, next);
    }
    listing.finish_area(n, areas, listed);
  });
}

constexpr int kDefaultNewDays = 7;

// The state of earlier runs, read before anything is written: a state that does not parse
// stops the run here. The run's news are told against today and the new-days window.
void read_state(Run& run, const ToolOptions& options, Platform& platform) {
  if (!run.plan.state) return;
  run.state =
      std::make_unique<EntryState>(EntryState::read_host_file(platform.files, *run.plan.state));
  const DateTime now = platform.clock.text_now();
  const CalendarDate today{now.year, now.month, now.day};
  run.new_since = date_of_day(day_number(today) - options.new_days.value_or(kDefaultNewDays));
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

std::unique_ptr<OutputFile> held(Run& run, std::unique_ptr<OutputFile> file) {
  run.held_files.push_back(std::move(file));
  return std::make_unique<HeldFile>(*run.held_files.back());
}

// The side outputs, each streamed to its temporary while the areas are read.
std::unique_ptr<AreaSink> open_side_outputs(Run& run, const ToolOptions& options,
                                            Platform& platform) {
  std::vector<std::unique_ptr<ModernSink>> outputs;
  const auto create = [&](const std::string& path) {
    return held(run, platform.files.create_host_replacement(path));
  };
  // With a state kept the page and the catalogue mark the new entries.
  const bool news = run.state != nullptr;
  for (const PlannedFile& file : run.plan.files) {
    if (file.role == FileRole::web_page) {
      outputs.push_back(html_page_output(create(file.path), HtmlPageSettings{news}));
    } else if (file.role == FileRole::catalogue) {
      outputs.push_back(json_catalogue_output(create(file.path), JsonCatalogueSettings{news}));
    } else if (file.role == FileRole::new_files_list) {
      const RunSettings& settings = run.settings;
      outputs.push_back(new_files_output(
          create(file.path),
          ListingLayout{settings.format_for_printers, new_files_title(settings.title_text),
                        settings.max_security, run.date_text},
          platform.clock));
    } else if (file.role == FileRole::atom_feed) {
      outputs.push_back(atom_feed_output(
          create(file.path),
          AtomFeedSettings{options.site_url, run.plan.side_outputs.web_page, file.path}));
    }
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

// Temporaries a killed run left beside the files this run writes. A path that does not
// resolve has none; the run meets its error where it reaches it.
void remove_stale_temporaries(const RunPlan& plan, FileSystem& files) {
  for (const PlannedFile& output : plan.replaced_outputs()) {
    try {
      if (output.host) {
        files.remove_stale_host_temporary(output.path);
      } else {
        files.remove_stale_temporary(output.path);
      }
    } catch (const RunError& error) {
      if (!does_not_resolve(error)) throw;
    }
  }
}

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
    if (plan.state) register_run_file(*plan.state, false);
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

int run_steps(const ToolOptions& options, Platform& platform) {
  const KeptListings kept(platform.files);
  platform.console.clear_screen();
  // Released after `run` is gone: its temporaries are removed under the lock.
  const std::unique_ptr<InputFile> board_lock = hold_board(platform.files);
  Run run;
  run.areas = open_area_file(platform.files, platform.console);
  if (!run.areas) return kExitAreaFileMissing;
  run.start_time = whole_seconds_of_day(platform.clock);

  run.settings = read_run_settings(options.command_tail);
  write_banner_and_settings(run.settings, platform.console);

  run.plan = make_run_plan(run.settings, *run.areas, side_output_paths(options));
  if (const auto clash = output_clash(run.plan, platform.files)) throw clash_error(*clash);
  // A directory the run cannot write in stops it now, not once the files before it are in place.
  if (const auto refused = unwritable_outputs(run.plan, platform.files); !refused.empty()) {
    throw refused.front().error;
  }
  read_state(run, options, platform);
  const FilesForStopLine named(run.plan);
  remove_stale_temporaries(run.plan, platform.files);

  run.date_text = make_date_text(platform.clock);
  run.listing.emplace(platform.files.create_replacement(run.plan.listing),
                      ListingLayout{run.settings.format_for_printers, run.settings.listing_title,
                                    run.settings.max_security, run.date_text},
                      platform.clock);
  run.side_outputs = open_side_outputs(run, options, platform);

  list_areas(run, options, platform);
  finish_run(run, platform);

  run.areas.reset();
  platform.console.end_line();
  write_line(platform.console, "Thanks for Using Tovask!");
  return 0;
}

// The one-line report of the error that stopped the run; its number is the exit status.
int report_stop(Console& console, const RunError& error) {
  try {
    write_line(console, error.report_line());
    console.flush();
  } catch (const RunError&) {
    // The console itself failed; the exit status still tells.
  }
  return error.number();
}

}  // namespace

int run_main(std::string_view command_tail, Platform& platform) {
  ToolOptions options;
  options.command_tail = std::string(command_tail);
  return run_main(options, platform);
}

int run_main(const ToolOptions& options, Platform& platform) {
  try {
    return run_steps(options, platform);
  } catch (const RunError& error) {
    // Files being written are dropped by now; those already in place stay as they are.
    return report_stop(platform.console, error);
  } catch (const std::bad_alloc&) {
    return report_stop(platform.console, RunError(kOutOfMemory, error_text(kOutOfMemory)));
  } catch (const std::exception& fault) {
    return report_stop(platform.console,
                       RunError(kInternalError, error_text(kInternalError) + ": " + fault.what()));
  }
}

}  // namespace tovask
