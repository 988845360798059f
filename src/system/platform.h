#pragma once

#include "system/clock.h"
#include "system/command_interpreter.h"
#include "system/console.h"
#include "system/files.h"

namespace tovask {

// The interfaces a run reaches the platform through.
struct Platform {
  Console& console;
  Clock& clock;
  FileSystem& files;
  CommandInterpreter& shell;
};

}  // namespace tovask
