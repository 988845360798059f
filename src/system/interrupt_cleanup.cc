#include "system/interrupt_cleanup.h"

#include <atomic>
#include <cstring>

#ifdef _WIN32
#include "system/windows_api.h"
#else
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tovask {

namespace {

// Long enough for any host path the run forms (PATH_MAX on Linux, with its terminating NUL).
constexpr std::size_t kPathCapacity = 4096;

// A slot is claimed (kWriting) before its path is copied and published (kReady) after, so a
// handler that interrupts the copy never reads half a path.
enum SlotState : int { kFree = 0, kWriting = 1, kReady = 2 };

struct TemporarySlot {
  std::atomic<int> state{kFree};
  char path[kPathCapacity];
};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads these");

// The one piece of process-wide state: a signal handler has no other way to reach it.
TemporarySlot temporary_slots[kTemporarySlots];
std::atomic<int> batch_group{0};

#ifndef _WIN32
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

void stop_batch(pid_t group, int signal_number) {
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
#endif

}  // namespace

int register_temporary(std::string_view host_path) {
  if (host_path.empty() || host_path.size() >= kPathCapacity) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    TemporarySlot& slot = temporary_slots[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kWriting)) continue;
    std::memcpy(slot.path, host_path.data(), host_path.size());
    slot.path[host_path.size()] = '\0';
    slot.state.store(kReady);
    return i;
  }
  return -1;
}

void clear_temporary(int slot) {
  if (slot < 0 || slot >= kTemporarySlots) return;
  temporary_slots[slot].state.store(kFree);
}

int registered_temporaries() {
  int count = 0;
  for (const TemporarySlot& slot : temporary_slots) count += slot.state.load() == kReady ? 1 : 0;
  return count;
}

void register_batch_group(int group) { batch_group.store(group > 0 ? group : 0); }
void clear_batch_group() { batch_group.store(0); }
int registered_batch_group() { return batch_group.load(); }

void clean_up_after_signal([[maybe_unused]] int signal_number) {
  for (TemporarySlot& slot : temporary_slots) {
    if (slot.state.load() != kReady) continue;
#ifdef _WIN32
    // Code page 437 bytes, as the file system layer names files; converted on the stack.
    wchar_t wide[kPathCapacity];
    const int length = ::MultiByteToWideChar(437, 0, slot.path, -1, wide, kPathCapacity);
    if (length > 0) ::DeleteFileW(wide);
#else
    ::unlink(slot.path);
#endif
    slot.state.store(kFree);
  }
#ifndef _WIN32
  const int group = batch_group.exchange(0);
  if (group > 0) stop_batch(group, signal_number);
#endif
}

}  // namespace tovask
