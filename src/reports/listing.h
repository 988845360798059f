#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "areas/area_file.h"
#include "filelists/line_sink.h"
#include "system/clock.h"
#include "system/text_file.h"

namespace tovask {

// What the listing's headers show, fixed by the run settings and the run's date.
struct ListingLayout {
  bool format_for_printers = false;
  std::string listing_title;
  float max_security = 5;
  std::string date_text;
};

// The open listing and its page state. In the printer layout a page holds at most 54
// FILES.BBS lines and a short area lets the next record's area follow on the same page.
class Listing final : public LineSink {
 public:
  Listing(std::unique_ptr<OutputFile> file, ListingLayout layout, Clock& clock);

  void write_page_header(int area_number, std::string_view area_name, int area_name_length);
  // The stored name length is kept for the header of a page that breaks this area.
  void write_area_header(int area_number, std::string_view area_name, int area_name_length);
  // One FILES.BBS line; the line that brings a printer page to 58 counted lines breaks it.
  void copy_line(std::string_view line) override;
  // After an area: in the printer layout, a short area is followed on the same page by the
  // next record's area when it exists and passes the filter (a look-ahead read that replaces
  // the current record). The next area follows only when `listed` lists it; the first form
  // lists every record within the layout's security limit.
  void finish_area(int area_number, AreaFile& areas);
  void finish_area(int area_number, AreaFile& areas, const ListedAreas& listed);

  int page_number() const { return page_number_; }
  int page_lines() const { return page_lines_; }
  bool continued_page() const { return continued_page_; }
  TextWriter& writer() { return writer_; }

 private:
  TextWriter writer_;
  ListingLayout layout_;
  Clock& clock_;
  int page_number_ = 0;
  int page_lines_ = 0;
  bool continued_page_ = false;
  // The area being listed, for the header of a page that breaks it.
  int current_number_ = 0;
  std::string current_name_;
  int current_name_length_ = 0;
  // The last date line written, and the hour and minute it shows.
  std::string date_line_;
  int date_line_hour_ = -1;
  int date_line_minute_ = -1;
};

}  // namespace tovask
