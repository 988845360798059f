/*
 * Turns the board's binary area file into text and edited text back into records. survey_areas
 * reads the records and tries each area's FILES.BBS, and the table, its status and the TSV are all
 * made from that one survey, so they show the same state. The way back is area_file_from_tsv: the
 * header line fixes a Layout, and read_record uses it to rebuild a 221-byte record from each later
 * line. A faulty line throws AreaTsvError before any bytes are returned, so no partial file comes
 * out. write_area_file then takes the finished bytes and swaps them in under the board's lock.
 */
#include "run/area_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

// The count is the listing's own rule, so the table and a run cannot disagree.
#include "filelists/list_area.h"
#include "system/cp437.h"
#include "system/run_error.h"
#include "system/text_file.h"

namespace tovask {

namespace {

constexpr std::size_t kTextField = 60;
// A text field is its length byte and 60 characters: the name fills offsets 3 to 63, the path 64
// to 124, and the BBS software's bytes follow from 125. Bytes 1 and 2 hold the security level.
constexpr std::size_t kNameLength = 3;  // the offsets of the length bytes
constexpr std::size_t kPathLength = 64;
constexpr std::size_t kOwnBytes = 125;  // from here to the end: the BBS software's own bytes
constexpr std::size_t kOwnSize = kAreaRecordSize - kOwnBytes;
// Must be the same in both directions: field_text writes it for byte 0 and read_text_field cuts
// the text at it.
constexpr std::string_view kNullSymbol = "\u2400";
constexpr std::string_view kHeader = "number\tsecurity\tname\tpath\thost\tentries\tother";
// The pieces a TSV is read in.
constexpr std::size_t kTsvChunk = 64 * 1024;
// Shared by the two length checks in area_file_from_tsv, the one while a line is gathered and the
// one on the whole line.
std::string too_long() {
  return "The line is longer than " + std::to_string(kMaxTsvLineBytes) +
         " bytes: no line of an area table is";
}

// A name or path as a TSV field and a table cell (see the header).
std::string field_text(std::string_view cp437) {
  std::string text;
  for (const char c : cp437) {
    if (c == '\0') {
      text += kNullSymbol;
    } else {
      text += cp437_to_utf8(static_cast<unsigned char>(c));
    }
  }
  return text;
}

// Host paths and error texts come from the host as they are: control codes become "?", so
// they neither break a TSV line nor drive the terminal.
std::string host_text(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    // Taken as unsigned, since a negative char would pass for a control code; bytes from 128 up
    // stay, which keeps UTF-8 names whole.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return shown;
}

// Stands in the host column in place of a directory. The host name is preferred; a DOS name is in
// code page 437 and is converted first. The whole text goes through host_text, so a tab in a name
// cannot split the TSV line.
std::string error_cell(const RunError& error) {
  std::string text = "ERROR " + std::to_string(error.number()) + ": " + error.reason();
  if (!error.host_name().empty()) {
    text += ": " + error.host_name();
  } else if (!error.dos_name().empty()) {
    text += ": " + cp437_text_to_utf8(error.dos_name());
  }
  return host_text(text);
}

std::string entries_text(const AreaRow& row) {
  // The count is a float, so it is cast to print 1234 and not 1234.000000. The "-" keeps a list
  // that could not be read apart from an empty one, which shows 0.
  return row.entries ? std::to_string(static_cast<long long>(*row.entries)) : "-";
}

// The bytes of a text field the name or path column does not hold: its unused end, or the
// length byte when the text fills the field.
std::string field_rest(const AreaRecord& record, std::size_t length_offset) {
  const std::size_t stored = record.bytes[length_offset];
  const auto* begin = record.bytes.data() + length_offset;
  // A stored length of 60 or more leaves no unused end, and for 61 to 255 the subtraction below
  // would wrap around. The byte itself is returned, because the text column shows 60 characters
  // and cannot tell that it said, say, 200.
  if (stored >= kTextField) return std::string(1, static_cast<char>(*begin));
  // For a stored length of 5 this is the 55 bytes that start 6 past the length byte.
  return std::string(reinterpret_cast<const char*>(begin) + 1 + stored, kTextField - stored);
}

std::string hex(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// The four groups hold what the security, name and path columns leave out, so together they cover
// the whole record. read_record expects the same order and single blanks; the last group is 96
// bytes, or 192 digits.
std::string other_text(const AreaRecord& record) {
  const auto* bytes = reinterpret_cast<const char*>(record.bytes.data());
  return hex(std::string_view(bytes, 1)) + ' ' + hex(field_rest(record, kNameLength)) + ' ' +
         hex(field_rest(record, kPathLength)) + ' ' +
         hex(std::string_view(bytes + kOwnBytes, kOwnSize));
}

std::size_t characters(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a three-byte
    // box-drawing character is one column wide.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    // At the last part `end` is npos, and substr cuts the oversized length down to what is left.
    // Empty parts are kept: an empty text gives one part, and two separators in a row give an
    // empty part between them.
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<std::string> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    const auto [end, fault] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    // The end is compared too, because from_chars stops quietly at the first character that is no
    // digit: "1G" would otherwise pass as 1.
    if (fault != std::errc() || end != text.data() + i + 2) return std::nullopt;
    bytes += static_cast<char>(value);
  }
  return bytes;
}

enum class Column { number, security, name, path, host, entries, other };

// Where the columns that are read back stand in a line, counted from 0. The number, host and
// entries columns have no place here since their content is ignored, but they stay in `columns` so
// that the fields can be counted.
struct Layout {
  std::vector<Column> columns;
  std::optional<std::size_t> security, name, path, other;
};

Layout read_header(std::string_view line) {
  static constexpr std::array<std::pair<std::string_view, Column>, 7> kNames = {{
      {"number", Column::number},
      {"security", Column::security},
      {"name", Column::name},
      {"path", Column::path},
      {"host", Column::host},
      {"entries", Column::entries},
      {"other", Column::other},
  }};
  Layout layout;
  for (const std::string& word : split(line, '\t')) {
    const auto known = std::find_if(kNames.begin(), kNames.end(),
                                    [&](const auto& item) { return item.first == word; });
    if (known == kNames.end()) {
      throw AreaTsvError(1, "The header names an unknown column \"" + host_text(word) +
                                "\" (known: number, security, name, path, host, entries, "
                                "other)");
    }
    if (std::find(layout.columns.begin(), layout.columns.end(), known->second) !=
        layout.columns.end()) {
      // The word can be shown without host_text here, as it equals one of the known names.
      throw AreaTsvError(1, "The header names the column \"" + word + "\" twice");
    }
    const std::size_t index = layout.columns.size();
    layout.columns.push_back(known->second);
    if (known->second == Column::security) layout.security = index;
    if (known->second == Column::name) layout.name = index;
    if (known->second == Column::path) layout.path = index;
    if (known->second == Column::other) layout.other = index;
  }
  if (!layout.security || !layout.name || !layout.path) {
    throw AreaTsvError(1, "The header needs the columns security, name and path");
  }
  return layout;
}

std::int16_t read_security(std::string_view text, long line) {
  int value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The text has to be used up to its end, so "10 " and "+10" are refused. Reading into an int
  // first lets 40000 be parsed and then refused by range instead of wrapping.
  if (text.empty() || fault != std::errc() || end != text.data() + text.size() || value < -32768 ||
      value > 32767) {
    throw AreaTsvError(line, "The security level \"" + host_text(text) +
                                 "\" is not a whole number from -32768 to 32767");
  }
  return static_cast<std::int16_t>(value);
}

std::string read_text_field(std::string_view text, std::string_view what, long line) {
  std::string bytes;
  std::size_t start = 0;
  // U+2400 is byte 0; the rest character by character.
  for (;;) {
    const std::size_t null = text.find(kNullSymbol, start);
    // Converted in pieces between the null symbols, because code page 437 has no U+2400 and the
    // conversion would refuse it. "A", the symbol and "B" give the three bytes A, 0, B.
    const std::optional<std::string> part =
        utf8_to_cp437(text.substr(start, null == std::string_view::npos ? null : null - start));
    if (!part) {
      throw AreaTsvError(
          line, "The " + std::string(what) + " holds a character that code page 437 has not");
    }
    bytes += *part;
    if (null == std::string_view::npos) break;
    bytes += '\0';
    start = null + kNullSymbol.size();
  }
  // Measured after conversion: the field holds 60 bytes of code page 437, while the same text may
  // take up to three times that in UTF-8. put_text_field relies on this limit to stay inside its
  // field.
  if (bytes.size() > kTextField) {
    throw AreaTsvError(line, "The " + std::string(what) + " is " + std::to_string(bytes.size()) +
                                 " characters long; its field holds 60");
  }
  return bytes;
}

// Puts a name or path into its field, with the rest of the field from its hex group when
// that fits the text.
void put_text_field(AreaRecord& record, std::size_t length_offset, const std::string& text,
                    const std::optional<std::string>& rest) {
  auto* field = record.bytes.data() + length_offset;
  field[0] = static_cast<unsigned char>(text.size());
  std::copy(text.begin(), text.end(), field + 1);
  if (!rest) return;
  if (text.size() == kTextField) {
    // The stored length of a full field: 60 or more.
    if (rest->size() == 1 && static_cast<unsigned char>((*rest)[0]) >= kTextField) {
      field[0] = static_cast<unsigned char>((*rest)[0]);
    }
  } else if (rest->size() == kTextField - text.size()) {
    std::copy(rest->begin(), rest->end(), field + 1 + text.size());
  }
}

AreaRecord read_record(const std::vector<std::string>& fields, const Layout& layout, long line) {
  AreaRecord record;
  const std::int16_t security = read_security(fields[*layout.security], line);
  // Stored as two's complement, low byte first: -2 becomes 0xFFFE, written as FE FF.
  const auto level = static_cast<std::uint16_t>(security);
  record.bytes[1] = static_cast<unsigned char>(level & 0xFF);
  record.bytes[2] = static_cast<unsigned char>(level >> 8);
  const std::string name = read_text_field(fields[*layout.name], "name", line);
  const std::string path = read_text_field(fields[*layout.path], "path", line);

  std::optional<std::string> name_rest, path_rest;
  if (layout.other && !fields[*layout.other].empty()) {
    const std::vector<std::string> groups = split(fields[*layout.other], ' ');
    std::vector<std::string> bytes;
    for (const std::string& group : groups) {
      std::optional<std::string> decoded = from_hex(group);
      // Stopping early leaves fewer than four decoded groups, which the check below reports
      // together with a wrong number of groups. A doubled blank also fails there, as it adds an
      // empty group.
      if (!decoded) break;
      bytes.push_back(std::move(*decoded));
    }
    // The sizes of the two middle groups are not checked here: they depend on the name and path,
    // and put_text_field drops a group that does not fit an edited text.
    if (groups.size() != 4 || bytes.size() != 4 || bytes[0].size() != 1 ||
        bytes[3].size() != kOwnSize) {
      throw AreaTsvError(line,
                         "The other bytes are not four groups of hex digits separated by one "
                         "blank: byte 0, the rest of the name field, the rest of the path field "
                         "and 96 bytes (125 to 220)");
    }
    record.bytes[0] = static_cast<unsigned char>(bytes[0][0]);
    std::copy(bytes[3].begin(), bytes[3].end(), record.bytes.begin() + kOwnBytes);
    name_rest = bytes[1];
    path_rest = bytes[2];
  }
  put_text_field(record, kNameLength, name, name_rest);
  put_text_field(record, kPathLength, path, path_rest);
  return record;
}

}  // namespace

AreaSurvey survey_areas(AreaFile& areas, FileSystem& files) {
  AreaSurvey survey;
  // The length is worked back from the quotient of length and record size; adding 0.5 before the
  // cut to a whole number absorbs a floating-point result just below it.
  survey.length = static_cast<std::uint64_t>(
      areas.record_quotient() * static_cast<double>(kAreaRecordSize) + 0.5);
  for (int n = 1; n <= areas.record_count(); ++n) {
    AreaRow row;
    row.number = n;
    row.record = areas.read_area_record(n);
    const std::string files_bbs = area_files_bbs_path(row.record);
    // An error belongs to its own row, and the survey goes on with the next area. The record is
    // read outside the try, so an error in the area file itself ends the survey.
    try {
      TextReader reader(files.open_read(files_bbs));
      AreaTotals totals;
      std::string line;
      while (reader.read_text_line(line)) count_entries(line, totals);
      // Set once the whole list has been read, so a read error partway leaves no partial count.
      row.entries = totals.entry_count;
      // The host path ends in the list's own name, which holds no separator of either kind.
      const std::string host = files.host_path(files_bbs);
      row.host = host_text(host.substr(0, host.find_last_of("/\\")));
    } catch (const RunError& error) {
      row.host = error_cell(error);
      row.error_number = error.number();
    }
    survey.rows.push_back(std::move(row));
  }
  return survey;
}

std::string area_table_text(const AreaSurvey& survey) {
  struct Cells {
    std::string number, security, name, path, entries, host;
  };
  std::vector<Cells> lines = {{"Area", "Sec", "Name", "Path", "Files", "Host directory"}};
  for (const AreaRow& row : survey.rows) {
    lines.push_back({std::to_string(row.number), std::to_string(row.record.security_level()),
                     field_text(row.record.area_name()), field_text(row.record.area_path()),
                     entries_text(row), row.host});
  }
  // Five widths for six columns: the host directory comes last and is not padded. The headings are
  // the first of the lines, so they count towards the widths as well.
  std::array<std::size_t, 5> widths{};
  for (const Cells& cells : lines) {
    const std::array<const std::string*, 5> texts = {&cells.number, &cells.security, &cells.name,
                                                     &cells.path, &cells.entries};
    for (std::size_t i = 0; i < widths.size(); ++i) {
      widths[i] = std::max(widths[i], characters(*texts[i]));
    }
  }
  const auto pad = [](const std::string& text, std::size_t width, bool right) {
    // Cannot wrap below zero, since each width is the largest character count among these same
    // lines.
    const std::string blanks(width - characters(text), ' ');
    return right ? blanks + text : text + blanks;
  };
  std::string table;
  for (const Cells& cells : lines) {
    table += pad(cells.number, widths[0], true) + "  " + pad(cells.security, widths[1], true) +
             "  " + pad(cells.name, widths[2], false) + "  " + pad(cells.path, widths[3], false) +
             "  " + pad(cells.entries, widths[4], true) + "  " + cells.host + "\n";
  }
  // Record counts round to the nearest whole: 553 bytes are two records and 111 more, over half of
  // 221, and give a third record. At 552 the 110 left over are dropped.
  const std::uint64_t part = survey.length % kAreaRecordSize;
  if (survey.length == 0) {
    table +=
        "fileinfo.sys is empty: a run stops with \"Cannot Find FILEINFO.SYS\" and deletes it\n";
  } else if (part != 0) {
    table += "fileinfo.sys is " + std::to_string(survey.length) +
             " bytes, not a whole number of 221-byte records: a run " +
             (part >= 111 ? "reads its last " + std::to_string(part) + " bytes as record " +
                                std::to_string(survey.rows.size()) + ", padded with zero bytes"
                          : "leaves out its last " + std::to_string(part) + " bytes") +
             "\n";
  }
  return table;
}

int area_table_status(const AreaSurvey& survey) {
  // The note under the table of an empty file: a run stops on it as on a missing one.
  if (survey.length == 0) return kFileNotFound;
  for (const AreaRow& row : survey.rows) {
    if (row.error_number != 0) return row.error_number;
  }
  return 0;
}

std::string area_tsv_text(const AreaSurvey& survey) {
  // The fields below must keep the order of kHeader, as read_header finds them again by their
  // place in it. They need no quoting: field_text and host_text leave no tab or line end in them.
  std::string tsv = std::string(kHeader) + "\n";
  for (const AreaRow& row : survey.rows) {
    tsv += std::to_string(row.number) + '\t' + std::to_string(row.record.security_level()) + '\t' +
           field_text(row.record.area_name()) + '\t' + field_text(row.record.area_path()) + '\t' +
           row.host + '\t' + entries_text(row) + '\t' + other_text(row.record) + '\n';
  }
  return tsv;
}

std::string area_file_from_tsv(const TsvSource& source) {
  std::optional<Layout> layout;
  std::string bytes;
  long line = 1;  // the number of the line being read
  // A whole line, its LF gone.
  const auto take = [&](std::string_view text) {
    if (text.ends_with('\r')) text.remove_suffix(1);
    // Tested again without the CR: the check while gathering allows one byte more, which is meant
    // for a CR alone.
    if (text.size() > kMaxTsvLineBytes) throw AreaTsvError(line, too_long());
    if (!layout) {
      // The byte-order mark some editors put at the start of a UTF-8 file.
      if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
      layout = read_header(text);
      return;
    }
    if (line - 1 > kMaxAreaRecords) {
      throw AreaTsvError(line, "More than 32767 records: a run cannot read them");
    }
    std::vector<std::string> fields = split(text, '\t');
    // A hand-written line may end before an empty last column.
    if (fields.size() + 1 == layout->columns.size() && layout->other == fields.size()) {
      fields.emplace_back();
    }
    // read_record indexes the fields by the header's positions without a check of its own, so the
    // counts must agree first. A blank line is one empty field and is refused here.
    if (fields.size() != layout->columns.size()) {
      throw AreaTsvError(line, "The line has " + std::to_string(fields.size()) +
                                   (fields.size() == 1 ? " field" : " fields") +
                                   "; the header names " + std::to_string(layout->columns.size()));
    }
    const AreaRecord record = read_record(fields, *layout, line);
    bytes.append(reinterpret_cast<const char*>(record.bytes.data()), kAreaRecordSize);
  };

  // The line read so far, where it goes on past the chunk: never more than the longest line
  // and its CR.
  std::string pending;
  const auto buffer = std::make_unique<char[]>(kTsvChunk);
  for (;;) {
    const std::size_t got = source(buffer.get(), kTsvChunk);
    if (got == 0) break;
    std::string_view chunk(buffer.get(), got);
    while (!chunk.empty()) {
      const std::size_t end = chunk.find('\n');
      const std::string_view part = chunk.substr(0, end);
      // Checked before anything is appended, so input without a LF cannot make `pending` grow past
      // the limit.
      if (pending.size() + part.size() > kMaxTsvLineBytes + 1) throw AreaTsvError(line, too_long());
      if (end == std::string_view::npos) {
        pending += part;
        break;
      }
      if (pending.empty()) {
        // A line that lies whole within the chunk is parsed in place; the view holds until the
        // next call of `source` refills the buffer.
        take(part);
      } else {
        pending += part;
        take(pending);
        pending.clear();
      }
      // Counted up after take(), so that an error thrown there names the line at fault.
      ++line;
      chunk.remove_prefix(end + 1);
    }
  }
  if (!pending.empty()) take(pending);  // the last line, without a LF
  // Reached when the source gave no bytes at all; a blank first line fails in read_header instead.
  if (!layout) throw AreaTsvError(1, "No header line");
  return bytes;
}

std::string area_file_from_tsv(std::string_view tsv) {
  return area_file_from_tsv([&tsv](char* buffer, std::size_t n) {
    const std::size_t count = std::min(n, tsv.size());
    std::copy_n(tsv.data(), count, buffer);
    // The lambda moves the view of this call forward, so each request continues where the last one
    // ended, and an empty view returns 0, the end of the source.
    tsv.remove_prefix(count);
    return count;
  });
}

bool write_area_file(FileSystem& files, std::string_view bytes) {
  // Held until the last rename below is synced; released last, as it was taken first.
  const std::unique_ptr<InputFile> lock = lock_board(files);
  std::unique_ptr<InputFile> old;
  std::string old_bytes;
  if (files.exists(kAreaFileName)) {
    old = files.open_read(kAreaFileName);
    old_bytes = read_first_bytes(*old, old->size());
  }
  // Without an old file no backup is made, and a fileinfo.bak from earlier stays as it is.
  std::unique_ptr<OutputFile> backup;
  if (old) {
    backup = files.create_replacement(kAreaBackupName);
    backup->write(old_bytes);
  }
  std::unique_ptr<OutputFile> fresh = files.create_replacement(kAreaFileName);
  fresh->write(bytes);
  // Windows does not replace a file that is open.
  old.reset();
  // The backup goes first: if the second close fails, the old area file is still in place and its
  // copy is already kept.
  if (backup) backup->close();
  fresh->close();
  return backup != nullptr;
}

}  // namespace tovask
