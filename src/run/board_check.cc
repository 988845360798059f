#include "run/board_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "areas/area_file.h"
#include "filelists/archive.h"
#include "filelists/area_directory.h"
#include "filelists/entry_line.h"
#include "filelists/files_bbs_update.h"
#include "filelists/list_area.h"
#include "filelists/modern_line.h"
#include "reports/statistics_message.h"
#include "run/run_plan.h"
#include "run/run_settings.h"
#include "state/state_file.h"
#include "system/command_search.h"
#include "system/cp437.h"
#include "system/run_error.h"
#include "system/text_file.h"

namespace tovask {

namespace {

constexpr std::size_t kMaxNameLength = 12;  // eight, a dot, three
// The year two-digit dates are read against where only the entries' names matter.
constexpr int kModernReadingYear = 2000;
// Line numbers shown in one report line; the rest are counted.
constexpr std::size_t kLinesShown = 10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 512, 12345, 1,234 or 1,234,567; not 1,2345 or ,123.
bool is_size_word(std::string_view word) {
  const std::size_t comma = word.find(',');
  const std::size_t lead = comma == std::string_view::npos ? word.size() : comma;
  if (lead == 0 || (comma != std::string_view::npos && lead > 3)) return false;
  for (std::size_t i = 0; i < lead; ++i) {
    if (!is_digit(word[i])) return false;
  }
  for (std::size_t i = lead; i < word.size(); i += 4) {
    if (word[i] != ',' || i + 4 > word.size()) return false;
    if (!is_digit(word[i + 1]) || !is_digit(word[i + 2]) || !is_digit(word[i + 3])) return false;
  }
  return true;
}

std::string kind_label(CheckFinding::Kind kind, int error_number) {
  switch (kind) {
    case CheckFinding::Kind::error:
      return "ERROR " + std::to_string(error_number);
    case CheckFinding::Kind::warning:
      return "WARNING";
    case CheckFinding::Kind::note:
      return "NOTE";
  }
  return {};
}

// "9, 87, 102" or "9, 87, ... and 3 more".
std::string line_numbers(const std::vector<long>& numbers) {
  std::string text;
  for (std::size_t i = 0; i < numbers.size() && i < kLinesShown; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(numbers[i]);
  }
  if (numbers.size() > kLinesShown) {
    text += " and " + std::to_string(numbers.size() - kLinesShown) + " more";
  }
  return text;
}

std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// What one area's FILES.BBS holds that a run reads other than the sysop may expect.
struct FileShape {
  std::vector<long> uncounted_entries;
  std::vector<long> long_lines;
  // Entry lines whose size runs past columns 15 to 21: the run counts only what lies there.
  std::vector<long> wide_sizes;
  std::string wide_example;  // "734003200 counts as 4,003,200 bytes"
  long entries = 0;          // as the run counts them
  // Lines whose bytes past 127 all form UTF-8 sequences of two to four bytes, and whether any
  // line has such a byte outside one (then the file reads as code page 437).
  std::vector<long> utf8_lines;
  bool lone_high_bytes = false;
  // The names of its entries as the side outputs read them (the modern reading).
  std::vector<std::string> entry_names;
};

// Notes in `shape` how the bytes past 127 of line `number` read.
void note_high_bytes(std::string_view line, long number, FileShape& shape) {
  bool sequences = false;
  for (std::size_t i = 0; i < line.size();) {
    if (static_cast<unsigned char>(line[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(line.substr(i));
    if (length == 0) {
      shape.lone_high_bytes = true;
      return;
    }
    sequences = true;
    i += length;
  }
  if (sequences) shape.utf8_lines.push_back(number);
}

// The size in the overflow form ("%2196726") where a line's size stands: the word after a
// name of at most twelve characters, beginning in columns 13 to 21. Nothing for every other
// line.
std::optional<std::string> overflowed_size(std::string_view line) {
  if (line.empty() || line[0] == ' ' || line[0] == '\t') return std::nullopt;
  const std::size_t name_end = line.find(' ');
  if (name_end == std::string_view::npos || name_end > kMaxNameLength) return std::nullopt;
  const std::size_t start = line.find_first_not_of(' ', name_end);
  if (start == std::string_view::npos || start > 20 || line[start] != '%') return std::nullopt;
  std::size_t end = start + 1;
  while (end < line.size() && (is_digit(line[end]) || line[end] == ',')) ++end;
  if (end == start + 1 || !is_digit(line[start + 1])) return std::nullopt;
  return std::string(line.substr(start, end - start));
}

// The size word of an entry line around column 21, when it runs past columns 15 to 21.
std::optional<std::string> wide_size(std::string_view piece) {
  const auto size_character = [](char c) { return is_digit(c) || c == ','; };
  std::size_t begin = 20;
  while (begin > 0 && size_character(piece[begin - 1])) --begin;
  std::size_t end = 21;
  while (end < piece.size() && size_character(piece[end])) ++end;
  if (begin >= 14 && end == 21) return std::nullopt;
  return std::string(piece.substr(begin, end - begin));
}

std::string whole_number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// The 1-based numbers of the file's own lines that the sort takes out of their order: the
// fewest lines that, moved, give the new order (those outside a longest run of lines that
// keep their order). Lines that only make room for another do not count.
std::vector<long> lines_out_of_order(const FilesBbsLayout& layout) {
  std::vector<std::size_t> sequence;  // the file's own lines, in the order written
  for (std::size_t i : layout.order) {
    if (i < layout.first_appended) sequence.push_back(i);
  }
  // Longest increasing subsequence, with the element that precedes each one.
  std::vector<std::size_t> tails;  // positions in `sequence`
  std::vector<std::ptrdiff_t> before(sequence.size(), -1);
  for (std::size_t k = 0; k < sequence.size(); ++k) {
    const auto at =
        std::lower_bound(tails.begin(), tails.end(), k,
                         [&](std::size_t t, std::size_t) { return sequence[t] < sequence[k]; });
    if (at != tails.begin()) before[k] = static_cast<std::ptrdiff_t>(*(at - 1));
    if (at == tails.end()) {
      tails.push_back(k);
    } else {
      *at = k;
    }
  }
  std::vector<bool> kept(sequence.size(), false);
  for (auto k = tails.empty() ? -1 : static_cast<std::ptrdiff_t>(tails.back()); k >= 0;
       k = before[static_cast<std::size_t>(k)]) {
    kept[static_cast<std::size_t>(k)] = true;
  }
  std::vector<long> moved;
  for (std::size_t k = 0; k < sequence.size(); ++k) {
    if (!kept[k]) moved.push_back(static_cast<long>(sequence[k]) + 1);
  }
  std::sort(moved.begin(), moved.end());
  return moved;
}

// What a count shows as in a four-digit field: past 9,999 the field overflows to "%12345".
constexpr float kLargestFieldCount = 9999;

// The report lines of where the outputs go begin with this.
constexpr std::string_view kOutputs = "Output";

class Checker {
 public:
  Checker(FileSystem& files, CommandInterpreter& shell, SideOutputPaths side_outputs,
          bool skip_missing_areas)
      : files_(files),
        shell_(shell),
        side_outputs_(std::move(side_outputs)),
        skip_missing_areas_(skip_missing_areas) {}

  BoardCheck check(const ToolOptions& options) {
    if (open_areas()) {
      check_records();
      if (read_settings(options) && make_plan()) {
        for (const PlannedFile& file : plan_.files) check_file(file);
        list_outputs();
      }
    }
    finish();
    return std::move(result_);
  }

 private:
  void add(CheckFinding::Kind kind, int area_number, int error_number, std::string_view where,
           std::string_view text, std::string_view dos, std::string_view host) {
    std::string line =
        std::string(where) + ": " + kind_label(kind, error_number) + ": " + std::string(text);
    if (!dos.empty()) {
      line += ": " + std::string(dos);
      if (!host.empty() && host != dos) line += " (" + std::string(host) + ")";
    } else if (!host.empty()) {
      line += ": " + std::string(host);
    }
    result_.findings.push_back(CheckFinding{kind, area_number, error_number, std::move(line)});
  }

  void add_error(std::string_view where, const RunError& error, int area_number = 0) {
    add(CheckFinding::Kind::error, area_number, error.number(), where, error.reason(),
        error.dos_name(), error.host_name());
  }

  // The host path for a report line; empty where the path does not resolve.
  std::string host_or_empty(std::string_view dos_path) {
    try {
      return files_.host_path(dos_path);
    } catch (const RunError&) {
      return {};
    }
  }

  // As the run opens it: a missing or empty area file ends the run before anything else.
  bool open_areas() {
    try {
      FoundAreaFile found = find_area_file(files_);
      if (found.state != FoundAreaFile::State::ready) {
        const bool empty = found.state == FoundAreaFile::State::empty;
        add(CheckFinding::Kind::error, 0, kFileNotFound, "Area file",
            std::string(empty ? "Empty" : "Missing") +
                ": a run writes \"Cannot Find FILEINFO.SYS\"" +
                (empty ? " and deletes the empty file" : ""),
            kAreaFileName, host_or_empty(kAreaFileName));
        return false;
      }
      areas_.emplace(std::move(*found.file));
      result_.record_count = areas_->record_count();
      return true;
    } catch (const RunError& error) {
      add_error("Area file", error);
      return false;
    }
  }

  bool read_settings(const ToolOptions& options) {
    std::vector<std::string> skipped;
    try {
      settings_ = run_settings_of(options, &skipped);
    } catch (const RunError& error) {
      add_error("Switches", error);
      return false;
    }
    warn_of_unknown_switches(skipped);
    return true;
  }

  // Switches of no known letter: a run skips them, argument and all, and says nothing.
  void warn_of_unknown_switches(const std::vector<std::string>& skipped) {
    if (skipped.empty()) return;
    std::string names;
    for (std::size_t i = 0; i < skipped.size(); ++i) {
      names += std::string(i == 0 ? "" : ", ") + "\"" + skipped[i] + "\"";
    }
    add(CheckFinding::Kind::warning, 0, 0, "Switches",
        std::string(skipped.size() == 1 ? "Unknown switch " : "Unknown switches ") + names +
            ": a run ignores " + (skipped.size() == 1 ? "it" : "them") +
            " and what follows up to the next /",
        {}, {});
  }

  // Where each output of the run goes on this host, one note each, after every other finding:
  // the classic outputs, then the side outputs in the order of the output table, and the state.
  void list_outputs() {
    std::vector<FileRole> order = {FileRole::listing, FileRole::archive, FileRole::summary_report};
    for (const OutputRow& row : output_rows()) {
      if (row.kind != OutputRow::Kind::state) order.push_back(row.role);
    }
    for (const OutputRow& row : output_rows()) {
      if (row.kind == OutputRow::Kind::state) order.push_back(row.role);
    }
    for (const FileRole role : order) {
      const auto planned = std::find_if(plan_.files.begin(), plan_.files.end(),
                                        [role](const PlannedFile& f) { return f.role == role; });
      if (planned == plan_.files.end()) continue;
      const PlannedFile& file = *planned;
      std::string what = role_text(file);
      what[0] = to_upper_cp437(what[0]);
      if (role == FileRole::listing && plan_.delete_listing) what += " (deleted once archived)";
      if (role == FileRole::archive) what += " (the batch file makes it)";
      std::string host;
      try {
        const FileStamp stamp = stamp_of(file, files_);
        host = stamp.host;
        const OutputRow* row = output_row(role);
        if (row != nullptr && row->kind == OutputRow::Kind::folder && !stamp.exists) {
          what += " (a folder the run makes)";
        }
      } catch (const RunError&) {
        // Told where it was checked: the path leads nowhere.
        add(CheckFinding::Kind::note, 0, 0, kOutputs,
            what + ": its path does not resolve (see its error)", file.path, {});
        continue;
      }
      add(CheckFinding::Kind::note, 0, 0, kOutputs, what, {}, host);
    }
  }

  bool make_plan() {
    try {
      plan_ = make_run_plan(settings_, *areas_, side_outputs_);
    } catch (const RunError& error) {
      add_error("Listing", error);
      return false;
    }
    if (const auto clash = output_clash(plan_, files_)) {
      add_error(clash->output.role == FileRole::listing      ? "Listing"
                : clash->output.role == FileRole::board_file ? "Board file"
                                                             : "Side output",
                clash_error(*clash));
    }
    check_output_directories();
    const std::string& dest = settings_.dest_path;
    if (!dest.empty() && dest.back() != '\\' && dest.back() != ':') {
      add(CheckFinding::Kind::warning, 0, 0, "Destination",
          "The /p path does not end in a backslash, so the listing is named " + plan_.listing() +
              " (and FILES.BBS " + plan_.destination_files_bbs() + ")",
          dest, {});
    }
    return true;
  }

  // The outputs whose directory a run cannot write in, found as the run finds them before it
  // writes anything; each file's own check then leaves its directory alone.
  void check_output_directories() {
    for (UnwritableOutput& refused : unwritable_outputs(plan_, files_)) {
      add_error(output_where(refused.file), refused.error);
      unwritable_directories_.push_back(refused.file.path);
    }
  }

  bool directory_refused(const std::string& path) const {
    return std::find(unwritable_directories_.begin(), unwritable_directories_.end(), path) !=
           unwritable_directories_.end();
  }

  // How the report names an output: as the plan does, without "the " ("Destination FILES.BBS").
  static std::string output_where(const PlannedFile& file) { return heading_of(role_text(file)); }

  // Records a run reads other than the sysop may expect.
  void check_records() {
    if (areas_->record_quotient() != static_cast<double>(areas_->record_count())) {
      add(CheckFinding::Kind::warning, 0, 0, "Area file",
          "Its length is not a whole number of 221-byte records: a run reads the last one as " +
              std::string(areas_->record_quotient() > areas_->record_count()
                              ? "cut off and leaves it out"
                              : "padded with zero bytes"),
          kAreaFileName, host_or_empty(kAreaFileName));
    }
    std::vector<long> control;
    for (int n = 1; n <= areas_->record_count(); ++n) {
      const AreaRecord& record = areas_->read_area_record(n);
      const auto has_control = [](const std::string& text) {
        for (const char c : text) {
          const auto byte = static_cast<unsigned char>(c);
          if (byte < 32 || byte == 127) return true;
        }
        return false;
      };
      if (has_control(record.area_name()) || has_control(record.area_path())) control.push_back(n);
    }
    if (!control.empty()) {
      add(CheckFinding::Kind::warning, 0, 0, "Area file",
          std::string(control.size() == 1 ? "Record " : "Records ") + line_numbers(control) +
              (control.size() == 1 ? " holds" : " hold") +
              " control bytes in the area name or path",
          kAreaFileName, host_or_empty(kAreaFileName));
    }
  }

  void check_file(const PlannedFile& file) {
    switch (file.role) {
      case FileRole::area_file:
      case FileRole::board_file:
        return;  // read already
      case FileRole::board_lock:
        return check_lock(file);
      case FileRole::listing:
        return check_output("Listing", file);
      case FileRole::area_files_bbs:
        if (file.use == FileUse::read) check_area(file);
        return;
      case FileRole::batch_command:
        return;  // looked up with the archive
      case FileRole::archive:
        return check_archiving(file.path);
      case FileRole::destination_files_bbs:
        return check_destination_files_bbs(file.path);
      case FileRole::summary_report:
        if (total_entries_ > kLargestFieldCount) {
          add(CheckFinding::Kind::warning, 0, 0, "Totals",
              whole_number(total_entries_) +
                  " entries in all: the totals line of the listing, SUMMARY.RPT and the message "
                  "files shows a count past 9,999 as %" +
                  whole_number(total_entries_),
              {}, {});
        }
        return check_output("SUMMARY.RPT", file);
      case FileRole::message_bbs:
      case FileRole::message_clr:
        return check_message_file(file.path);
      default:
        return check_side_output(file);
    }
  }

  // A row of the output table: the state is read as the run reads it, a file must be one the
  // run can replace, a folder one it can write files in.
  void check_side_output(const PlannedFile& file) {
    const OutputRow* row = output_row(file.role);
    if (row == nullptr) return;
    const std::string where = heading_of(row->label);
    switch (row->kind) {
      case OutputRow::Kind::state:
        if (check_state(file)) check_output(where, file);
        return;
      case OutputRow::Kind::file:
        return check_output(where, file);
      case OutputRow::Kind::folder:
        return check_folder(where, file);
    }
  }

  // A folder an output writes its files in: no file, and one the run may write in or make.
  void check_folder(std::string_view where, const PlannedFile& file) {
    try {
      const FileStamp stamp = stamp_of(file, files_);
      if (stamp.exists && stamp.regular) {
        add(CheckFinding::Kind::error, 0, kPathFileAccessError, where,
            error_text(kPathFileAccessError) + " (not a folder)", file.path, {});
      } else if (directory_refused(file.path)) {
        // Told with the other directories.
      } else if (stamp.exists ? !stamp.writable : !stamp.directory_writable) {
        add(CheckFinding::Kind::error, 0, kPermissionDenied, where,
            error_text(kPermissionDenied) + (stamp.exists ? " (the folder cannot be written)"
                                                          : " (its directory cannot be written)"),
            file.path, {});
      }
    } catch (const RunError& error) {
      add_error(where, error);
    }
  }

  // The state of earlier runs, read as the run reads it before it writes anything. False when
  // it stops the run (an error is reported).
  bool check_state(const PlannedFile& file) {
    constexpr std::string_view kWhere = "State file";
    try {
      const FileStamp stamp = stamp_of(file, files_);
      if (!stamp.exists) {
        add(CheckFinding::Kind::note, 0, 0, kWhere,
            "Missing: a run starts one, taking each entry's own date for the day it was first "
            "seen",
            {}, file.path);
        return true;
      }
      if (!stamp.regular) return true;  // check_output tells
      const EntryState state = EntryState::read_host_file(files_, file.path);
      const std::optional<CalendarDate> oldest = state.oldest_first_seen();
      std::string text = "Readable: " + counted(state.entry_count(), "entry", "entries");
      if (const std::size_t before = state.before_tracking_count(); before > 0) {
        text += " (" + std::to_string(before) + " seen before tracking began)";
      }
      text += oldest ? ", the oldest first seen " + iso_date(*oldest) : std::string();
      add(CheckFinding::Kind::note, 0, 0, kWhere, text, {}, file.path);
      return true;
    } catch (const RunError& error) {
      add_error(kWhere, error);
      return false;
    }
  }

  // A file the run reads and then replaces: the replacement must be allowed to take its place.
  // False when it is not (an error is reported).
  bool check_rewritable(std::string_view where, const std::string& path) {
    if (directory_refused(path)) return false;  // told with the other directories
    const FileStamp stamp = files_.stamp(path);
    if (stamp.directory_writable && stamp.writable) return true;
    add(CheckFinding::Kind::error, 0, kPermissionDenied, where,
        error_text(kPermissionDenied) + (stamp.directory_writable
                                             ? " (the file is read-only)"
                                             : " (its directory cannot be written)"),
        path, stamp.host);
    return false;
  }

  // A file the run writes through a temporary and a rename: its directory must be there, its
  // name unambiguous, and nothing but a regular file may stand in its place.
  void check_output(std::string_view where, const PlannedFile& file) {
    try {
      const FileStamp stamp = stamp_of(file, files_);
      // Opened for reading, a DOS path tells what stands there as the run would.
      if (stamp.exists && !stamp.regular && !file.host) files_.open_read(file.path);
      if (stamp.exists && !stamp.regular) {
        add(CheckFinding::Kind::error, 0, kPathFileAccessError, where,
            error_text(kPathFileAccessError) + " (not a file)", file.path,
            file.host ? std::string() : stamp.host);
      } else if (directory_refused(file.path)) {
        // Told with the other directories.
      } else if (!stamp.directory_writable || (stamp.exists && !stamp.writable)) {
        add(CheckFinding::Kind::error, 0, kPermissionDenied, where,
            error_text(kPermissionDenied) + (stamp.directory_writable
                                                 ? " (the file is read-only)"
                                                 : " (its directory cannot be written)"),
            file.path, file.host ? std::string() : stamp.host);
      }
    } catch (const RunError& error) {
      add_error(where, error);
    }
  }

  // The lock a run takes before anything else: the check writes nothing and takes no lock, but
  // a name there that is no file stops the run as it opens it.
  void check_lock(const PlannedFile& file) {
    try {
      const FileStamp stamp = stamp_of(file, files_);
      if (stamp.exists && !stamp.regular) files_.open_read(file.path);
    } catch (const RunError& error) {
      add_error(output_where(file), error);
    }
  }

  // Read as the update reads it; the lines its sort would put elsewhere are told.
  void check_destination_files_bbs(const std::string& path) {
    constexpr std::string_view kWhere = "Destination FILES.BBS";
    try {
      TextReader reader(files_.open_read(path));
      std::vector<std::string> lines;
      std::string line;
      while (reader.read_whole_line(line)) lines.push_back(line);
      warn_of_overflowed_sizes(kWhere, path, lines);
      if (!check_rewritable(kWhere, path)) return;
      if (!plan_.sort_files_bbs) return;
      const FilesBbsLayout layout =
          lay_out_files_bbs(files_bbs_update_of(plan_, settings_), std::move(lines));
      const std::vector<long> moved = lines_out_of_order(layout);
      if (moved.empty()) return;
      add(CheckFinding::Kind::warning, 0, 0, kWhere,
          "The sort moves " + counted(moved.size(), "line", "lines") +
              " to keep the files in "
              "order (" +
              (moved.size() == 1 ? "line " : "lines ") + line_numbers(moved) +
              "); /q keeps every line in place",
          path, files_.host_path(path));
    } catch (const RunError& error) {
      add_error(kWhere, error);
    }
  }

  // Sizes written in the overflow form: a listing or an archive of a million bytes or more
  // does not fit the size field of its entry.
  void warn_of_overflowed_sizes(std::string_view where, const std::string& path,
                                const std::vector<std::string>& lines) {
    std::string shown;
    std::size_t found = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::optional<std::string> size = overflowed_size(lines[i]);
      if (!size) continue;
      if (found < kLinesShown) {
        shown +=
            std::string(found == 0 ? "" : ", ") + "line " + std::to_string(i + 1) + ": " + *size;
      }
      ++found;
    }
    if (found == 0) return;
    if (found > kLinesShown) shown += " and " + std::to_string(found - kLinesShown) + " more";
    add(CheckFinding::Kind::warning, 0, 0, where,
        counted(found, "entry shows its", "entries show their") + " size in the overflow form (" +
            shown +
            "): the size was too wide for its field, and a program that reads FILES.BBS may "
            "not take it for a size",
        path, host_or_empty(path));
  }

  void check_area(const PlannedFile& file) {
    const int n = file.area_number;
    // The number a run shows, and the name the sysop knows the area by.
    const std::string name = areas_->read_area_record(n).area_name();
    const std::string where =
        "Area " + std::to_string(n) + (name.empty() ? std::string() : " (" + name + ")");
    ++result_.areas_checked;
    if (skipped_area(file, where)) return;
    try {
      const FileShape shape = read_shape(file.path);
      const std::string host = files_.host_path(file.path);
      total_entries_ += static_cast<float>(shape.entries);
      if (static_cast<float>(shape.entries) > kLargestFieldCount) {
        add(CheckFinding::Kind::warning, n, 0, where,
            std::to_string(shape.entries) +
                " entries: the area summary and SUMMARY.RPT show a count past 9,999 as %" +
                std::to_string(shape.entries),
            file.path, host);
      }
      if (!shape.wide_sizes.empty()) {
        add(CheckFinding::Kind::warning, n, 0, where,
            counted(shape.wide_sizes.size(), "entry's size runs", "entries' sizes run") +
                " past columns 15 to 21, and a run counts only what lies there (" +
                (shape.wide_sizes.size() == 1 ? "line " : "lines ") +
                line_numbers(shape.wide_sizes) + "; " + shape.wide_example + ")",
            file.path, host);
      }
      if (!shape.uncounted_entries.empty()) {
        add(CheckFinding::Kind::warning, n, 0, where,
            (shape.uncounted_entries.size() == 1
                 ? std::string("1 line looks like an entry but is not counted")
                 : counted(shape.uncounted_entries.size(), "", "lines look like entries") +
                       " but are not counted") +
                ": the size does not end in column 21 (" +
                (shape.uncounted_entries.size() == 1 ? "line " : "lines ") +
                line_numbers(shape.uncounted_entries) + ")",
            file.path, host);
      }
      if (!shape.long_lines.empty()) {
        add(CheckFinding::Kind::warning, n, 0, where,
            counted(shape.long_lines.size(), "line is", "lines are") +
                " longer than 255 characters and read as pieces of 255 (" +
                (shape.long_lines.size() == 1 ? "line " : "lines ") +
                line_numbers(shape.long_lines) + ")",
            file.path, host);
      }
      warn_of_utf8(shape, n, where, file.path, host);
      if (lists_area_directories(plan_)) check_directory(file, shape, n, where);
    } catch (const RunError& error) {
      add_error(where, error, n);
    }
  }

  // The area's directory beside its entries: the files no entry names, and (with
  // --download-url, which links the files) the entries whose file is not there.
  void check_directory(const PlannedFile& file, const FileShape& shape, int n,
                       const std::string& where) {
    const std::string area_path = areas_->read_area_record(n).area_path();
    std::shared_ptr<const AreaDirectory> directory;
    try {
      directory = AreaDirectory::read(files_, area_path);
    } catch (const RunError& error) {
      add_error(where, error, n);
      return;
    }
    if (!run_files_) run_files_ = run_file_stamps(plan_, files_);
    const std::vector<std::string> unlisted =
        directory->unlisted(shape.entry_names, own_names_in(files_, area_path, *run_files_));
    const std::string host = host_or_empty(area_path);
    if (!unlisted.empty()) {
      add(CheckFinding::Kind::warning, n, 0, where,
          counted(unlisted.size(), "file is", "files are") + " unlisted: no entry of " + file.path +
              " names " + (unlisted.size() == 1 ? "it (" : "them (") + names_shown(unlisted) + ")",
          area_path, host);
    }
    if (!plan_.download_url) return;
    if (!host.empty() && !folders_below_run(files_, host)) {
      add(CheckFinding::Kind::warning, n, 0, where,
          "The area lies outside the run's directory, which --download-url serves: the site "
          "links none of its files",
          area_path, host);
    }
    std::vector<std::string> missing;
    for (const std::string& name : shape.entry_names) {
      if (!directory->find_file(name)) missing.push_back(name);
    }
    if (missing.empty()) return;
    add(CheckFinding::Kind::warning, n, 0, where,
        counted(missing.size(), "entry names a file", "entries name files") + " that " +
            (missing.size() == 1 ? "is" : "are") + " not on disk (" + names_shown(missing) +
            "): the site shows " + (missing.size() == 1 ? "it" : "them") + " without a link",
        area_path, host);
  }

  // With --skip-missing-areas, an area whose FILES.BBS a run cannot open and skips: a warning
  // that names the error a run without the option stops with. False for every other area
  // (an error opening it is the read's to report).
  bool skipped_area(const PlannedFile& file, const std::string& where) {
    if (!skip_missing_areas_) return false;
    try {
      files_.open_read(file.path);
      return false;
    } catch (const RunError& error) {
      if (!skips_area(error)) return false;
      add(CheckFinding::Kind::warning, file.area_number, 0, where,
          "A run skips the area (--skip-missing-areas) on ERROR " + std::to_string(error.number()) +
              ": " + error.reason(),
          error.dos_name(), error.host_name());
      return true;
    }
  }

  // A FILES.BBS saved as UTF-8: the run copies its bytes as code page 437, so each character
  // beyond ASCII shows as two to four others in the listing.
  void warn_of_utf8(const FileShape& shape, int n, const std::string& where,
                    const std::string& path, const std::string& host) {
    if (shape.utf8_lines.empty() || shape.lone_high_bytes) return;
    const std::vector<long>& lines = shape.utf8_lines;
    add(CheckFinding::Kind::warning, n, 0, where,
        counted(lines.size(), "line reads", "lines read") + " as UTF-8, not code page 437 (" +
            (lines.size() == 1 ? "line " : "lines ") + line_numbers(lines) +
            "): a run copies the bytes as they are, and each letter beyond ASCII shows as two "
            "to four characters in the listing; save the file in code page 437",
        path, host);
  }

  // Reads the file line by line as the run does.
  FileShape read_shape(const std::string& path) {
    FileShape shape;
    TextReader reader(files_.open_read(path));
    AreaTotals counts;  // as the run adds them up; the shape keeps its own exact count
    std::string line;
    long number = 0;
    // The names only: any year reads them alike.
    ModernFileReader entries(kModernReadingYear, [&](const ModernLine& m) {
      if (m.kind == ModernKind::entry) shape.entry_names.emplace_back(m.name);
    });
    const bool wants_names = lists_area_directories(plan_);
    while (reader.read_whole_line(line)) {
      ++number;
      if (line.size() > kMaxLineLength) shape.long_lines.push_back(number);
      if (!shape.lone_high_bytes) note_high_bytes(line, number, shape);
      // The run reads a longer line as 255-character pieces, each an entry line or not.
      bool uncounted = false;
      bool wide = false;
      for (std::size_t start = 0; start == 0 || start < line.size(); start += kMaxLineLength) {
        const std::string_view piece = std::string_view(line).substr(start, kMaxLineLength);
        if (wants_names) entries.line(piece);
        uncounted = uncounted || misplaced_size_end(piece);
        if (!count_entries(piece, counts)) continue;
        ++shape.entries;
        if (const auto size = wide_size(piece); size && !wide) {
          wide = true;
          if (shape.wide_example.empty()) {
            shape.wide_example =
                *size + " counts as " + whole_number(size_column_value(piece)) + " bytes";
          }
        }
      }
      if (uncounted) shape.uncounted_entries.push_back(number);
      if (wide) shape.wide_sizes.push_back(number);
    }
    entries.end_file();
    return shape;
  }

  void check_archiving(const std::string& archive_path) {
    const std::string& command = plan_.batch_command;
    if (!shell_.finds_command(command)) {
      const std::string_view word = first_command_word(command);
      add(CheckFinding::Kind::error, 0, kFileNotFound, "Batch file",
          std::string(word.empty() ? "No batch file given with /a"
                                   : "Batch file not found here or on the search path") +
              "; a run stops when the batch file makes no archive " + archive_path,
          word.empty() ? std::string_view(command) : word,
          word.empty() ? std::string() : host_or_empty(word));
    }
#ifndef _WIN32
    const std::string word(first_command_word(command));
    try {
      if (!word.empty() && files_.exists(word)) {
        std::unique_ptr<InputFile> batch = files_.open_read(word);
        std::string head(4096, '\0');
        head.resize(batch->read(head.data(), head.size()));
        if (head.find("\r\n") != std::string::npos) {
          add(CheckFinding::Kind::warning, 0, 0, "Batch file",
              "Its lines end in CR LF: /bin/sh takes each CR for part of a command, and the "
              "batch fails (\"not found\"); save it with LF line ends",
              word, files_.host_path(word));
        }
      }
    } catch (const RunError& error) {
      add_error("Batch file", error);
    }
#endif
    try {
      files_.host_path(archive_path);
    } catch (const RunError& error) {
      add_error("Archive", error);
    }
  }

  void check_message_file(const std::string& name) {
    const std::string where = to_upper_cp437(name);
    try {
      if (!files_.exists(name)) {
        add(CheckFinding::Kind::note, 0, 0, where, "Missing: a run skips it", name,
            files_.host_path(name));
        return;
      }
      if (files_.file_size(name) == 0) {
        add(CheckFinding::Kind::note, 0, 0, where, "Empty: a run deletes it and skips it", name,
            files_.host_path(name));
        return;
      }
      if (!check_rewritable(where, name)) return;
      TextReader reader(files_.open_read(name));
      std::string line;
      std::vector<long> taken;
      for (long number = 1; reader.read_whole_line(line); ++number) {
        if (is_statistics_heading(line) && !line.starts_with(kStatisticsHeading)) {
          taken.push_back(number);
        }
      }
      if (!taken.empty()) {
        add(CheckFinding::Kind::warning, 0, 0, where,
            std::string(taken.size() == 1 ? "Line " : "Lines ") + line_numbers(taken) +
                (taken.size() == 1 ? " begins" : " begin") +
                " with \" File\": a run takes each such line for the statistics heading and "
                "replaces it and the line after it",
            name, files_.host_path(name));
      }
    } catch (const RunError& error) {
      add_error(where, error);
    }
  }

  void finish() {
    int errors = 0;
    int warnings = 0;
    int notes = 0;
    for (const CheckFinding& finding : result_.findings) {
      switch (finding.kind) {
        case CheckFinding::Kind::error:
          if (errors++ == 0) result_.exit_status = finding.error_number;
          break;
        case CheckFinding::Kind::warning:
          ++warnings;
          break;
        case CheckFinding::Kind::note:
          ++notes;
          break;
      }
    }
    std::string& summary = result_.summary;
    summary = "Checked " +
              counted(static_cast<std::size_t>(result_.areas_checked), "area", "areas") + " of " +
              counted(static_cast<std::size_t>(result_.record_count), "record", "records") + ": " +
              counted(static_cast<std::size_t>(errors), "error", "errors") + ", " +
              counted(static_cast<std::size_t>(warnings), "warning", "warnings") + ", " +
              counted(static_cast<std::size_t>(notes), "note", "notes") + "; ";
    if (errors == 0) {
      summary += "a run with these switches would not stop on an error";
    } else {
      summary += "a run with these switches would stop with error " +
                 std::to_string(result_.exit_status) + " (" + error_text(result_.exit_status) + ")";
    }
  }

  FileSystem& files_;
  CommandInterpreter& shell_;
  SideOutputPaths side_outputs_;
  bool skip_missing_areas_ = false;
  std::optional<AreaFile> areas_;
  RunSettings settings_;
  RunPlan plan_;
  std::vector<std::string> unwritable_directories_;  // the outputs found so, by path
  BoardCheck result_;
  float total_entries_ = 0;
  std::optional<std::vector<FileStamp>> run_files_;  // taken at the first area that needs them
};

}  // namespace

std::optional<int> misplaced_size_end(std::string_view line) {
  if (is_entry_line(line) || line.empty() || line[0] == ' ' || line[0] == '\t') {
    return std::nullopt;
  }
  const std::size_t name_end = line.find(' ');
  if (name_end == std::string_view::npos || name_end > kMaxNameLength) return std::nullopt;
  const std::size_t start = line.find_first_not_of(' ', name_end);
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t end = line.find(' ', start);
  if (end == std::string_view::npos) end = line.size();
  if (!is_size_word(line.substr(start, end - start))) return std::nullopt;
  // `end` counted from 0 past the word is the column of its last character counted from 1.
  const int column = static_cast<int>(end);
  if (column == 20 || column == 22 || column == 23) return column;
  return std::nullopt;
}

BoardCheck check_board(std::string_view command_tail, FileSystem& files, CommandInterpreter& shell,
                       const SideOutputPaths& side_outputs, bool skip_missing_areas) {
  ToolOptions options;
  options.command_tail = std::string(command_tail);
  return Checker(files, shell, side_outputs, skip_missing_areas).check(options);
}

BoardCheck check_board(const ToolOptions& options, FileSystem& files, CommandInterpreter& shell) {
  return Checker(files, shell, side_output_paths(options), options.skip_missing_areas)
      .check(options);
}

}  // namespace tovask
