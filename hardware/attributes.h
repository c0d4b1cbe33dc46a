#pragma once
// One attribute model on both families: a colour laid out like an IBM text attribute and
// a word of style flags, turned into the hardware byte at attrRef and back. Also the
// text cursor's visibility and form.
#include <cstdint>

// Bits 0-2 foreground (1 blue, 2 green, 4 red), bit 3 bright, bits 4-6 background, bit 7 blink.
extern uint8_t CurrentColour;
extern uint16_t CurrentStyle;

constexpr uint16_t StyleBlink = 0x01;
constexpr uint16_t StyleReverse = 0x02;
constexpr uint16_t StyleUnderline = 0x04;
constexpr uint16_t StyleVLine = 0x08;
constexpr uint16_t StyleSecret = 0x20;

// Parameters of the PC-98 display controller's cursor-form command 4Bh.
//   p1: bit 7 cursor shown, bits 0-4 lines per row - 1
//   p2: bits 6-7 blink rate low, bit 5 steady, bits 0-4 first cursor line
//   p3: bits 3-7 last cursor line, bits 0-2 blink rate high
struct CursorForm {
  uint8_t p1, p2, p3;
  friend bool operator==(const CursorForm&, const CursorForm&) = default;
};
// Shown, 16 lines per row, blinking, lines 8 to 15: what the console's start sets.
constexpr CursorForm kStartCursorForm{0x8F, 0x08, 0x7B};
extern CursorForm CursorFormParams;
// IBM: the shape read at the console's start; showing the cursor restores it.
extern uint16_t StartCursorShape;

constexpr uint16_t kHiddenCursorShape = 0x2000;

uint8_t GetColour();
void SetColour(uint8_t colour);
uint16_t GetStyle();
void SetStyle(uint16_t style);
void ApplyAttribute();
void LoadAttribute();

void ShowCursor(bool visible);
// Low byte: 02h apply visibility (01h visible), 80h apply blinking (40h blinking).
// High byte: 0 keeps the height, else 10h + raster lines (11h one line to 20h sixteen).
void SetCursorForm(uint16_t form);
uint16_t GetCursorShape();
void SetCursorShape(uint16_t shape);
