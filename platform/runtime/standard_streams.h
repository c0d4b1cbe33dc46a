#pragma once
// The standard streams Input and Output, open on the DOS standard handles 0 and 1 from
// the program's start to its end.
#include <string_view>

#include "platform/runtime/text_file.h"

TextFile& StandardInput();
TextFile& StandardOutput();

// A write statement on Output: the text, written out at once.
void WriteStandardOutput(std::string_view text);
// The same with the line end CR LF after the text.
void WriteStandardOutputLine(std::string_view text);

// The runtime's start and end of the two streams (RunProgram calls them). The end writes
// out what Output still holds, reporting nothing, and leaves the handles open.
void OpenStandardStreams();
void CloseStandardStreams();
