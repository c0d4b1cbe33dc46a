#pragma once
// The machines' character codes as a UTF-8 terminal shows them: single bytes (ASCII and
// half-width katakana), Shift-JIS pairs of the IBM shadow buffer, JIS codes of the PC-98
// text plane. Double-byte codes go through glibc's iconv once each and are then cached, so
// drawing a cell never calls iconv.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/shift_jis.h"

// One character as the terminal gets it.
struct Glyph {
  uint8_t length = 0;   // bytes of UTF-8 in `bytes`
  uint8_t columns = 0;  // 2 when every terminal gives it two cells; ambiguous ones count 1
  char bytes[6] = {};

  std::string_view text() const { return {bytes, length}; }
};

// ASCII 20h-7Eh as itself, 0A1h-0DFh as U+FF61-FF9F; a byte with no single-cell glyph
// (controls, stray lead bytes, unassigned codes) is shown as a space.
const Glyph& SingleByteGlyph(uint8_t code);

// A Shift-JIS double-byte character; a pair that the code page does not hold is shown as
// the geta mark U+3013, the customary stand-in for a character the font lacks.
const Glyph& ShiftJisGlyph(uint8_t lead, uint8_t trail);

// A JIS code, J1 in the high byte and J2 in the low byte. Rows 29h-2Bh are the one-cell
// rows of the PC-98 font: row 29h repeats ASCII, row 2Ah the half-width katakana; what
// has no one-cell counterpart on a terminal is shown as "?".
const Glyph& JisGlyph(uint16_t jis);

// The Shift-JIS code (lead byte high) of a JIS code in rows 21h-7Eh, and back.
uint16_t JisToShiftJis(uint16_t jis);

// A Unicode code point that terminals draw two cells wide (East Asian Wide or Fullwidth).
bool IsWideCodePoint(uint32_t cp);

// Text typed on a UTF-8 terminal as the Shift-JIS bytes that a Japanese keyboard gives.
// False when the text holds a character that Shift-JIS does not have.
bool Utf8ToShiftJis(std::string_view utf8, std::string& sjis);
