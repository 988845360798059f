#include "run/run_plan.h"

#include "filelists/archive.h"
#include "system/command_search.h"
#include "system/cp437.h"
#include "system/run_error.h"

namespace tovask {

namespace {

constexpr std::string_view kSummaryReport = "summary.rpt";
constexpr std::string_view kMessageBbs = "filemsg.bbs";
constexpr std::string_view kMessageClr = "filemsg.clr";

// The stamp of a path, or nothing where it does not resolve (a read error is no such thing).
std::optional<FileStamp> stamp_or_nothing(FileSystem& files, std::string_view path) {
  try {
    return files.stamp(path);
  } catch (const RunError& error) {
    if (!does_not_resolve(error)) throw;
    return std::nullopt;
  }
}

}  // namespace

bool does_not_resolve(const RunError& error) {
  switch (error.number()) {
    case kFileNotFound:
    case kBadFileName:
    case kDeviceUnavailable:
    case kPathFileAccessError:
    case kPathNotFound:
      return true;
    default:
      return false;
  }
}

std::vector<std::string> RunPlan::replaced_outputs() const {
  std::vector<std::string> outputs;
  for (const PlannedFile& file : files) {
    if (file.use == FileUse::create || file.use == FileUse::rewrite) outputs.push_back(file.path);
  }
  return outputs;
}

RunPlan make_run_plan(const RunSettings& settings, AreaFile& areas) {
  if (settings.output_name.empty()) {
    throw RunError(kBadFileName, "No output file name given with /n", settings.output_path);
  }
  RunPlan plan;
  plan.archive = settings.archive_requested;
  plan.delete_listing = settings.archive_requested && settings.archive_only;
  plan.update_files_bbs = settings.format_for_printers;
  plan.sort_files_bbs = settings.format_for_printers && !settings.no_sort;

  plan.area_file = std::string(kAreaFileName);
  plan.listing = settings.output_path;
  plan.archive_name = make_archive_name(settings.output_name, settings.archive_as_exe);
  plan.archive_path = settings.dest_path + plan.archive_name;
  plan.batch_command = settings.archive_batch;
  plan.destination_files_bbs = settings.dest_path + "FILES.BBS";
  plan.summary_report = std::string(kSummaryReport);
  if (settings.filemsg_with_clr) {
    plan.message_files = {std::string(kMessageBbs), std::string(kMessageClr)};
  } else if (settings.filemsg_plain) {
    plan.message_files = {std::string(kMessageBbs)};
  }

  auto add = [&plan](FileRole role, FileUse use, std::string path, int area_number = 0) {
    plan.files.push_back(PlannedFile{role, use, std::move(path), area_number});
  };
  add(FileRole::area_file, FileUse::read, plan.area_file);
  add(FileRole::listing, FileUse::create, plan.listing);
  for (int n = 1; n <= areas.record_count(); ++n) {
    const AreaRecord& record = areas.read_area_record(n);
    add(FileRole::area_files_bbs,
        passes_security(record, settings.max_security) ? FileUse::read : FileUse::kept,
        area_files_bbs_path(record), n);
  }
  if (plan.archive) {
    const std::string_view word = first_command_word(plan.batch_command);
    if (!word.empty()) add(FileRole::batch_command, FileUse::run, std::string(word));
    add(FileRole::archive, FileUse::made_by_batch, plan.archive_path);
  }
  if (plan.update_files_bbs) {
    add(FileRole::destination_files_bbs, FileUse::rewrite, plan.destination_files_bbs);
  }
  add(FileRole::summary_report, FileUse::create, plan.summary_report);
  for (const std::string& name : plan.message_files) {
    add(name == kMessageClr ? FileRole::message_clr : FileRole::message_bbs, FileUse::rewrite,
        name);
  }
  return plan;
}

std::optional<PlannedFile> listing_clash(const RunPlan& plan, FileSystem& files) {
  const std::optional<FileStamp> listing = stamp_or_nothing(files, plan.listing);
  if (!listing) return std::nullopt;
  for (const PlannedFile& file : plan.files) {
    if (file.role == FileRole::listing) continue;
    const std::optional<FileStamp> other = stamp_or_nothing(files, file.path);
    if (other && listing->same_file(*other)) return file;
  }
  return std::nullopt;
}

std::string role_text(const PlannedFile& file) {
  switch (file.role) {
    case FileRole::area_file:
      return "the area file";
    case FileRole::area_files_bbs:
      return "the FILES.BBS of area " + std::to_string(file.area_number);
    case FileRole::listing:
      return "the listing";
    case FileRole::archive:
      return "the archive";
    case FileRole::destination_files_bbs:
      return "the destination FILES.BBS";
    case FileRole::summary_report:
      return "SUMMARY.RPT";
    case FileRole::message_bbs:
      return "FILEMSG.BBS";
    case FileRole::message_clr:
      return "FILEMSG.CLR";
    case FileRole::batch_command:
      return "the batch file";
  }
  return "a file of the run";
}

RunError listing_clash_error(const RunPlan& plan, const PlannedFile& clash, FileSystem& files) {
  std::string reason;
  if (clash.role == FileRole::archive) {
    reason = "The listing already has the archive's name; choose another /n name";
  } else {
    reason = "The listing would overwrite " + role_text(clash) + ", " + clash.path +
             "; choose another /n or /p";
  }
  std::string host;
  try {
    host = files.host_path(plan.listing);
  } catch (const RunError&) {
  }
  return RunError(kFileAlreadyExists, std::move(reason), plan.listing, std::move(host));
}

}  // namespace tovask
