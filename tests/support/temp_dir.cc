/*
 * Makes a uniquely named directory for a test, reads and writes files below it, and takes the
 * whole tree away in the destructor. The members join a relative path to path_ and leave the work
 * to the free read_file and write_file, which throw when a file cannot be opened.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace tovask::testing {

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("tovask-test-" + std::to_string(rd()) + std::to_string(rd()));
    // False means that the directory exists already, so another name is tried; other failures
    // throw at once and use up no further attempts.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing on a file system error.
  std::error_code ec;
  // Directories a test made unreadable must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Not through a link: its target (a device, say) is no part of the directory.
    if (it->is_symlink(ec)) continue;
    // This comes before the increment because the iterator opens a directory only when it steps on
    // from it: the rights added here let it go in.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

// The path has to be relative: operator/ drops path_ when its right side is absolute.
void TempDir::write(std::string_view relative, std::string_view bytes) const {
  auto target = path_ / std::filesystem::path(std::string(relative));
  std::filesystem::create_directories(target.parent_path());
  write_file(target, bytes);
}

std::string TempDir::read(std::string_view relative) const {
  return read_file(path_ / std::filesystem::path(std::string(relative)));
}

bool TempDir::exists(std::string_view relative) const {
  return std::filesystem::exists(path_ / std::filesystem::path(std::string(relative)));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  // For an empty file this sets failbit on `out`, yet str() still gives the empty string.
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> TempDir::names(std::string_view relative) const {
  std::set<std::string> found;
  for (const auto& item : std::filesystem::directory_iterator(path_ / relative)) {
    found.insert(item.path().filename().string());
  }
  return found;
}

}  // namespace tovask::testing
