/*
 * Turns the TOML text of a board file into the settings, drive map and options that a run takes.
 * load_board_file reads the bytes and hands them to read_board_file, which screens the raw text,
 * parses it, and then reads [drives], [publish] and [run] in that order. [run] becomes RunSettings
 * directly, while [publish] becomes option words that go through the same reader as a command
 * line. The helpers share one Faults object, which turns a bad value into a RunError carrying the
 * file's name, line and column. The first fault ends the reading, so no half-filled BoardFile is
 * returned.
 */
#include "run/board_file.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "run/run_settings.h"
#include "run/toml_guard.h"
#include "system/command_search.h"
#include "system/cp437.h"
#include "system/dos_path.h"
#include "system/run_error.h"

namespace tovask {

namespace {

namespace fs = std::filesystem;

// The range of a signed 16-bit integer, applied to both security and pause. Each whole number in
// it fits a float exactly, so the conversion in read_run loses nothing.
constexpr int kSmallestLevel = -32768;
constexpr int kLargestLevel = 32767;

// Words a node's type so that it fits after "not" in a fault, as in "security must be a whole
// number from -32768 to 32767, not a text".
std::string type_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a text";
    case toml::node_type::integer:
      return "a whole number";
    case toml::node_type::floating_point:
      return "a number with a fraction";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return "a date or time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

// The code page 437 byte of each printable character it has, and the tab. The glyphs of the
// control bytes are left out: a "•" in a title must not become a bell, nor a "♪" a line end.
const std::map<std::string, char, std::less<>>& cp437_bytes() {
  // Built once, on first use. The transparent std::less<> lets switch_text look up a string_view
  // slice without making a std::string for each character.
  static const std::map<std::string, char, std::less<>> bytes = [] {
    std::map<std::string, char, std::less<>> table;
    for (int byte = 32; byte < 256; ++byte) {
      if (byte == 127) continue;
      table.emplace(std::string(cp437_to_utf8(static_cast<unsigned char>(byte))),
                    static_cast<char>(byte));
    }
    table.emplace("\t", '\t');
    return table;
  }();
  return bytes;
}

// Where a fault was found, as "NAME:LINE:COLUMN: what".
class Faults {
 public:
  explicit Faults(const std::string& name) : name_(name) {}

  // Being [[noreturn]] matters to the callers: they test a pointer for null, call this, and
  // dereference the pointer on the next line with no else branch.
  [[noreturn]] void at(const toml::source_region& where, const std::string& what) const {
    throw RunError(kIllegalFunctionCall, name_ + ":" + std::to_string(where.begin.line) + ":" +
                                             std::to_string(where.begin.column) + ": " + what);
  }

  const std::string& name() const { return name_; }

