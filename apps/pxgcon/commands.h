#pragma once
// The session of pxgcon: the prompt, one edited line, and the commands that drive the
// console. Ends only through the program's end (":quit", ":error", Ctrl-C under ":break 1",
// or the end of the keys).
#include <cstdint>
#include <string>
#include <string_view>

[[noreturn]] void RunSession();

// One write statement on Output.
void WriteStatement(std::string_view text);
// One line read from Input, without its CR LF.
std::string ReadInputLine();
// One character read from KeyFile: one key, not shown.
uint8_t ReadKeyFileChar();
