#pragma once
// Writes every line of the new copy from the settings store: the header, the
// normalised form of each recognised line and the tracker lines.
#include <cstddef>
#include <cstdint>

#include "converter/keywords.h"
#include "converter/real48.h"
#include "converter/settings_store.h"
#include "runtime/str255.h"
#include "runtime/text_file.h"

// Longest line the writer builds, CR LF included: a text command with a full text.
constexpr size_t kMaxCommandLineLength = 2 + kRealFieldLength + 3 * (1 + kRealFieldLength) + 2 + 255 + 2;
static_assert(kMaxCommandLineLength == 332);

// Puts the 17-byte exponent form of value at out; returns the end.
uint8_t* RealField(const Real48& value, uint8_t* out);

// Keyword, text, CR LF.
void WriteHeaderLine(TextFile& to, const KeywordString& keyword, const Str255& text);
// Writes the line of the code from the settings store, or nothing.
void WriteCommandLine(TextFile& to, CommandCode code);

// The bytes WriteCommandLine writes for the code, CR LF included, built at out
// (kMaxCommandLineLength bytes of room); returns their count, 0 for no line.
size_t FormatCommandLine(CommandCode code, uint8_t* out);
// The same from a store of its own (a block's, in the block conversion).
size_t FormatCommandLine(CommandCode code, const SettingsStore& store, uint8_t* out);
