/*
 * Turns the entries of an area into download addresses and fills in sizes and days their lines
 * lack. The caller builds one prefix per area with download_prefix(), then passes it to
 * entry_file() for each entry, which finds the name in the directory and appends it
 * percent-encoded. Looks at the disk can be made there one at a time, or gathered and made
 * together by look_at_entry_files(). The place kept in EntryFile lets entry_file_at() rebuild the
 * link later without a search.
 */
#include "publish/download_links.h"

#include <array>

#include "system/run_error.h"

namespace tovask {

namespace {

// The bytes a URL's path holds as they are: letters, digits and "-._~".
constexpr std::array<bool, 256> kUnreserved = [] {
  std::array<bool, 256> kept{};
  for (std::size_t b = 0; b < kept.size(); ++b) {
    kept[b] = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
              b == '-' || b == '.' || b == '_' || b == '~';
  }
  return kept;
}();

}  // namespace

void append_percent_encoded(std::string& out, std::string_view part) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t escaped = 0;
  // The cast matters where char is signed: a byte such as 0xE9 would otherwise be a negative
  // index.
  for (const char c : part) escaped += kUnreserved[static_cast<unsigned char>(c)] ? 0 : 1;
  const std::size_t at = out.size();
  // Each escaped byte takes three places instead of one, so "A B" needs 3 + 2 * 1 = 5 for "A%20B";
  // the loop below fills exactly that room.
  out.resize(at + part.size() + 2 * escaped);
  char* to = out.data() + at;
  for (const char c : part) {
    const auto b = static_cast<unsigned char>(c);
    if (kUnreserved[b]) {
      *to++ = c;
    } else {
      *to++ = '%';
      *to++ = kHex[b >> 4];
      *to++ = kHex[b & 15];
    }
  }
}

std::string percent_encoded(std::string_view part) {
  std::string out;
  append_percent_encoded(out, part);
  return out;
}

std::optional<std::string> download_prefix(std::string_view download_url,
                                           const AreaDirectory& directory) {
  if (!directory.below_run()) return std::nullopt;
  std::string prefix(download_url);
  // The URL may come with or without its final "/"; an empty one becomes "/".
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  for (const std::string& folder : *directory.below_run()) {
    append_percent_encoded(prefix, folder);
    prefix += '/';
  }
  return prefix;
}

namespace {

void link(EntryFile& file, const std::optional<std::string>& prefix, std::string_view on_disk) {
  if (!prefix) return;
  // Three bytes for each byte of the name is the most encoding can take, so the appends below
  // don't reallocate.
  file.href.reserve(prefix->size() + 3 * on_disk.size());
  file.href += *prefix;
  append_percent_encoded(file.href, on_disk);
}

}  // namespace

EntryFile entry_file(const std::optional<std::string>& prefix, const AreaDirectory& directory,
                     const ModernLine& entry, FileSystem* files) {
  EntryFile file;
  file.place = directory.find_file_place(entry.name);
  if (file.place == AreaDirectory::kNoPlace) return file;
  file.on_disk = true;
  const std::string_view on_disk = directory.names()[file.place].name;
  if (files != nullptr && entry_file_needs_look(directory, entry, file)) {
    std::vector<EntryLook> look = {
        EntryLook{file.place, entry.size_text.empty(), entry.date_text.empty(), {}, {}}};
    look_at_entry_files(*files, directory, look);
    file.disk_size = look[0].size;
    file.disk_date = look[0].date;
  }
  link(file, prefix, on_disk);
  return file;
}

bool entry_file_needs_look(const AreaDirectory& directory, const ModernLine& entry,
                           const EntryFile& file) {
  return file.on_disk && (entry.size_text.empty() || entry.date_text.empty()) &&
         !directory.host().empty();
}

namespace {

void take_facts(const HostEntry& there, EntryLook& look) {
  // A directory or other non-file of that name gives neither size nor day.
  if (there.kind != HostEntry::Kind::file) return;
  if (look.no_size) look.size = there.size;
  // A modification time of 0 counts as unknown and leaves the date empty.
  if (look.no_date && there.modified_ns != 0) {
    look.date = date_of_day(day_of_unix_ns(there.modified_ns));
  }
}

}  // namespace

void look_at_entry_files(FileSystem& files, const AreaDirectory& directory,
                         std::vector<EntryLook>& looks) {
  std::vector<std::string_view> names;
  names.reserve(looks.size());
  for (const EntryLook& look : looks) {
    // A place outside the directory gets an empty name rather than being dropped, so that names[i]
    // still belongs to looks[i]; both passes below skip it.
    names.push_back(look.place < directory.names().size()
                        ? std::string_view(directory.names()[look.place].name)
                        : std::string_view());
  }
  // One request serves the whole area; if it throws, each file is tried alone, so one failure
  // doesn't cost the others their facts.
  try {
    const std::vector<HostEntry> there = files.host_entries_in(directory.host(), names);
    for (std::size_t i = 0; i < looks.size() && i < there.size(); ++i) {
      if (!names[i].empty()) take_facts(there[i], looks[i]);
    }
    return;
  } catch (const RunError&) {
    // One by one, then: a file that cannot be looked at shows what its line gives.
  }
  std::string path;
  for (std::size_t i = 0; i < looks.size(); ++i) {
    if (names[i].empty()) continue;
    try {
      path.assign(directory.host());
      path += '/';
      path += names[i];
      take_facts(files.host_entry(path), looks[i]);
    } catch (const RunError&) {
    }
  }
}

EntryFile entry_file_at(const std::optional<std::string>& prefix, const AreaDirectory& directory,
                        std::uint32_t place) {
  EntryFile file;
  // The result is then the same as entry_file() gives for a name not found: not on disk, with no
  // link.
  if (place >= directory.names().size()) return file;
  file.place = place;
  file.on_disk = true;
  link(file, prefix, directory.names()[place].name);
  return file;
}

}  // namespace tovask
