#pragma once
// Every character that a UTF-8 terminal can type as Shift-JIS: each double-byte character
// that comes back from UTF-8 as the same bytes, the half-width katakana and ASCII; and
// random lines of them, as the program must read them and as the keys that type them.
#include <random>
#include <string>
#include <vector>

#include "hosts/text_to_utf8.h"

struct TypeableCharacter {
  std::string sjis;
  std::string utf8;
};

inline bool IsShiftJisLeadByte(int b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

inline const std::vector<TypeableCharacter>& TypeableCharacters() {
  static const std::vector<TypeableCharacter> all = [] {
    std::vector<TypeableCharacter> out;
    auto keep = [&out](const std::string& sjis, std::string_view utf8) {
      std::string back;
      if (Utf8ToShiftJis(utf8, back) && back == sjis) out.push_back({sjis, std::string(utf8)});
    };
    for (int c = 0x20; c <= 0x7E; ++c) keep(std::string(1, char(c)), std::string(1, char(c)));
    for (int c = 0xA1; c <= 0xDF; ++c) keep(std::string(1, char(c)), SingleByteGlyph(static_cast<uint8_t>(c)).text());
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsShiftJisLeadByte(lead)) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail)
        if (trail != 0x7F)
          keep({char(lead), char(trail)}, ShiftJisGlyph(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)).text());
    }
    return out;
  }();
  return all;
}

struct TypedLines {
  std::vector<std::string> lines;  // Shift-JIS, without the Enter
  std::vector<std::string> keys;   // UTF-8, one character or the Enter (CR) each
};

// Lines of 0 to maxChars characters; none starts with a character in notFirst.
inline TypedLines RandomTypedLines(std::mt19937& random, int count, int maxChars, std::string_view notFirst = "") {
  const std::vector<TypeableCharacter>& pool = TypeableCharacters();
  std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
  std::uniform_int_distribution<int> length(0, maxChars);
  TypedLines s;
  for (int i = 0; i < count; ++i) {
    std::string line;
    for (int n = length(random); n > 0; --n) {
      const TypeableCharacter* c = &pool[pick(random)];
      while (line.empty() && c->sjis.size() == 1 && notFirst.find(c->sjis[0]) != std::string_view::npos)
        c = &pool[pick(random)];
      line += c->sjis;
      s.keys.push_back(c->utf8);
    }
    s.keys.emplace_back("\r");
    s.lines.push_back(line);
  }
  return s;
}
