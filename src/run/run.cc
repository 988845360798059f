#include "run/run.h"

#include <new>

#include "filelists/list_area.h"
#include "reports/date_time.h"
#include "reports/templates.h"
#include "system/clock.h"
#include "system/run_error.h"

namespace tovask {

namespace {

constexpr int kExitAreaFileMissing = 53;

void list_areas(Run& run, Platform& platform) {
  AreaFile& areas = *run.areas;
  Listing& listing = *run.listing;
  for (int area_number = 1; area_number <= areas.record_count(); ++area_number) {
    const AreaRecord& record = areas.read_area_record(area_number);
    if (!areas.passes_security(run.settings.max_security)) continue;
    if (!listing.continued_page()) {
      listing.write_page_header(area_number, record.area_name(), record.area_name_length());
    }
    write_line(platform.console,
               "Working on Area " + number_text(area_number) + ") " + record.area_name());
    list_area(area_number, record, areas, listing, platform.files);
    listing.finish_area(area_number, areas);
  }
}

int run_steps(std::string_view command_tail, Platform& platform) {
  Run run;
  platform.console.clear_screen();
  run.areas = open_area_file(platform.files, platform.console);
  if (!run.areas) return kExitAreaFileMissing;
  run.start_time = whole_seconds_of_day(platform.clock);

  run.settings = read_run_settings(command_tail);
  write_banner_and_settings(run.settings, platform.console);

  if (run.settings.output_name.empty()) {
    throw RunError(kBadFileName, "No output file name given with /n", run.settings.output_path);
  }
  run.date_text = make_date_text(platform.clock);
  run.listing.emplace(platform.files.create(run.settings.output_path),
                      ListingLayout{run.settings.format_for_printers, run.settings.listing_title,
                                    run.settings.max_security, run.date_text},
                      platform.clock);

  list_areas(run, platform);
  finish_run(run, platform);

  if (run.listing->writer().is_open()) run.listing->writer().close();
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
  try {
    return run_steps(command_tail, platform);
  } catch (const RunError& error) {
    // Files already written are closed by now, with what they held.
    return report_stop(platform.console, error);
  } catch (const std::bad_alloc&) {
    return report_stop(platform.console, RunError(kOutOfMemory, error_text(kOutOfMemory)));
  } catch (const std::exception& fault) {
    return report_stop(platform.console,
                       RunError(kInternalError, error_text(kInternalError) + ": " + fault.what()));
  }
}

}  // namespace tovask
