#pragma once

#include <string_view>

namespace tovask {

// The command interpreter's own search for a command word: a program on the host's search path
// (PATH, with PATHEXT on Windows) or one of the interpreter's built-in commands.
bool interpreter_finds(std::string_view word);

// The first blank-separated word of a command; empty when it has none.
std::string_view first_command_word(std::string_view command);

}  // namespace tovask
