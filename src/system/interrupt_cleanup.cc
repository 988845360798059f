#include "system/interrupt_cleanup.h"

#include <atomic>
#include <cstring>

#include "system/interrupt_cleanup_host.h"

namespace tovask {

namespace {

// A slot is claimed (kWriting) before its path is copied and published (kReady) after, so a
// handler that interrupts the copy never reads half a path.
enum SlotState : int { kFree = 0, kWriting = 1, kReady = 2 };

struct TemporarySlot {
  std::atomic<int> state{kFree};
  char path[kTemporaryPathCapacity];
};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads these");

// The one piece of process-wide state: a signal handler has no other way to reach it.
TemporarySlot temporary_slots[kTemporarySlots];
std::atomic<int> batch_group{0};

}  // namespace

int register_temporary(std::string_view host_path) {
  if (host_path.empty() || host_path.size() >= kTemporaryPathCapacity) return -1;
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

bool temporary_registered(std::string_view host_path) {
  for (const TemporarySlot& slot : temporary_slots) {
    if (slot.state.load() == kReady && host_path == slot.path) return true;
  }
  return false;
}

int registered_temporaries() {
  int count = 0;
  for (const TemporarySlot& slot : temporary_slots) count += slot.state.load() == kReady ? 1 : 0;
  return count;
}

void register_batch_group(int group) { batch_group.store(group > 0 ? group : 0); }
void clear_batch_group() { batch_group.store(0); }
int registered_batch_group() { return batch_group.load(); }

void clean_up_after_signal(int signal_number) {
  for (TemporarySlot& slot : temporary_slots) {
    if (slot.state.load() != kReady) continue;
    remove_file_from_handler(slot.path);
    slot.state.store(kFree);
  }
  const int group = batch_group.exchange(0);
  if (group > 0) stop_batch_from_handler(group, signal_number);
}

}  // namespace tovask
