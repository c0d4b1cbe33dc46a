#include "hardware/video.h"

#include <algorithm>

#include "base/services.h"
#include "base/shift_jis.h"

namespace {

constexpr uint16_t kBlankWord = 0x0020;

uint16_t TextWord(uint32_t offset) { return PeekWord(screenInfo.textSegment, static_cast<uint16_t>(offset)); }
void SetTextWord(uint32_t offset, uint16_t value) {
  PokeWord(screenInfo.textSegment, static_cast<uint16_t>(offset), value);
}
void SetAttrWord(uint32_t offset, uint16_t value) {
  PokeWord(screenInfo.attrSegment, static_cast<uint16_t>(offset), value);
}
FarPtr TextPlane(uint32_t offset) { return {screenInfo.textSegment, static_cast<uint16_t>(offset)}; }
FarPtr AttrPlane(uint32_t offset) { return {screenInfo.attrSegment, static_cast<uint16_t>(offset)}; }
FarPtr ShadowCell(uint32_t offset) {
  return {screenInfo.textSegment, static_cast<uint16_t>(screenInfo.textBase + offset)};
}

// PC-98 text word of the right half of a double-byte character.
bool IsRightHalf(uint16_t w) { return (w >> 8) != 0 && (w & 0x8080) != 0; }
// The test the block copy makes on its edges.
bool IsMarkedHalf(uint16_t w) { return (w >> 8) != 0 && (w & 0x0080) != 0; }

// Cells from offset to the screen's end, at most count: writes never pass the last cell.
uint16_t CellsLeft(uint16_t offset, uint16_t count) {
  const uint32_t end = ScreenBytes();
  if (uint32_t{offset} + 2 > end) return 0;
  return static_cast<uint16_t>(std::min<uint32_t>(count, (end - offset) / 2));
}

// Cuts a rectangle's far corner to the screen; false when nothing of it is left.
bool ClampRect(uint8_t x1, uint8_t y1, uint8_t& x2, uint8_t& y2) {
  if (screenInfo.columns == 0 || screenInfo.rows == 0) return false;
  x2 = std::min<uint8_t>(x2, static_cast<uint8_t>(screenInfo.columns - 1));
  y2 = std::min<uint8_t>(y2, static_cast<uint8_t>(screenInfo.rows - 1));
  return x1 <= x2 && y1 <= y2;
}

// INT 10h AH=FFh for cells already cut to the buffer's end.
void ShowShadowCells(uint16_t offset, uint16_t cells) {
  // The refresh runs from the keyboard hook too: a register block of its own.
  Registers r;
  const FarPtr first = ShadowCell(offset);
  r.setAh(kIbmRefreshShadow);
  r.es = first.segment;
  r.di = first.offset;
  r.cx = cells;
  Intr(kIntIbmVideo, r);
}

void IbmPutCells(uint16_t offset, uint16_t code, uint16_t attr, uint16_t count) {
  const uint16_t cells = CellsLeft(offset, count);
  const uint16_t word = static_cast<uint16_t>(((attr & 0xFF) << 8) | (code & 0xFF));
  for (uint16_t i = 0; i < cells; ++i) {
    const FarPtr cell = ShadowCell(uint32_t{offset} + 2u * i);
    PokeWord(cell.segment, cell.offset, word);
  }
  // Shown also when nothing was written.
  ShowShadowCells(offset, cells);
}

// The PC-98 writers stay out of PutCells' body, which every IBM character passes.
[[gnu::noinline]] void BiosPutCells(uint16_t offset, uint16_t code, uint16_t count) {
  // One cell per call, double-byte codes too; the BIOS takes DOS's current attribute.
  count = CellsLeft(offset, count);
  Registers& r = screenInfo.biosRegs;
  for (uint16_t i = 0; i < count; ++i) {
    r.setAh(kPc98WriteCell);
    r.setAl(PeekByteAt(kPc98AttributeRef));
    r.bx = static_cast<uint16_t>(offset + 2 * i);
    r.dx = code;
    Intr(kIntPc98Bios, r);
  }
}

[[gnu::noinline]] void Pc98PutCells(uint16_t offset, uint16_t code, uint16_t attr, uint16_t count) {
  const uint32_t end = ScreenBytes();
  if (uint32_t{offset} + 2 > end) return;  // refused: past the screen
  // Cell (0,0) has no cell before it to repair.
  if (offset >= 2 && IsRightHalf(TextWord(offset))) SetTextWord(offset - 2u, kBlankWord);
  uint32_t p = offset;
  if (code != 0 && code < 0x100) {
    for (uint16_t i = 0; i < count && p + 2 <= end; ++i, p += 2) {  // cut at the screen's end
      SetTextWord(p, code);
      SetAttrWord(p, attr);
    }
  } else if (code >= 0x100) {
    const uint8_t j1 = static_cast<uint8_t>(code >> 8);
    const uint16_t left = static_cast<uint16_t>(((code & 0xFF) << 8) | static_cast<uint8_t>(j1 - 0x20));
    const bool oneCell = IsOneCellJisRow(j1);
    const uint32_t width = oneCell ? 2 : 4;
    // A character that does not fit before the screen's end is not written at all.
    for (uint16_t i = 0; i < count && p + width <= end; ++i) {
      SetTextWord(p, left);
      SetAttrWord(p, attr);
      if (!oneCell) {
        p += 2;
        SetTextWord(p, left | 0x0080);
        SetAttrWord(p, attr);
      }
      p += 2;
    }
  }
  if (p + 2 <= end && IsRightHalf(TextWord(p))) SetTextWord(p, kBlankWord);
}

}  // namespace

