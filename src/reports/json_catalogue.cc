/*
 * Builds one JSON object piece by piece as areas arrive and streams it out. The constructor opens
 * the object and its area array, begin_area() opens an area, line() feeds the modern reader, which
 * calls back into on_line(), and end_area() and finish() close what was opened. Text gathers in
 * out_ and goes to the writer at the end of each of these steps. Each call writes only the
 * punctuation its own place needs, so the JSON is valid only when the calls come in that order,
 * with commit() last.
 */
#include "reports/json_catalogue.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "filelists/modern_line.h"
#include "reports/summary_numbers.h"
#include "reports/web_text.h"
#include "system/text_file.h"

namespace tovask {

namespace {

constexpr std::string_view kFormat = R"({"name":"tovask-catalogue","version":1})";

// The longest value, -9223372036854775808, takes 20 characters, so 24 are enough and the
// conversion result needs no check.
void append_integer(std::string& out, long long n) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

void append_unsigned(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

// A single-precision count as the value it holds: whole ones as integers, others in the
// shortest form that reads back to the same float.
void append_count(std::string& out, double value) {
  // The 1e15 bound keeps the cast to long long within range; 8765.0 passes and gives 8765, while
  // 0.5 goes on to the floating form.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    append_integer(out, static_cast<long long>(value));
    return;
  }
  char digits[48];
  // Narrowed back to float first: as a double, a float 0.1 would come out as 0.10000000149011612
  // instead of 0.1.
  const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<float>(value));
  out.append(digits, result.ptr);
}

void append_string(std::string& out, std::string_view cp437) {
  out += '"';
  append_json_text(out, cp437);
  out += '"';
}

// Writes three members with no comma before or after them, so the caller supplies both. The kb
// figure is derived from the bytes: 1500 gives 2.
void append_counts(std::string& out, float files, float bytes) {
  out.append("\"files\":");
  append_count(out, files);
  out.append(",\"bytes\":");
  append_count(out, bytes);
  out.append(",\"kb\":");
  append_count(out, shown_kilobytes(bytes));
}

// Keys come in the order the run learns their values, so nothing waits in memory: an area's
// counts follow its lines, and the board's totals follow the areas. An entry's description
// is its last key, its list left open until the next line shows whether more continues it.
class JsonCatalogue : public AreaSink {
 public:
  // The reader's callback holds `this`, so the object has to stay at one address for its whole
  // life.
  JsonCatalogue(std::unique_ptr<OutputFile> file, int run_year)
      : writer_(std::move(file)),
        lines_(run_year, [this](const ModernLine& line) { on_line(line); }) {
    out_.append("{\"format\":");
    out_.append(kFormat);
    out_.append(",\n\"areas\":[");
    flush_out();
  }

  void begin_area(const ListedArea& area) override {
    // The comma goes in front of an area, not after it, because nobody knows yet whether another
    // one follows.
    out_.append(areas_ == 0 ? "\n" : ",\n");
    ++areas_;
    out_.append("{\"number\":");
    append_integer(out_, area.number);
    out_.append(",\"name\":");
    append_string(out_, area.name);
    out_.append(",\"security\":");
    append_integer(out_, area.security);
    out_.append(",\"path\":");
    append_string(out_, area.dos_path);
    out_.append(",\"lines\":[");
    first_line_ = true;
    flush_out();
    lines_.start_file();
  }

  void line(std::string_view line) override {
    lines_.line(line);
    flush_out();
  }

  void end_area(const AreaTotals& totals) override {
    // The reader finishes first, so that a line it may still deliver lands before the entry and
    // the array are closed.
    lines_.end_file();
    close_entry();
    // An area without lines closes as an empty array, "lines":[].
    out_.append(first_line_ ? "]," : "\n],");
    append_counts(out_, totals.entry_count, totals.byte_count);
    out_.append("}");
    flush_out();
  }

  void finish(const BoardSummary& summary) override {
    out_.append(areas_ == 0 ? "],\n" : "\n],\n");
    out_.append("\"title\":");
    append_string(out_, summary.title);
    out_.append(",\"date_text\":");
    append_string(out_, summary.date_text);
    out_.append(",\"generated\":\"");
    // Goes in without escaping, as it holds only digits, signs, colons and a T.
    out_.append(rfc3339_text(summary.generated));
    out_.append("\",\n\"totals\":{\"areas\":");
    append_count(out_, summary.included_areas);
    out_.append(",");
    append_counts(out_, summary.total_files, summary.total_bytes);
    out_.append("}}\n");
    flush_out();
  }

  void commit() override { writer_.close(); }

 private:
  // A continuation returns before close_entry() and adds a string to the list still open, so it
  // must follow an entry. Any other kind closes the entry before it. An entry described as "A" and
  // continued by "B" ends up as ["A","B"].
  void on_line(const ModernLine& line) {
    if (line.kind == ModernKind::continuation) {
      if (!first_description_) out_ += ',';
      append_string(out_, line.description);
      first_description_ = false;
      return;
    }
    close_entry();
    out_.append(first_line_ ? "\n{\"line\":" : ",\n{\"line\":");
    first_line_ = false;
    append_integer(out_, line.number);
    if (line.kind == ModernKind::text) {
      out_.append(",\"text\":");
      append_string(out_, line.line);
      out_ += '}';
      return;
    }
    out_.append(",\"name\":");
    append_string(out_, line.name);
    out_.append(",\"size\":");
    if (line.size) {
      append_unsigned(out_, *line.size);
    } else {
      out_.append("null");
    }
    out_.append(",\"size_text\":");
    append_string(out_, line.size_text);
    out_.append(",\"date\":");
    if (line.date) {
      out_ += '"';
      append_iso_date(out_, *line.date);
      out_ += '"';
    } else {
      out_.append("null");
    }
    out_.append(",\"date_text\":");
    append_string(out_, line.date_text);
    out_.append(",\"description\":[");
    first_description_ = true;
    // An empty description leaves the list empty and first_description_ set, so a first
    // continuation "B" gives ["B"] without a stray comma.
    if (!line.description.empty()) {
      append_string(out_, line.description);
      first_description_ = false;
    }
    entry_open_ = true;
  }

  // Does nothing when no entry is open, so it can be called after a text line or in an area
  // without entries.
  void close_entry() {
    if (!entry_open_) return;
    out_.append("]}");
    entry_open_ = false;
  }

  void flush_out() {
    writer_.write(out_);
    out_.clear();
  }

  TextWriter writer_;
  ModernFileReader lines_;
  std::string out_;
  int areas_ = 0;
  bool first_line_ = true;
  // True from the moment an entry's description list is opened until close_entry() ends it.
  bool entry_open_ = false;
  bool first_description_ = true;
};

}  // namespace

std::unique_ptr<AreaSink> make_json_catalogue(std::unique_ptr<OutputFile> file, int run_year) {
  return std::make_unique<JsonCatalogue>(std::move(file), run_year);
}

}  // namespace tovask
