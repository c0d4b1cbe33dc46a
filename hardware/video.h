#pragma once
// The only code that touches text memory. Cells are 0-based screen coordinates.
#include <cstdint>

#include "base/services.h"
#include "base/shift_jis.h"
#include "hardware/screen_info.h"

// A saved rectangle of cells. Each row: PC-98 width text words then width attribute
// words; IBM width character-and-attribute words. The rows follow each other with no gap.
struct ScreenBlock {
  uint16_t width = 0;
  uint16_t height = 0;
  const uint16_t* cells = nullptr;  // the program's own memory
};

// Inline: every character written asks for its cell.
inline uint16_t CellOffset(uint8_t col, uint8_t row) {
  return static_cast<uint16_t>((row * screenInfo.columns + col) * 2);
}
void PutCells(uint16_t offset, uint16_t code, uint16_t attr, uint16_t count);
// count single-byte codes in one attribute from offset on, as PutCells one cell at a time
// would write them; IBM shows them with one refresh. Cut at the screen's end.
void PutText(uint16_t offset, const uint8_t* codes, uint16_t count, uint8_t attr);
uint16_t ReadCell(uint16_t offset);
void RefreshCells(uint16_t offset, uint16_t count);
void ScrollUp(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t lines);
void ClearRect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void PutBlock(const ScreenBlock& block, uint8_t col, uint8_t row);
void SetHardwareCursor(uint8_t col, uint8_t row);
void GetHardwareCursor(uint8_t& col, uint8_t& row);
void GetScreenMax(uint8_t& maxCol, uint8_t& maxRow);

// 0 single-byte character, 1 lead byte, 2 trail byte.
uint8_t ShadowDbcsState(uint8_t col, uint8_t row);
uint8_t DbcsCellState(FarPtr cells, uint16_t n);
// Copies bytes / 2 words; overlapping moves within one segment come out right.
void MoveWords(FarPtr source, FarPtr destination, uint16_t bytes);
// From the program's own memory into the machine's.
void MoveWords(const uint16_t* source, FarPtr destination, uint16_t bytes);
void BiosTextBlock(const Registers& regs);
void IbmScrollWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t lines, uint8_t down);

