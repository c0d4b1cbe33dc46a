#pragma once
// Shift-JIS facts as the console, the screens and the command file see them. A leaf: it
// depends on nothing.
#include <cstdint>

// The console's lead bytes: a lead byte and the byte after it are one character.
constexpr bool IsShiftJisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Bytes that can follow a lead byte in a valid pair.
constexpr bool IsShiftJisTrail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// The command file's lead bytes, wider than Shift-JIS proper (80h and FDh-FFh count too),
// so that any such pair passes through its readers and conversions whole.
constexpr bool IsCommandTextLead(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }
constexpr bool IsHalfWidthKatakana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
// JIS rows 29h-2Bh (Shift-JIS 8540h-869Eh) take one cell on the PC-98 screen.
constexpr bool IsOneCellJisRow(uint8_t j1) { return j1 >= 0x29 && j1 <= 0x2B; }

// A Shift-JIS pair as its JIS code, the first JIS byte high. Every pair goes through the
// same unsigned steps; for lead bytes F0h-FCh the first JIS byte wraps.
constexpr uint16_t ShiftJisToJis(uint8_t lead, uint8_t trail) {
  uint8_t a = static_cast<uint8_t>(2 * lead);
  uint8_t b = static_cast<uint8_t>(trail - 0x1F);
  if (b < 0x80) b = static_cast<uint8_t>(b + 0xDE + (b < 0x60 ? 1 : 0));
  uint16_t w = static_cast<uint16_t>(a * 0x100 + b + 0x1FA1);
  return static_cast<uint16_t>(w & 0x7F7F);
}
static_assert(ShiftJisToJis(0x82, 0xA0) == 0x2422);
static_assert(ShiftJisToJis(0x88, 0x9F) == 0x3021);
static_assert(ShiftJisToJis(0x81, 0x40) == 0x2121);
static_assert(ShiftJisToJis(0xF0, 0x40) == 0x7F21);
static_assert(ShiftJisToJis(0xF5, 0x9F) == 0x0A21);
