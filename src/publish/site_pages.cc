/*
 * Builds the site's pages as text: page heads, list headers and navigation, then an area's lines
 * both as HTML rows and text blocks and as JSON. A page runs in the order write_page_start,
 * write_list_header, write_pages_nav, the lines, the lines' end_page, write_page_end. The put
 * functions advance a bare pointer, so their callers first reserve room for the worst case from
 * the TextWriter and hand back the end reached. HtmlAreaLines and JsonAreaLines leave an entry
 * open after its line, because continuation lines may still add to its description; the next entry
 * or text line, or end_page, closes it.
 */
#include "publish/site_pages.h"

#include <charconv>

#include "publish/streamed_output.h"
#include "publish/web_text.h"

namespace tovask {

namespace {

// Four columns, and both the table and its body stay open until close_block. Rows that carry a
// first-seen cell have five and need another head.
constexpr std::string_view kFilesTableHead =
    "<table class=\"files\"><thead><tr><th class=\"name\">Name</th><th class=\"size\">Size</th>"
    "<th class=\"date\">Date</th><th class=\"desc\">Description</th></tr></thead><tbody>\n";

// A part of `line` as HTML text: copied when the line is plain web text.
char* put_field(char* out, std::string_view part, const ModernLine& line, bool plain) {
  // The end passed is that of the whole line, not of the part, so `part` has to be a view into
  // `line.line`.
  return plain ? put_part(out, part, line.line.data() + line.line.size())
               : put_html_text(out, part);
}

// Adds the quotes itself. With `plain` the bytes go out unescaped, so the flag may be set only for
// a line with nothing to escape in a JSON string.
char* put_json_field(char* out, std::string_view part, const ModernLine& line, bool plain) {
  *out++ = '"';
  out = plain ? put_part(out, part, line.line.data() + line.line.size()) : put_json_text(out, part);
  *out++ = '"';
  return out;
}

void write_html(TextWriter& out, std::string_view cp437) {
  out.written(put_html_text(out.room(kHtmlTextGrowth * cp437.size()), cp437));
}

}  // namespace

// Rounds up: 2000 entries give 3999 / 2000 = 1 page, 2001 give 4000 / 2000 = 2. Zero is handled
// apart, as the division would give no page.
std::uint32_t site_page_count(std::uint64_t entries) {
  if (entries == 0) return 1;
  return static_cast<std::uint32_t>((entries + kSitePageEntries - 1) / kSitePageEntries);
}

std::string site_page_file(std::string_view stem, std::uint32_t page, std::string_view extension) {
  // Pages count from 1, and the first one carries no number. With an empty stem a later page
  // starts from an empty name and takes no dash, hence "2.html" beside "new-2.html".
  std::string name(stem.empty() ? (page == 1 ? "index" : "") : stem);
  if (page > 1) {
    if (!stem.empty()) name += '-';
    name += std::to_string(page);
  }
  name += extension;
  return name;
}

// Strips spaces alone, so tabs stay. The result is a view into `text`, which must outlive it. For
// "  ab " the first kept index is 2 and the last 3, so the length is 3 + 1 - 2 = 2.
std::string_view trimmed_text(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// Allocates the worst case plus 16 spare bytes, converts in place, then cuts the string to where
// the writing ended.
std::string html_text(std::string_view cp437) {
  std::string text(kHtmlTextGrowth * cp437.size() + 16, '\0');
  text.resize(static_cast<std::size_t>(put_html_text(text.data(), cp437) - text.data()));
  return text;
}

// Returns the content without surrounding quotes; the caller adds them.
std::string json_text(std::string_view cp437) {
  std::string text(kJsonTextGrowth * cp437.size() + 16, '\0');
  text.resize(static_cast<std::size_t>(put_json_text(text.data(), cp437) - text.data()));
  return text;
}

// `kind` and `root` are written as they stand, so they must already fit in an attribute. `root` is
// followed by "/site.css", so it needs no slash at its end, and an empty one would point at the
// server's top folder. The <body> is left open.
void write_page_start(TextWriter& out, std::string_view kind, std::string_view root,
                      std::string_view title_cp437, std::string_view board_cp437) {
  // The policy admits scripts and styles from the site's own files only, so inline ones would not
  // run. What the script needs from a page therefore travels in the body's data attributes.
  out.write(
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; script-src "
      "'self'; style-src 'self'; img-src 'self'; object-src 'none'; base-uri 'none'; "
      "form-action 'none'\">\n<title>");
  write_html(out, title_cp437);
  // The dash appears only between two titles that both hold text.
  if (!title_cp437.empty() && !board_cp437.empty()) out.write(" - ");
  write_html(out, board_cp437);
  out.write("</title>\n<link rel=\"stylesheet\" href=\"");
  out.write(root);
  out.write("/site.css\"><script src=\"");
  out.write(root);
  out.write("/site.js\" defer></script>\n</head><body data-page=\"");
  out.write(kind);
  out.write("\" data-root=\"");
  out.write(root);
  out.write("\">\n");
}

// Closes the <main> that write_pages_nav opens; a page without that nav has to open its own.
void write_page_end(TextWriter& out) { out.write("</main>\n</body></html>\n"); }

void write_list_header(TextWriter& out, std::string_view index_href, std::string_view board_cp437,
                       std::string_view heading_cp437, std::uint64_t rows) {
  out.write("<header>\n<p class=\"board\"><a href=\"");
  out.write(index_href);
  out.write("\">");
  write_html(out, board_cp437);
  out.write("</a></p>\n<h1>");
  write_html(out, heading_cp437);
  out.write("</h1>\n<p class=\"count\"><span role=\"status\">" + std::to_string(rows) +
            "</span> files</p>\n<input type=\"search\" id=\"filter\" placeholder=\"Filter "
            "files\" aria-label=\"Filter files\" hidden>\n</header>\n");
}

// The links are bare file names, so a list's pages must share one folder. Page 2 of 3 with an
// empty stem gets Previous to index.html, 1, a marked 2, 3, and Next to 3.html. A single page gets
// the index link alone. It ends by opening <main>.
void write_pages_nav(TextWriter& out, std::string_view stem, std::uint32_t page,
                     std::uint32_t pages, std::string_view index_href) {
  out.write("<nav class=\"pages\" aria-label=\"Pages\">\n<a href=\"");
  out.write(index_href);
  out.write("\">File areas</a>\n");
  if (pages > 1) {
    if (page > 1) {
      out.write("<a rel=\"prev\" href=\"" + site_page_file(stem, page - 1, ".html") +
                "\">Previous</a>\n");
    }
    for (std::uint32_t p = 1; p <= pages; ++p) {
      const std::string number = std::to_string(p);
      // The current page's <a> has no href, so it is shown but cannot be followed.
      if (p == page) {
        out.write("<a aria-current=\"page\">" + number + "</a>\n");
      } else {
        out.write("<a href=\"" + site_page_file(stem, p, ".html") + "\">" + number + "</a>\n");
      }
    }
    if (page < pages) {
      out.write("<a rel=\"next\" href=\"" + site_page_file(stem, page + 1, ".html") +
                "\">Next</a>\n");
    }
  }
  out.write("</nav>\n<main>\n");
}

// The cells have no closing tags: HTML ends a cell at the next <td> or at the row's end. The
// description cell comes last and stays open so that put_more_description can add to it.
char* put_entry_cells(char* out, const ModernLine& entry, bool plain,
                      const CalendarDate* first_seen, const EntryFile* file) {
  // The test is on the line's text, not its parsed size: a size text that gave no number is still
  // shown as written rather than replaced by the disk's size.
  if (file != nullptr && file->disk_size && entry.size_text.empty()) {
    out = put(out, "<td class=\"size from-disk\" title=\"The file's size on the disk\">");
    out = put_size_digits(out, *file->disk_size, {}, nullptr);
  } else {
    out = put(out, "<td class=\"size\">");
    out = put_field(out, entry.size_text, entry, plain);
  }
  if (file != nullptr && file->disk_date && entry.date_text.empty()) {
    out = put(out,
              "<td class=\"date from-disk\" title=\"The file's date on the disk\"><time "
              "datetime=\"");
    out = put_iso_date(out, *file->disk_date);
    out = put(out, "\">");
    out = put_iso_date(out, *file->disk_date);
    out = put(out, "</time>");
  } else if (entry.date) {
    // The attribute holds the date in ISO form for programs, while the reader sees the text of the
    // listing.
    out = put(out, "<td class=\"date\"><time datetime=\"");
    out = put_iso_date(out, *entry.date);
    out = put(out, "\">");
    out = put_field(out, entry.date_text, entry, plain);
    out = put(out, "</time>");
  } else {
    out = put(out, "<td class=\"date\">");
    out = put_field(out, entry.date_text, entry, plain);
  }
  if (first_seen) {
    out = put(out, "<td class=\"seen\"><time datetime=\"");
    out = put_iso_date(out, *first_seen);
    out = put(out, "\">");
    out = put_iso_date(out, *first_seen);
    out = put(out, "</time>");
  }
  out = put(out, "<td class=\"desc\">");
  return put_field(out, entry.description, entry, plain);
}

char* put_more_description(char* out, const ModernLine& continuation, bool plain,
                           bool after_description) {
  // An empty continuation adds nothing, not even a line break.
  if (continuation.description.empty()) return out;
  if (after_description) out = put(out, "<br>");
  return put_field(out, continuation.description, continuation, plain);
}

namespace {

// The most a byte of an address grows to in an attribute ("&" as "&amp;") or a JSON string.
constexpr std::size_t kHrefGrowth = 5;

// An entry's name linked to its file, or marked as not on the disk.
char* put_linked_name(char* out, const ModernLine& line, bool plain, const EntryFile& file) {
  // There are three outcomes: a link when the file is on the disk and has an address, the bare
  // name when it has no address, and the "not on disk" mark when it is missing, whatever its
  // address.
  const bool link = file.on_disk && !file.href.empty();
  if (link) {
    out = put(out, "<a href=\"");
    // The comma expression stores the byte and then yields the advanced pointer, so both branches
    // give the new end.
    for (const char c : file.href) out = c == '&' ? put(out, "&amp;") : (*out++ = c, out);
    out = put(out, "\" download");
    if (line.size) {
      out = put(out, " title=\"");
      out = put_size_digits(out, *line.size, line.size_text, line.line.data() + line.line.size());
      out = put(out, " bytes\"");
    }
    *out++ = '>';
  }
  out = put_field(out, line.name, line, plain);
  if (link) out = put(out, "</a>");
  if (!file.on_disk) out = put(out, " <span class=\"gone\">not on disk</span>");
  return out;
}

}  // namespace

void HtmlAreaLines::line(TextWriter& writer, const ModernLine& line, bool plain,
                         std::string_view row_id, const EntryFile* file) {
  // One reservation covers the whole call, including closing the block before it. Entry rows are
  // sized with kAnsiTextGrowth too, so that must not fall below kHtmlTextGrowth.
  char* out = writer.room(kRowMarkup + row_id.size() + kAnsiTextGrowth * line.line.size() +
                          (file != nullptr ? kHrefGrowth * file->href.size() : 0));
  switch (line.kind) {
    case ModernKind::entry:
      // The previous row is closed only now, since until this line a continuation could still have
      // belonged to it.
      if (row_open_) out = put(out, "</tr>\n");
      row_open_ = false;
      if (block_ != Block::files) {
        out = close_block(out);
        out = put(out, kFilesTableHead);
        block_ = Block::files;
      }
      out = put(out, "<tr class=\"entry\" id=\"");
      out = put(out, row_id);
      // The id's quote is still open here; the next piece closes it, whether that is data-bytes or
      // the end of the tag.
      if (line.size) {
        out = put(out, "\" data-bytes=\"");
        out = put_size_digits(out, *line.size, line.size_text, line.line.data() + line.line.size());
      }
      out = put(out, "\"><td class=\"name\">");
      out = file != nullptr ? put_linked_name(out, line, plain, *file)
                            : put_field(out, line.name, line, plain);
      out = put_entry_cells(out, line, plain, nullptr, file);
      has_description_ = !line.description.empty();
      row_open_ = true;
      break;
    case ModernKind::continuation:
      // Writes straight into the open description cell, so an entry of the same page must come
      // before it. A page may not be broken between an entry and its continuations.
      out = put_more_description(out, line, plain, has_description_);
      // Remembers that some text is now in the cell: an entry without a description followed by
      // "a" and "b" gives "a<br>b", with no leading break.
      has_description_ = has_description_ || !line.description.empty();
      break;
    case ModernKind::text:
      if (block_ != Block::text) {
        out = close_block(out);
        // The parser drops the one line end right after <pre>; the first line stays whole.
        out = put(out, "<pre class=\"text\">\n");
        block_ = Block::text;
      } else {
        *out++ = '\n';
      }
      // `style_` goes from line to line and is not reset by a table or a page's end, so a colour
      // can run on into the next page; begin_area alone clears it.
      out = put_ansi_text(out, line.line, plain, style_);
      break;
  }
  writer.written(out);
}

// Leaves no block open, so the next page starts with its own table head or <pre>.
void HtmlAreaLines::end_page(TextWriter& writer) {
  writer.written(close_block(writer.room(kRowMarkup)));
}

// The row must end before its table. With nothing open it writes nothing, so it can be called
// before a page's first block.
char* HtmlAreaLines::close_block(char* out) {
  if (row_open_) out = put(out, "</tr>\n");
  row_open_ = false;
  if (block_ == Block::files) out = put(out, "</tbody></table>\n");
  if (block_ == Block::text) out = put(out, "</pre>\n");
  block_ = Block::none;
  return out;
}

// An entry's object stays open inside its "description" array. The opening "[" of the lines array
// is not written here, so the caller must write it, and must call begin_page before each page's
// first line.
void JsonAreaLines::line(TextWriter& writer, const ModernLine& line, bool plain,
                         std::string_view row_id, bool news,
                         const std::optional<CalendarDate>& first_seen, const EntryFile* file) {
  char* out = writer.room(kRowMarkup + row_id.size() + kJsonTextGrowth * line.line.size() +
                          (file != nullptr ? kHrefGrowth * file->href.size() : 0));
  if (line.kind == ModernKind::continuation) {
    if (!line.description.empty()) {
      // A comma goes only between strings: "a" then "b" gives ["a","b"], while an entry without a
      // description followed by "b" gives ["b"].
      if (!first_description_) *out++ = ',';
      first_description_ = false;
      out = put_json_field(out, line.description, line, plain);
    }
    writer.written(out);
    return;
  }
  // Ends the previous entry's description array and object, before a text line as well as before
  // an entry.
  if (entry_open_) out = put(out, "]}");
  entry_open_ = false;
  out = put(out, first_ ? "\n{\"line\":" : ",\n{\"line\":");
  first_ = false;
  out = std::to_chars(out, out + 12, line.number).ptr;
  if (line.kind == ModernKind::text) {
    out = put(out, ",\"text\":");
    out = put_json_field(out, line.line, line, plain);
    *out++ = '}';
    writer.written(out);
    return;
  }
  out = put(out, ",\"id\":\"");
  out = put(out, row_id);
  out = put(out, "\",\"name\":");
  out = put_json_field(out, line.name, line, plain);
  if (file != nullptr) {
    out = put(out, ",\"url\":");
    if (file->href.empty()) {
      out = put(out, "null");
    } else {
      *out++ = '"';
      for (const char c : file->href) {
        // Escaping makes at most two bytes of one, within the kHrefGrowth reserved for the
        // address.
        if (c == '"' || c == '\\') *out++ = '\\';
        *out++ = c;
      }
      *out++ = '"';
    }
    out = put(out, file->on_disk ? ",\"on_disk\":true" : ",\"on_disk\":false");
    // Unlike the HTML cells, the disk's size and date are given even when the line has its own,
    // under separate keys, so a reader can compare them.
    if (file->disk_size) {
      out = put(out, ",\"disk_size\":");
      // Twenty characters hold the largest unsigned 64-bit number.
      out = std::to_chars(out, out + 20, *file->disk_size).ptr;
    }
    if (file->disk_date) {
      out = put(out, ",\"disk_date\":\"");
      out = put_iso_date(out, *file->disk_date);
      *out++ = '"';
    }
  }
  out = put(out, ",\"size\":");
  // The size is a bare number or null; "size_text" keeps what the line said, even where no number
  // was read from it.
  out = line.size
            ? put_size_digits(out, *line.size, line.size_text, line.line.data() + line.line.size())
            : put(out, "null");
  out = put(out, ",\"size_text\":");
  out = put_json_field(out, line.size_text, line, plain);
  out = put(out, ",\"date\":");
  if (line.date) {
    *out++ = '"';
    out = put_iso_date(out, *line.date);
    *out++ = '"';
  } else {
    out = put(out, "null");
  }
  out = put(out, ",\"date_text\":");
  out = put_json_field(out, line.date_text, line, plain);
  // Without a state the key is left out; with one, null means no first-seen day was given.
  if (news) {
    out = put(out, ",\"first_seen\":");
    if (first_seen) {
      *out++ = '"';
      out = put_iso_date(out, *first_seen);
      *out++ = '"';
    } else {
      out = put(out, "null");
    }
  }
  out = put(out, ",\"description\":[");
  first_description_ = line.description.empty();
  if (!first_description_) out = put_json_field(out, line.description, line, plain);
  entry_open_ = true;
  writer.written(out);
}

void JsonAreaLines::end_page(TextWriter& writer) {
  if (entry_open_) writer.write("]}");
  entry_open_ = false;
  // An empty page closes as "[]" on one line. `first_` is not reset here, so without begin_page
  // the next page would start with a comma.
  writer.write(first_ ? "]" : "\n]");
}

}  // namespace tovask
