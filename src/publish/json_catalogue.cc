#include "publish/json_catalogue.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "filelists/modern_line.h"
#include "publish/side_outputs.h"
#include "publish/streamed_output.h"
#include "publish/web_text.h"
#include "reports/summary_numbers.h"
#include "system/text_file.h"

namespace tovask {

namespace {

constexpr std::string_view kFormat = R"({"name":"tovask-catalogue","version":2})";

char* put_integer(char* out, long long n) { return std::to_chars(out, out + 20, n).ptr; }

// A single-precision count as the value it holds: whole ones as integers, others in the
// shortest form that reads back to the same float (room for 48 bytes).
char* put_count(char* out, double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    return put_integer(out, static_cast<long long>(value));
  }
  return std::to_chars(out, out + 48, static_cast<float>(value)).ptr;
}

// "1993-03-04", quoted.
char* put_date(char* out, const CalendarDate& date) {
  *out++ = '"';
  out = put_iso_date(out, date);
  *out++ = '"';
  return out;
}

char* put_string(char* out, std::string_view cp437) {
  *out++ = '"';
  out = put_json_text(out, cp437);
  *out++ = '"';
  return out;
}

// The entries as the modern reading sees them: how many, and the sum of their sizes.
struct EntryCounts {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;  // stops at 2^64 - 1
  void add(const EntryCounts& other) {
    entries += other.entries;
    bytes = bytes > UINT64_MAX - other.bytes ? UINT64_MAX : bytes + other.bytes;
  }
};

// The classic counts, then the entries'.
std::string counts(float files, float bytes, const EntryCounts& entries) {
  char text[224];
  char* out = put(text, "\"files\":");
  out = put_count(out, files);
  out = put(out, ",\"bytes\":");
  out = put_count(out, bytes);
  out = put(out, ",\"kb\":");
  out = put_count(out, shown_kilobytes(bytes));
  out = put(out, ",\"entries\":");
  out = std::to_chars(out, out + 20, entries.entries).ptr;
  out = put(out, ",\"entry_bytes\":");
  out = std::to_chars(out, out + 20, entries.bytes).ptr;
  return std::string(text, out);
}

// More than one line adds besides its text (keys, brackets, numbers and a date) and the 16
// bytes put_part() may write past a part.
constexpr std::size_t kLineMarkup = 256;

// Keys come in the order the run learns their values, so nothing waits in memory: an area's
// counts follow its lines, and the board's totals follow the areas. An entry's description
// is its last key, its list left open until the next line shows whether more continues it.
class JsonCatalogue : public ModernSink {
 public:
  JsonCatalogue(std::unique_ptr<OutputFile> file, const JsonCatalogueSettings& settings)
      : output_(std::move(file)), news_(settings.news) {
    output_.write("{\"format\":");
    output_.write(kFormat);
    output_.write(",\n\"areas\":[");
  }
  // A catalogue never committed is left unfinished: nothing more of it is written.
  ~JsonCatalogue() override { output_.discard(); }

  void begin_area(const ListedArea& area) override {
    output_.write(areas_ == 0 ? "\n" : ",\n");
    ++areas_;
    output_.write("{\"number\":" + std::to_string(area.number) + ",\"name\":");
    append_string(area.name);
    output_.write(",\"security\":" + std::to_string(area.security) + ",\"path\":");
    append_string(area.dos_path);
    output_.write(",\"lines\":[");
    first_line_ = true;
    area_ = {};
  }

  // Each line is written in room for the most it can take.
  void modern_line(const ModernLine& line, bool plain, const EntryNews& news) override {
    plain_ = plain;
    line_end_ = line.line.data() + line.line.size();
    count_line(line.number);
    char* out = output_.room(kLineMarkup + kJsonTextGrowth * line.line.size());
    output_.written(line.kind == ModernKind::continuation ? put_continuation(out, line)
                                                          : put_line(out, line, news));
  }

  void end_area(const AreaTotals& totals) override {
    output_.written(close_entry(output_.room(kLineMarkup)));
    output_.write(first_line_ ? "]," : "\n],");
    output_.write(counts(totals.entry_count, totals.byte_count, area_) + "}");
    board_.add(area_);
  }

  void finish(const BoardSummary& summary) override {
    output_.write(areas_ == 0 ? "],\n\"title\":" : "\n],\n\"title\":");
    append_string(summary.title);
    output_.write(",\"date_text\":");
    append_string(summary.date_text);
    output_.write(",\"generated\":\"" + rfc3339_text(summary.generated) + "\"");
    if (news_ && summary.new_since) {
      output_.write(",\"new_since\":");
      output_.written(put_date(output_.room(kIsoDateSize + 2), *summary.new_since));
    }
    output_.write(",\n\"totals\":{\"areas\":");
    output_.written(put_count(output_.room(48), summary.included_areas));
    output_.write("," + counts(summary.total_files, summary.total_bytes, board_) + "}}\n");
  }

