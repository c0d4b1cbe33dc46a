#pragma once
// The command file's vocabulary: the keywords and the codes that reader, writer and
// run pass between them.
#include <cstdint>
#include <string_view>

#include "platform/runtime/str255.h"

using CommandCode = int16_t;

constexpr CommandCode CodeMissingFile = -5;   // "pxg_temp.txt" cannot be used
constexpr CommandCode CodeEndOfFile = -4;     // the old copy has no further line
constexpr CommandCode CodeReady = -3;         // both copies open, nothing read yet
constexpr CommandCode CodeUnrecognised = -2;  // matches no keyword (empty lines too)
constexpr CommandCode CodeComment = -1;       // starts with "#"
constexpr CommandCode CodeCiExtended = 15;    // a "ci" line with seven numbers

// Codes 0..27 are the index of the matched entry; these are the ones the code names.
constexpr CommandCode CodeFirstText = 16;  // "ch"
constexpr CommandCode CodeLastText = 25;   // "c2"
constexpr CommandCode CodeDataLine = 27;   // "ld" or a line starting with a number
constexpr CommandCode CodeLastMatched = 27;
constexpr int kHeaderKeyword = 30;  // "hd", written first in every new copy

constexpr bool IsTextCommand(CommandCode code) {
  return code >= CodeFirstText && code <= CodeLastText;
}

using KeywordString = ShortString<3>;

// Entries -1..34. Matching tries -1..27 only; the rest are never matched and only
// "hd" is used at all, as the header line.
struct KeywordList {
  static constexpr int kFirstIndex = -1;
  static constexpr int kLastIndex = 34;
  static constexpr int kCount = kLastIndex - kFirstIndex + 1;

  std::string_view entries[kCount];

  constexpr std::string_view operator[](int index) const { return entries[index - kFirstIndex]; }
};

inline constexpr KeywordList KeywordTable = {{
    "#",                                                 // -1 comment
    "hq",  "hk",  "hs", "lg", "ly", "hcw", "hch", "hcd",  //  0..7
    "hn",  "hp",  "lt", "lc", "pn", "cn",                 //  8..13
    "ci",  "ci",                                          // 14, 15 (seven numbers)
    "ch",  "cv",  "cs", "cr", "co", "cp", "ct", "ck", "cz", "c2",  // 16..25 text commands
    "pt",  "ld",                                          // 26, 27 data line
    "hq",  "he",  "hd", "h#", "hz", "lgn", "lyn",         // 28..34 never matched
}};

static_assert(sizeof(KeywordTable.entries) / sizeof(KeywordTable.entries[0]) == 36);
static_assert([] {
  for (std::string_view k : KeywordTable.entries)
    if (k.empty() || k.size() > KeywordString::kCapacity) return false;
  return true;
}());
static_assert(KeywordTable[kHeaderKeyword] == "hd" && KeywordTable[CodeDataLine] == "ld");

// A line whose first byte (after leading spaces) is one of these is a data line.
inline constexpr std::string_view DataLineChars = "+-.0123456789";

constexpr bool IsDataLineChar(uint8_t b) {
  return b == '+' || b == '-' || b == '.' || (b >= '0' && b <= '9');
}
static_assert([] {
  for (int b = 0; b < 256; ++b)
    if (IsDataLineChar(uint8_t(b)) != (DataLineChars.find(char(b)) != std::string_view::npos))
      return false;
  return true;
}());

// The keyword of an index as a string of capacity 3.
KeywordString KeywordOf(int index);
