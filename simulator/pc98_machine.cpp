// PC-98: system area and DOS work area bytes, the text and attribute planes of the chosen
// layout, INT 18h, the INT 1Ch interval timer, INT DCh, the display controller's
// cursor-form command and the beeper on counter 1.
#include <algorithm>

#include "base/shift_jis.h"

#include "simulator/machine.h"

namespace {

constexpr uint32_t kPlaneCells = uint32_t{kPc98Columns} * kPc98ScreenRows;

// The word at 0000:0500 that each layout has (bit 15 is the clock bit, set apart).
constexpr uint16_t kLayoutWords[] = {
    0,                     // A000h: the E000h bit clear, not BIOS text mode
    kPc98LayoutE000,       // E000h
    kPc98LayoutBiosText,   // BIOS text mode: exactly this under the mask
};
static_assert(sizeof(kLayoutWords) / sizeof(kLayoutWords[0]) == 3, "one per layout");

constexpr uint8_t kIrqMaskStart = 0x3D;  // timer interrupt masked until the timer is armed
constexpr uint8_t kGdcStatusIdle = 0x04;  // FIFO empty
constexpr uint16_t kFastBeeperDivisor = 998;
constexpr uint16_t kSlowBeeperDivisor = 1229;


}  // namespace

void Machine::BuildPc98() {
  columns_ = kPc98Columns;
  screenRows_ = kPc98ScreenRows;
  switch (config_.layout) {
    case Pc98TextLayout::A000:
      pc98TextSegment_ = kPc98TextSegmentA000;
      break;
    case Pc98TextLayout::E000:
      pc98TextSegment_ = kPc98TextSegmentE000;
      break;
    case Pc98TextLayout::BiosText:
      pc98TextSegment_ = kPc98BiosTextSegment;
      break;
  }
  pc98AttrSegment_ = static_cast<uint16_t>(
      pc98TextSegment_ + (config_.layout == Pc98TextLayout::BiosText ? kPc98BiosAttrDistance >> 4
                                                                      : kPc98AttrSegmentA000 - kPc98TextSegmentA000));
  uint16_t layoutWord =
      config_.pc98LayoutWord.value_or(kLayoutWords[static_cast<int>(config_.layout)]);
  layoutWord = static_cast<uint16_t>((layoutWord & ~kPc98LayoutFastClock) |
                                     (config_.pc98FastClock ? kPc98LayoutFastClock : 0));
  WriteWordAt(kPc98LayoutWordRef, layoutWord);
  WriteByteAt(kPc98ModeByteRef, config_.pc98ModeBit ? kPc98ModeBit : 0);

  WriteByteAt(kPc98AttributeRef, config_.pc98StartAttribute);
  for (uint32_t cell = 0; cell < kPlaneCells; ++cell) {
    Pc98SetText(cell, ' ');
    Pc98SetAttr(cell, config_.pc98StartAttribute);
  }
  ports_[kPc98IrqMask] = kIrqMaskStart;
  ports_[kPc98GdcParam] = kGdcStatusIdle;
  timer_.Preset((kPc98BeeperCounter - kPc98TimerCounter0) / 2, kPc98BeeperControl,
                config_.pc98FastClock ? kFastBeeperDivisor : kSlowBeeperDivisor);
  UpdateTone();
}

// Once the screen can record damage: the key line, and the cursor above it.
void Machine::StartPc98Keys() {
  pc98Keys_.Reset(config_.pc98KeyLineShown);
  uint8_t lastRow = ReadByteAt(kPc98LastScrollRowRef);
  WriteByteAt(kPc98CursorRowRef, std::min(config_.cursorRow, lastRow));
  WriteByteAt(kPc98CursorColumnRef, std::min<uint8_t>(config_.cursorCol, kPc98Columns - 1));
}

// --- planes ---------------------------------------------------------------------------

uint16_t Machine::Pc98Text(uint32_t cell) const {
  return ReadWord(pc98TextSegment_, static_cast<uint16_t>(cell * 2));
}

