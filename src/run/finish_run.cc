#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "filelists/archive.h"
#include "filelists/files_bbs_update.h"
#include "reports/area_summary.h"
#include "reports/size_line.h"
#include "reports/statistics_message.h"
#include "reports/summary_report.h"
#include "reports/templates.h"
#include "run/run.h"

namespace tovask {

namespace {

constexpr long kSecondsPerDay = 86400;

// Counts the pause down on the screen line above `row`, one value for each whole second. The
// end is kept as a real number: a pause of 1e19 seconds has no whole-number end, and waits
// as long as it can (until a signal ends the run).
void count_down_pause(float pause_seconds, int row, Platform& platform) {
  Console& console = platform.console;
  Clock& clock = platform.clock;
  const double pause_end = std::round(static_cast<double>(pause_seconds) + clock.time_of_day());
  // The time of day restarts at midnight; the pause runs on in a day that does not.
  double day_offset = 0;
  double previous = -1;
  bool first_pass = true;
  for (;;) {
    const double time = clock.time_of_day();
    double now = std::round(time);
    if (previous >= 0 && now + day_offset < previous - kSecondsPerDay / 2) {
      day_offset += kSecondsPerDay;
    }
    now += day_offset;
    previous = now;
    const bool done = now >= pause_end;
    if (console.redraws_in_place() || first_pass) {
      console.move_to(row - 1, 1);
      write_line(console, "Pausing" + console_number(pause_end - now) + "seconds  ");
      console.flush();
    }
    first_pass = false;
    if (done) return;
    // Sleep until the rounded time of day turns to the next second.
    const double next_change = std::floor(time - 0.5) + 1.5;
    // On a terminal a key press ends the pause at once.
    if (console.wait_for_key(clock, next_change - time + 0.001)) return;
  }
}

// The side outputs and the state are complete on the disk before anything takes its place: a
// disk that fills under one of them stops the run with every file as it was. Their files are
// held back (open_side_outputs) and put in place when the run completes.
void complete_side_outputs(Run& run, const ReportTotals& totals, Platform& platform) {
  if (!run.side_outputs) return;
  run.side_outputs->finish(BoardSummary{run.settings.title_text, run.date_text,
                                        platform.clock.text_now(), totals.total_files,
                                        totals.included_areas, totals.total_bytes, run.new_since});
  run.side_outputs->commit();
  if (run.state) {
    std::unique_ptr<OutputFile> state = platform.files.create_host_replacement(*run.plan.state());
    run.state->write(*state);
    state->complete();
    run.held_files.push_back(std::move(state));
  }
}

// The listing complete and in its place: it takes yesterday's place before anything else runs,
// so the batch file packs it and a run stopped later keeps it. Returns its size.
std::uint64_t put_listing_in_place(Listing& listing) {
  const std::uint64_t size = listing.writer().bytes_written();
  listing.writer().close();
  return size;
}

// The archive the batch file makes of the listing in place; none without /a.
ArchiveResult archive_of_listing(const RunPlan& plan, const RunSettings& settings,
                                 Platform& platform) {
  if (!plan.archive) return {};
  platform.files.keep_directory_listings(false);  // the batch file may change any directory
  return archive_listing(
      ArchiveRequest{plan.batch_command, settings.output_name, plan.listing(), plan.archive_name,
                     plan.archive_path(), plan.delete_listing},
      platform);
}

// The closing report: the sizes, the time the run took and the pause.
void closing_report(const std::optional<std::string>& sizes, long start_time, float pause_seconds,
                    Platform& platform) {
  Console& console = platform.console;
  console.end_line();
  if (sizes) write_line(console, *sizes);
  console.end_line();
  const long end_time = whole_seconds_of_day(platform.clock);
  long elapsed = end_time - start_time;
  if (elapsed < 0) elapsed += kSecondsPerDay;  // the run passed midnight
  write_line(console, "Took" + console_number(static_cast<double>(elapsed)) + "Seconds");
  console.end_line();
  console.end_line();
  count_down_pause(pause_seconds, console.row(), platform);
}

}  // namespace

void finish_run(Run& run, const ListedBoard& board, Platform& platform) {
  const RunSettings& settings = run.settings;
  const RunPlan& plan = run.plan;
  AreaFile& areas = *run.areas;
  Console& console = platform.console;

  write_area_summary(SummaryTarget::listing, areas, board.results, board.listed,
                     settings.format_for_printers, &run.listing->writer(), console);
  complete_side_outputs(run, board.totals, platform);

  const std::uint64_t listing_size = put_listing_in_place(*run.listing);
  const ArchiveResult archive = archive_of_listing(plan, settings, platform);
  if (plan.update_files_bbs) {
    update_files_bbs(
        files_bbs_update_of(plan, settings,
                            ListingInPlace{run.date_text, listing_size, archive.archive_size}),
        platform.files, console, platform.clock);
  }

  const std::optional<std::string> sizes =
      size_line(settings.output_name, settings.archive_requested, settings.archive_only,
                listing_size, archive.archive_name, archive.archive_size);
  write_summary_report(plan.summary_report(), areas, board.results, board.listed, run.date_text,
                       sizes, platform.files, console, platform.clock);
  for (const std::string& message_file : plan.message_files()) {
    update_statistics_message(message_file, board.totals, run.date_text, platform.files, console,
                              platform.clock);
  }

  // Every classic file is in place: the side outputs follow them, and the state of what this
  // run saw comes last, so that a run stopped before it tells the same news again. Each is
  // complete already; what can fail now is a rename.
  for (const std::unique_ptr<OutputFile>& file : run.held_files) file->close();

  write_area_summary(SummaryTarget::screen, areas, board.results, board.listed,
                     settings.format_for_printers, nullptr, console);
  closing_report(sizes, run.start_time, settings.pause_seconds, platform);
}

}  // namespace tovask