 private:
  // A reference, not a copy: the string passed in must outlive this object. read_board_file meets
  // this by passing its own parameter.
  const std::string& name_;
};

// A [run] text value as the bytes the switch's argument would be.
std::string switch_text(const toml::node& node, const std::string& key, const Faults& faults) {
  // Walks the text one UTF-8 character at a time and swaps each for its single code page 437 byte.
  // For example "é" is C3 A9: the lead byte C3 gives length 2, and the pair is looked up as one
  // key and becomes the byte 82.
  const auto* text = node.as_string();
  if (text == nullptr) faults.at(node.source(), key + " must be a text, not " + type_name(node));
  const std::string& utf8 = text->get();
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    const std::string_view character = std::string_view(utf8).substr(i, length);
    // Tested before the lookup because "/" is printable and would be found in the table, so it
    // would otherwise pass into the switch text.
    if (character == "/") {
      faults.at(node.source(), key +
                                   " cannot hold a \"/\": the switch rules end a switch's text "
                                   "at the next / (DOS paths take \\)");
    }
    const auto byte = cp437_bytes().find(character);
    if (byte == cp437_bytes().end()) {
      faults.at(node.source(),
                key + " holds a character with no printable code page 437 form (\"" +
                    (static_cast<unsigned char>(character[0]) < 32 ? "a control character"
                                                                   : std::string(character)) +
                    "\")");
    }
    bytes += byte->second;
    i += length;
  }
  return bytes;
}

// For keys where an empty text has no meaning. read_run relies on this when it calls back() on the
// destination, which needs at least one byte; title calls switch_text directly and so may be
// empty.
std::string nonempty_switch_text(const toml::node& node, const std::string& key,
                                 const Faults& faults) {
  std::string bytes = switch_text(node, key, faults);
  if (bytes.empty()) faults.at(node.source(), key + " cannot be empty (leave the key out)");
  return bytes;
}

bool flag(const toml::node& node, const std::string& key, const Faults& faults) {
  const auto* value = node.as_boolean();
  if (value == nullptr) {
    faults.at(node.source(), key + " must be true or false, not " + type_name(node));
  }
  return value->get();
}

// Both bounds are inclusive. The check is made on the full 64-bit value, before a caller narrows
// it, so a huge number is refused instead of wrapping into range.
std::int64_t whole_number(const toml::node& node, const std::string& key, std::int64_t lowest,
                          std::int64_t highest, const Faults& faults) {
  const auto* value = node.as_integer();
  const std::string range = " from " + std::to_string(lowest) + " to " + std::to_string(highest);
  if (value == nullptr) {
    faults.at(node.source(), key + " must be a whole number" + range + ", not " + type_name(node));
  }
  if (value->get() < lowest || value->get() > highest) {
    faults.at(node.source(), key + " must be" + range + ", not " + std::to_string(value->get()));
  }
  return value->get();
}

// For host paths and URLs: the text stays in UTF-8 and may hold "/", unlike the result of
// switch_text.
std::string host_text(const toml::node& node, const std::string& key, const Faults& faults) {
  const auto* text = node.as_string();
  if (text == nullptr) faults.at(node.source(), key + " must be a text, not " + type_name(node));
  if (text->get().empty()) faults.at(node.source(), key + " cannot be empty (leave the key out)");
  if (text->get().find('\0') != std::string::npos) {
    faults.at(node.source(), key + " cannot hold a NUL character");
  }
  return text->get();
}

// The reference points into the parsed document and is valid only as long as that document lives.
const toml::table& table_of(const toml::node& node, const std::string& key, const Faults& faults) {
  const auto* table = node.as_table();
  if (table == nullptr) {
    faults.at(node.source(), key + " must be a table ([" + key + "]), not " + type_name(node));
  }
  return *table;
}

// Going through u8string tells the path that the bytes are UTF-8; a plain std::string would be
// taken in the platform's own narrow encoding.
fs::path utf8_path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

DriveMap read_drives(const toml::table& table, const Faults& faults) {
  DriveMap drives;
  drives.source = faults.name();
  for (auto&& [key, node] : table) {
    const std::string letter(key.str());
    const bool one_letter = letter.size() == 1 && ((letter[0] >= 'A' && letter[0] <= 'Z') ||
                                                   (letter[0] >= 'a' && letter[0] <= 'z'));
    if (!one_letter) {
      faults.at(key.source(), "a drive is one letter (C = \"/srv/bbs\"), not \"" + letter + "\"");
    }
    const char drive = to_upper_cp437(letter[0]);
    const std::string directory = host_text(node, std::string("drive ") + drive, faults);
    if (!utf8_path(directory).is_absolute()) {
      faults.at(node.source(), std::string("the directory of drive ") + drive +
                                   " must be an absolute path, not \"" + directory + "\"");
    }
    // C and c are different keys to TOML, so the parser accepts both; they become the same drive
    // only after the upper-casing above, and emplace then reports the clash.
    if (!drives.directories.emplace(drive, directory).second) {
      faults.at(key.source(), std::string("drive ") + drive + " is given twice");
    }
  }
  return drives;
}

// The drive a DOS path names must be one of the board's.
void check_drive(const toml::node& node, const std::string& key, const std::string& dos_path,
                 const DriveMap& drives, const Faults& faults) {
  std::optional<char> drive;
  try {
    // A parse failure is caught and thrown again through faults.at, so that it gains the position
    // in the board file while keeping the DOS error's text.
    drive = parse_dos_path(dos_path).drive;
  } catch (const RunError& error) {
    faults.at(node.source(),
              key + " is no DOS path (" + error_text(error.number()) + "): \"" + dos_path + "\"");
  }
  // A path that names no drive passes, since there is no letter to look up.
  if (drive && !drives.directories.contains(*drive)) {
    faults.at(node.source(), key + " uses drive " + *drive + ":, which [drives] does not map");
  }
}

// [run], as the settings its switches would give: each key sets what its switch sets.
// skip_missing_areas, a tool option rather than a switch, comes back in `skip_missing_areas`.
RunSettings read_run(const toml::table& table, const DriveMap& drives, const Faults& faults,
                     bool& skip_missing_areas) {
  RunSettings settings;
  // Keys can come in any order, so the nodes of destination and listing are kept until the loop
  // ends; only then is the joined path known, and the nodes still give the position for a fault.
  const toml::node* destination_node = nullptr;
  const toml::node* listing_node = nullptr;
  std::string destination;
  // This default only completes the path for the drive check below. When the listing key is
  // absent, settings.output_name is left as RunSettings has it.
  std::string listing = "FILELIST.LST";
  const auto level = [&](const toml::node& node, const std::string& key) {
    return static_cast<float>(whole_number(node, key, kSmallestLevel, kLargestLevel, faults));
  };
  for (auto&& [key_name, node] : table) {
    const std::string key(key_name.str());
    if (key == "security") {
      settings.max_security = level(node, key);
    } else if (key == "printer_format") {
      settings.format_for_printers = flag(node, key, faults);
    } else if (key == "destination") {
      destination = nonempty_switch_text(node, key, faults);
      // The check below joins destination and listing by plain concatenation. Without the ending
      // backslash, C:\OUT and NEW.LST would become C:\OUTNEW.LST, a different file in a different
      // directory.
      if (destination.back() != '\\' && destination.back() != ':') {
        faults.at(node.source(),
                  "destination is a directory and ends with a backslash (C:\\BBS\\DOWNLOAD\\)");
      }
      destination_node = &node;
      settings.dest_path = destination;
      settings.dest_path_given = true;
    } else if (key == "listing") {
      listing = nonempty_switch_text(node, key, faults);
      listing_node = &node;
      settings.output_name = to_upper_cp437(listing);
    } else if (key == "title") {
      settings.title_text = switch_text(node, key, faults);
      // Recorded separately because the title may be empty: the flag tells an empty title from a
      // missing key.
      settings.title_given = true;
    } else if (key == "archive_batch") {
      const std::string batch = nonempty_switch_text(node, key, faults);
      const std::string_view word = first_command_word(batch);
      // Only a command word that begins with a drive, such as C:\PACK.BAT, is checked. A bare name
      // such as PACK has no drive to compare with [drives].
      if (word.size() >= 2 && word[1] == ':')
        check_drive(node, key, std::string(word), drives, faults);
      settings.archive_batch = batch;
      settings.archive_requested = true;
    } else if (key == "archive_as_exe") {
      settings.archive_as_exe = flag(node, key, faults);
    } else if (key == "keep_only_archive") {
      settings.archive_only = flag(node, key, faults);
    } else if (key == "sort_files_bbs") {
      // The key is the opposite of the setting: sort_files_bbs = true gives no_sort = false.
      settings.no_sort = !flag(node, key, faults);
    } else if (key == "messages") {
      // A value that is not a text becomes an empty string, which matches none of the three words
      // and so reaches the fault below. There the null pointer selects the type's name: messages =
      // 3 is reported as "not a whole number". "none" sets neither flag.
      const auto* text = node.as_string();
      const std::string value = text != nullptr ? text->get() : std::string();
      if (value == "both") {
        settings.filemsg_with_clr = true;
      } else if (value == "bbs") {
        settings.filemsg_plain = true;
      } else if (value != "none") {
        faults.at(node.source(), "messages is \"both\", \"bbs\" or \"none\", not " +
                                     (text != nullptr ? "\"" + value + "\"" : type_name(node)));
      }
    } else if (key == "pause") {
      settings.pause_seconds = level(node, key);
    } else if (key == "skip_missing_areas") {
      skip_missing_areas = flag(node, key, faults);
    } else {
      faults.at(key_name.source(),
                "unknown key \"" + key + "\" in [run]" +
                    (key == "directory" ? " (directory goes at the top, before any table)" : ""));
    }
  }
  // Both checks parse the same joined path. With destination given, a fault is placed at its line;
  // with listing alone, at the listing's line.
  if (destination_node != nullptr) {
    check_drive(*destination_node, "destination", destination + listing, drives, faults);
  }
  if (listing_node != nullptr) {
    check_drive(*listing_node, "listing", destination + listing, drives, faults);
  }
  return settle_run_settings(std::move(settings));
}

// [publish], as the words of the options it stands for; each value is checked by the
// option's own rules.
std::vector<std::string> read_publish(const toml::table& table, const Faults& faults) {
  // The outputs' keys are the output table's; these two are the plan's settings.
  const auto option_of = [](std::string_view key) -> std::optional<std::string> {
    if (const OutputRow* row = output_row_of_board_key(key)) return row->option;
    if (key == "new_days") return "--new-days";
    if (key == "site_url") return "--site-url";
    if (key == "download_url") return "--download-url";
    return std::nullopt;
  };
  std::vector<std::string> words;
  for (auto&& [key_name, node] : table) {
    const std::string key(key_name.str());
    const std::optional<std::string> option = option_of(key);
    if (!option) {
      faults.at(key_name.source(), "unknown key \"" + key + "\" in [publish]");
    }
    // new_days must be a TOML whole number, so new_days = "7" in quotes is refused here although
    // the option itself takes text. The other values are texts: html = "new.html" becomes the word
    // "--html=new.html".
    const std::string value = key == "new_days"
                                  ? std::to_string(whole_number(node, key, 0, kMaxNewDays, faults))
                                  : host_text(node, key, faults);
    // "--html=FILE": a value of the board file is never the next word of a command line, so
    // it may begin with "--" or look like a switch.
    const std::string word = *option + "=" + value;
    // Each word is read alone and the result dropped, just to tie a refusal to its own key and
    // position. read_board_file reads the whole list together afterwards.
    try {
      (void)read_tool_options({word});
    } catch (const RunError& error) {
      // The pointer to --help concerns the command line, so it is cut from the reason before the
      // key's name is put in front.
      std::string reason = error.reason();
      const std::size_t hint = reason.rfind(" (see tovask --help)");
      if (hint != std::string::npos) reason.erase(hint);
      faults.at(node.source(), key + ": " + reason);
    }
    words.push_back(word);
  }
  return words;
}

// The TOML reader follows a dotted key or a table name one level deeper for each of its parts,
// on the stack, without a limit of its own: a line of a few hundred thousand dots would end
// the process. A key or table name stands on one line, so the dots of each line bound how deep
// the file goes; a board file's keys are two deep at most, so this many is no board file.
constexpr std::size_t kMaxDotsOnALine = 1000;

// Must run before toml::parse, which is where the deep recursion would happen. It counts dots
// wherever they stand, in texts and comments too; 1000 on a line pass and the next one is refused.
void refuse_deep_lines(std::string_view text, const Faults& faults) {
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  std::size_t dots = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
      dots = 0;
    } else if (text[i] == '.' && ++dots > kMaxDotsOnALine) {
      toml::source_region where;
      where.begin = {line, static_cast<std::uint32_t>(i - line_start + 1)};
      faults.at(where, "more than " + std::to_string(kMaxDotsOnALine) +
                           " dots on one line: keys nested that deep are no board file's");
    }
  }
}

