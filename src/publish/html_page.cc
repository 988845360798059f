#include "publish/html_page.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filelists/modern_line.h"
#include "publish/ansi_style.h"
#include "publish/entry_anchors.h"
#include "publish/page_assets.h"
#include "publish/side_outputs.h"
#include "publish/streamed_output.h"
#include "publish/web_text.h"
#include "reports/date_time.h"
#include "reports/summary_numbers.h"
#include "system/text_file.h"

namespace tovask {

namespace {

// The sections stream as the areas are listed, but the totals and the index are known only
// at the end. So the page's body is a flex column: <main> with the sections comes first in
// the file, and the <header> and <nav> written by finish() come last but carry a lower CSS
// `order`, so screen and print show them on top. Memory holds only the index: a few numbers
// and the name of each area, the names of one area for the anchors (and with a kept state the
// new entries' rows, which finish() writes in a section of their own). The document
// <title> is in the head before the board's title is known; it names the page generically, and the
// script copies the heading into it. Entry rows are most of the page, so they are written short:
// cells by position rather than by class, attribute values that need no quotes unquoted, no end
// tags the parser supplies.
constexpr std::string_view kFilesTableHead =
    "<table class=\"files\"><thead><tr><th scope=\"col\" class=\"name\">Name</th>"
    "<th scope=\"col\" class=\"size\">Size</th><th scope=\"col\" class=\"date\">Date</th>"
    "<th scope=\"col\">Description</th></tr></thead><tbody>\n";

// An area's counts are those of the rows the page shows: its entries as the modern reading
// sees them, and the sum of their sizes (not the classic counts, which may disagree).
struct IndexRow {
  int number = 0;
  std::string name;  // code page 437
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  std::optional<CalendarDate> newest;
};

// Kilobytes as the page shows them: bytes / 1000, rounded half up.
std::uint64_t kilobytes(std::uint64_t bytes) { return bytes / 1000 + (bytes % 1000 >= 500); }

std::string grouped(std::uint64_t n) { return grouped_number(static_cast<double>(n)); }

// Sizes of up to 2^64 - 1 each: their sum stops at the largest.
std::uint64_t sum_of_sizes(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// More than the markup one line adds besides its text (block ends and starts, a table head,
// a row's tags and numbers) and the 16 bytes put_part() may write past a part.
constexpr std::size_t kLineMarkup = 512;

class HtmlPage : public ModernSink {
 public:
  HtmlPage(std::unique_ptr<OutputFile> file, const HtmlPageSettings& settings)
      : output_(std::move(file)), news_(settings.news) {
    output_.write(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; script-src '");
    output_.write(page_assets::kScriptHash);
    output_.write("'\">\n<meta name=\"generator\" content=\"Tovask " TOVASK_VERSION "\">\n");
    output_.write("<title>File areas</title>\n<style>");
    output_.write(page_assets::kStyle);
    if (news_) output_.write(page_assets::kNewsStyle);
    output_.write("</style>\n</head>\n<body>\n<main id=\"areas\">\n");
  }
  // A page never committed is left unfinished: nothing more of it is written.
  ~HtmlPage() override { output_.discard(); }

  void begin_area(const ListedArea& area) override {
    index_.push_back(IndexRow{area.number, area.name, 0, 0, std::nullopt});
    style_.reset();
    anchors_.begin_area(area.number);
    const std::string number = std::to_string(area.number);
    output_.write("<section class=\"area\" id=\"area-" + number +
                  "\">\n<h2><span class=\"area-number\">" + number + "</span>");
    append_html(area.name);
    output_.write("</h2>\n");
    if (news_) {
      news_area_cell_ =
          "<td><a href=\"#area-" + number + "\">" + html_string(area.name) + "</a></tr>\n";
    }
  }

  // Each line is written in room for the most it can take.
  void modern_line(const ModernLine& line, bool plain, const EntryNews& news) override {
    plain_ = plain;
    line_end_ = line.line.data() + line.line.size();
    char* out =
        output_.room(kLineMarkup + EntryAnchors::kMaxSize + kAnsiTextGrowth * line.line.size());
    switch (line.kind) {
      case ModernKind::entry:
        out = put_entry(out, line, news);
        break;
      case ModernKind::continuation:
        out = put_continuation(out, line);
        break;
      case ModernKind::text:
        out = put_text_line(out, line);
        break;
    }
    output_.written(out);
  }

  void end_area(const AreaTotals&) override {
    output_.written(close_block(output_.room(kLineMarkup)));
    const IndexRow& row = index_.back();
    output_.write("<p class=\"area-totals\">" + grouped(row.entries) + " files, " +
                  grouped(kilobytes(row.bytes)) +
                  " KB<a href=\"#top\">Areas</a></p>\n</section>\n");
  }

  void finish(const BoardSummary& summary) override {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    for (const IndexRow& row : index_) {
      entries += row.entries;
      bytes = sum_of_sizes(bytes, row.bytes);
    }
    output_.write("</main>\n<header id=\"top\">\n<h1>");
    append_html(trimmed_title(summary.title));
    output_.write("</h1>\n<p class=\"board-date\"><time datetime=\"" +
                  rfc3339_text(summary.generated) + "\">");
    append_html(summary.date_text);
    output_.write("</time></p>\n<p class=\"totals\"><span class=\"count\">" + grouped(entries) +
                  "</span> files in <span class=\"count\">" + grouped(index_.size()) +
                  "</span> areas, <span class=\"count\">" + grouped(kilobytes(bytes)) +
                  "</span> KB</p>\n</header>\n");
    if (news_ && summary.new_since) append_news(*summary.new_since);
    output_.write(
        "<nav id=\"index\" aria-label=\"Areas\">\n<table class=\"index\"><thead><tr>"
        "<th scope=\"col\" class=\"number\">Area</th><th scope=\"col\">Name</th>"
        "<th scope=\"col\" class=\"count\">Files</th><th scope=\"col\" class=\"count\">KB</th>"
        "<th scope=\"col\" class=\"date\">Newest</th></tr></thead><tbody>\n");
    for (const IndexRow& row : index_) {
      const std::string number = std::to_string(row.number);
      output_.write("<tr><td class=\"number\">" + number + "</td><td><a href=\"#area-" + number +
                    "\">");
      append_html(row.name);
      char row_bytes[24];
      char* bytes_end = std::to_chars(row_bytes, row_bytes + sizeof row_bytes, row.bytes).ptr;
      output_.write("</a></td><td class=\"count\">" + grouped(row.entries) +
                    "</td><td class=\"count\" data-bytes=\"" + std::string(row_bytes, bytes_end) +
                    "\">" + grouped(kilobytes(row.bytes)) + "</td><td class=\"date\">");
      if (row.newest) {
        char* out = output_.room(64);
        out = put(out, "<time datetime=\"");
        out = put_iso_date(out, *row.newest);
        out = put(out, "\">");
        out = put_iso_date(out, *row.newest);
        output_.written(put(out, "</time>"));
      }
      output_.write("</td></tr>\n");
    }
    output_.write("</tbody></table>\n</nav>\n<script>");
    output_.write(page_assets::kScript);
    output_.write("</script>\n</body>\n</html>\n");
  }

  void commit() override { output_.close(); }

 private:
  enum class Block { none, files, text };

  // "New since Mar-11-2026": the new entries in board order, each with its area.
  void append_news(const CalendarDate& since) {
    char day[kIsoDateSize];
    put_iso_date(day, since);
    output_.write("<section class=\"news\" id=\"new\">\n<h2>New since <time datetime=\"");
    output_.write(std::string_view(day, kIsoDateSize));
    output_.write("\">" + make_date_text(DateTime{since.year, since.month, since.day}) +
                  "</time></h2>\n");
    if (new_entries_ == 0) {
      output_.write("<p class=\"area-totals\">No new files.</p>\n</section>\n");
      return;
    }
    output_.write("<p class=\"area-totals\">" + grouped_number(static_cast<double>(new_entries_)) +
                  (new_entries_ == 1 ? " new file" : " new files") + "</p>\n");
    std::string head(kFilesTableHead);
    head.insert(head.find("</tr></thead>"), "<th scope=\"col\" class=\"area-name\">Area</th>");
    output_.write(head);
    output_.write(news_rows_);
    output_.write("</tbody></table>\n</section>\n");
  }

  static std::string_view trimmed_title(std::string_view title) {
    const std::size_t first = title.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return title.substr(first, title.find_last_not_of(' ') + 1 - first);
  }

  static std::string html_string(std::string_view cp437) {
    std::string text(kHtmlTextGrowth * cp437.size(), '\0');
    text.resize(static_cast<std::size_t>(put_html_text(text.data(), cp437) - text.data()));
    return text;
  }

  void append_html(std::string_view cp437) {
    output_.written(put_html_text(output_.room(kHtmlTextGrowth * cp437.size()), cp437));
  }

  // A part of the current line.
  char* put_field(char* out, std::string_view text) const {
    return plain_ ? put_part(out, text, line_end_) : put_html_text(out, text);
  }

  char* put_entry(char* out, const ModernLine& entry, const EntryNews& news) {
    out = close_row(out);
    if (block_ != Block::files) {
      out = close_block(out);
      out = put(out, kFilesTableHead);
      block_ = Block::files;
    }
    // <tr class="entry" id="ANCHOR" data-bytes="N">, the values needing no quotes.
    out = put(out, "<tr class=entry id=");
    char* const anchor = out;
    out = anchors_.put_next(out, entry.name);
    const std::string_view anchor_text(anchor, static_cast<std::size_t>(out - anchor));
    if (entry.size) {
      out = put(out, " data-bytes=");
      out = put_size_digits(out, *entry.size, entry.size_text, line_end_);
    }
    out = put(out, "><td>");
    out = put_field(out, entry.name);
    if (news_ && news.is_new) {
      out = put(out, "<span class=new>new</span>");
      add_news_row(entry, anchor_text);
    }
    out = put_cells(out, entry);
    IndexRow& row = index_.back();
    ++row.entries;
    if (entry.size) row.bytes = sum_of_sizes(row.bytes, *entry.size);
    if (entry.date) {
      std::optional<CalendarDate>& newest = row.newest;
      if (!newest || *newest < *entry.date) newest = entry.date;
    }
    row_has_description_ = !entry.description.empty();
    row_open_ = true;
    return out;
  }

  // An entry's cells after its name: size, date, description.
  char* put_cells(char* out, const ModernLine& entry) const {
    out = put(out, "<td");
    if (entry.size) {
      out = put(out, " data-bytes=");
      out = put_size_digits(out, *entry.size, entry.size_text, line_end_);
    }
    *out++ = '>';
    out = put_field(out, entry.size_text);
    out = put(out, "<td>");
    if (entry.date) {
      out = put(out, "<time datetime=");
      out = put_iso_date(out, *entry.date);
      *out++ = '>';
      out = put_field(out, entry.date_text);
      out = put(out, "</time>");
    } else {
      out = put_field(out, entry.date_text);
    }
    out = put(out, "<td>");
    return put_field(out, entry.description);
  }

  // The entry's row in the new entries' section: its name leads to its row in its area.
  void add_news_row(const ModernLine& entry, std::string_view anchor) {
    const std::size_t at = news_rows_.size();
    news_rows_.resize(at + kLineMarkup + anchor.size() + kHtmlTextGrowth * entry.line.size());
    char* out = put(news_rows_.data() + at, "<tr><td><a href=#");
    out = put(out, anchor);
    *out++ = '>';
    out = put_field(out, entry.name);
    out = put(out, "</a>");
    out = put_cells(out, entry);
    news_rows_.resize(static_cast<std::size_t>(out - news_rows_.data()));
    news_row_open_ = true;
    ++new_entries_;
  }

  char* put_continuation(char* out, const ModernLine& line) {
    if (news_row_open_) {
      const std::size_t at = news_rows_.size();
      news_rows_.resize(at + kLineMarkup + kHtmlTextGrowth * line.line.size());
      char* row = news_rows_.data() + at;
      if (row_has_description_) row = put(row, "<br>");
      row = put_field(row, line.description);
      news_rows_.resize(static_cast<std::size_t>(row - news_rows_.data()));
    }
    if (row_has_description_) out = put(out, "<br>");
    row_has_description_ = true;
    return put_field(out, line.description);
  }

  char* put_text_line(char* out, const ModernLine& line) {
    out = close_row(out);
    if (block_ != Block::text) {
      out = close_block(out);
      // The parser drops the one line end right after <pre>; the first line stays whole.
      out = put(out, "<pre class=\"text\">\n");
      block_ = Block::text;
    } else {
      *out++ = '\n';
    }
    // The text between the sequences (a lone ESC among it, shown as its glyph) is board text
    // as anywhere.
    return put_ansi_text(out, line.line, plain_, style_);
  }

  char* close_row(char* out) {
    if (news_row_open_) {
      news_rows_ += news_area_cell_;
      news_row_open_ = false;
    }
    if (!row_open_) return out;
    row_open_ = false;
    return put(out, "</tr>\n");
  }

  char* close_block(char* out) {
    out = close_row(out);
    if (block_ == Block::files) out = put(out, "</tbody></table>\n");
    if (block_ == Block::text) out = put(out, "</pre>\n");
    block_ = Block::none;
    return out;
  }

  TextWriter output_;
  std::vector<IndexRow> index_;
  AnsiStyle style_;
  Block block_ = Block::none;
  bool row_open_ = false;
  bool row_has_description_ = false;
  bool plain_ = false;  // the current line needs no escaping
  const char* line_end_ = nullptr;
  bool news_;  // anchors, badges and the new entries on top
  EntryAnchors anchors_;
  std::string news_area_cell_;  // the area's cell in the new entries' rows, and the row's end
  std::string news_rows_;       // the new entries' rows
  bool news_row_open_ = false;
  std::uint64_t new_entries_ = 0;
};

}  // namespace

std::unique_ptr<ModernSink> html_page_output(std::unique_ptr<OutputFile> file,
                                             const HtmlPageSettings& settings) {
  return std::make_unique<HtmlPage>(std::move(file), settings);
}

std::unique_ptr<AreaSink> make_html_page(std::unique_ptr<OutputFile> file, int run_year,
                                         const HtmlPageSettings& settings, EntryTracker* tracker) {
  std::vector<std::unique_ptr<ModernSink>> outputs;
  outputs.push_back(html_page_output(std::move(file), settings));
  return make_side_outputs(std::move(outputs), run_year, tracker);
}

}  // namespace tovask
