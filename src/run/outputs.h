#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/files.h"

namespace tovask {

class Clock;
class FileSystem;
class ModernSink;
class OutputFile;
struct RunSettings;

// What a file is to the run.
enum class FileRole {
  area_file,       // fileinfo.sys
  area_files_bbs,  // an area's FILES.BBS
  listing,
  archive,                // made by the batch file
  destination_files_bbs,  // sorted and rewritten in printer format
  summary_report,
  message_bbs,
  message_clr,
  batch_command,   // the first word of the batch command, where it names a file here
  web_page,        // --html
  catalogue,       // --json
  new_files_list,  // --new-files
  atom_feed,       // --atom
  web_site,        // --site: a folder
  unlisted_list,   // --unlisted: the files no FILES.BBS lists
  state,           // what earlier runs saw: read first, replaced last
  board_file,      // --board: read before the run, never written
  board_lock,      // tovask.lock: locked from the start to the end, never written
  // The roles of outputs registered with register_output count on from here.
  first_registered,
};

// The host paths of the outputs asked for (the rows of the output table), by role.
using OutputPaths = std::map<FileRole, std::string>;

// What an output's factory is given to make its sink.
struct OutputContext {
  const std::string& path;      // the output's host path (a file, or a folder for a folder row)
  const RunSettings& settings;  // the run's switches
  bool news = false;            // a state is kept: the entries' news are known
  const std::string& date_text;
  Clock& clock;
  const std::optional<std::string>& site_url;  // --site-url
  const OutputPaths& outputs;                  // every output of the run, by role
  // A file of the output, made through a temporary and a rename, in place when the run
  // completes.
  std::function<std::unique_ptr<OutputFile>(const std::string& host_path)> create;
  // The run's file system: a folder output writes its files through it itself.
  FileSystem& files;
  // Work an output leaves until the run completes: each is done where the held files take
  // their places (after the classic files, before the state), in the order given.
  std::function<void(std::function<void()>)> at_completion;
  // The stamps of the files of the run's plan but the areas' FILES.BBS (those that resolve),
  // taken before the run writes anything.
  const std::vector<FileStamp>& run_files;
  const std::optional<std::string>& download_url;  // --download-url
};

// One side output: everything the options, the board file, the plan, the check and the run
// know of it. Adding an output is one row (here, or register_output) and its writer.
struct OutputRow {
  enum class Kind {
    file,    // one file, written through a temporary and a rename
    folder,  // a folder of files, each written so by the output itself
    state,   // the state of earlier runs: read first, replaced last, no sink
  };
  FileRole role;
  Kind kind = Kind::file;
  std::string option;     // "--html"
  std::string board_key;  // its key in the board file's [publish]
  // How the plan's messages and the check's lines name it ("the web page"); the check heads
  // its lines with it, without its "the " and capitalised ("Web page").
  std::string label;
  bool keeps_state = false;  // without --state the run keeps the default state file
  // Its sink: streamed to while the areas are read. None for the state.
  std::function<std::unique_ptr<ModernSink>(const OutputContext&)> make;
};

// Every output row, in the order the plan adds them (the state, added first, is last).
const std::deque<OutputRow>& output_rows();

// The row of a role, or none for a role that is no side output.
const OutputRow* output_row(FileRole role);

// The row of an option ("--html") or of a board file key ("html"), or none.
const OutputRow* output_row_of_option(std::string_view option);
const OutputRow* output_row_of_board_key(std::string_view key);

// How the check heads a line about a file of a label: "Web page" for "the web page".
std::string heading_of(std::string_view label);

// The path of a role among `outputs`, or none.
std::optional<std::string> output_path(const OutputPaths& outputs, FileRole role);

// Adds a row to the table and gives it a role of its own (its `role` is set here). Rows are
// registered before any run (a later output, or a test's) and removed in the reverse order.
FileRole register_output(OutputRow row);
void unregister_last_output();

}  // namespace tovask
