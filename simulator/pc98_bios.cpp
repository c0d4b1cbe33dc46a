// PC-98: system area and DOS work area bytes, the text and attribute planes of the chosen
// layout, INT 18h, the INT 1Ch interval timer, INT DCh, the console's escape sequences, the
// display controller's cursor-form command and the beeper on counter 1.
#include "simulator/pc98_bios.h"

#include <algorithm>

namespace {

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

uint16_t TextSegmentOf(Pc98TextLayout layout) {
  switch (layout) {
    case Pc98TextLayout::E000:
      return kPc98TextSegmentE000;
    case Pc98TextLayout::BiosText:
      return kPc98BiosTextSegment;
    case Pc98TextLayout::A000:
      break;
  }
  return kPc98TextSegmentA000;
}

uint16_t AttrSegmentOf(Pc98TextLayout layout) {
  return static_cast<uint16_t>(
      TextSegmentOf(layout) + (layout == Pc98TextLayout::BiosText ? kPc98BiosAttrDistance >> 4
                                                                  : kPc98AttrSegmentA000 - kPc98TextSegmentA000));
}

}  // namespace

Pc98Bios::Pc98Bios(PartBus bus)
    : FamilyBios(bus), planes_(bus, TextSegmentOf(bus.Config().layout), AttrSegmentOf(bus.Config().layout)) {
  bus_.SetScreenSize(kPc98Columns, kPc98ScreenRows);
  WriteWorkAreas();
  // The key line as configured, drawn as the start screen, and the cursor above it.
  const MachineConfig& config = bus_.Config();
  keys_.Reset(config.pc98KeyLineShown);
  uint8_t lastRow = bus_.ReadByteAt(kPc98LastScrollRowRef);
  bus_.WriteByteAt(kPc98CursorRowRef, std::min(config.cursorRow, lastRow));
  bus_.WriteByteAt(kPc98CursorColumnRef, std::min<uint8_t>(config.cursorCol, kPc98Columns - 1));

  bus_.SetService(kIntPc98Bios, [this](Registers& regs) { Bios(regs); });
  bus_.SetService(kIntTimer, [this](Registers& regs) { Timer1C(regs); });
  bus_.SetService(kIntPc98DosExt, [this](Registers& regs) { DosDC(regs); });
  bus_.SetPortWriter([this](uint16_t port, uint8_t value) { return PortOut(port, value); });
  bus_.WatchScreenPlanes(planes_.TextSegment(), planes_.AttrSegment(), Pc98TextPlanes::kCells * 2);
  bus_.SetInterruptSource(this);
}

// The layout word, the mode bit, the start attribute on the blank planes, the ports.
void Pc98Bios::WriteWorkAreas() {
  const MachineConfig& config = bus_.Config();
  uint16_t layoutWord =
      config.pc98LayoutWord.value_or(kLayoutWords[static_cast<int>(config.layout)]);
  layoutWord = static_cast<uint16_t>((layoutWord & ~kPc98LayoutFastClock) |
                                     (config.pc98FastClock ? kPc98LayoutFastClock : 0));
  bus_.WriteWordAt(kPc98LayoutWordRef, layoutWord);
  bus_.WriteByteAt(kPc98ModeByteRef, config.pc98ModeBit ? kPc98ModeBit : 0);

  bus_.WriteByteAt(kPc98AttributeRef, config.pc98StartAttribute);
  for (uint32_t cell = 0; cell < Pc98TextPlanes::kCells; ++cell) {
    planes_.SetText(cell, ' ');
    planes_.SetAttr(cell, config.pc98StartAttribute);
  }
  bus_.SetPortValue(kPc98IrqMask, kIrqMaskStart);
  bus_.SetPortValue(kPc98GdcParam, kGdcStatusIdle);
  timer_.Preset((kPc98BeeperCounter - kPc98TimerCounter0) / 2, kPc98BeeperControl,
                config.pc98FastClock ? kFastBeeperDivisor : kSlowBeeperDivisor);
  UpdateTone();
}

// --- interrupts -----------------------------------------------------------------------

// The interval timer counts 0000:058A down every 10 ms and calls its routine at zero.
void Pc98Bios::DeliverDue(uint64_t now) {
  while (timer1C_.armed && timer1C_.next <= now && bus_.InterruptsEnabled()) {
    timer1C_.next += kPc98IntervalMicros;
    if (bus_.PortValue(kPc98IrqMask) & kPc98TimerIrqBit) continue;  // masked: the tick is lost
    uint16_t count = static_cast<uint16_t>(bus_.ReadWordAt(kPc98IntervalCountRef) - 1);
    bus_.WriteWordAt(kPc98IntervalCountRef, count);
    bus_.CountInterrupt();
    if (count == 0) {
      timer1C_.armed = false;
      bus_.RunHandlerAt(timer1C_.routine);
    }
  }
}

void Pc98Bios::SetShiftState(uint8_t bits) { bus_.WriteByteAt(kPc98ShiftStateRef, bits); }

// --- screen ---------------------------------------------------------------------------

MachineCursor Pc98Bios::Cursor() const {
  MachineCursor cursor;
  cursor.col = bus_.ReadByteAt(kPc98CursorColumnRef);
  cursor.row = bus_.ReadByteAt(kPc98CursorRowRef);
  cursor.visible = !cursorHidden_ && (cursorForm_[0] & 0x80);
  std::copy(std::begin(cursorForm_), std::end(cursorForm_), cursor.pc98Form);
  cursor.shapeSet = shapeSet_;
  return cursor;
}

