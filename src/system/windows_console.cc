#include "system/windows_console.h"

#include <fcntl.h>
#include <io.h>

#include "system/windows_api.h"

namespace tovask {

namespace {

constexpr UINT kCodePage437 = 437;
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

// Bytes past this wait for a whole character no longer: written as they are (a broken
// sequence shows as U+FFFD).
constexpr std::size_t kPendingBytes = 4096;

// How many bytes at the end of `text` begin a UTF-8 character that is not complete yet.
std::size_t incomplete_tail(const std::string& text) {
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

ConsoleTextBuffer::ConsoleTextBuffer(unsigned long standard_handle)
    : handle_(::GetStdHandle(standard_handle)) {
  DWORD mode = 0;
  console_ =
      handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle_, &mode);
}

ConsoleTextBuffer::int_type ConsoleTextBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_.push_back(traits_type::to_char_type(c));
  if (pending_.size() >= kPendingBytes && !write_pending(false)) return traits_type::eof();
  return c;
}

std::streamsize ConsoleTextBuffer::xsputn(const char* bytes, std::streamsize n) {
  pending_.append(bytes, static_cast<std::size_t>(n));
  if (pending_.size() >= kPendingBytes && !write_pending(false)) return 0;
  return n;
}

int ConsoleTextBuffer::sync() { return write_pending(true) ? 0 : -1; }

bool ConsoleTextBuffer::write_pending(bool everything) {
  if (pending_.empty()) return true;
  const std::size_t tail = everything ? 0 : incomplete_tail(pending_);
  const int length = static_cast<int>(pending_.size() - tail);
  const int wide_length = ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_length > 0 ? wide_length : 0), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), length, wide.data(), wide_length);
  pending_.erase(0, static_cast<std::size_t>(length));
  const wchar_t* at = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = left > 16384 ? 16384 : static_cast<DWORD>(left);
    if (!::WriteConsoleW(handle_, at, chunk, &written, nullptr) || written == 0) return false;
    at += written;
    left -= written;
  }
  return true;
}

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
