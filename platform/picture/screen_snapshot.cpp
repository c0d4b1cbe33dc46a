/*
 * Copies a machine's screen into a plain value that no longer depends on the machine. For each row
 * the cells are read, PairCells works out which of them form wide characters, and each result is
 * stored with its text and that text's first code point.
 */
#include "platform/picture/screen_snapshot.h"

#include "platform/host/screen_renderer.h"

uint32_t FirstCodePoint(std::string_view s) {
  if (s.empty()) return ' ';
  const uint8_t b = static_cast<uint8_t>(s[0]);
  int more = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0 || s.size() < static_cast<size_t>(more) + 1) return ' ';
  // The mask keeps the lead byte's payload bits, five, four or three for one, two or three
  // following bytes. E3 81 82 gives 3, then C1h, then 3042h.
  uint32_t cp = more == 0 ? b : b & (0x3F >> more);
  for (int i = 1; i <= more; ++i) cp = cp << 6 | (static_cast<uint8_t>(s[i]) & 0x3F);
  return cp;
}

ScreenSnapshot TakeSnapshot(const Machine& machine) {
  ScreenSnapshot shot;
  shot.family = machine.Family();
  shot.columns = machine.ScreenColumns();
  shot.rows = machine.ScreenRows();
  shot.cursor = machine.Cursor();
  shot.cells.resize(static_cast<size_t>(shot.columns) * shot.rows);
  std::vector<VisibleCell> row(static_cast<size_t>(shot.columns));
  std::vector<ScreenCell> paired(static_cast<size_t>(shot.columns));
  for (int r = 0; r < shot.rows; ++r) {
    for (int c = 0; c < shot.columns; ++c)
      row[c] = machine.Cell(static_cast<uint16_t>(c), static_cast<uint16_t>(r));
    PairCells(shot.family, row.data(), shot.columns, paired.data());
    for (int c = 0; c < shot.columns; ++c) {
      const ScreenCell& cell = paired[c];
      SnapshotCell& out = shot.cells[static_cast<size_t>(r) * shot.columns + c];
      out.attr = cell.attr;
      out.part = cell.part;
      // The left half was filled one step earlier, so columns must be taken from left to right.
      if (cell.part == 2) {
        out.text = shot.cells[static_cast<size_t>(r) * shot.columns + c - 1].text;
      } else {
        out.text = CellGlyph(shot.family, cell, cell.part == 1 ? &paired[c + 1] : nullptr);
      }
      out.codePoint = FirstCodePoint(out.text.text());
    }
  }
  return shot;
}
