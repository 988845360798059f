/*
 * Turns failures into the numbers and texts that a run reports. An errno value is mapped to an
 * error number, the number gives a short text, and RunError carries both, with up to two file
 * names, until report_line() joins them into one line. Both mappings answer any input, with a
 * general value for what they don't list.
 */
#include "system/run_error.h"

#include <cerrno>

namespace tovask {

std::string error_text(int number) {
  switch (number) {
    case kIllegalFunctionCall:
      return "Illegal function call";
    case kOverflow:
      return "Overflow";
    case kOutOfMemory:
      return "Out of memory";
    case kInternalError:
      return "Internal error";
    case kFileNotFound:
      return "File not found";
    case kDeviceIoError:
      return "Device I/O error";
    case kFileAlreadyExists:
      return "File already exists";
    case kDiskFull:
      return "Disk full";
    case kBadFileName:
      return "Bad file name";
    case kDeviceUnavailable:
      return "Device unavailable";
    case kPermissionDenied:
      return "Permission denied";
    case kPathFileAccessError:
      return "Path/File access error";
    case kPathNotFound:
      return "Path not found";
    default:
      return "Error";
  }
}

// Several errno values share a number, so the cause can't be read back from it: ENOSPC and EFBIG
// both give 61. An unlisted value, zero included, gives 57.
int error_number_from_errno(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EISDIR:
      return kPathFileAccessError;
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
      return kBadFileName;
    case EEXIST:
      return kFileAlreadyExists;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    default:
      return kDeviceIoError;
  }
}

// The base class copies `reason` before the member takes it by move, so what() and reason() hold
// the same text.
RunError::RunError(int number, std::string reason, std::string dos_name, std::string host_name)
    : std::runtime_error(reason),
      number_(number),
      reason_(std::move(reason)),
      dos_name_(std::move(dos_name)),
      host_name_(std::move(host_name)) {}

// A caller that passes one path as both names sees it once, without the brackets.
std::string RunError::report_line() const {
  std::string line = "*** ERROR " + std::to_string(number_) + ": " + reason_;
  if (!dos_name_.empty()) {
    line += ": " + dos_name_;
    if (!host_name_.empty() && host_name_ != dos_name_) line += " (" + host_name_ + ")";
  } else if (!host_name_.empty()) {
    line += ": " + host_name_;
  }
  return line;
}

}  // namespace tovask
