#pragma once
// Reads the next line of the old copy, recognises its command and leaves its numbers
// and text in the settings store.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/keywords.h"
#include "converter/real48.h"
#include "converter/settings_store.h"
#include "platform/runtime/str255.h"
#include "platform/runtime/text_file.h"

// The line being parsed: a window on the line read that advances as the keyword and
// the values are taken off its start, so nothing is copied per token. Its bytes lie where
// they were read (an input buffer, or lineRead) and are followed by at least
// kReal48ReadAhead readable bytes, for the number reader's loads.
struct LineView {
  const uint8_t* bytes = nullptr;
  size_t length = 0;

  bool empty() const { return length == 0; }
  uint8_t operator[](size_t i) const { return bytes[i]; }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes), length}; }
  // Drops the first n bytes, or all when the line is shorter.
  void DropFront(size_t n) {
    if (n > length) n = length;
    bytes += n;
    length -= n;
  }
};

// The line as read, at most 255 bytes, followed by room for the number reader's loads
// ahead of the bytes it reads.
struct LineBuffer : Str255 {
  uint8_t readAhead[kReal48ReadAhead] = {};
};
static_assert(sizeof(LineBuffer) == sizeof(Str255) + kReal48ReadAhead);

extern LineBuffer lineRead;  // a line that was not read in place, and the tests' lines
static_assert(TextFile::kBufferSlack >= kReal48ReadAhead);

// One line's parse: what is left of the line being parsed and the store its values go
// to. Each block of the conversion has its own, so that blocks are parsed side by side.
struct LineParse {
  LineView line;
  SettingsStore* store;
  bool overflow = false;  // an "hcd" number did not fit 32 bits: the caller stops with 207
  std::string_view overflowToken = {};  // that number as written, within the line
};

// How NextValue takes its value.
enum class ValueForm : uint8_t {
  Token,         // the bytes up to and including the next space
  OneCharacter,  // the single value read together with its keyword: "lg5", "hka"
};

// Reads the next line of the file, leaves its values in the settings store and gives
// its code; CodeEndOfFile at the file's end, with nothing else changed. An "hcd" overflow
// stops the program with 207.
CommandCode ReadCommandLine(TextFile& from);
// Recognises and parses the given bytes as one line already read (first 255 bytes) into
// the settings store and gives its code. The reader without a file: for tests and fuzzing.
CommandCode ParseCommandText(std::string_view text);

// The steps on a line and its store. RecogniseLine and ParseArguments leave an "hcd"
// overflow in p.overflow and stop the line there.
CommandCode RecogniseLine(LineParse& p);
void StripLeadingSpaces(LineView& line);
// True when the line is a data line (the code then becomes 27) or starts with the
// code's keyword.
bool MatchKeyword(const LineView& line, CommandCode& code);
void SkipKeyword(LineView& line, CommandCode code);
Real48 NextValue(LineView& line, ValueForm form = ValueForm::Token);
// The number the token spells, or 0. One space at its end is ignored.
Real48 NumberOrZero(std::string_view token);
// Fills the store for one line; code 14 may become 15.
void ParseArguments(LineParse& p, CommandCode& code);