// A character the TOML reader cannot be shown safely, refused before it reads the text.
void refuse_unsafe_characters(std::string_view text, const Faults& faults) {
  if (const auto found = find_unsafe_character(text)) {
    toml::source_region where;
    where.begin = {static_cast<toml::source_index>(found->line),
                   static_cast<toml::source_index>(found->column)};
    faults.at(where, found->what);
  }
}

// The TOML reader's error, with a word where a DOS path in double quotes is the likely cause:
// there a backslash starts an escape, and the last one of "OUT\" escapes the closing quote, so
// that the text runs on to the line's end.
void refuse_toml_error(const toml::parse_error& error, std::string_view text,
                       const Faults& faults) {
  // Each path through this function ends in faults.at, so it does not return. The caller depends
  // on that: after a failed parse its document is still an empty table.
  constexpr std::string_view kSingleQuotes =
      "a DOS path goes in single quotes, where a backslash is itself ('C:\\BBS\\DOWNLOAD\\')";
  const std::string_view what = error.description();
  const toml::source_position at = error.source().begin;
  // The error's line, and the byte of its column (counted in characters, after the
  // byte-order mark the reader skips).
  std::string_view line = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
  for (toml::source_index n = 1; n < at.line && !line.empty(); ++n) {
    const std::size_t end = line.find('\n');
    line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  }
  line = line.substr(0, line.find('\n'));
  std::size_t byte = 0;
  // Bytes of the form 10xxxxxx continue a character and do not advance the column. For a line
  // starting with "é", column 2 is found at byte 2, because é fills bytes 0 and 1. If the column
  // lies past the end, byte stops at line.size().
  for (toml::source_index column = 1; byte < line.size(); ++byte) {
    if ((static_cast<unsigned char>(line[byte]) & 0xC0) == 0x80) continue;
    if (column++ == at.column) break;
  }
  const bool at_line_end = byte >= line.size() || line[byte] == '\r';
  // These tests match the wording of the TOML library's messages. If none of them fits, the error
  // is still reported, only without the advice on quotes.
  if (what.find("string") != std::string_view::npos && at_line_end &&
      (what.find("unescaped control characters") != std::string_view::npos ||
       what.find("end-of-file") != std::string_view::npos)) {
    // The last quote before it with an odd run of backslashes before it.
    for (std::size_t q = std::min(byte, line.size()); q-- > 0;) {
      if (line[q] != '"') continue;
      std::size_t backslashes = 0;
      while (backslashes < q && line[q - 1 - backslashes] == '\\') ++backslashes;
      // An even run is made of escaped backslashes, so the quote after it is a real one; only an
      // odd run leaves a backslash that escapes the quote.
      if (backslashes % 2 == 0) continue;
      toml::source_region where = error.source();
      where.begin.column = 1;
      // Moves the column to the backslash, counting characters. In x = "OUT\" the last quote is at
      // index 9 and the backslash at 8, so the loop counts the 8 characters before it and gives
      // column 9.
      for (std::size_t k = 0; k + 1 < q; ++k) {
        if ((static_cast<unsigned char>(line[k]) & 0xC0) != 0x80) ++where.begin.column;
      }
      faults.at(where,
                "the backslash before the closing quote escapes it (\"OUT\\\"), so the "
                "text does not end on its line: " +
                    std::string(kSingleQuotes));
    }
  }
  // Typical for a path such as "C:\BBS", where \B is no TOML escape.
  if (what.find("unknown escape sequence") != std::string_view::npos) {
    faults.at(error.source(),
              std::string(what) +
                  "; in double quotes a backslash starts an escape: " + std::string(kSingleQuotes));
  }
  faults.at(error.source(), std::string(what));
}

}  // namespace