  void commit() override { output_.close(); }

 private:
  void append_string(std::string_view cp437) {
    output_.written(put_string(output_.room(kJsonTextGrowth * cp437.size() + 2), cp437));
  }

  // A part of the current line, as a JSON string.
  char* put_field(char* out, std::string_view text) const {
    *out++ = '"';
    out = plain_ ? put_part(out, text, line_end_) : put_json_text(out, text);
    *out++ = '"';
    return out;
  }

  char* put_continuation(char* out, const ModernLine& line) {
    if (!first_description_) *out++ = ',';
    first_description_ = false;
    return put_field(out, line.description);
  }

  char* put_line(char* out, const ModernLine& line, const EntryNews& news) {
    out = close_entry(out);
    if (!first_line_) *out++ = ',';
    out = put(out, "\n{\"line\":");
    first_line_ = false;
    out = put_line_number(out);
    if (line.kind == ModernKind::text) {
      out = put(out, ",\"text\":");
      out = put_field(out, line.line);
      *out++ = '}';
      return out;
    }
    out = put(out, ",\"name\":");
    out = put_field(out, line.name);
    area_.add(EntryCounts{1, line.size.value_or(0)});
    out = put(out, ",\"size\":");
    out =
        line.size ? put_size_digits(out, *line.size, line.size_text, line_end_) : put(out, "null");
    out = put(out, ",\"size_text\":");
    out = put_field(out, line.size_text);
    out = put(out, ",\"date\":");
    if (line.date) {
      out = put_date(out, *line.date);
    } else {
      out = put(out, "null");
    }
    out = put(out, ",\"date_text\":");
    out = put_field(out, line.date_text);
    if (news_) {
      out = put(out, ",\"first_seen\":");
      out = news.first_seen ? put_date(out, *news.first_seen) : put(out, "null");
      out = put(out, news.is_new ? ",\"new\":true" : ",\"new\":false");
    }
    out = put(out, ",\"description\":[");
    first_description_ = line.description.empty();
    if (!first_description_) out = put_field(out, line.description);
    entry_open_ = true;
    return out;
  }

  char* close_entry(char* out) {
    if (!entry_open_) return out;
    entry_open_ = false;
    return put(out, "]}");
  }

  // The decimal text of the current line's number, counted on in place from line to line:
  // the lines of a file come numbered one after another.
  void count_line(int number) {
    if (number > 1 && number - 1 == number_) {
      std::size_t i = number_size_;
      while (i > 0 && number_text_[i - 1] == '9') number_text_[--i] = '0';
      if (i > 0) {
        ++number_text_[i - 1];
      } else {
        std::memmove(number_text_.data() + 1, number_text_.data(), number_size_++);
        number_text_[0] = '1';
      }
    } else {
      number_size_ = static_cast<std::size_t>(
          std::to_chars(number_text_.data(), number_text_.data() + 11, number).ptr -
          number_text_.data());
    }
    number_ = number;
  }

  // The current line's number (room for 16 bytes).
  char* put_line_number(char* out) const {
    std::memcpy(out, number_text_.data(), number_text_.size());
    return out + number_size_;
  }

  TextWriter output_;
  int areas_ = 0;
  EntryCounts area_;   // the current area's
  EntryCounts board_;  // the areas' ended so far
  std::array<char, 16> number_text_{};
  std::size_t number_size_ = 0;
  int number_ = 0;
  bool first_line_ = true;
  bool entry_open_ = false;
  bool first_description_ = true;
  bool plain_ = false;  // the current line needs no escaping
  const char* line_end_ = nullptr;
  bool news_;  // each entry's first_seen and new
};

}  // namespace

std::unique_ptr<ModernSink> json_catalogue_output(std::unique_ptr<OutputFile> file,
                                                  const JsonCatalogueSettings& settings) {
  return std::make_unique<JsonCatalogue>(std::move(file), settings);
}

std::unique_ptr<AreaSink> make_json_catalogue(std::unique_ptr<OutputFile> file, int run_year,
                                              const JsonCatalogueSettings& settings,
                                              EntryTracker* tracker) {
  std::vector<std::unique_ptr<ModernSink>> outputs;
  outputs.push_back(json_catalogue_output(std::move(file), settings));
  return make_side_outputs(std::move(outputs), run_year, tracker);
}

}  // namespace tovask
