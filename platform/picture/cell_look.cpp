/*
 * Translates attribute bytes and cursor registers into palette indexes and dot rows. The indexes
 * from LookOf are meant for the palette PaletteOf gives for the same family, and CursorRowsOf
 * takes its offset from GeometryOf, so all must be asked with one family.
 */
#include "platform/picture/cell_look.h"

namespace {

// The PC-98's index is its attribute's colour bits: 1 blue, 2 red, 4 green.
constexpr Rgb kPc98Palette[8] = {
    {0, 0, 0},     {0, 0, 255},   {255, 0, 0},   {255, 0, 255},
    {0, 255, 0},   {0, 255, 255}, {255, 255, 0}, {255, 255, 255},
};
static_assert(std::size(kPc98Palette) == 8);

// The VGA text palette: 1 blue, 2 green, 4 red, 8 bright; colour 6 is brown.
constexpr Rgb kVgaPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
static_assert(std::size(kVgaPalette) == 16);

constexpr int kGlyphRows = 16;

}  // namespace

CellGeometry GeometryOf(MachineFamily family) {
  if (family == MachineFamily::Pc98) return {8, 16, 0};
  return {8, 19, 1};
}

std::span<const Rgb> PaletteOf(MachineFamily family) {
  if (family == MachineFamily::Pc98) return kPc98Palette;
  return kVgaPalette;
}

CellLook LookOf(MachineFamily family, uint8_t attr) {
  CellLook look;
  if (family == MachineFamily::Pc98) {
    look.fg = static_cast<uint8_t>(attr >> 5);
    look.bg = 0;
    // Swapped here so that callers never handle reverse: 0xE1 gives 7 on 0, 0xE5 gives 0 on 7.
    if (attr & 0x04) std::swap(look.fg, look.bg);
    look.secret = (attr & 0x01) == 0;
    look.blink = (attr & 0x02) != 0;
    look.underline = (attr & 0x08) != 0;
    look.verticalLine = (attr & 0x10) != 0;
    return look;
  }
  look.fg = attr & 0x0F;
  // Bit 7 is blink, so only grounds 0 to 7 can be reached.
  look.bg = (attr >> 4) & 0x07;
  look.blink = (attr & 0x80) != 0;
  return look;
}

CursorRows CursorRowsOf(MachineFamily family, const MachineCursor& cursor) {
  CursorRows rows;
  if (!cursor.visible) return rows;
  int cellLines, first, last;
  if (family == MachineFamily::Pc98) {
    cellLines = (cursor.pc98Form[0] & 0x1F) + 1;
    first = cursor.pc98Form[1] & 0x1F;
    last = cursor.pc98Form[2] >> 3;
  } else {
    // The BIOS shape counts in lines of 8 (CGA's) unless a line beyond 7 says 16.
    first = cursor.ibmStartLine & 0x1F;
    last = cursor.ibmEndLine & 0x1F;
    cellLines = (first < 8 && last < 8) ? 8 : 16;
  }
  if (last < first || last >= cellLines) {  // a wrapped shape fills the cell
    first = 0;
    last = cellLines - 1;
  }
  const int top = GeometryOf(family).glyphTop;
  rows.shown = true;
  rows.first = top + first * kGlyphRows / cellLines;
  rows.last = top + (last + 1) * kGlyphRows / cellLines - 1;
  return rows;
}
