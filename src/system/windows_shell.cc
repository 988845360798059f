#include "system/windows_shell.h"

#include "system/windows_api.h"

#include <string>
#include <vector>

#include "system/command_search.h"
#include "system/run_error.h"
#include "system/windows_files.h"

namespace tovask {

namespace {

std::wstring comspec_from_environment() {
  const DWORD needed = ::GetEnvironmentVariableW(L"COMSPEC", nullptr, 0);
  if (needed > 1) {
    std::wstring value(needed, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"COMSPEC", value.data(), needed);
    if (length > 0 && length < needed) {
      value.resize(length);
      return value;
    }
  }
  return L"cmd.exe";
}

}  // namespace

bool WindowsCommandInterpreter::finds_command(std::string_view command) {
  const std::string_view word = first_command_word(command);
  if (word.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(wide_from_cp437(word).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return true;
  }
  return interpreter_finds(word);
}

int WindowsCommandInterpreter::run(std::string_view command) {
  const std::wstring comspec = comspec_from_environment();
  // Quoted, so an interpreter under "C:\Program Files" is found; the interpreter takes the
  // rest of the line after /C as the command, unchanged.
  std::wstring line = L"\"" + comspec + L"\"";
  // Without a command the interpreter starts for the operator and the run waits until they
  // leave it (EXIT).
  if (command.find_first_not_of(" \t") != std::string_view::npos) {
    line += L" /C " + wide_from_cp437(command);
  }
  std::vector<wchar_t> writable(line.begin(), line.end());  // CreateProcessW may write into it
  writable.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    throw RunError(kDeviceUnavailable,
                   "Cannot start the command interpreter " + cp437_from_wide(comspec));
  }
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  if (!::GetExitCodeProcess(process.hProcess, &status)) status = 0;
  ::CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

}  // namespace tovask
