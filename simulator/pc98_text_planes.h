#pragma once
// The PC-98 text and attribute planes of the chosen layout, as the BIOS and DOS write them:
// a word per cell in each plane, JIS codes in the planes' own form.
#include <cstdint>

#include "base/machine_map.h"
#include "simulator/machine_view.h"
#include "simulator/part_bus.h"

struct Registers;

class Pc98TextPlanes {
 public:
  static constexpr uint32_t kCells = uint32_t{kPc98Columns} * kPc98ScreenRows;
  // The planes' form of a JIS code: J1-20h low, J2 high; the right half adds bit 7. The
  // machine stands for the hardware, so it keeps its own encoding and decoding of the planes
  // instead of sharing the system's video code that it is there to test.
  static uint16_t PlaneLeft(uint16_t jis);
  static constexpr uint16_t kRightHalf = 0x0080;

  Pc98TextPlanes(PartBus bus, uint16_t textSegment, uint16_t attrSegment)
      : bus_(bus), textSegment_(textSegment), attrSegment_(attrSegment) {}

  uint16_t TextSegment() const { return textSegment_; }
  uint16_t AttrSegment() const { return attrSegment_; }
  uint16_t Text(uint32_t cell) const;
  uint16_t Attr(uint32_t cell) const;
  void SetText(uint32_t cell, uint16_t word);
  void SetAttr(uint32_t cell, uint16_t word);
  // A cell written by the BIOS: shown at once, marked when damage is asked for.
  void PutCell(uint32_t cell, uint16_t text, uint8_t attr, bool damage);
  VisibleCell Visible(uint32_t cell) const;

  // INT 18h AH=28h: one cell at a byte offset, a JIS code in two cells.
  void WriteCell(uint16_t offset, uint16_t code, uint8_t attr);
  // INT 18h AH=27h: clear or scroll a rectangle.
  void BlockOp(const Registers& regs);
  // Rows top..bottom of the columns left..left+width-1 move up by lines; the freed rows get
  // the fill. Lines as many as the rows, or more, blank it all; 0 moves nothing.
  void Scroll(uint8_t top, uint8_t bottom, uint8_t left, uint8_t width, uint8_t lines,
              uint8_t fill, uint8_t attr, bool damage);

 private:
  PartBus bus_;
  uint16_t textSegment_;
  uint16_t attrSegment_;
};
