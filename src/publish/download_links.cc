#include "publish/download_links.h"

#include "system/run_error.h"

namespace tovask {

std::string percent_encoded(std::string_view part) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(part.size());
  for (const char c : part) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

std::optional<std::string> download_prefix(std::string_view download_url,
                                           const AreaDirectory& directory) {
  if (!directory.below_run()) return std::nullopt;
  std::string prefix(download_url);
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  for (const std::string& folder : *directory.below_run()) {
    prefix += percent_encoded(folder);
    prefix += '/';
  }
  return prefix;
}

EntryFile entry_file(const std::optional<std::string>& prefix, const AreaDirectory& directory,
                     const ModernLine& entry, FileSystem* files) {
  EntryFile file;
  const std::optional<std::string_view> on_disk = directory.find_file(entry.name);
  if (!on_disk) return file;
  file.on_disk = true;
  const bool no_size = entry.size_text.empty();
  const bool no_date = entry.date_text.empty();
  if (files != nullptr && (no_size || no_date) && !directory.host().empty()) {
    try {
      const HostEntry there = files->host_entry(directory.host() + "/" + std::string(*on_disk));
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
  if (!prefix) return file;
  file.href = *prefix;
  file.href += percent_encoded(*on_disk);
  return file;
}

}  // namespace tovask
