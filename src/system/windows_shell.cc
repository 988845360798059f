#include "system/windows_shell.h"

#include "system/windows_api.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "system/command_search.h"
#include "system/interrupt_cleanup.h"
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

// A job object that ends every process in it when its last handle is closed: the batch and
// all it starts go with the run, however the run ends (a stop, or the run's process killed).
// Null where the system makes none; the batch then runs outside a job.
HANDLE make_batch_job() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Once the batch has ended by itself, what it left running goes on as it would have without
// the job (as on POSIX, where only a stop ends the batch's group): the limit is lifted before
// the job's handle is closed.
void release_batch_job(HANDLE job) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  ::CloseHandle(job);
}

// The batch group registered for the console control handler (interrupt_cleanup.h) is, on
// Windows, the job's handle (a handle's value fits in 32 bits).
int batch_group_of_job(HANDLE job) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(job));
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
  // Started suspended, so that it is in the job before it can start anything itself.
  HANDLE job = make_batch_job();
  if (!::CreateProcessW(nullptr, writable.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process)) {
    if (job != nullptr) ::CloseHandle(job);
    throw RunError(kDeviceUnavailable,
                   "Cannot start the command interpreter " + cp437_from_wide(comspec));
  }
  if (job != nullptr && !::AssignProcessToJobObject(job, process.hProcess)) {
    ::CloseHandle(std::exchange(job, nullptr));
  }
  // The console control handler ends the job (the batch and all it started) on a stop.
  if (job != nullptr) register_batch_group(batch_group_of_job(job));
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  if (!::GetExitCodeProcess(process.hProcess, &status)) status = 0;
  ::CloseHandle(process.hProcess);
  if (job != nullptr) {
    clear_batch_group();
    release_batch_job(job);
  }
  return static_cast<int>(status);
}

}  // namespace tovask
