#include "converter/width_conversion.h"

#include <string>
#include <vector>

#include "converter/width_tables.h"
#include "platform/runtime/program.h"

// Both scans read only the text's own bytes: a lead byte or a kana in the last
// position never looks at the byte after it. A two-byte code that would not fit whole is
// dropped with the rest, so that no text ends in a lead byte parted from its second.

Str255 ToFullWidth(const Str255& text, bool* cut) {
  Str255 result;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && result.size() + 2 <= Str255::kCapacity) {
    const uint8_t b = text[i];
    if (IsLeadByte(b)) {  // a double-byte character stays as it is
      result.Append(b);
      if (i + 1 < n) result.Append(text[i + 1]);
      i += 2;
      continue;
    }
    int entry = b;
    if (i + 1 < n) {  // a kana and its sound mark become one voiced kana
      const int pair = VoicedPairEntry(b, text[i + 1]);
      if (pair >= 0) {
        entry = pair;
        ++i;
      }
    }
    const TwoByteCode code = HalfToFullTable[entry];
    result.Append(code.lead);
    result.Append(code.trail);
    ++i;
  }
  if (cut != nullptr) *cut = i < n;
  return result;
}

Str255 ToHalfWidth(const Str255& text) {
  Str255 result;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t b = text[i];
    if (!IsLeadByte(b) || i + 1 == n) {  // single bytes, and a lead byte with no trail
      result.Append(b);
      ++i;
      continue;
    }
    const uint8_t trail = text[i + 1];
    const HalfWidthForm half = HalfWidthOf(b, trail);
    if (half.length == 0) {
      result.Append(b);
      result.Append(trail);
    } else {
      result.Append(half.bytes, half.length);
    }
    i += 2;
  }
  return result;
}

bool HalfWidthRequested() {
  // Every word that starts with "-" is an option (the program ends at one it does not
  // know), up to a "--" after which all are parameters.
  const std::vector<std::string>& arguments = ProgramArguments();
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--") return i + 1 < arguments.size() && arguments[i + 1] == "/H";
    if (word.size() < 2 || word[0] != '-') return word == "/H";
  }
  return false;
}
