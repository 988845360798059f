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

// A run file's slot is named (kNaming) before its path is copied and published as it was after.
enum RunFileState : int { kNoFile = 0, kNaming = 1, kAsItWas = 2, kNew = 3, kDeleted = 4 };

struct RunFileSlot {
  std::atomic<int> state{kNoFile};
  bool dos_path = false;
  char path[kTemporaryPathCapacity];
};

RunFileSlot run_file_slots[kRunFileSlots];

void mark_run_file(std::string_view path, int state) {
  for (RunFileSlot& slot : run_file_slots) {
    if (slot.state.load() >= kAsItWas && path == slot.path) slot.state.store(state);
  }
}

// Bytes into a fixed buffer, as many as fit: nothing here may allocate or call what a signal
// handler may not.
class LineOut {
 public:
  LineOut(char* out, std::size_t capacity) : begin_(out), at_(out), end_(out + capacity) {}
  void put(const char* text) {
    while (*text != '\0') put_char(*text++);
  }
  // The last part of a path (after its last '/', '\\' or ':'), printable ASCII only; a DOS
  // name in capitals.
  void put_name(const char* path, bool capitals) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
      if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    }
    for (; *name != '\0'; ++name) {
      const auto byte = static_cast<unsigned char>(*name);
      if (byte < 32 || byte > 126) {
        put_char('?');
      } else {
        put_char(capitals && byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A')
                                                        : *name);
      }
    }
  }
  std::size_t size() const { return static_cast<std::size_t>(at_ - begin_); }

 private:
  void put_char(char c) {
    if (at_ < end_) *at_++ = c;
  }
  char* begin_;
  char* at_;
  char* end_;
};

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

void register_run_file(std::string_view path, bool dos_path) {
  if (path.empty() || path.size() >= kTemporaryPathCapacity) return;
  for (RunFileSlot& slot : run_file_slots) {
    int expected = kNoFile;
    if (!slot.state.compare_exchange_strong(expected, kNaming)) continue;
    std::memcpy(slot.path, path.data(), path.size());
    slot.path[path.size()] = '\0';
    slot.dos_path = dos_path;
    slot.state.store(kAsItWas);
    return;
  }
}

void run_file_placed(std::string_view path) { mark_run_file(path, kNew); }
void run_file_removed(std::string_view path) { mark_run_file(path, kDeleted); }

void clear_run_files() {
  for (RunFileSlot& slot : run_file_slots) slot.state.store(kNoFile);
}

std::size_t stop_line(const char* cause, char* out, std::size_t capacity) {
  // Each file's state read once, so that the groups agree with each other.
  int states[kRunFileSlots];
  for (int i = 0; i < kRunFileSlots; ++i) states[i] = run_file_slots[i].state.load();
  LineOut line(out, capacity);
  line.put("*** Stopped by ");
  line.put(cause);
  struct Group {
    int state;
    const char* one;
    const char* more;
  };
  static constexpr Group kGroups[] = {{kNew, " is new", " are new"},
                                      {kDeleted, " is deleted", " are deleted"},
                                      {kAsItWas, " as it was", " as they were"}};
  const char* separator = ": ";
  for (const Group& group : kGroups) {
    int count = 0;
    for (int i = 0; i < kRunFileSlots; ++i) {
      if (states[i] != group.state) continue;
      line.put(count == 0 ? separator : ", ");
      line.put_name(run_file_slots[i].path, run_file_slots[i].dos_path);
      ++count;
    }
    if (count == 0) continue;
    line.put(count == 1 ? group.one : group.more);
    separator = "; ";
  }
  return line.size();
}

void report_stop_from_handler(const char* cause, bool on_terminal) {
  char line[kTemporaryPathCapacity];
  const std::size_t size = stop_line(cause, line, sizeof line);
  constexpr char kWipeLine[] = "\r\x1b[K";
  if (on_terminal) write_console_from_handler(kWipeLine, sizeof kWipeLine - 1);
  write_console_from_handler(line, size);
  if (on_terminal) {
    write_console_from_handler("\r\n", 2);
  } else {
    write_console_from_handler("\n", 1);
  }
}

}  // namespace tovask
