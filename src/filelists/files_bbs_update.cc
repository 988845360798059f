#include "filelists/files_bbs_update.h"

#include <cstdio>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "filelists/entry_line.h"
#include "filelists/files_bbs_order.h"
#include "filelists/picture.h"
#include "system/cp437.h"
#include "system/text_file.h"

namespace tovask {

namespace {

// Which file each kind of line describes under the run's settings.
struct Roles {
  std::string listing_name;
  std::uint64_t listing_size = 0;
  bool archive_entry = false;  // the archive was kept beside the listing
  bool drops_listing = false;  // the deleting mode: the listing's own line goes
};

Roles roles_for(const FilesBbsUpdate& update) {
  Roles roles;
  if (update.archive_requested && update.archive_only) {
    roles.listing_name = update.archive_name;
    roles.listing_size = update.archive_size;
    roles.drops_listing = true;
  } else {
    roles.listing_name = update.output_name;
    roles.listing_size = update.listing_size;
    roles.archive_entry = update.archive_requested;
  }
  return roles;
}

void write_progress(Console& console, std::string_view text) {
  std::string line(1, kSquare);
  line += text;
  write_line(console, line);
}

// The file as the rewrite sees it: every line whole (a line longer than 255 characters is
// written back as it stood), and what follows a Ctrl-Z that is not the last byte, which goes
// back after the last line unchanged.
struct FilesBbsText {
  std::vector<std::string> lines;
  std::string after_ctrl_z;
};

FilesBbsText read_files_bbs(FileSystem& files, const std::string& path) {
  TextReader reader(files.open_read(path));
  FilesBbsText text;
  std::string line;
  while (reader.read_whole_line(line)) text.lines.push_back(line);
  text.after_ctrl_z = reader.read_after_ctrl_z();
  return text;
}

// The entries' date column: "03-18-88", the month, the day and the last two digits of the
// year, each with its leading zeros.
std::string make_short_date(const DateTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.month, now.day, now.year);
  const std::string date = text;
  return date.substr(0, 6) + date.substr(date.size() - 2);
}

// The first 12 characters: a DOS name field holds no more.
std::string_view first_twelve(std::string_view name) { return name.substr(0, 12); }

}  // namespace

FilesBbsLayout lay_out_files_bbs(const FilesBbsUpdate& update, std::vector<std::string> lines) {
  const Roles roles = roles_for(update);
  FilesBbsLayout layout;
  bool listing_present = false;
  bool archive_present = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view name = name_field(lines[i]);
    if (name == first_twelve(roles.listing_name)) listing_present = true;
    if (roles.drops_listing && name == first_twelve(update.output_name)) layout.dropped = i;
    if (roles.archive_entry && name == update.archive_name) archive_present = true;
  }
  // The appended bare names each begin a block of their own in the sort.
  layout.first_appended = lines.size();
  if (roles.archive_entry && !archive_present) lines.push_back(update.archive_name);
  if (!listing_present) lines.push_back(roles.listing_name);

  // The dropped line takes its part in the sort (it moves with its block) and is only left out
  // when writing.
  if (update.no_sort) {
    layout.order.resize(lines.size());
    std::iota(layout.order.begin(), layout.order.end(), std::size_t{0});
  } else {
    layout.order = files_bbs_order(lines, layout.first_appended);
  }
  layout.lines = std::move(lines);
  return layout;
}

void update_files_bbs(const FilesBbsUpdate& update, FileSystem& files, Console& console,
                      Clock& clock) {
  const std::string& dest_bbs_path = update.files_bbs_path;
  const std::string shown_path = to_upper_cp437(dest_bbs_path);
  const Roles roles = roles_for(update);

  console.end_line();
  write_progress(console, " Analyzing " + dest_bbs_path);
  FilesBbsText text = read_files_bbs(files, dest_bbs_path);
  if (!update.no_sort)
    write_progress(console, " Sorting " + shown_path + "    ...may take a while");
  const FilesBbsLayout layout = lay_out_files_bbs(update, std::move(text.lines));
  const std::vector<std::string>& lines = layout.lines;
  const std::optional<std::size_t> dropped = layout.dropped;

  const std::string short_date = make_short_date(clock.text_now());
  TextWriter writer(files.create_replacement(dest_bbs_path));
  write_progress(console, " Updating " + shown_path);
  const std::string listing_description = "Files on this BBS as of " + update.date_text;
  const std::string archive_description =
      "Archived " + to_upper_cp437(update.output_name) + " as of " + update.date_text;
  for (std::size_t i : layout.order) {
    if (dropped == i) continue;
    const std::string_view name = name_field(lines[i]);
    if (name == roles.listing_name) {
      writer.write_line(
          fill_template(listing_entry_template,
                        {roles.listing_name, roles.listing_size, short_date, listing_description}));
      write_progress(console, " Updated " + roles.listing_name + " to " + update.date_text);
    } else if (roles.archive_entry && name == update.archive_name) {
      writer.write_line(fill_template(
          archive_entry_template,
          {update.archive_name, update.archive_size, short_date, archive_description}));
      write_progress(console, " Updated " + update.archive_name + " to " + update.date_text);
    } else {
      writer.write_line(lines[i]);
    }
  }
  writer.write(text.after_ctrl_z);
  writer.close();
}

}  // namespace tovask
