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
  for (const char c : part) escaped += kUnreserved[static_cast<unsigned char>(c)] ? 0 : 1;
  const std::size_t at = out.size();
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
  const bool no_size = entry.size_text.empty();
  const bool no_date = entry.date_text.empty();
  if (files != nullptr && (no_size || no_date) && !directory.host().empty()) {
    try {
      std::string path;
      path.reserve(directory.host().size() + 1 + on_disk.size());
      path += directory.host();
      path += '/';
      path += on_disk;
      const HostEntry there = files->host_entry(path);
      if (there.kind == HostEntry::Kind::file) {
        if (no_size) file.disk_size = there.size;
        if (no_date && there.modified_ns != 0) {
          const std::int64_t seconds = there.modified_ns / 1'000'000'000;
          file.disk_date = date_of_day(static_cast<std::int32_t>(
              seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400));
        }
      }
    } catch (const RunError&) {
      // A file that cannot be looked at shows what its line gives.
    }
  }
  link(file, prefix, on_disk);
  return file;
}

EntryFile entry_file_at(const std::optional<std::string>& prefix, const AreaDirectory& directory,
                        std::uint32_t place) {
  EntryFile file;
  if (place >= directory.names().size()) return file;
  file.place = place;
  file.on_disk = true;
  link(file, prefix, directory.names()[place].name);
  return file;
}

}  // namespace tovask