BoardFile read_board_file(std::string_view text, const std::string& name,
                          const fs::path& location) {
  const Faults faults(name);
  toml::table document;
  // Both screens look at the raw text and must come before the parse, which they protect.
  refuse_deep_lines(text, faults);
  refuse_unsafe_characters(text, faults);
  try {
    document = toml::parse(text, name);
  } catch (const toml::parse_error& error) {
    refuse_toml_error(error, text, faults);
  }

  BoardFile board;
  board.drives.source = name;
  board.directory = location;
  // These point into document, which therefore has to stay alive until both tables have been read
  // below.
  const toml::node* run = nullptr;
  const toml::node* publish = nullptr;
  // [drives] first: [run] is checked against it, wherever it stands in the file.
  for (auto&& [key_name, node] : document) {
    const std::string key(key_name.str());
    if (key == "drives") {
      board.drives = read_drives(table_of(node, key, faults), faults);
    } else if (key == "run") {
      run = &node;
    } else if (key == "publish") {
      publish = &node;
    } else if (key == "directory") {
      // An absolute directory replaces location altogether, by the rules of path's operator/. A
      // relative one is appended: /srv/bbs with "../run" gives /srv/bbs/../run, which the
      // normalizing below turns into /srv/run.
      board.directory = location / utf8_path(host_text(node, key, faults));
    } else {
      faults.at(key_name.source(), "unknown key \"" + key +
                                       "\" (a board file holds directory, [drives], [run] "
                                       "and [publish])");
    }
  }
  board.directory = board.directory.lexically_normal();
  // A trailing slash leaves the path without a filename, so /srv/bbs/ becomes /srv/bbs. The root
  // "/" has no relative part and is left as it is.
  if (board.directory.has_relative_path() && !board.directory.has_filename()) {
    board.directory = board.directory.parent_path();
  }

  std::vector<std::string> words;
  if (publish != nullptr) words = read_publish(table_of(*publish, "publish", faults), faults);
  // Without a [run] table the defaults still pass through settle_run_settings, as read_run's
  // result does.
  RunSettings settings = settle_run_settings(RunSettings{});
  if (run != nullptr) {
    bool skip_missing_areas = false;
    settings = read_run(table_of(*run, "run", faults), board.drives, faults, skip_missing_areas);
    if (skip_missing_areas) words.emplace_back("--skip-missing-areas");
  }
  // The options object is replaced as a whole here, so run_settings has to be assigned after it,
  // not before.
  board.options = read_tool_options(words);
  board.options.run_settings = std::move(settings);
  return board;
}