uint16_t Machine::Pc98Attr(uint32_t cell) const {
  return ReadWord(pc98AttrSegment_, static_cast<uint16_t>(cell * 2));
}

void Machine::Pc98SetText(uint32_t cell, uint16_t word) {
  WriteWord(pc98TextSegment_, static_cast<uint16_t>(cell * 2), word);
}

void Machine::Pc98SetAttr(uint32_t cell, uint16_t word) {
  WriteWord(pc98AttrSegment_, static_cast<uint16_t>(cell * 2), word);
}

// A cell written by the BIOS: shown at once.
void Machine::Pc98PutCell(uint32_t cell, uint16_t text, uint8_t attr, bool damage) {
  Pc98SetText(cell, text);
  Pc98SetAttr(cell, attr);
  if (damage)
    MarkDamage(static_cast<uint16_t>(cell % kPc98Columns),
               static_cast<uint16_t>(cell / kPc98Columns));
}

uint16_t Machine::Pc98PlaneLeft(uint16_t jis) {
  return static_cast<uint16_t>(static_cast<uint8_t>((jis >> 8) - 0x20) | (jis & 0xFF) << 8);
}

// INT 18h AH=28h: a single-byte code in one cell, a JIS code in two (rows 29h-2Bh in one).
void Machine::Pc98WriteCell(uint16_t offset, uint16_t code, uint8_t attr) {
  uint32_t cell = offset / 2u;
  if (cell >= kPlaneCells) return;
  if (code < 0x100) {
    Pc98PutCell(cell, code, attr, true);
  } else {
    uint16_t left = Pc98PlaneLeft(code);
    Pc98PutCell(cell, left, attr, true);
    if (!IsOneCellJisRow(static_cast<uint8_t>(code >> 8)) && cell + 1 < kPlaneCells)
      Pc98PutCell(cell + 1, static_cast<uint16_t>(left | kPc98RightHalf), attr, true);
  }
  Notify(&MachineObserver::ScreenChanged);
}

// Rows top..bottom of the columns left..left+width-1 move up by lines; the freed rows get
// the fill. Lines as many as the rows, or more, blank it all; 0 moves nothing.
void Machine::Pc98Scroll(uint8_t top, uint8_t bottom, uint8_t left, uint8_t width,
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
        Pc98SetText(cell, Pc98Text(from));
        Pc98SetAttr(cell, Pc98Attr(from));
        if (damage) MarkDamage(static_cast<uint16_t>(col), static_cast<uint16_t>(row));
      } else {
        Pc98PutCell(cell, fill, attr, damage);
      }
    }
  }
}

// INT 18h AH=27h: AL=0 clears CH rows, AL=1 scrolls up by BL lines the rectangle whose
// second row SI names (CH rows below the first). CL columns, DL fill, DH attribute.
void Machine::Pc98BlockOp(const Registers& regs) {
  uint32_t start = regs.si / 2u;
  if (start >= kPlaneCells || regs.cl() == 0) return;
  uint8_t row = static_cast<uint8_t>(start / kPc98Columns);
  uint8_t col = static_cast<uint8_t>(start % kPc98Columns);
  if (regs.al() == 0) {
    if (regs.ch() == 0) return;
    uint8_t bottom = static_cast<uint8_t>(std::min(row + regs.ch() - 1, kPc98ScreenRows - 1));
    Pc98Scroll(row, bottom, col, regs.cl(), 0xFF, regs.dl(), regs.dh(), true);
  } else if (regs.al() == 1) {
    if (row == 0) return;  // no row above the first that moves
    uint8_t top = static_cast<uint8_t>(row - 1);
    uint8_t bottom = static_cast<uint8_t>(std::min(top + regs.ch(), kPc98ScreenRows - 1));
    Pc98Scroll(top, bottom, col, regs.cl(), regs.bl(), regs.dl(), regs.dh(), true);
  } else {
    return;
  }
  Notify(&MachineObserver::ScreenChanged);
}

// --- BIOS and DOS services ------------------------------------------------------------

