#include "reports/listing.h"

#include <charconv>

#include "reports/date_time.h"
#include "reports/templates.h"
#include "system/cp437.h"

namespace tovask {

namespace {

constexpr int kPageBreakLine = 58;
constexpr int kContinueBelow = 42;
constexpr int kNameColumns = 60;

// number_text of a whole number, without the trip through a formatted real: a header is
// written for every 54 lines of a listing.
void append_number_text(std::string& text, int number) {
  const long long value = number;
  text += value < 0 ? '-' : ' ';
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value).ptr;
  text.append(digits, end);
}

std::string area_title(int area_number, std::string_view area_name) {
  std::string title = "Area ";
  append_number_text(title, area_number);
  title += ") ";
  title += area_name;
  return title;
}

}  // namespace

Listing::Listing(std::unique_ptr<OutputFile> file, ListingLayout layout, Clock& clock)
    : writer_(std::move(file)), layout_(std::move(layout)), clock_(clock) {}

void Listing::write_page_header(int area_number, std::string_view area_name, int area_name_length) {
  current_number_ = area_number;
  current_name_ = std::string(area_name);
  current_name_length_ = area_name_length;
  if (layout_.format_for_printers) {
    if (page_number_ != 0) writer_.write_line(std::string(1, kFormFeed));
  } else {
    writer_.write_line(" ");
  }
  writer_.write_line(layout_.listing_title);
  ++page_number_;
  // Not area_name: a page break inside an area passes current_name_, replaced just above.
  std::string area_line = area_title(area_number, current_name_);
  if (layout_.format_for_printers) {
    // The stored length may claim more than the 60 characters a name holds: no blanks then.
    const int blanks = kNameColumns - area_name_length;
    if (blanks > 0) area_line.append(static_cast<std::size_t>(blanks), ' ');
    area_line += "Page ";
    append_number_text(area_line, page_number_);
  }
  writer_.write_line(area_line);
  // The time text shows hours and minutes: the line is made again when the minute changes.
  const DateTime now = clock_.text_now();
  if (date_line_.empty() || now.hour != date_line_hour_ || now.minute != date_line_minute_) {
    date_line_ = layout_.date_text + "   " + make_time_text(now);
    date_line_hour_ = now.hour;
    date_line_minute_ = now.minute;
  }
  writer_.write_line(date_line_);
  page_lines_ = 4;
}

void Listing::write_area_header(int area_number, std::string_view area_name, int area_name_length) {
  current_number_ = area_number;
  current_name_ = std::string(area_name);
  current_name_length_ = area_name_length;
  writer_.write_line(" ");
  writer_.write_line(area_title(area_number, area_name));
  page_lines_ += 4;
  continued_page_ = true;
  writer_.write_line(" ");
}

void Listing::copy_line(std::string_view line) {
  // Counted first, so that the common line ends in the writer's call.
  ++page_lines_;
  if (page_lines_ == kPageBreakLine && layout_.format_for_printers) {
    writer_.write_line(line);
    write_page_header(current_number_, current_name_, current_name_length_);
    writer_.write_line(" ");
    return;
  }
  writer_.write_line(line);
}

void Listing::finish_area(int area_number, AreaFile& areas) {
  finish_area(area_number, areas, ListedAreas(layout_.max_security));
}

void Listing::finish_area(int area_number, AreaFile& areas, const ListedAreas& listed) {
  if (page_lines_ < kContinueBelow && layout_.format_for_printers) {
    const int next = area_number + 1;
    if (next <= areas.record_quotient()) {
      const AreaRecord& record = areas.read_area_record(next);
      if (listed.listed(next, record)) {
        write_area_header(next, record.area_name(), record.area_name_length());
        return;
      }
    }
    continued_page_ = false;
    return;
  }
  continued_page_ = false;
}

}  // namespace tovask