BoardFile load_board_file(const fs::path& path, const std::string& name) {
  // Opening a directory as a stream can succeed on some systems and fail only at the first read,
  // so it is refused by name first. A failed status check counts as "no directory" and leaves the
  // error to the open below.
  std::error_code no_status;
  if (fs::is_directory(path, no_status)) {
    throw RunError(kPathFileAccessError, "Cannot read the board file " + name + " (a directory)");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Saved at once, because later library calls may change errno before the message is built.
    const int err = errno;
    throw RunError(err == ENOENT ? kFileNotFound : error_number_from_errno(err),
                   "Cannot read the board file " + name + " (" + std::strerror(err) + ")");
  }
  std::string text;
  char buffer[8192];
  // The last read usually comes up short and fails, yet gcount still holds its bytes. A file of
  // 10000 bytes arrives as 8192 and then 1808; the next read yields 0 and ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // Checked after each block, so an endless source is stopped at most one buffer past the limit.
    // A file of exactly 1048576 bytes is accepted.
    if (text.size() > kMaxBoardFileBytes) {
      throw RunError(kIllegalFunctionCall, name + ": longer than a board file can be (" +
                                               std::to_string(kMaxBoardFileBytes) + " bytes)");
    }
  }
  // Reaching the end sets only the eof and fail bits; the bad bit means the reading itself broke,
  // and the text may be incomplete.
  if (in.bad()) {
    throw RunError(kDeviceIoError, "Cannot read the board file " + name);
  }
  std::error_code no_directory;
  // A bare name such as board.toml has an empty parent path, so it is made absolute first. That
  // uses the current directory, so a relative path must be loaded before enter_run_directory
  // changes it.
  fs::path absolute = fs::absolute(path, no_directory);
  if (no_directory) absolute = path;
  return read_board_file(text, name, absolute.parent_path());
}

}  // namespace tovask
