/*
 * Finds the files in an area's directory that none of its entries names and writes them as entry
 * lines in that area's own style. begin_area must come before the area's lines, since these go
 * into the last area added. While an area is open its entry names are gathered and its layout is
 * learnt; end_area then swaps those names for the ones only the directory shows. finish looks the
 * candidates up on the disk, builds the whole text in memory and writes it at once; commit closes
 * the file.
 */
#include "publish/unlisted_list.h"

#include <string>
#include <utility>

#include "filelists/area_directory.h"
#include "system/calendar.h"
#include "system/run_error.h"

namespace tovask {

namespace {

constexpr std::size_t kMaxEntryName = 12;  // eight, a dot, three

// How an area's entries are laid out, learnt from its first entry with a size.
struct EntryLayout {
  std::size_t size_end = 21;  // the column the size ends in, from 1
  bool commas = true;
  std::size_t date_gap = 1;  // blanks between the size and the date
  enum class DateForm { mm_dd_yy, mm_dd_yyyy, iso } date_form = DateForm::mm_dd_yy;
  char separator = '-';
};

// The entry must have a size, and its size and date texts must be views into its line, because the
// columns come from pointer differences. The text "123,456" at offset 13 gives a size that ends in
// column 20.
EntryLayout layout_of(const ModernLine& entry) {
  EntryLayout layout;
  const std::size_t size_at = static_cast<std::size_t>(entry.size_text.data() - entry.line.data());
  layout.size_end = size_at + entry.size_text.size();
  // A size below 1000 looks the same in both styles, so it counts as written with commas.
  layout.commas = entry.size_text.find(',') != std::string_view::npos || *entry.size < 1000;
  if (entry.date_text.empty()) return layout;
  const std::size_t date_at = static_cast<std::size_t>(entry.date_text.data() - entry.line.data());
  if (date_at <= layout.size_end ||
      entry.line.substr(layout.size_end, date_at - layout.size_end).find_first_not_of(' ') !=
          std::string_view::npos) {
    return layout;  // the date stands elsewhere: after the size as the usual layout has it
  }
  layout.date_gap = date_at - layout.size_end;
  // Only the first word of the date text decides the form. A date that matches neither test below
  // keeps MM-DD-YY, with the gap already learnt.
  const std::string_view date = entry.date_text.substr(0, entry.date_text.find(' '));
  if (date.size() == 10 && date[4] == '-' && date[7] == '-') {
    layout.date_form = EntryLayout::DateForm::iso;
  } else if ((date.size() == 8 || date.size() == 10) && (date[2] == '-' || date[2] == '/') &&
             date[5] == date[2]) {
    layout.separator = date[2];
    layout.date_form =
        date.size() == 8 ? EntryLayout::DateForm::mm_dd_yy : EntryLayout::DateForm::mm_dd_yyyy;
  }
  return layout;
}

std::string size_text(std::uint64_t size, bool commas) {
  std::string digits = std::to_string(size);
  if (!commas) return digits;
  // Goes from the right, so an inserted comma never shifts a place still to come: "1234567"
  // becomes "1234,567" and then "1,234,567".
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

std::string date_text(const CalendarDate& date, const EntryLayout& layout) {
  char text[kIsoDateSize];
  if (layout.date_form == EntryLayout::DateForm::iso) {
    put_iso_date(text, date);
    return std::string(text, kIsoDateSize);
  }
  char* out = put_two_digits(text, static_cast<unsigned>(date.month));
  *out++ = layout.separator;
  out = put_two_digits(out, static_cast<unsigned>(date.day));
  *out++ = layout.separator;
  if (layout.date_form == EntryLayout::DateForm::mm_dd_yyyy) {
    // The century goes in first: 1994 gives 19 here.
    out = put_two_digits(out, static_cast<unsigned>(date.year) / 100);
  }
  out = put_two_digits(out, static_cast<unsigned>(date.year));
  return std::string(text, static_cast<std::size_t>(out - text));
}

std::string entry_line(std::string_view name, std::uint64_t size, const CalendarDate& date,
                       const EntryLayout& layout) {
  std::string line(name);
  const std::string size_word = size_text(size, layout.commas);
  // The width left of the size. With the size ending in column 21, "1,234" leaves 16, so a name of
  // 10 characters is followed by 6 blanks. A size wider than the column gives 0 instead of
  // wrapping round.
  const std::size_t room =
      layout.size_end > size_word.size() ? layout.size_end - size_word.size() : 0;
  // At least one blank keeps a long name and the size apart, even if the size then ends further
  // right.
  line.append(room > line.size() ? room - line.size() : 1, ' ');
  line += size_word;
  line.append(layout.date_gap, ' ');
  line += date_text(date, layout);
  return line;
}

class UnlistedOutput : public ModernSink {
 public:
  UnlistedOutput(std::unique_ptr<OutputFile> file, FileSystem& files,
                 std::vector<FileStamp> run_files)
      : file_(std::move(file)), files_(files), run_files_(std::move(run_files)) {}

  void begin_area(const ListedArea& area) override {
    areas_.push_back(Area{area, {}, std::nullopt});
  }
  void modern_line(const ModernLine& line, bool plain, const EntryNews& news) override {
    (void)plain;
    (void)news;
    if (line.kind != ModernKind::entry) return;
    Area& area = areas_.back();
    area.entry_names.emplace_back(line.name);
    if (!area.layout && line.size) area.layout = layout_of(line);
  }
  void end_area(const AreaTotals& totals) override {
    (void)totals;
    // Only what the directory shows beyond the entries is kept to the end.
    Area& area = areas_.back();
    if (area.listed.directory) {
      area.entry_names = area.listed.directory->unlisted(area.entry_names, {});
    } else {
      // With no directory to compare against, the area must end up without names, or its own
      // entries would be written as unlisted.
      area.entry_names.clear();
    }
    area.listed.directory.reset();
  }
  void finish(const BoardSummary& summary) override {
    (void)summary;
    std::string text;
    for (const Area& area : areas_) {
      const std::vector<std::string> own = own_names_in(files_, area.listed.dos_path, run_files_);
      std::string lines;
      for (const std::string& name : area.entry_names) {
        // The checks on the name alone come first, so that the disk is asked only about names that
        // could get a line.
        if (!can_be_entry_name(name)) continue;
        bool is_own = false;
        for (const std::string& o : own) is_own = is_own || o == name;
        if (is_own) continue;
        FileStamp stamp;
        try {
          stamp = files_.stamp(area.listed.dos_path + "\\" + name);
        } catch (const RunError&) {
          continue;  // gone since the listing, or not to be looked at: no line
        }
        if (!stamp.regular) continue;
        lines += entry_line(name, stamp.size, date_of_day(day_of_unix_ns(stamp.modified_ns)),
                            area.layout.value_or(EntryLayout{}));
        lines += "\r\n";
      }
      // An area with nothing to add gets no heading line either.
      if (lines.empty()) continue;
      text += "; Area " + std::to_string(area.listed.number) +
              (area.listed.name.empty() ? std::string() : " (" + area.listed.name + ")") + ": " +
              area.listed.dos_path + "\r\n" + lines;
    }
    file_->write(text);
    file_->complete();
  }
  void commit() override { file_->close(); }

 private:
  struct Area {
    ListedArea listed;
    std::vector<std::string> entry_names;  // then the names no entry gives
    std::optional<EntryLayout> layout;
  };

  std::unique_ptr<OutputFile> file_;
  FileSystem& files_;
  std::vector<FileStamp> run_files_;
  std::vector<Area> areas_;
};

}  // namespace

bool can_be_entry_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxEntryName) return false;
  constexpr std::string_view kNotInDosNames = "\"*+,/:;<=>?[\\]|";
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 on are negative and fail the first test; where it is
    // unsigned, they fail the second.
    if (c <= ' ' || c > '~' || kNotInDosNames.find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::unique_ptr<ModernSink> unlisted_output(std::unique_ptr<OutputFile> file, FileSystem& files,
                                            std::vector<FileStamp> run_files) {
  return std::make_unique<UnlistedOutput>(std::move(file), files, std::move(run_files));
}

}  // namespace tovask
