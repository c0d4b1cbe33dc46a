#pragma once
// How a cell looks on the machine's own display: the families' palettes, their cell
// geometry in dots, what an attribute byte draws, and the rows the cursor covers. PC-98:
// 8x16 cells, 8 digital colours. DOS/V: 8x19 cells (VGA's 480 lines for 25 rows) with the
// 16-dot font one line below the cell's top, 16 VGA colours.
#include <cstdint>
#include <span>

#include "platform/machine/machine.h"

struct Rgb {
  uint8_t r, g, b;
};

struct CellGeometry {
  int width = 8;
  int height = 16;
  int glyphTop = 0;  // the first row of the 16-dot glyph in the cell
};

CellGeometry GeometryOf(MachineFamily family);
std::span<const Rgb> PaletteOf(MachineFamily family);

// What an attribute draws, reverse already applied: palette indexes of the dots and of
// the ground, and the lines and hiding the display adds.
struct CellLook {
  uint8_t fg = 7, bg = 0;
  bool underline = false;     // PC-98: the glyph's bottom row
  bool verticalLine = false;  // PC-98: the cell's left column
  bool secret = false;        // PC-98: no glyph
  bool blink = false;         // drawn in its on phase: as if steady
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// PC-98: bit 0 shown, 1 blink, 2 reverse, 3 underline, 4 vertical line, 5-7 blue, red,
// green. IBM: bits 0-3 foreground, 4-6 background, 7 blink.
CellLook LookOf(MachineFamily family, uint8_t attr);

// The dot rows of the cell that the cursor covers, first..last; none when hidden.
struct CursorRows {
  bool shown = false;
  int first = 0, last = -1;
};
CursorRows CursorRowsOf(MachineFamily family, const MachineCursor& cursor);
