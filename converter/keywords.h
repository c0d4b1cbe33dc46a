#pragma once
// The command file's vocabulary: the codes that reader, writer and run pass between
// them, and the one table of commands that says for each keyword how its line is read
// and how it is written back.
#include <cstdint>
#include <string_view>

#include "converter/real48.h"
#include "converter/settings_store.h"
#include "runtime/str255.h"

using CommandCode = int16_t;

constexpr CommandCode CodeMissingFile = -5;   // "pxg_temp.txt" cannot be used
constexpr CommandCode CodeEndOfFile = -4;     // the old copy has no further line
constexpr CommandCode CodeReady = -3;         // both copies open, nothing read yet
constexpr CommandCode CodeUnrecognised = -2;  // matches no keyword (empty lines too)
constexpr CommandCode CodeComment = -1;       // starts with "#"

// A recognised line's code is the index of its entry in the table below.
constexpr CommandCode CodeHq = 0;
constexpr CommandCode CodeHk = 1;
constexpr CommandCode CodeHs = 2;
constexpr CommandCode CodeLg = 3;
constexpr CommandCode CodeLy = 4;
constexpr CommandCode CodeHcw = 5;
constexpr CommandCode CodeHch = 6;
constexpr CommandCode CodeHcd = 7;
constexpr CommandCode CodeHn = 8;
constexpr CommandCode CodeHp = 9;
constexpr CommandCode CodeLt = 10;
constexpr CommandCode CodeLc = 11;
constexpr CommandCode CodePn = 12;
constexpr CommandCode CodeCn = 13;
constexpr CommandCode CodeCi = 14;
constexpr CommandCode CodeCiExtended = 15;  // a "ci" line with seven numbers
constexpr CommandCode CodeCh = 16;          // the ten text commands: "ch" .. "c2"
constexpr CommandCode CodeCv = 17;
constexpr CommandCode CodeCs = 18;
constexpr CommandCode CodeCr = 19;
constexpr CommandCode CodeCo = 20;
constexpr CommandCode CodeCp = 21;
constexpr CommandCode CodeCt = 22;
constexpr CommandCode CodeCk = 23;
constexpr CommandCode CodeCz = 24;
constexpr CommandCode CodeC2 = 25;
constexpr CommandCode CodePt = 26;
constexpr CommandCode CodeDataLine = 27;  // "ld" or a line starting with a number
constexpr CommandCode CodeLastMatched = CodeDataLine;
constexpr int kHeaderKeyword = 30;  // "hd", written first in every new copy

constexpr bool IsTextCommand(CommandCode code) { return code >= CodeCh && code <= CodeC2; }

// How the reader takes a line's values (the keyword has been matched).
enum class ArgumentForm : uint8_t {
  Nothing,            // nothing after the keyword is read
  OneCharacter,       // one value read together with the keyword: "hk5"
  OneCharacterWhole,  // the same, its whole part into a 16-bit field: "lg5"
  Values,             // keyword skipped, then `count` values
  WholeValues,        // the same, each cut to a whole number that must fit 32 bits
  ValuesThenMore,     // "ci": `count` values, and when the line goes on, those of CodeCiExtended
  ValuesAndText,      // `count` values, then the text after the first double quote
  LineValues,         // `count` values from the line's start: the keyword is not skipped
};

// How the writer puts a line back.
enum class WrittenForm : uint8_t {
  Nothing,              // no line
  SpacedFields,         // keyword, then a space before every field
  JoinedFields,         // keyword, then the fields, the first one's sign byte its only separator
  JoinedFieldsAndText,  // the same, then a space, a double quote and the text
  FieldsOnly,           // the joined fields without the keyword
  LetterFromTen,        // keyword, then 10..15 as "a".."f", smaller values in decimal
  Decimal,              // keyword, then the value in decimal
};

using RealValues = Real48* (*)(SettingsStore&);

struct CommandEntry {
  std::string_view keyword;
  CommandCode code;  // what a line of this keyword is given; CodeUnrecognised: never matched
  ArgumentForm read;
  WrittenForm written;
  RealValues reals = nullptr;               // the line's numbers in the store
  int count = 0;                            // how many
  int16_t SettingsStore::*whole = nullptr;  // the one-character whole field
};

namespace command_fields {
constexpr RealValues Hk = [](SettingsStore& s) { return &s.hkValue; };
constexpr RealValues Hs = [](SettingsStore& s) { return &s.hsValues[0]; };
constexpr RealValues Hcw = [](SettingsStore& s) { return &s.hcwValues[1]; };
constexpr RealValues Hch = [](SettingsStore& s) { return &s.hchValues[1]; };
constexpr RealValues Hcd = [](SettingsStore& s) { return &s.hcdValues[1]; };
constexpr RealValues LineArgs = [](SettingsStore& s) { return &s.lineArgs[1]; };
}  // namespace command_fields