void PutCells(uint16_t offset, uint16_t code, uint16_t attr, uint16_t count) {
  if (!screenInfo.isPc98)
    IbmPutCells(offset, code, attr, count);
  else if (screenInfo.biosTextMode)
    BiosPutCells(offset, code, count);
  else
    Pc98PutCells(offset, code, attr, count);
}

void PutText(uint16_t offset, const uint8_t* codes, uint16_t count, uint8_t attr) {
  if (screenInfo.isPc98) {
    for (uint16_t i = 0; i < count; ++i) PutCells(static_cast<uint16_t>(offset + 2 * i), codes[i], attr, 1);
    return;
  }
  const uint16_t cells = CellsLeft(offset, count);
  for (uint16_t i = 0; i < cells; ++i) {
    const FarPtr cell = ShadowCell(uint32_t{offset} + 2u * i);
    PokeWord(cell.segment, cell.offset, static_cast<uint16_t>(attr << 8 | codes[i]));
  }
  ShowShadowCells(offset, cells);
}

uint16_t ReadCell(uint16_t offset) {
  if (uint32_t{offset} + 2 > ScreenBytes()) return kBlankWord;  // past the screen: a blank
  if (!screenInfo.isPc98) {
    const FarPtr cell = ShadowCell(offset);
    return PeekByte(cell.segment, cell.offset);
  }
  const uint16_t w = TextWord(offset);
  if ((w >> 8) == 0) return w;
  if (w & 0x8080) return 0xFFFF;
  return static_cast<uint16_t>((((w & 0x7F) + 0x20) << 8) | ((w >> 8) & 0x7F));
}

void RefreshCells(uint16_t offset, uint16_t count) {
  ShowShadowCells(offset, CellsLeft(offset, count));  // the count stops at the buffer's end
}

void ScrollUp(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t lines) {
  if (!ClampRect(x1, y1, x2, y2)) return;
  if (int{y1} + lines - 1 > y2) return;
  if (!screenInfo.isPc98) {
    IbmScrollWindow(x1, y1, x2, y2, lines, 0);
    return;
  }
  if (screenInfo.biosTextMode) {
    Registers& r = screenInfo.biosRegs;
    r.setAl(1);
    r.setBl(lines);
    r.setCl(static_cast<uint8_t>(x2 - x1 + 1));
    r.setCh(static_cast<uint8_t>(y2 - y1));
    r.setDl(0x20);
    r.setDh(AttrByte());
    r.si = CellOffset(x1, static_cast<uint8_t>(y1 + 1));
    r.flags = 0;
    BiosTextBlock(r);
    return;
  }
  const uint16_t w = static_cast<uint16_t>((x2 - x1 + 1) * 2);
  const uint16_t bpr = screenInfo.bytesPerRow;
  uint32_t dst = CellOffset(x1, y1);
  uint32_t src = dst + uint32_t{lines} * bpr;
  int y = y1;
  for (; y + lines - 1 < y2; ++y, src += bpr, dst += bpr) {
    MoveWords(TextPlane(src), TextPlane(dst), w);
    MoveWords(AttrPlane(src), AttrPlane(dst), w);
  }
  const uint8_t attr = AttrByte();
  for (; y <= y2; ++y, dst += bpr) {
    for (uint32_t p = dst; p < dst + w; p += 2) {
      SetTextWord(p, kBlankWord);
      SetAttrWord(p, attr);
    }
  }
}

void ClearRect(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  if (!ClampRect(x1, y1, x2, y2)) return;  // an empty or off-screen rectangle clears nothing
  if (!screenInfo.isPc98) {
    IbmScrollWindow(x1, y1, x2, y2, 0, 0);
    return;
  }
  if (screenInfo.biosTextMode) {
    Registers& r = screenInfo.biosRegs;
    const uint8_t height = static_cast<uint8_t>(y2 - y1 + 1);
    r.setAl(0);
    r.setCl(static_cast<uint8_t>(x2 - x1 + 1));
    r.setCh(height);
    r.setBl(height);
    r.setDl(0x20);
    r.setDh(AttrByte());
    r.si = CellOffset(x1, y1);
    r.flags = 0;
    BiosTextBlock(r);
    return;
  }
  for (int y = y1; y <= y2; ++y)
    PutCells(CellOffset(x1, static_cast<uint8_t>(y)), 0x20, AttrByte(), static_cast<uint16_t>(x2 - x1 + 1));
}

