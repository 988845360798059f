#pragma once

#include <stdexcept>
#include <string>

namespace tovask {

// BASIC-style error numbers: the number is the exit status of a run that stops on it.
enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kInternalError = 51,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kBadFileName = 64,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The short text of an error number ("File not found").
std::string error_text(int number);

// Maps an errno value to an error number.
int error_number_from_errno(int err);

// The one exception type of a run: a failed step, with the file it concerns.
class RunError : public std::runtime_error {
 public:
  RunError(int number, std::string reason, std::string dos_name = {}, std::string host_name = {});

  int number() const { return number_; }
  const std::string& reason() const { return reason_; }
  const std::string& dos_name() const { return dos_name_; }
  const std::string& host_name() const { return host_name_; }

  // "*** ERROR 53: File not found: AREAS\UTIL\files.bbs (/srv/bbs/areas/util/FILES.BBS)"
  std::string report_line() const;

 private:
  int number_;
  std::string reason_;
  std::string dos_name_;
  std::string host_name_;
};

}  // namespace tovask
