// The PC-98 text planes: cells, JIS halves, the BIOS text mode's cell and rectangle calls.
#include "simulator/pc98_text_planes.h"

#include <algorithm>

#include "base/shift_jis.h"
#include "simulator/bus.h"

uint16_t Pc98TextPlanes::Text(uint32_t cell) const {
  return bus_.ReadWord(textSegment_, static_cast<uint16_t>(cell * 2));
}

uint16_t Pc98TextPlanes::Attr(uint32_t cell) const {
  return bus_.ReadWord(attrSegment_, static_cast<uint16_t>(cell * 2));
}

void Pc98TextPlanes::SetText(uint32_t cell, uint16_t word) {
  bus_.WriteWord(textSegment_, static_cast<uint16_t>(cell * 2), word);
}

void Pc98TextPlanes::SetAttr(uint32_t cell, uint16_t word) {
  bus_.WriteWord(attrSegment_, static_cast<uint16_t>(cell * 2), word);
}

void Pc98TextPlanes::PutCell(uint32_t cell, uint16_t text, uint8_t attr, bool damage) {
  SetText(cell, text);
  SetAttr(cell, attr);
  if (damage)
    bus_.MarkDamage(static_cast<uint16_t>(cell % kPc98Columns), static_cast<uint16_t>(cell / kPc98Columns));
}

uint16_t Pc98TextPlanes::PlaneLeft(uint16_t jis) {
  return static_cast<uint16_t>(static_cast<uint8_t>((jis >> 8) - 0x20) | (jis & 0xFF) << 8);
}

// INT 18h AH=28h: a single-byte code in one cell, a JIS code in two (rows 29h-2Bh in one).
void Pc98TextPlanes::WriteCell(uint16_t offset, uint16_t code, uint8_t attr) {
  uint32_t cell = offset / 2u;
  if (cell >= kCells) return;
  if (code < 0x100) {
    PutCell(cell, code, attr, true);
  } else {
    uint16_t left = PlaneLeft(code);
    PutCell(cell, left, attr, true);
    if (!IsOneCellJisRow(static_cast<uint8_t>(code >> 8)) && cell + 1 < kCells)
      PutCell(cell + 1, static_cast<uint16_t>(left | kRightHalf), attr, true);
  }
  bus_.Notify(&MachineObserver::ScreenChanged);
}

void Pc98TextPlanes::Scroll(uint8_t top, uint8_t bottom, uint8_t left, uint8_t width,
                            uint8_t lines, uint8_t fill, uint8_t attr, bool damage) {
  bottom = std::min<uint8_t>(bottom, kPc98ScreenRows - 1);
  if (left >= kPc98Columns || top > bottom || lines == 0) return;
  width = std::min<uint8_t>(width, static_cast<uint8_t>(kPc98Columns - left));
  int height = bottom - top + 1;
  int shift = std::min<int>(lines, height);
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col < left + width; ++col) {
      uint32_t cell = uint32_t(row) * kPc98Columns + uint32_t(col);
      if (row + shift <= bottom) {
        uint32_t from = cell + uint32_t(shift) * kPc98Columns;
        SetText(cell, Text(from));
        SetAttr(cell, Attr(from));
        if (damage) bus_.MarkDamage(static_cast<uint16_t>(col), static_cast<uint16_t>(row));
      } else {
        PutCell(cell, fill, attr, damage);
      }
    }
  }
}

// INT 18h AH=27h: AL=0 clears CH rows, AL=1 scrolls up by BL lines the rectangle whose
// second row SI names (CH rows below the first). CL columns, DL fill, DH attribute.
void Pc98TextPlanes::BlockOp(const Registers& regs) {
  uint32_t start = regs.si / 2u;
  if (start >= kCells || regs.cl() == 0) return;
  uint8_t row = static_cast<uint8_t>(start / kPc98Columns);
  uint8_t col = static_cast<uint8_t>(start % kPc98Columns);
  if (regs.al() == 0) {
    if (regs.ch() == 0) return;
    uint8_t bottom = static_cast<uint8_t>(std::min(row + regs.ch() - 1, kPc98ScreenRows - 1));
    Scroll(row, bottom, col, regs.cl(), 0xFF, regs.dl(), regs.dh(), true);
  } else if (regs.al() == 1) {
    if (row == 0) return;  // no row above the first that moves
    uint8_t top = static_cast<uint8_t>(row - 1);
    uint8_t bottom = static_cast<uint8_t>(std::min(top + regs.ch(), kPc98ScreenRows - 1));
    Scroll(top, bottom, col, regs.cl(), regs.bl(), regs.dl(), regs.dh(), true);
  } else {
    return;
  }
  bus_.Notify(&MachineObserver::ScreenChanged);
}

// The planes' JIS form (J1-20h low, J2 high, bit 7 on the right half) is the machine's
// own, decoded here rather than through the Shift-JIS helpers.
VisibleCell Pc98TextPlanes::Visible(uint32_t index) const {
  VisibleCell cell;
  uint16_t text = Text(index);
  cell.attr = static_cast<uint8_t>(Attr(index));
  if ((text >> 8) == 0) {
    cell.code = text;
    return cell;
  }
  uint8_t j1 = static_cast<uint8_t>((text & 0x7F) + 0x20);
  uint8_t j2 = static_cast<uint8_t>((text >> 8) & 0x7F);
  cell.code = static_cast<uint16_t>(j1 << 8 | j2);
  if (text & 0x8080)
    cell.part = 2;
  else
    cell.part = IsOneCellJisRow(j1) ? 0 : 1;
  return cell;
}
