#include "support/board.h"

#include <algorithm>

#include "run/tovask_main.h"

namespace tovask::testing {

std::string area_record(const AreaSpec& area) {
  std::string record(221, '\0');
  const auto level = static_cast<std::uint16_t>(area.security_level);
  record[1] = static_cast<char>(level & 0xff);
  record[2] = static_cast<char>(level >> 8);
  const std::size_t name_size = std::min<std::size_t>(area.name.size(), 60);
  record[3] = static_cast<char>(area.name_length >= 0 ? area.name_length : int(name_size));
  record.replace(4, name_size, area.name.substr(0, name_size));
  const std::size_t path_size = std::min<std::size_t>(area.path.size(), 60);
  record[64] = static_cast<char>(path_size);
  record.replace(65, path_size, area.path.substr(0, path_size));
  return record;
}

std::string fileinfo_bytes(const std::vector<AreaSpec>& areas) {
  std::string bytes;
  for (const auto& area : areas) bytes += area_record(area);
  return bytes;
}

std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (auto line : lines) {
    text.append(line);
    text += "\r\n";
  }
  return text;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string entry(std::string_view name, std::string_view size, std::string_view description,
                  std::string_view date) {
  std::string line(name);
  line.resize(13, ' ');
  std::string sized(size);
  if (sized.size() < 8) sized.insert(0, 8 - sized.size(), ' ');
  line += sized + "  ";
  line += date;
  line.resize(33, ' ');
  line += description;
  return line;
}

Board::Board()
    : files(dir.str(), [](std::string_view) { return std::optional<std::string>(); }),
      clock(DateTime{1988, 3, 18, 9, 5, 0}, 9 * 3600 + 5 * 60),
      platform{screen, clock, files, shell} {}

void Board::write_areas(const std::vector<AreaSpec>& areas) const {
  dir.write("fileinfo.sys", fileinfo_bytes(areas));
}

int Board::run(std::string_view command_tail) { return run_main(command_tail, platform); }

}  // namespace tovask::testing
