#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areas/area_file.h"
#include "filelists/files_bbs_update.h"
#include "run/outputs.h"
#include "run/run_settings.h"
#include "run/tool_options.h"
#include "system/files.h"
#include "system/run_error.h"

namespace tovask {

// What the run does with it.
enum class FileUse {
  read,
  create,         // made anew, through a temporary and a rename
  rewrite,        // read, then replaced through a temporary and a rename
  made_by_batch,  // the batch file makes it; the run measures it (and may delete the listing)
  run,            // handed to the command interpreter
  kept,           // not touched (an area outside the security limit), but never to be overwritten
};

struct PlannedFile {
  FileRole role;
  FileUse use;
  std::string path;     // the DOS path as the run forms it, or a host path
  int area_number = 0;  // for an area's FILES.BBS
  bool host = false;    // `path` is a host path (a side output the sysop named)
};

// What the tool's options ask of the plan beyond the switches.
struct SideOutputPaths {
  // The side outputs and the state asked for, by role (the output table's rows); the state as
  // given: the plan settles the default.
  OutputPaths outputs = {};
  // The board file the options came from (--board), which no output may overwrite.
  std::optional<std::string> board_file = std::nullopt;
  std::optional<int> new_days = std::nullopt;              // --new-days
  std::optional<std::string> site_url = std::nullopt;      // --site-url
  std::optional<std::string> download_url = std::nullopt;  // --download-url
};

// The state file a run keeps when --new-files or --atom is given without --state: in the
// current directory, beside fileinfo.sys.
inline constexpr std::string_view kDefaultStateFile = "tovask-state.tsv";

// The new-days window without --new-days: an entry first seen in the last week is new.
inline constexpr int kDefaultNewDays = 7;

// The side outputs of the tool's options, and their board file.
SideOutputPaths side_output_paths(const ToolOptions& options);

// Every step a run takes and every file it touches, made once from the settled settings and the
// area file. The run follows it; --check resolves and inspects the same plan.
struct RunPlan {
  bool archive = false;           // /a: the batch file runs on the listing
  bool delete_listing = false;    // /a with /k: the archive replaces the listing
  bool update_files_bbs = false;  // /f: the destination FILES.BBS is brought up to date
  bool sort_files_bbs = false;    // ... and sorted (not /q)

  std::string archive_name;   // the listing's name with ARC or EXE
  std::string batch_command;  // the /a command as given
  std::string destination;    // the /p directory the listing, the archive and FILES.BBS go in
  std::optional<std::string> site_url;  // --site-url, for the outputs that publish links
  // --download-url: where the web server serves the run's directory (the files' links)
  std::optional<std::string> download_url;
  // The new-days window: an entry first seen this many days before today or later is new.
  int new_days = kDefaultNewDays;

  // In the order the run meets them.
  std::vector<PlannedFile> files;

  // The files written through a temporary file and a rename.
  std::vector<PlannedFile> replaced_outputs() const;

  // The paths of `files`, by role: each is stored there once.
  const PlannedFile* find(FileRole role) const;  // the first of the role, or none
  std::optional<std::string> path_of(FileRole role) const;
  std::string area_file() const;
  std::string listing() const;
  std::string archive_path() const;  // with /a
  // The destination FILES.BBS as the run names it, rewritten only with /f.
  std::string destination_files_bbs() const;
  std::string summary_report() const;
  std::vector<std::string> message_files() const;  // refreshed in this order
  // The state of earlier runs: --state, or kDefaultStateFile when an output that shows the
  // new files is asked for; none when no state is kept.
  std::optional<std::string> state() const;
  // The side outputs and the state of the run, by role.
  OutputPaths outputs() const;
};

// A listing without a name (/n alone) is RunError 64.
RunPlan make_run_plan(const RunSettings& settings, AreaFile& areas,
                      const SideOutputPaths& side_outputs = {});

// The destination FILES.BBS update of the plan, with what the run knows once its listing is in
// place (--check lays the file out without it).
FilesBbsUpdate files_bbs_update_of(const RunPlan& plan, const RunSettings& settings,
                                   const ListingInPlace& listing = {});

// What a file of the plan leads to now; a path that does not resolve throws RunError.
FileStamp stamp_of(const PlannedFile& file, FileSystem& files);

// Two files of the plan that are one, where one of them is the listing, a side output, the
// state or the board file and the other is any file of the run, read or written: the same
// device and inode now, or one name to the run's DOS name rule (one directory, names equal
// but for case), whether or not either is there yet. A DOS path finds a name case-insensitively,
// so a page written as "files.bbs" beside FILES.BBS would be read as the FILES.BBS next time.
// Two areas that share one FILES.BBS are no clash. Paths that do not resolve clash with
// nothing; the run meets them where it reaches them.
struct Clash {
  PlannedFile output;  // the one the run writes (of two it only reads, the guarded one)
  PlannedFile other;
  std::string output_host;  // where each lies on the host
  std::string other_host;
  bool by_name = false;  // two files on the host, one name to the run
};
std::optional<Clash> output_clash(const RunPlan& plan, FileSystem& files);

// The RunError 58 of a clash: it names both files.
RunError clash_error(const Clash& clash);

// The outputs whose directory the run may not create and rename files in, or whose file
// there is read-only, each with its RunError 70, in the order of the plan: the run stops on the
// first before it writes anything, and --check reports them all. A message file that is not there
// (or is no file) is left alone by the run and needs nothing; a path that does not resolve is left
// to the step that meets it.
struct UnwritableOutput {
  PlannedFile file;
  RunError error;
};
std::vector<UnwritableOutput> unwritable_outputs(const RunPlan& plan, FileSystem& files);

// An error that says a path leads nowhere usable (no drive, no directory, no such name, a bad
// or ambiguous name), as against one that says the disk failed.
bool does_not_resolve(const RunError& error);

// Whether the run reads each listed area's directory (for --unlisted or --download-url).
bool lists_area_directories(const RunPlan& plan);

// The stamps of the plan's files but the areas' FILES.BBS, those that resolve: the run's own
// files, which no entry needs to list.
std::vector<FileStamp> run_file_stamps(const RunPlan& plan, FileSystem& files);

// How a report line names a role ("the destination FILES.BBS").
std::string role_text(const PlannedFile& file);

}  // namespace tovask