// DOS writes the byte with the current attribute of 0060:011D.
void Pc98Bios::PutConsoleByte(uint16_t col, uint16_t row, uint8_t byte) {
  uint32_t cell = uint32_t{row} * kPc98Columns + col;
  planes_.SetText(cell, byte);
  planes_.SetAttr(cell, bus_.ReadByteAt(kPc98AttributeRef));
}

void Pc98Bios::ScrollConsole(uint8_t lastRow, bool damage) {
  planes_.Scroll(0, lastRow, 0, kPc98Columns, 1, ' ', bus_.ReadByteAt(kPc98AttributeRef), damage);
}

void Pc98Bios::ConsoleSequence(std::string_view seq) {
  if (seq == "[>5h" || seq == "[>5l") {  // cursor hidden / shown
    cursorHidden_ = seq.back() == 'h';
    bus_.Notify(&MachineObserver::CursorChanged);
  } else if (seq == "[>1h" || seq == "[>1l") {  // function-key line hidden / shown
    keys_.ShowKeyLine(seq.back() == 'l');
  }
}

// Counter 1 gated by the beeper calls; the clock follows bit 7 of 0000:0501.
void Pc98Bios::UpdateTone() {
  SetTone(beeperOn_, timer_.Divisor((kPc98BeeperCounter - kPc98TimerCounter0) / 2),
          bus_.Config().pc98FastClock ? kPc98FastClockHz : kPc98SlowClockHz);
}

// --- BIOS and DOS services ------------------------------------------------------------

void Pc98Bios::Bios(Registers& regs) {
  bool biosText = bus_.Config().layout == Pc98TextLayout::BiosText;
  switch (regs.ah()) {
    case kPc98ShiftKeys:  // shift keys
      regs.setAl(bus_.ReadByteAt(kPc98ShiftStateRef));
      return;
    case kPc98CrtMode:  // CRT mode
      regs.setAl(bus_.Config().pc98CrtBit4 ? kPc98CrtBit4 : 0);
      return;
    case kPc98BeeperOn:  // beeper on
    case kPc98BeeperOff:  // beeper off
      beeperOn_ = regs.ah() == kPc98BeeperOn;
      UpdateTone();
      return;
    case kPc98TextPlanes:  // BIOS text mode: where the planes are
      if (biosText && regs.al() == kPc98TextPlanesWhere) {
        regs.dx = kPc98BiosTextSegment;
        regs.cx = kPc98BiosAttrDistance;
      }
      return;
    case kPc98BlockCopied:  // BIOS text mode: a block was copied into the planes
      if (biosText) bus_.Notify(&MachineObserver::ScreenChanged);
      return;
    case kPc98RectOp:  // BIOS text mode: clear or scroll a rectangle
      if (biosText) planes_.BlockOp(regs);
      return;
    case kPc98WriteCell:  // BIOS text mode: one cell, AL attribute, BX offset, DX code
      if (biosText) planes_.WriteCell(regs.bx, regs.dx, regs.al());
      return;
    default:  // the program uses no other function
      return;
  }
}

void Pc98Bios::Timer1C(Registers& regs) {
  switch (regs.ah()) {
    case kPc98IntervalTimer:  // 0000:058A counts down from CX every 10 ms; ES:BX at zero
      bus_.WriteWordAt(kPc98IntervalCountRef, regs.cx);
      timer1C_.armed = true;
      timer1C_.next = bus_.NowMicros() + kPc98IntervalMicros;
      timer1C_.routine = {regs.es, regs.bx};
      bus_.WakeDelivery();
      bus_.SetPortValue(kPc98IrqMask, static_cast<uint8_t>(bus_.PortValue(kPc98IrqMask) & ~kPc98TimerIrqBit));
      return;
    default:  // the program uses no other function
      return;
  }
}

void Pc98Bios::DosDC(Registers& regs) {
  switch (regs.cl()) {
    case kDcGetKeys:  // programmable keys, AX = 0 all or 1-31 one, DS:DX the buffer
    case kDcSetKeys:
      keys_.KeyService(regs);
      return;
    case kDcConsole:  // AH = kDcSetCursor: cursor to DH row, DL column
      if (regs.ah() != kDcSetCursor) return;
      bus_.WriteByteAt(kPc98CursorColumnRef, std::min<uint8_t>(regs.dl(), kPc98Columns - 1));
      bus_.WriteByteAt(kPc98CursorRowRef, std::min<uint8_t>(regs.dh(), kPc98ScreenRows - 1));
      bus_.Notify(&MachineObserver::CursorChanged);
      return;
    default:  // the program uses no other function
      return;
  }
}

// Ports 3FD9h-3FDFh are the timer chip (odd ports only); 60h/62h the display controller.
bool Pc98Bios::PortOut(uint16_t port, uint8_t value) {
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
void Pc98Bios::GdcParam(uint8_t value) {
  if (gdcCommand_ != kGdcCursorForm || gdcParamIndex_ >= 3) return;
  cursorForm_[gdcParamIndex_++] = value;
  shapeSet_ = true;
  bus_.Notify(&MachineObserver::CursorChanged);
}