// Entries -1..34. Matching tries -1..27 in order, the first match wins; the rest are
// never matched and only "hd" is used at all, as the header line.
struct CommandList {
  static constexpr int kFirstIndex = -1;
  static constexpr int kLastIndex = 34;
  static constexpr int kCount = kLastIndex - kFirstIndex + 1;

  CommandEntry entries[kCount];

  constexpr const CommandEntry& operator[](int index) const { return entries[index - kFirstIndex]; }
};

inline constexpr CommandList CommandTable = [] {
  using A = ArgumentForm;
  using W = WrittenForm;
  namespace f = command_fields;
  constexpr auto text = [](std::string_view keyword, CommandCode code) {
    return CommandEntry{keyword, code, A::ValuesAndText, W::JoinedFieldsAndText, f::LineArgs, 4};
  };
  constexpr auto never = [](std::string_view keyword) {
    return CommandEntry{keyword, CodeUnrecognised, A::Nothing, W::Nothing};
  };
  return CommandList{{
      {"#", CodeComment, A::Nothing, W::Nothing},
      {"hq", CodeHq, A::Nothing, W::Nothing},
      {"hk", CodeHk, A::OneCharacter, W::SpacedFields, f::Hk, 1},
      {"hs", CodeHs, A::Values, W::SpacedFields, f::Hs, 16},
      {"lg", CodeLg, A::OneCharacterWhole, W::LetterFromTen, nullptr, 0, &SettingsStore::lgValue},
      {"ly", CodeLy, A::OneCharacterWhole, W::LetterFromTen, nullptr, 0, &SettingsStore::lyValue},
      {"hcw", CodeHcw, A::Values, W::SpacedFields, f::Hcw, 10},
      {"hch", CodeHch, A::Values, W::SpacedFields, f::Hch, 10},
      {"hcd", CodeHcd, A::WholeValues, W::SpacedFields, f::Hcd, 10},
      {"hn", CodeHn, A::Nothing, W::Nothing},
      {"hp", CodeHp, A::Nothing, W::Nothing},
      {"lt", CodeLt, A::OneCharacterWhole, W::Decimal, nullptr, 0, &SettingsStore::ltValue},
      {"lc", CodeLc, A::OneCharacterWhole, W::Decimal, nullptr, 0, &SettingsStore::lcValue},
      {"pn", CodePn, A::OneCharacterWhole, W::Decimal, nullptr, 0, &SettingsStore::pnValue},
      {"cn", CodeCn, A::OneCharacterWhole, W::Decimal, nullptr, 0, &SettingsStore::cnValue},
      {"ci", CodeCi, A::ValuesThenMore, W::JoinedFields, f::LineArgs, 3},
      {"ci", CodeCiExtended, A::Nothing, W::JoinedFields, f::LineArgs, 7},  // reached from "ci" only
      text("ch", CodeCh), text("cv", CodeCv), text("cs", CodeCs), text("cr", CodeCr),
      text("co", CodeCo), text("cp", CodeCp), text("ct", CodeCt), text("ck", CodeCk),
      text("cz", CodeCz), text("c2", CodeC2),
      {"pt", CodePt, A::Values, W::JoinedFields, f::LineArgs, 2},
      {"ld", CodeDataLine, A::LineValues, W::FieldsOnly, f::LineArgs, 4},
      never("hq"), never("he"), never("hd"), never("h#"), never("hz"), never("lgn"), never("lyn"),
  }};
}();

using KeywordString = ShortString<3>;

// The keyword column of the table, by index.
struct KeywordList {
  constexpr std::string_view operator[](int index) const { return CommandTable[index].keyword; }
};
inline constexpr KeywordList KeywordTable;

static_assert(sizeof(CommandTable.entries) / sizeof(CommandTable.entries[0]) == 36);
static_assert([] {
  for (int i = CommandList::kFirstIndex; i <= CommandList::kLastIndex; ++i) {
    const CommandEntry& e = CommandTable[i];
    if (e.keyword.empty() || e.keyword.size() > KeywordString::kCapacity) return false;
    if (i <= CodeLastMatched ? e.code != i : e.code != CodeUnrecognised) return false;
    if ((e.reals != nullptr) != (e.count > 0)) return false;
    if ((e.whole != nullptr) != (e.read == ArgumentForm::OneCharacterWhole)) return false;
  }
  return true;
}());
static_assert(KeywordTable[kHeaderKeyword] == "hd" && KeywordTable[CodeDataLine] == "ld");
static_assert([] {
  for (CommandCode c = CodeCh; c <= CodeC2; ++c)
    if (CommandTable[c].read != ArgumentForm::ValuesAndText) return false;
  return CommandTable[CodeCi].count <= CommandTable[CodeCiExtended].count;
}());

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
