#include "run/write_areas.h"

#include <memory>
#include <new>

#include "run/area_table.h"
#include "system/run_error.h"

namespace tovask {

int write_areas(const std::string& tsv_path, FileSystem& files, std::ostream& out,
                std::istream& in) {
  const bool from_input = tsv_path == "-";
  const std::string shown = from_input ? "standard input" : tsv_path;
  std::string bytes;
  try {
    // A file as every input of a run is opened: a device or a directory is error 75.
    std::unique_ptr<InputFile> file;
    if (!from_input) file = files.open_host_read(tsv_path);
    // Read through the stream, not its buffer: a read error half-way must stop the command,
    // not leave a shorter TSV that would become a fileinfo.sys without the areas after it.
    bytes = area_file_from_tsv([&](char* buffer, std::size_t n) -> std::size_t {
      if (file) return file->read(buffer, n);
      in.read(buffer, static_cast<std::streamsize>(n));
      if (in.bad()) throw RunError(kDeviceIoError, "Cannot read the area table", {}, shown);
      return static_cast<std::size_t>(in.gcount());
    });
  } catch (const AreaTsvError& fault) {
    out << shown << ':' << fault.line() << ": ERROR " << kIllegalFunctionCall << ": "
        << fault.what() << "; nothing written\n";
    return kIllegalFunctionCall;
  } catch (const RunError& error) {
    if (from_input) throw;
    throw RunError(error.number(), "Cannot read the area table: " + error.reason(), {}, tsv_path);
  } catch (const std::bad_alloc&) {
    throw RunError(kOutOfMemory, error_text(kOutOfMemory) + " reading the area table", {}, shown);
  }
  const bool kept = write_area_file(files, bytes);
  const std::size_t records = bytes.size() / kAreaRecordSize;
  out << "fileinfo.sys: " << records << (records == 1 ? " area" : " areas") << " written from "
      << shown << (kept ? "; the old file is kept as fileinfo.bak" : "") << "\n";
  if (records == 0) out << "fileinfo.sys is empty: a run stops on it and deletes it\n";
  return 0;
}

}  // namespace tovask