void Machine::Pc98Bios(Registers& regs) {
  bool biosText = config_.layout == Pc98TextLayout::BiosText;
  switch (regs.ah()) {
    case kPc98ShiftKeys:  // shift keys
      regs.setAl(ReadByteAt(kPc98ShiftStateRef));
      return;
    case kPc98CrtMode:  // CRT mode
      regs.setAl(config_.pc98CrtBit4 ? kPc98CrtBit4 : 0);
      return;
    case kPc98BeeperOn:  // beeper on
    case kPc98BeeperOff:  // beeper off
      speakerOn_ = regs.ah() == kPc98BeeperOn;
      UpdateTone();
      return;
    case kPc98TextPlanes:  // BIOS text mode: where the planes are
      if (biosText && regs.al() == kPc98TextPlanesWhere) {
        regs.dx = kPc98BiosTextSegment;
        regs.cx = kPc98BiosAttrDistance;
      }
      return;
    case kPc98BlockCopied:  // BIOS text mode: a block was copied into the planes
      if (biosText) Notify(&MachineObserver::ScreenChanged);
      return;
    case kPc98RectOp:  // BIOS text mode: clear or scroll a rectangle
      if (biosText) Pc98BlockOp(regs);
      return;
    case kPc98WriteCell:  // BIOS text mode: one cell, AL attribute, BX offset, DX code
      if (biosText) Pc98WriteCell(regs.bx, regs.dx, regs.al());
      return;
    default:  // the program uses no other function
      return;
  }
}

void Machine::Pc98Timer1C(Registers& regs) {
  switch (regs.ah()) {
    case kPc98IntervalTimer:  // 0000:058A counts down from CX every 10 ms; ES:BX at zero
      WriteWordAt(kPc98IntervalCountRef, regs.cx);
      pc98Timer_.armed = true;
      pc98Timer_.next = NowMicros() + kPc98IntervalMicros;
      pc98Timer_.routine = {regs.es, regs.bx};
      WakeDelivery();
      ports_[kPc98IrqMask] &= static_cast<uint8_t>(~kPc98TimerIrqBit);
      return;
    default:  // the program uses no other function
      return;
  }
}

void Machine::Pc98DosDC(Registers& regs) {
  switch (regs.cl()) {
    case kDcGetKeys:  // programmable keys, AX = 0 all or 1-31 one, DS:DX the buffer
    case kDcSetKeys:
      pc98Keys_.KeyService(regs);
      return;
    case kDcConsole:  // AH = kDcSetCursor: cursor to DH row, DL column
      if (regs.ah() != kDcSetCursor) return;
      WriteByteAt(kPc98CursorColumnRef, std::min<uint8_t>(regs.dl(), kPc98Columns - 1));
      WriteByteAt(kPc98CursorRowRef, std::min<uint8_t>(regs.dh(), kPc98ScreenRows - 1));
      Notify(&MachineObserver::CursorChanged);
      return;
    default:  // the program uses no other function
      return;
  }
}

// Ports 3FD9h-3FDFh are the timer chip (odd ports only); 60h/62h the display controller.
bool Machine::Pc98PortOut(uint16_t port, uint8_t value) {
  if (port == kPc98TimerControl) {
    timer_.ControlWrite(value);
    return true;
  }
  if (port >= kPc98TimerCounter0 && port < kPc98TimerControl && ((port - kPc98TimerCounter0) % 2) == 0) {
    if (timer_.CounterWrite(static_cast<uint8_t>((port - kPc98TimerCounter0) / 2), value)) UpdateTone();
    return true;
  }
  if (port == kPc98GdcCommand) {
    gdcCommand_ = value;
    gdcParamIndex_ = 0;
    return true;
  }
  if (port == kPc98GdcParam) {
    GdcParam(value);
    return true;
  }
  return false;
}

// Display controller parameters; those of the cursor-form command are kept.
void Machine::GdcParam(uint8_t value) {
  if (gdcCommand_ != kGdcCursorForm || gdcParamIndex_ >= 3) return;
  cursorForm_[gdcParamIndex_++] = value;
  cursorShapeSet_ = true;
  Notify(&MachineObserver::CursorChanged);
}
