#include "system/windows_console.h"

#include <fcntl.h>
#include <io.h>

#include "system/windows_api.h"

namespace tovask {

namespace {

constexpr UINT kCodePage437 = 437;
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

}  // namespace

WindowsConsole::WindowsConsole() : output_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
  DWORD mode = 0;
  if (::GetConsoleMode(output_, &mode)) {
    saved_mode_ = mode;
    const DWORD vt = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    in_vt_mode_ = ::SetConsoleMode(output_, vt | DISABLE_NEWLINE_AUTO_RETURN) ||
                  ::SetConsoleMode(output_, vt);
  }
  if (in_vt_mode_) {
    saved_code_page_ = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(kCodePage437);
    // The VT stream is written as it is; the CRT would otherwise add a CR to every LF.
    ::_setmode(kStandardOutput, _O_BINARY);
  }
  // A redirected transcript keeps the CRT's text mode: CR LF line ends, as Windows logs have.
  // Keys come from the console's input when there is one; a redirected input has none.
  DWORD input_mode = 0;
  const bool keyboard =
      in_vt_mode_ && ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &input_mode) != 0;
  terminal_ = std::make_unique<TerminalConsole>(kStandardOutput, in_vt_mode_, false,
                                                keyboard ? kStandardInput : -1);
}

WindowsConsole::~WindowsConsole() {
  terminal_.reset();  // its restore sequence goes out while the console is still in VT mode
  restore_settings();
}

void WindowsConsole::restore_for_exit() const {
  if (!in_vt_mode_) return;
  const auto restore = TerminalConsole::kRestoreSequence;
  DWORD written = 0;
  ::WriteFile(output_, restore.data(), static_cast<DWORD>(restore.size()), &written, nullptr);
  restore_settings();
}

void WindowsConsole::restore_settings() const {
  if (!in_vt_mode_) return;
  if (saved_code_page_ != 0) ::SetConsoleOutputCP(saved_code_page_);
  ::SetConsoleMode(output_, saved_mode_);
}

}  // namespace tovask
