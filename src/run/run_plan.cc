#include "run/run_plan.h"

#include "filelists/archive.h"
#include "publish/site_names.h"
#include "system/command_search.h"
#include "system/cp437.h"
#include "system/run_error.h"

namespace tovask {

namespace {

constexpr std::string_view kSummaryReport = "summary.rpt";
constexpr std::string_view kMessageBbs = "filemsg.bbs";
constexpr std::string_view kMessageClr = "filemsg.clr";

// The stamp of a file, or nothing where it does not resolve (a read error is no such thing).
std::optional<FileStamp> stamp_or_nothing(const PlannedFile& file, FileSystem& files) {
  try {
    return stamp_of(file, files);
  } catch (const RunError& error) {
    if (!does_not_resolve(error)) throw;
    return std::nullopt;
  }
}

// The last name of a DOS or a host path.
std::string_view last_name(std::string_view path) {
  const std::size_t at = path.find_last_of("\\/:");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// One name to the run's DOS name rule: looked up in one directory under names equal but for
// case (DOS paths find their names so); where the platform does not say which directory,
// host paths equal but for case.
bool one_dos_name(const FileStamp& a, const FileStamp& b) {
  if (a.directory_inode != 0 && b.directory_inode != 0) {
    return a.directory_device == b.directory_device && a.directory_inode == b.directory_inode &&
           equal_ignoring_case(a.name, b.name);
  }
  return equal_ignoring_case(a.host, b.host);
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

// A folder's own files are its output's to write.
bool is_folder(const PlannedFile& file) {
  const OutputRow* row = output_row(file.role);
  return row != nullptr && row->kind == OutputRow::Kind::folder;
}

std::vector<PlannedFile> RunPlan::replaced_outputs() const {
  std::vector<PlannedFile> outputs;
  for (const PlannedFile& file : files) {
    if ((file.use == FileUse::create || file.use == FileUse::rewrite) && !is_folder(file)) {
      outputs.push_back(file);
    }
  }
  return outputs;
}

const PlannedFile* RunPlan::find(FileRole role) const {
  for (const PlannedFile& file : files) {
    if (file.role == role) return &file;
  }
  return nullptr;
}

std::optional<std::string> RunPlan::path_of(FileRole role) const {
  const PlannedFile* file = find(role);
  if (file == nullptr) return std::nullopt;
  return file->path;
}

std::string RunPlan::area_file() const { return path_of(FileRole::area_file).value_or(""); }
std::string RunPlan::listing() const { return path_of(FileRole::listing).value_or(""); }
std::string RunPlan::archive_path() const { return path_of(FileRole::archive).value_or(""); }
std::string RunPlan::destination_files_bbs() const { return destination + "FILES.BBS"; }
std::string RunPlan::summary_report() const {
  return path_of(FileRole::summary_report).value_or("");
}

std::vector<std::string> RunPlan::message_files() const {
  std::vector<std::string> names;
  for (const PlannedFile& file : files) {
    if (file.role == FileRole::message_bbs || file.role == FileRole::message_clr) {
      names.push_back(file.path);
    }
  }
  return names;
}

std::optional<std::string> RunPlan::state() const { return path_of(FileRole::state); }

OutputPaths RunPlan::outputs() const {
  OutputPaths paths;
  for (const PlannedFile& file : files) {
    if (output_row(file.role) != nullptr) paths.emplace(file.role, file.path);
  }
  return paths;
}

FilesBbsUpdate files_bbs_update_of(const RunPlan& plan, const RunSettings& settings,
                                   const ListingInPlace& listing) {
  FilesBbsUpdate update;
  update.files_bbs_path = plan.destination_files_bbs();
  update.output_name = settings.output_name;
  update.archive_requested = plan.archive;
  update.archive_only = plan.delete_listing;
  update.no_sort = !plan.sort_files_bbs;
  update.archive_name = plan.archive_name;
  update.archive_size = listing.archive_size;
  update.date_text = listing.date_text;
  update.listing_size = listing.listing_size;
  return update;
}

FileStamp stamp_of(const PlannedFile& file, FileSystem& files) {
  return file.host ? files.host_stamp(file.path) : files.stamp(file.path);
}

bool lists_area_directories(const RunPlan& plan) {
  return plan.download_url || plan.find(FileRole::unlisted_list) != nullptr;
}

std::vector<FileStamp> run_file_stamps(const RunPlan& plan, FileSystem& files) {
  std::vector<FileStamp> stamps;
  if (!lists_area_directories(plan)) return stamps;
  for (const PlannedFile& file : plan.files) {
    if (file.role == FileRole::area_files_bbs) continue;
    try {
      stamps.push_back(stamp_of(file, files));
    } catch (const RunError&) {
      // A path that leads nowhere names no file in an area's directory.
    }
  }
  return stamps;
}

SideOutputPaths side_output_paths(const ToolOptions& options) {
  return SideOutputPaths{options.outputs, options.board_path, options.new_days, options.site_url,
                         options.download_url};
}

RunPlan make_run_plan(const RunSettings& settings, AreaFile& areas,
                      const SideOutputPaths& side_outputs) {
  if (settings.output_name.empty()) {
    throw RunError(kBadFileName, "No output file name given with /n", settings.output_path);
  }
  RunPlan plan;
  plan.archive = settings.archive_requested;
  plan.delete_listing = settings.archive_requested && settings.archive_only;
  plan.update_files_bbs = settings.format_for_printers;
  plan.sort_files_bbs = settings.format_for_printers && !settings.no_sort;

  plan.archive_name = make_archive_name(settings.output_name, settings.archive_as_exe);
  plan.batch_command = settings.archive_batch;
  plan.destination = settings.dest_path;
  plan.site_url = side_outputs.site_url;
  plan.download_url = side_outputs.download_url;
  plan.new_days = side_outputs.new_days.value_or(kDefaultNewDays);

  // The state: as given, or the default one when an output shows what is new.
  std::optional<std::string> state = output_path(side_outputs.outputs, FileRole::state);
  for (const auto& [role, path] : side_outputs.outputs) {
    const OutputRow* row = output_row(role);
    if (!state && row != nullptr && row->keeps_state) state = std::string(kDefaultStateFile);
  }

  auto add = [&plan](FileRole role, FileUse use, std::string path, int area_number = 0,
                     bool host = false) {
    plan.files.push_back(PlannedFile{role, use, std::move(path), area_number, host});
  };
  add(FileRole::board_lock, FileUse::kept, std::string(kBoardLockName));
  if (side_outputs.board_file) {
    add(FileRole::board_file, FileUse::read, *side_outputs.board_file, 0, true);
  }
  add(FileRole::area_file, FileUse::read, std::string(kAreaFileName));
  // Read before anything is written; its replacement is put in place last of all.
  if (state) add(FileRole::state, FileUse::rewrite, *state, 0, true);
  add(FileRole::listing, FileUse::create, settings.output_path);
  // Opened with the listing and written while the areas are read; in place when the run
  // completes.
  for (const OutputRow& row : output_rows()) {
    if (row.kind == OutputRow::Kind::state) continue;
    if (const auto path = output_path(side_outputs.outputs, row.role)) {
      add(row.role, FileUse::create, *path, 0, true);
    }
  }
  for (int n = 1; n <= areas.record_count(); ++n) {
    const AreaRecord& record = areas.read_area_record(n);
    add(FileRole::area_files_bbs,
        passes_security(record, settings.max_security) ? FileUse::read : FileUse::kept,
        area_files_bbs_path(record), n);
  }
  if (plan.archive) {
    const std::string_view word = first_command_word(plan.batch_command);
    if (!word.empty()) add(FileRole::batch_command, FileUse::run, std::string(word));
    add(FileRole::archive, FileUse::made_by_batch, plan.destination + plan.archive_name);
  }
  if (plan.update_files_bbs) {
    add(FileRole::destination_files_bbs, FileUse::rewrite, plan.destination_files_bbs());
  }
  add(FileRole::summary_report, FileUse::create, std::string(kSummaryReport));
  if (settings.filemsg_with_clr) {
    add(FileRole::message_bbs, FileUse::rewrite, std::string(kMessageBbs));
    add(FileRole::message_clr, FileUse::rewrite, std::string(kMessageClr));
  } else if (settings.filemsg_plain) {
    add(FileRole::message_bbs, FileUse::rewrite, std::string(kMessageBbs));
  }
  return plan;
}

std::optional<Clash> output_clash(const RunPlan& plan, FileSystem& files) {
  // Stamped when first needed: most of the plan's files (every area's FILES.BBS) can be one
  // of the guarded ones only under its name, and a board has thousands of them.
  std::vector<std::optional<FileStamp>> stamps(plan.files.size());
  std::vector<bool> stamped(plan.files.size(), false);
  const auto stamp = [&](std::size_t k) -> const std::optional<FileStamp>& {
    if (!stamped[k]) {
      stamps[k] = stamp_or_nothing(plan.files[k], files);
      stamped[k] = true;
    }
    return stamps[k];
  };
  const auto guarded = [&](std::size_t k) {
    switch (plan.files[k].role) {
      case FileRole::listing:
      case FileRole::state:
      case FileRole::board_file:
        return true;
      default:
        return output_row(plan.files[k].role) != nullptr;
    }
  };
  const auto written = [&](std::size_t k) {
    return plan.files[k].use == FileUse::create || plan.files[k].use == FileUse::rewrite;
  };
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    if (!guarded(i) || !stamp(i)) continue;
    const FileStamp& mine = *stamps[i];
    for (std::size_t j = 0; j < plan.files.size(); ++j) {
      if (j == i || (j < i && guarded(j))) continue;  // a guarded pair is met once
      // One name needs the same last name but for case (a DOS path finds its name so); one
      // inode needs this file to be there. An area's FILES.BBS (a board has thousands) is
      // looked at for its inode only where this file has more than one name or is reached
      // through a link: a file of one name is another path's only when that path is a link to
      // it, and such a FILES.BBS is found only under this file's name. A folder's link count
      // counts its folders, not its names: a folder is looked at as a file of one name.
      const bool by_inode = mine.exists && (plan.files[j].role != FileRole::area_files_bbs ||
                                            (mine.regular && mine.links != 1) || mine.behind_link);
      if (!by_inode &&
          !equal_ignoring_case(last_name(plan.files[j].path), last_name(plan.files[i].path))) {
        continue;
      }
      if (!stamp(j)) continue;
      const FileStamp& theirs = *stamps[j];
      const bool one_inode = mine.exists && theirs.exists && mine.same_file(theirs);
      if (!one_inode && !one_dos_name(mine, theirs)) continue;
      // The message tells what is written over what.
      const bool swap = !written(i) && written(j);
      const std::size_t output = swap ? j : i;
      const std::size_t other = swap ? i : j;
      return Clash{plan.files[output], plan.files[other], stamps[output]->host, stamps[other]->host,
                   !one_inode};
    }
  }
  // A folder output writes its own names at its top: no other file of the run may be one.
  for (std::size_t i = 0; i < plan.files.size(); ++i) {
    if (!is_folder(plan.files[i]) || !stamp(i) || !stamps[i]->exists) continue;
    const FileStamp& folder = *stamps[i];
    for (std::size_t j = 0; j < plan.files.size(); ++j) {
      if (j == i || !is_site_top_name(last_name(plan.files[j].path)) || !stamp(j)) continue;
      const FileStamp& theirs = *stamps[j];
      if (theirs.directory_inode != 0 && theirs.directory_device == folder.device &&
          theirs.directory_inode == folder.inode) {
        return Clash{plan.files[i], plan.files[j], folder.host, theirs.host, false};
      }
    }
  }
  return std::nullopt;
}

std::vector<UnwritableOutput> unwritable_outputs(const RunPlan& plan, FileSystem& files) {
  std::vector<UnwritableOutput> refused;
  for (const PlannedFile& file : plan.files) {
    if (file.use != FileUse::create && file.use != FileUse::rewrite) continue;
    const std::optional<FileStamp> stamp = stamp_or_nothing(file, files);
    if (!stamp) continue;
    const bool read_only = stamp->exists && stamp->regular && !stamp->writable;
    // A folder there is written in, one not there yet is made in its directory.
    if (is_folder(file) && stamp->exists && !stamp->regular) {
      if (stamp->writable) continue;
      refused.push_back(UnwritableOutput{
          file, RunError(kPermissionDenied,
                         error_text(kPermissionDenied) + " (the folder cannot be written)",
                         file.path, {})});
      continue;
    }
    if (stamp->directory_writable && !read_only) continue;
    const bool message = file.role == FileRole::message_bbs || file.role == FileRole::message_clr;
    if (message && !stamp->regular) continue;
    refused.push_back(UnwritableOutput{
        file, RunError(kPermissionDenied,
                       error_text(kPermissionDenied) + (stamp->directory_writable
                                                            ? " (the file is read-only)"
                                                            : " (its directory cannot be written)"),
                       file.path, file.host ? std::string() : stamp->host)});
  }
  return refused;
}

std::string role_text(const PlannedFile& file) {
  // The classic files' labels; a side output's is its row's.
  static constexpr std::pair<FileRole, std::string_view> kLabels[] = {
      {FileRole::area_file, "the area file"},
      {FileRole::listing, "the listing"},
      {FileRole::archive, "the archive"},
      {FileRole::destination_files_bbs, "the destination FILES.BBS"},
      {FileRole::summary_report, "SUMMARY.RPT"},
      {FileRole::message_bbs, "FILEMSG.BBS"},
      {FileRole::message_clr, "FILEMSG.CLR"},
      {FileRole::batch_command, "the batch file"},
      {FileRole::board_lock, "the board's lock file"},
      {FileRole::board_file, "the board file"},
  };
  if (const OutputRow* row = output_row(file.role)) return row->label;
  if (file.role == FileRole::area_files_bbs) {
    return "the FILES.BBS of area " + std::to_string(file.area_number);
  }
  for (const auto& [role, label] : kLabels) {
    if (role == file.role) return std::string(label);
  }
  return "a file of the run";
}

RunError clash_error(const Clash& clash) {
  std::string reason;
  if (clash.output.role == FileRole::listing && clash.other.role == FileRole::archive) {
    reason = "The listing already has the archive's name; choose another /n name";
  } else {
    std::string what = role_text(clash.output);
    what[0] = static_cast<char>(what[0] - 'a' + 'A');
    const bool writes = clash.output.use == FileUse::create || clash.output.use == FileUse::rewrite;
    const std::string other = role_text(clash.other) + ", " + clash.other.path;
    if (!writes) {
      reason = what + " is also " + other;
    } else if (clash.by_name) {
      // Two files on the host: the other's own name says which.
      reason = what + " would take the place of " + other +
               (clash.other_host.empty() || clash.other_host == clash.other.path
                    ? std::string()
                    : " (" + clash.other_host + ")") +
               ", one name to the run but for case";
    } else {
      reason = what + " would overwrite " + other;
    }
    reason += clash.output.role == FileRole::listing ? "; choose another /n or /p"
                                                     : "; choose another file";
  }
  return RunError(kFileAlreadyExists, std::move(reason), clash.output.path, clash.output_host);
}

}  // namespace tovask
