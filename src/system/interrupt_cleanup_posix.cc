#include "system/interrupt_cleanup.h"
#include "system/interrupt_cleanup_host.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstring>

namespace tovask {

namespace {

// How long the batch's shell is given to end on the signal before it is killed.
constexpr int kBatchGraceMilliseconds = 5000;
constexpr int kBatchPollMilliseconds = 20;

void nap_milliseconds(int milliseconds) {
  timespec left{0, milliseconds * 1'000'000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// True once the shell is reaped, or was already (by the run's own wait).
bool reap(pid_t shell, int options) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(shell, &status, options);
    if (done == shell) return true;
    if (done == 0) return false;
    if (errno != EINTR) return true;  // ECHILD: nothing of ours is left to wait for
  }
}

}  // namespace

void remove_file_from_handler(const char* host_path) { ::unlink(host_path); }

void write_console_from_handler(const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a console that takes nothing cannot be told
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void stop_batch_from_handler(int group, int signal_number) {
  // The group, not only its shell: the programs the batch started go with it. A member
  // stopped (by reading a terminal it does not own) takes the signal only once continued.
  ::kill(-group, signal_number);
  ::kill(-group, SIGCONT);
  bool reaped = false;
  for (int waited = 0; !reaped && waited < kBatchGraceMilliseconds;
       waited += kBatchPollMilliseconds) {
    reaped = reap(group, WNOHANG);
    if (!reaped) nap_milliseconds(kBatchPollMilliseconds);
  }
  if (!reaped) {
    ::kill(-group, SIGKILL);
    reap(group, 0);
  }
  // What the batch left running in the background (which a shell starts with SIGINT and
  // SIGQUIT ignored) would go on changing the board after the run has ended.
  ::kill(-group, SIGTERM);
  ::kill(-group, SIGCONT);
}

StopSignalsBlocked::StopSignalsBlocked() {
  static_assert(sizeof(sigset_t) <= sizeof saved_mask_);
  sigset_t stop;
  sigemptyset(&stop);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop, signal_number);
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &stop, &saved);
  std::memcpy(saved_mask_, &saved, sizeof saved);
}

StopSignalsBlocked::~StopSignalsBlocked() {
  sigset_t saved;
  std::memcpy(&saved, saved_mask_, sizeof saved);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace tovask
