#include "system/terminal_console.h"

#include "system/windows_api.h"

namespace tovask {

// The console's own 800 Hz tone; Beep() returns when it is over.
void TerminalConsole::sound_tone() {
  flush();
  ::Beep(800, 250);
}

}  // namespace tovask
