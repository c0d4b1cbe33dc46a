#pragma once
// What a host draws of the machine: its cells and its hardware cursor.
#include <cstdint>

// One cell of the visible screen.
struct VisibleCell {
  uint16_t code = 0x20;  // IBM: character byte; PC-98: single byte or JIS code (J1 high, J2 low)
  uint8_t attr = 0;      // in the family's own attribute layout
  uint8_t part = 0;      // 0 single cell, 1 left half of a wide character, 2 right half
  friend bool operator==(const VisibleCell&, const VisibleCell&) = default;
};

// The hardware cursor as a host draws it.
struct MachineCursor {
  uint8_t col = 0;
  uint8_t row = 0;
  bool visible = true;  // shown and inside the screen
  uint8_t ibmStartLine = 6;  // IBM shape (INT 10h AH=01h)
  uint8_t ibmEndLine = 7;
  uint8_t pc98Form[3] = {0x8F, 0x08, 0x7B};  // PC-98: last cursor-form parameters P1, P2, P3
  bool shapeSet = false;  // the program has set a shape (a hidden IBM shape is none)
};
