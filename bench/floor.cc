// The floor of a listing run, as a measuring tool for bench/bench.py (not part of Tovask):
// the least work a run over a board must do. For each FILES.BBS named in LIST (one host path
// a line) it lists the file's directory once (as a case-insensitive look-up must), reads the
// file whole, splits it at LF, tests column 21 for a digit, sums the size column (columns 15
// to 21) and writes every line with CR LF through one 128 KiB buffer to OUT.
//
//   g++ -O2 -o floor bench/floor.cc && ./floor LIST OUT

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return std::fprintf(stderr, "usage: floor LIST OUT\n"), 2;
  std::ifstream list(argv[1]);
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!list || out < 0) return std::perror("floor"), 1;
  std::vector<char> output(128 * 1024), input;
  std::size_t used = 0;
  const auto put = [&](const char* p, std::size_t n) {
    if (used + n > output.size()) {
      if (::write(out, output.data(), used) != static_cast<ssize_t>(used)) std::exit(1);
      used = 0;
    }
    std::memcpy(output.data() + used, p, n);
    used += n;
  };
  double entries = 0, bytes = 0;
  for (std::string path; std::getline(list, path);) {
    const std::string directory = path.substr(0, path.rfind('/'));
    if (DIR* d = ::opendir(directory.c_str())) {
      while (::readdir(d) != nullptr) {
      }
      ::closedir(d);
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return std::perror(path.c_str()), 1;
    input.resize(1 << 20);
    std::size_t size = 0;
    for (ssize_t n; (n = ::read(fd, input.data() + size, input.size() - size)) > 0;) {
      size += static_cast<std::size_t>(n);
      if (size == input.size()) input.resize(input.size() * 2);
    }
    ::close(fd);
    for (const char *p = input.data(), *end = p + size; p < end;) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      const char* stop = lf ? lf : end;
      std::size_t length = stop - p;
      if (length > 0 && p[length - 1] == '\r') --length;
      if (length >= 21 && p[20] >= '0' && p[20] <= '9') {
        ++entries;
        long size = 0;  // the digits of the column, a comma skipped
        for (const char* c = p + 14; c < p + 21; ++c) {
          if (*c >= '0' && *c <= '9') size = size * 10 + (*c - '0');
        }
        bytes += static_cast<double>(size);
      }
      put(p, length);
      put("\r\n", 2);
      p = stop + 1;
    }
  }
  if (::write(out, output.data(), used) != static_cast<ssize_t>(used)) return 1;
  std::printf("%.0f entries, %.0f bytes\n", entries, bytes);
  return ::close(out) == 0 ? 0 : 1;
}
