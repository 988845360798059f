#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovask::testing {

// How a child process ended.
struct ProcessResult {
  int exit_status = -1;  // -1 when a signal ended it, or it was killed on the deadline
  int signal = 0;        // the signal that ended it, or 0
  bool timed_out = false;
  std::string output;  // standard output and standard error, in the order written
  double seconds = 0;  // wall time from the start to the end
};

// A program started with exactly the environment given (no inherited variables), in
// `directory`, with standard input from /dev/null and standard output and error into one pipe
// (so it does not see a terminal).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::filesystem::path& directory);
  // A child still running is killed and reaped.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output until it holds `text` or the timeout passes; true when it appeared.
  bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout);
  void send_signal(int signal_number);
  // Reads to the end of the output and reaps the child; past the timeout it is killed.
  ProcessResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  // Reads what is there, waiting at most `timeout`; false at the end of the output.
  bool read_some(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int output_fd_ = -1;
  std::string output_;
  std::chrono::steady_clock::time_point start_;
};

// Starts the program and waits for it.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment,
                          const std::filesystem::path& directory,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Whether the process is gone (or dead, only not yet reaped by whoever inherited it) within
// `timeout`.
bool process_gone(long pid);
bool gone_within(long pid, std::chrono::milliseconds timeout);

}  // namespace tovask::testing
