/*
 * Runs a program as a child process and collects its output through one pipe. The constructor
 * forks and keeps the read end; wait_for_output() and wait() both draw on read_some(), which adds
 * to the same output_, so text seen by the first is still in the final result. wait() comes last
 * and is called once, because it reaps the child and gives up its pid. The functions at the end
 * watch processes by pid alone, through /proc.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tovask::testing {

namespace {

// The pointers lead into the strings of `texts`, which must outlive the result unchanged. The
// closing null is the end mark execve() needs.
std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const char* directory, char* const* argv, char* const* envp,
                             int output_fd) {
  // The descriptors made by dup2() do not inherit close-on-exec, so 1 and 2 survive execve() while
  // the pipe's own ends close. The directory changes first, so a relative argv[0] is looked up
  // there. Any failure ends the child with status 127.
  const int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(output_fd, STDOUT_FILENO) < 0 ||
      ::dup2(output_fd, STDERR_FILENO) < 0 || ::chdir(directory) != 0) {
    ::_exit(127);
  }
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment,
                           const std::filesystem::path& directory) {
  if (argv.empty()) throw std::invalid_argument("no program to run");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Everything that allocates is prepared before the fork, since the child may not allocate safely
  // between fork and exec.
  const std::vector<char*> args = c_strings(argv);
  const std::vector<char*> envp = c_strings(environment);
  const std::string dir = directory.string();
  start_ = std::chrono::steady_clock::now();
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error("fork failed");
  }
  // The child never returns from this call. The parent must then close its write end, or its reads
  // would never meet the end of the output.
  if (pid_ == 0) exec_child(dir.c_str(), args.data(), envp.data(), fds[1]);
  ::close(fds[1]);
  output_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  // wait() leaves pid_ at -1, so a child already reaped is neither signalled nor waited for again.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (output_fd_ >= 0) ::close(output_fd_);
}

bool ChildProcess::read_some(std::chrono::milliseconds timeout) {
  pollfd ready{output_fd_, POLLIN, 0};
  const int n = ::poll(&ready, 1, static_cast<int>(timeout.count()));
  // True does not mean that bytes came, so callers check their own deadline on each round.
  if (n <= 0) return true;  // nothing yet (or interrupted): the output goes on
  char buffer[4096];
  const ssize_t got = ::read(output_fd_, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) return false;
  output_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

bool ChildProcess::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Searches all output so far, so text that arrived earlier, or split over two reads, is found.
  while (output_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!read_some(left)) return output_.find(text) != std::string::npos;
  }
  return true;
}

void ChildProcess::send_signal(int signal_number) {
  if (pid_ > 0) ::kill(pid_, signal_number);
}

ProcessResult ChildProcess::wait(std::chrono::milliseconds timeout) {
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid_, SIGKILL);
      break;
    }
    // The output ends only when every copy of the write end is closed, including those held by the
    // child's own children.
    if (!read_some(left)) break;
  }
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // At most one of the two applies: a child killed on the deadline gets signal SIGKILL and keeps
  // exit_status -1.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.output = output_;
  return result;
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<std::string>& environment,
                          const std::filesystem::path& directory,
                          std::chrono::milliseconds timeout) {
  ChildProcess child(argv, environment, directory);
  return child.wait(timeout);
}

// Gone, or dead and only not yet reaped by whoever inherited it.
bool process_gone(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  // The state letter stands two places after the name's closing parenthesis, as in "42 (sh) Z 1".
  // The last one is sought because the name may itself contain parentheses.
  const std::size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'Z';
}

bool gone_within(long pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The process is checked before the deadline, so even a zero timeout gets one look.
  while (!process_gone(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace tovask::testing
