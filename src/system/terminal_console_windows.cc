#include "system/terminal_console.h"

#include <cmath>

#include "system/windows_api.h"

namespace tovask {

namespace {

// A key that is pressed to end a wait: not Shift, Ctrl or Alt alone, which come with others.
bool ends_the_wait(const INPUT_RECORD& record) {
  if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
  const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
  return key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU && key != VK_CAPITAL;
}

}  // namespace

// The console's own 800 Hz tone; Beep() returns when it is over.
void TerminalConsole::sound_tone() {
  flush();
  ::Beep(800, 250);
}

// The console input is signalled by every input event (keys, the mouse, focus, a resize); the
// events are read off it, whatever its mode, and only a key press ends the wait.
bool TerminalConsole::wait_for_key_press(Clock& clock, double seconds) {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) {
    key_fd_ = -1;
    return Console::wait_for_key(clock, seconds);
  }
  // The first wait drops what was typed during the run: only a key pressed now ends it.
  if (!waited_for_keys_) ::FlushConsoleInputBuffer(input);
  waited_for_keys_ = true;
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(std::ceil(seconds * 1000));
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= end) return false;
    const ULONGLONG left = end - now;
    const DWORD wait = ::WaitForSingleObject(
        input, left > 0xFFFFFFFEULL ? 0xFFFFFFFEUL : static_cast<DWORD>(left));
    if (wait == WAIT_TIMEOUT) return false;
    INPUT_RECORD records[16];
    DWORD count = 0;
    if (wait != WAIT_OBJECT_0 || !::ReadConsoleInputW(input, records, 16, &count)) {
      key_fd_ = -1;
      return Console::wait_for_key(clock, static_cast<double>(left) / 1000);
    }
    for (DWORD i = 0; i < count; ++i) {
      if (ends_the_wait(records[i])) return true;
    }
  }
}

}  // namespace tovask