void PutBlock(const ScreenBlock& block, uint8_t col, uint8_t row) {
  if (col >= screenInfo.columns) return;  // nothing of it lies on the screen
  // Columns past the right edge are cut; the data keeps its full row length.
  const uint16_t width = std::min<uint16_t>(block.width, static_cast<uint16_t>(screenInfo.columns - col));
  const uint16_t w2 = static_cast<uint16_t>(width * 2);
  const uint32_t end = ScreenBytes();
  const int last = std::min(int{row} + block.height - 1, screenInfo.rows - 1);  // rows below are cut
  uint32_t d = CellOffset(col, row);
  size_t k = 0;  // words of the block's data used
  for (int r = row; r <= last; ++r, d += screenInfo.bytesPerRow) {
    if (screenInfo.isPc98) {
      if (d > 0 && IsMarkedHalf(TextWord(d))) SetTextWord(d - 2, kBlankWord);
      // Right of the screen's last cell there is nothing to repair.
      if (d + w2 + 2 <= end && IsMarkedHalf(TextWord(d + w2))) SetTextWord(d + w2, kBlankWord);
      MoveWords(block.cells + k, TextPlane(d), w2);
      k += block.width;
      MoveWords(block.cells + k, AttrPlane(d), w2);
      k += block.width;
    } else {
      const uint8_t y = static_cast<uint8_t>(r);
      if (d > 0 && ShadowDbcsState(col, y) == 2) {
        const FarPtr lead = ShadowCell(d - 2);
        PokeByte(lead.segment, lead.offset, ' ');
      }
      if (ShadowDbcsState(static_cast<uint8_t>(col + width), y) == 2) {
        const FarPtr trail = ShadowCell(d + w2);
        PokeByte(trail.segment, trail.offset, ' ');
      }
      MoveWords(block.cells + k, ShadowCell(d), w2);
      k += block.width;
    }
  }
  if (screenInfo.isPc98 && screenInfo.biosTextMode) {
    screenInfo.biosRegs.setAh(kPc98BlockCopied);
    Intr(kIntPc98Bios, screenInfo.biosRegs);
  }
}

void SetHardwareCursor(uint8_t col, uint8_t row) {
  Registers& r = screenInfo.biosRegs;
  if (screenInfo.isPc98) {
    // DOS moves its cursor and keeps its work-area position.
    r.setCl(kDcConsole);
    r.setAh(kDcSetCursor);
    r.setDl(col);
    r.setDh(row);
    Intr(kIntPc98DosExt, r);
    return;
  }
  r.setAh(kIbmSetCursor);
  r.setBh(0);
  r.setDl(col);
  r.setDh(row);
  Intr(kIntIbmVideo, r);
}

void GetHardwareCursor(uint8_t& col, uint8_t& row) {
  if (screenInfo.isPc98) {
    col = PeekByteAt(kPc98CursorColumnRef);
    row = PeekByteAt(kPc98CursorRowRef);
    return;
  }
  Registers& r = screenInfo.biosRegs;
  r.setAh(kIbmGetCursor);
  r.setBh(0);
  Intr(kIntIbmVideo, r);
  col = r.dl();
  row = r.dh();
}

void GetScreenMax(uint8_t& maxCol, uint8_t& maxRow) {
  maxCol = static_cast<uint8_t>(screenInfo.columns - 1);
  maxRow = static_cast<uint8_t>(screenInfo.rows - 1);
}

uint8_t ShadowDbcsState(uint8_t col, uint8_t row) {
  // The scan reads cells 0 to col of the row; one past the screen is a single-byte cell.
  const uint32_t cell = uint32_t{row} * screenInfo.columns + col;
  if (cell * 2 + 2 > ScreenBytes()) return 0;
  return DbcsCellState(ShadowCell(CellOffset(0, row)), col);
}

uint8_t DbcsCellState(FarPtr cells, uint16_t n) {
  uint8_t state = 0;
  for (uint32_t i = 0; i <= n; ++i) {
    const uint8_t b = PeekByte(cells.segment, static_cast<uint16_t>(cells.offset + 2 * i));
    if (state == 1)
      state = 2;
    else if (IsShiftJisLead(b))
      state = 1;
    else
      state = 0;
  }
  return state;
}

void MoveWords(FarPtr source, FarPtr destination, uint16_t bytes) {
  MoveMemoryWords(source, destination, static_cast<uint16_t>(bytes / 2));
}

void MoveWords(const uint16_t* source, FarPtr destination, uint16_t bytes) {
  for (uint16_t i = 0; i < bytes / 2; ++i)
    PokeWord(destination.segment, static_cast<uint16_t>(destination.offset + 2 * i), source[i]);
}

void BiosTextBlock(const Registers& regs) {
  Registers r = regs;
  r.setAh(kPc98RectOp);
  r.flags = regs.flags != 0 ? kDirectionFlag : 0;
  Intr(kIntPc98Bios, r);
}

void IbmScrollWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t lines, uint8_t down) {
  Registers& r = screenInfo.biosRegs;
  r.setAh(down ? kIbmScrollDown : kIbmScrollUp);
  r.setAl(lines);
  r.setBh(screenInfo.ibmAttr);
  r.setCh(y1);
  r.setCl(x1);
  r.setDh(y2);
  r.setDl(x2);
  Intr(kIntIbmVideo, r);
}
