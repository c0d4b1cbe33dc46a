#pragma once
// A look at the command file that changes nothing: what a run would drop from it, or
// change without a word, one line each on standard output ("pxg_temp.txt:LINE: what").
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "converter/command_reader.h"

// The findings of one line, as they would be listed; none for a line the run takes whole.
// fullLength is the line's length before the cut to 255 bytes; kept, what counts of it
// (255 bytes at most).
void FindingsOfLine(std::string_view kept, size_t fullLength, std::vector<std::string>& findings);
// Lists the findings of every line of the named file on standard output and gives how
// many there were. A file that cannot be read stops the program as a run would.
size_t CheckCommandFile(const char* name);
