#pragma once
// The machine's screen at one moment, as the pictures draw it: every cell paired as the
// display pairs it (a wide character over two cells), with the character it shows as a
// Unicode code point, its attribute byte and the hardware cursor. A plain value, so that
// the pictures need no machine.
#include <cstdint>
#include <vector>

#include "platform/host/text_to_utf8.h"
#include "platform/machine/machine.h"

struct SnapshotCell {
  uint32_t codePoint = ' ';  // the right half of a wide character: its left half's
  Glyph text;                // the same as UTF-8
  uint8_t attr = 0;          // in the family's layout; a right half has its left half's
  uint8_t part = 0;          // 0 single, 1 left half of a wide character, 2 right half
};

struct ScreenSnapshot {
  MachineFamily family = MachineFamily::IbmDosV;
  int columns = 0, rows = 0;
  std::vector<SnapshotCell> cells;  // row after row
  MachineCursor cursor;

  const SnapshotCell& at(int col, int row) const { return cells[static_cast<size_t>(row) * columns + col]; }
};

ScreenSnapshot TakeSnapshot(const Machine& machine);

// The code point at the start of UTF-8 text (a space for none).
uint32_t FirstCodePoint(std::string_view utf8);
