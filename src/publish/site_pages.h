#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filelists/modern_line.h"
#include "publish/ansi_style.h"
#include "publish/download_links.h"
#include "system/calendar.h"
#include "system/text_file.h"

namespace tovask {

// The pieces of the site's pages (see site_output.h for the site): every page's start and
// end, the pages' navigation, and an area page's lines as HTML rows and text blocks and as
// the page's JSON. Each writes into a TextWriter's room.

// The most entries a page of an area or of the new files shows.
constexpr std::uint32_t kSitePageEntries = 2000;

// How many pages `entries` fill (one at least, for an area of text alone).
std::uint32_t site_page_count(std::uint64_t entries);

// A page's file: "index.html", "2.html" ... for an area (`stem` empty), "new.html",
// "new-2.html" ... for the new files (`stem` "new"); `extension` ".html" or ".json".
std::string site_page_file(std::string_view stem, std::uint32_t page, std::string_view extension);

// The text of the board title as the pages show it: without its outer blanks.
std::string_view trimmed_text(std::string_view text);

// Code page 437 text as HTML text or JSON string content, made whole.
std::string html_text(std::string_view cp437);
std::string json_text(std::string_view cp437);

// A page's start: the head with its title (`title_cp437`, the parts joined by " - "), the
// stylesheet and the script from `root`, and the <body> of `kind` ("index", "area", "new").
void write_page_start(TextWriter& out, std::string_view kind, std::string_view root,
                      std::string_view title_cp437, std::string_view board_cp437);
void write_page_end(TextWriter& out);

// The header of a paged list (an area's or the new files'): the link to the index, the h1,
// the count of its rows and the filter box.
void write_list_header(TextWriter& out, std::string_view index_href, std::string_view board_cp437,
                       std::string_view heading_cp437, std::uint64_t rows);

// The nav of a page of a paged list: for more than one page Previous, the page list (the
// current one marked) and Next, each to a page of the same list; always the link to the index.
void write_pages_nav(TextWriter& out, std::string_view stem, std::uint32_t page,
                     std::uint32_t pages, std::string_view index_href);

// An entry's cells after its name: size, date, with `first_seen` its cell, and description
// (continuation lines follow with put_more_description). Room: kRowMarkup and
// kHtmlTextGrowth times the line.
constexpr std::size_t kRowMarkup = 512;
// `file`: the size and date from the disk where the line gives none (class "from-disk").
char* put_entry_cells(char* out, const ModernLine& entry, bool plain,
                      const CalendarDate* first_seen = nullptr, const EntryFile* file = nullptr);
char* put_more_description(char* out, const ModernLine& continuation, bool plain,
                           bool after_description);

// The lines of an area page, in file order: entries as rows of files tables, the other lines
// as text blocks with their ANSI colours (kept from line to line through the area).
class HtmlAreaLines {
 public:
  void begin_area() { style_.reset(); }
  // `row_id` for an entry; `file` where the site links the files (--download-url): a link on
  // the name, or "not on disk".
  void line(TextWriter& out, const ModernLine& line, bool plain, std::string_view row_id,
            const EntryFile* file = nullptr);
  // Ends the page's last block.
  void end_page(TextWriter& out);

 private:
  enum class Block { none, files, text };
  char* close_block(char* out);

  AnsiStyle style_;
  Block block_ = Block::none;
  bool row_open_ = false;
  bool has_description_ = false;
};

// The same lines as a page's JSON "lines" array.
class JsonAreaLines {
 public:
  void begin_page() {
    first_ = true;
    entry_open_ = false;
  }
  // `first_seen` for an entry when a state is kept (`news`).
  // `file` where the site links the files: the entry's "url" and "on_disk".
  void line(TextWriter& out, const ModernLine& line, bool plain, std::string_view row_id, bool news,
            const std::optional<CalendarDate>& first_seen, const EntryFile* file = nullptr);
  void end_page(TextWriter& out);

 private:
  bool first_ = true;
  bool entry_open_ = false;
  bool first_description_ = true;
};

}  // namespace tovask
