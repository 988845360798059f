#include "publish/new_files_list.h"

#include <cstdint>
#include <vector>

#include "reports/date_time.h"
#include "reports/templates.h"

namespace tovask {

namespace {

constexpr long kTitleWidth = 80;
// In the printer layout an area that leaves its page shorter than this is followed on the same
// page by the next area shown, as in the listing.
constexpr int kContinueBelow = 42;

// 1,234,567
std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string files_text(std::uint64_t files) {
  return grouped(files) + (files == 1 ? " new file" : " new files");
}

struct AreaCount {
  int number = 0;
  std::string name;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

class NewFilesList : public ModernSink {
 public:
  NewFilesList(std::unique_ptr<OutputFile> file, ListingLayout layout, Clock& clock)
      : layout_(layout), clock_(clock), listing_(std::move(file), std::move(layout), clock) {}

  void begin_area(const ListedArea& area) override {
    area_number_ = area.number;
    area_name_ = area.name;
    shown_ = false;
  }

  void modern_line(const ModernLine& line, bool /*plain*/, const EntryNews& news) override {
    if (line.kind == ModernKind::text || !news.is_new) return;
    if (!shown_) show_area();
    if (line.kind == ModernKind::entry) {
      AreaCount& count = counts_.back();
      ++count.files;
      if (line.size) count.bytes += *line.size;
    }
    listing_.copy_line(line.line);
  }

  void end_area(const AreaTotals& /*totals*/) override {
    if (shown_) {
      // The next area shown follows on this page when this one left it short.
      continue_page_ = layout_.format_for_printers && listing_.page_lines() < kContinueBelow;
    }
  }

  void finish(const BoardSummary& summary) override {
    TextWriter& out = listing_.writer();
    const std::string since =
        summary.new_since
            ? " since " + make_date_text(DateTime{summary.new_since->year, summary.new_since->month,
                                                  summary.new_since->day})
            : std::string();
    if (counts_.empty()) {
      // The title block of a page header, with no area to name.
      if (!layout_.format_for_printers) out.write_line(" ");
      out.write_line(layout_.listing_title);
      out.write_line(layout_.date_text + "   " + make_time_text(clock_));
      out.write_line(" ");
      out.write_line("No new files" + since);
      return;
    }
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    out.write_line(" ");
    out.write_line("New files" + since + ":");
    out.write_line(" ");
    for (const AreaCount& count : counts_) {
      out.write_line("Area " + number_text(count.number) + ") " + count.name + ": " +
                     files_text(count.files) + ", " + grouped(count.bytes) + " bytes");
      files += count.files;
      bytes += count.bytes;
    }
    out.write_line(" ");
    out.write_line(files_text(files) + " in " + grouped(counts_.size()) +
                   (counts_.size() == 1 ? " area, " : " areas, ") + grouped(bytes) + " bytes");
  }

  void commit() override { listing_.writer().close(); }

 private:
  void show_area() {
    shown_ = true;
    // The stored name length is what the listing pads the area line by; a name of the
    // record's own is as long as it is.
    const int length = static_cast<int>(area_name_.size());
    if (continue_page_) {
      listing_.write_area_header(area_number_, area_name_, length);
    } else {
      listing_.write_page_header(area_number_, area_name_, length);
    }
    counts_.push_back(AreaCount{area_number_, area_name_, 0, 0});
  }

  ListingLayout layout_;
  Clock& clock_;
  Listing listing_;
  int area_number_ = 0;  // the area begun last
  std::string area_name_;
  bool shown_ = false;
  bool continue_page_ = false;
  std::vector<AreaCount> counts_;  // the areas shown, in order
};

}  // namespace

std::string new_files_title(std::string_view title_text) {
  // The blank a /t argument keeps before the next switch does not stand before the dash.
  while (!title_text.empty() && title_text.back() == ' ') title_text.remove_suffix(1);
  const std::string text = std::string(title_text) + " - New Files";
  const long padding = (kTitleWidth - static_cast<long>(text.size())) / 2;
  return std::string(static_cast<std::size_t>(padding > 0 ? padding : 0), ' ') + " " + text;
}

std::unique_ptr<ModernSink> new_files_output(std::unique_ptr<OutputFile> file, ListingLayout layout,
                                             Clock& clock) {
  return std::make_unique<NewFilesList>(std::move(file), std::move(layout), clock);
}

}  // namespace tovask
