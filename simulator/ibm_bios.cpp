// IBM PC/AT with DOS/V: BIOS data area, the shadow buffer behind INT 10h AH=FEh/FFh, the
// visible screen it is shown on, INT 09h, INT 16h, the timer tick, and the speaker on
// counter 2 and port 61h.
#include "simulator/ibm_bios.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {
// The shadow buffer and its offsets stay inside one segment.
constexpr uint32_t kMaxShadowCells = (0x10000 - kIbmShadowOffset) / 2;
constexpr uint8_t kIbmSpeakerStart = 0x30;  // bits 0-1 off; the others must survive a beep
constexpr uint16_t kIbmStartBeepDivisor = 0x0533;
}  // namespace

IbmBios::IbmBios(PartBus bus) : FamilyBios(bus) {
  const MachineConfig& config = bus_.Config();
  columns_ = std::max<uint16_t>(config.columns, 1);
  rows_ = std::max<uint16_t>(config.rows, 1);
  while (uint32_t{columns_} * rows_ > kMaxShadowCells) --rows_;
  bus_.SetScreenSize(columns_, rows_);
  bus_.WriteByteAt(kIbmVideoModeRef, config.ibmVideoMode);
  bus_.WriteWordAt(kIbmColumnsRef, columns_);
  bus_.WriteByteAt(kIbmLastRowRef, static_cast<uint8_t>(rows_ - 1));
  bus_.WriteByteAt(kIbmCursorColumnRef, static_cast<uint8_t>(std::min<uint16_t>(config.cursorCol, columns_ - 1)));
  bus_.WriteByteAt(kIbmCursorRowRef, static_cast<uint8_t>(std::min<uint16_t>(config.cursorRow, rows_ - 1)));
  bus_.WriteWordAt(kIbmCursorShapeRef, config.startCursorShape);
  uint16_t blank = static_cast<uint16_t>(' ' | config.startAttribute << 8);
  for (uint32_t cell = 0; cell < ShadowCells(); ++cell) SetShadowWord(cell, blank);
  visible_.assign(ShadowCells(), blank);
  keyboard_.Reset();
  bus_.SetPortValue(kIbmSpeakerPort, kIbmSpeakerStart);
  timer_.Preset(kIbmSpeakerCounter - kIbmTimerCounter0, kIbmSpeakerControl, kIbmStartBeepDivisor);
  UpdateTone();

  // A program's INT 09h hook chains to the BIOS handler by calling it as code.
  bus_.SetService(kIntKeyboard, [this](Registers&) { keyboard_.BiosHandler(); }, true);
  bus_.SetService(kIntIbmVideo, [this](Registers& regs) { Video(regs); });
  bus_.SetService(kIntIbmKeyboard, [this](Registers& regs) { Keyboard(regs); });
  bus_.SetPortWriter([this](uint16_t port, uint8_t value) { return PortOut(port, value); });
  bus_.SetInterruptSource(this);
}

// --- interrupts -----------------------------------------------------------------------

void IbmBios::DeliverDue(uint64_t now) {
  DeliverTicks(now);
  DeliverKeyEvents();
}

// The BIOS counts each tick in 0040:006C, then runs INT 1Ch.
void IbmBios::DeliverTicks(uint64_t now) {
  const FarPtr high{kIbmTimerTicksRef.segment, static_cast<uint16_t>(kIbmTimerTicksRef.offset + 2)};
  while (nextTick_ <= now && bus_.InterruptsEnabled()) {
    nextTick_ += kIbmTickMicros;
    uint32_t ticks = bus_.ReadWordAt(kIbmTimerTicksRef) | uint32_t{bus_.ReadWordAt(high)} << 16;
    ++ticks;
    bus_.WriteWordAt(kIbmTimerTicksRef, static_cast<uint16_t>(ticks));
    bus_.WriteWordAt(high, static_cast<uint16_t>(ticks >> 16));
    bus_.CountInterrupt();
    bus_.RunHandlerAt(bus_.Vector(kIntTimer));
  }
}

// One INT 09h per typed event, through whatever the vector holds now.
void IbmBios::DeliverKeyEvents() {
  while (bus_.InterruptsEnabled() && keyboard_.EventWaiting()) {
    keyboard_.TakeEvent();
    bus_.CountInterrupt();
    bus_.RunHandlerAt(bus_.Vector(kIntKeyboard));
  }
}

void IbmBios::SetShiftState(uint8_t bits) { bus_.WriteByteAt(kIbmShiftStateRef, bits); }

// --- ports and sound ------------------------------------------------------------------

// Ports 40h-43h are the timer chip; the speaker port gates counter 2. Every port is taken.
bool IbmBios::PortOut(uint16_t port, uint8_t value) {
  if (port == kIbmTimerControl) {
    timer_.ControlWrite(value);
    return true;
  }
  if (port >= kIbmTimerCounter0 && port < kIbmTimerControl) {
    if (timer_.CounterWrite(static_cast<uint8_t>(port - kIbmTimerCounter0), value)) UpdateTone();
    return true;
  }
  bus_.SetPortValue(port, value);
  if (port == kIbmSpeakerPort) UpdateTone();
  return true;
}

// Counter 2 gated by port 61h bits 0-1.
void IbmBios::UpdateTone() {
  const bool on = (bus_.PortValue(kIbmSpeakerPort) & kIbmSpeakerBits) == kIbmSpeakerBits;
  SetTone(on, timer_.Divisor(kIbmSpeakerCounter - kIbmTimerCounter0), kIbmTimerClockHz);
}

// --- screen ---------------------------------------------------------------------------

VisibleCell IbmBios::Cell(uint32_t index) const {
  VisibleCell cell;
  cell.code = visible_[index] & 0xFF;
  cell.attr = static_cast<uint8_t>(visible_[index] >> 8);
  return cell;
}

MachineCursor IbmBios::Cursor() const {
  MachineCursor cursor;
  cursor.col = bus_.ReadByteAt(kIbmCursorColumnRef);
  cursor.row = bus_.ReadByteAt(kIbmCursorRowRef);
  uint16_t shape = bus_.ReadWordAt(kIbmCursorShapeRef);
  cursor.ibmStartLine = (shape >> 8) & 0x1F;
  cursor.ibmEndLine = shape & 0x1F;
  cursor.visible = ((shape >> 8) & 0x60) != 0x20;
  cursor.shapeSet = shapeSet_;
  return cursor;
}

// The BIOS teletype output keeps the cell's attribute and shows the cell.
void IbmBios::PutConsoleByte(uint16_t col, uint16_t row, uint8_t byte) {
  uint32_t cell = uint32_t{row} * columns_ + col;
  uint16_t word = static_cast<uint16_t>((ShadowWord(cell) & 0xFF00) | byte);
  SetShadowWord(cell, word);
  visible_[cell] = word;
}

// The rows move up with the attribute of the cursor's cell for the freed row.
void IbmBios::ScrollConsole(uint8_t lastRow, bool damage) {
  uint8_t right = static_cast<uint8_t>(columns_ - 1);
  uint32_t cursorCell = uint32_t{lastRow} * columns_ + bus_.ReadByteAt(kIbmCursorColumnRef) % columns_;
  uint8_t attr = static_cast<uint8_t>(ShadowWord(cursorCell) >> 8);
  ScrollShadow(0, 0, lastRow, right, 1, attr, false);
  ShowRect(0, 0, lastRow, right, damage);
}

uint16_t IbmBios::ShadowWord(uint32_t cell) const {
  return bus_.ReadWord(kIbmShadowSegment, static_cast<uint16_t>(kIbmShadowOffset + cell * 2));
}

void IbmBios::SetShadowWord(uint32_t cell, uint16_t word) {
  bus_.WriteWord(kIbmShadowSegment, static_cast<uint16_t>(kIbmShadowOffset + cell * 2), word);
}

// --- INT 10h --------------------------------------------------------------------------

void IbmBios::Video(Registers& regs) {
  // The cursor bytes of page BH, for the two cursor calls only: the refresh is far more frequent.
  auto page = [&regs] { return static_cast<uint8_t>(regs.bh() & 7); };
  auto cursorBytes = [&page] {
    return FarPtr{kIbmCursorColumnRef.segment, static_cast<uint16_t>(kIbmCursorColumnRef.offset + page() * 2)};
  };
  switch (regs.ah()) {
    case kIbmSetCursorShape:  // cursor shape: CH start line (2000h hides), CL end line
      bus_.WriteWordAt(kIbmCursorShapeRef, regs.cx);
      if ((regs.ch() & 0x60) != 0x20) shapeSet_ = true;
      bus_.Notify(&MachineObserver::CursorChanged);
      return;
    case kIbmSetCursor: {  // set the cursor of page BH: DH row, DL column
      const FarPtr cursorAt = cursorBytes();
      bus_.WriteByteAt(cursorAt, regs.dl());
      bus_.WriteByte(cursorAt.segment, static_cast<uint16_t>(cursorAt.offset + 1), regs.dh());
      if (page() == 0) bus_.Notify(&MachineObserver::CursorChanged);
      return;
    }
    case kIbmGetCursor:  // get the cursor of page BH and the shape
      regs.dx = bus_.ReadWordAt(cursorBytes());  // column low, row high
      regs.cx = bus_.ReadWordAt(kIbmCursorShapeRef);
      return;
    case kIbmScrollUp:  // scroll up AL lines (0 blanks), BH fill, CH,CL to DH,DL
    case kIbmScrollDown:  // scroll down
      Scroll(regs.ch(), regs.cl(), regs.dh(), regs.dl(), regs.al(), regs.bh(),
             regs.ah() == kIbmScrollDown);
      return;
    case kIbmReadCell: {  // character and attribute under the cursor of page 0
      uint16_t col = std::min<uint16_t>(bus_.ReadByteAt(kIbmCursorColumnRef), columns_ - 1);
      uint16_t row = std::min<uint16_t>(bus_.ReadByteAt(kIbmCursorRowRef), rows_ - 1);
      regs.ax = ShadowWord(uint32_t{row} * columns_ + col);
      return;
    }
    case kIbmGetShadowBuffer:  // the shadow buffer: not the text memory the caller names
      regs.es = kIbmShadowSegment;
      regs.di = kIbmShadowOffset;
      return;
    case kIbmRefreshShadow: {  // show CX cells of the shadow buffer from ES:DI
      uint32_t at = Bus::Linear(regs.es, regs.di);
      uint32_t base = Bus::Linear(kIbmShadowSegment, kIbmShadowOffset);
      if (at < base || at >= base + ShadowCells() * 2) return;
      Show((at - base) / 2, regs.cx);
      return;
    }
    default:  // the program uses no other function
      return;
  }
}

void IbmBios::Scroll(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t lines,
                     uint8_t attr, bool down) {
  bottom = static_cast<uint8_t>(std::min<uint16_t>(bottom, rows_ - 1));
  right = static_cast<uint8_t>(std::min<uint16_t>(right, columns_ - 1));
  if (top > bottom || left > right) return;
  ScrollShadow(top, left, bottom, right, lines, attr, down);
  ShowRect(top, left, bottom, right, true);
  bus_.Notify(&MachineObserver::ScreenChanged);
}

// Rows of the rectangle move by lines; the freed rows are blanked. Lines 0, or as many as
// the rectangle has rows, blank it all. The corners are inside the screen.
void IbmBios::ScrollShadow(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right,
                           uint8_t lines, uint8_t attr, bool down) {
  int height = bottom - top + 1;
  int shift = (lines == 0 || lines >= height) ? height : lines;
  uint16_t blank = static_cast<uint16_t>(' ' | attr << 8);
  // The shadow buffer lies whole inside its segment: a row's cells are adjacent bytes.
  uint8_t* shadow = bus_.Memory() + Bus::Linear(kIbmShadowSegment, kIbmShadowOffset);
  const size_t rowBytes = size_t(right - left + 1) * 2;
  if (left == 0 && right == columns_ - 1 && shift < height) {
    // Full rows lie one after another: the rows that stay move at once.
    const int kept = height - shift;
    const uint32_t to = down ? uint32_t(top + shift) : top, from = down ? top : uint32_t(top + shift);
    std::memmove(shadow + to * columns_ * 2, shadow + from * columns_ * 2, size_t(kept) * rowBytes);
    const uint32_t freed = down ? top : uint32_t(top + kept);
    for (size_t b = 0; b < size_t(shift) * rowBytes; b += 2) {
      shadow[freed * columns_ * 2 + b] = static_cast<uint8_t>(blank);
      shadow[freed * columns_ * 2 + b + 1] = static_cast<uint8_t>(blank >> 8);
    }
    return;
  }
  for (int i = 0; i < height; ++i) {
    int row = down ? bottom - i : top + i;
    int from = down ? row - shift : row + shift;
    bool moves = down ? from >= top : from <= bottom;
    uint8_t* to = shadow + (uint32_t(row) * columns_ + left) * 2;
    if (moves) {
      std::memmove(to, shadow + (uint32_t(from) * columns_ + left) * 2, rowBytes);
      continue;
    }
    for (size_t b = 0; b < rowBytes; b += 2) {
      to[b] = static_cast<uint8_t>(blank);
      to[b + 1] = static_cast<uint8_t>(blank >> 8);
    }
  }
}

void IbmBios::ShowRect(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, bool damage) {
  const uint8_t* shadow = bus_.Memory() + Bus::Linear(kIbmShadowSegment, kIbmShadowOffset);
  if (left == 0 && right == columns_ - 1 && std::endian::native == std::endian::little) {
    // Full rows: one copy, and each row's damage spans it.
    const uint32_t first = uint32_t{top} * columns_, cells = uint32_t(bottom - top + 1) * columns_;
    std::memcpy(&visible_[first], shadow + first * 2, cells * 2);
    if (damage) bus_.MarkCells(first, cells);
    return;
  }
  for (uint16_t row = top; row <= bottom; ++row) {
    const uint32_t first = uint32_t{row} * columns_ + left;
    const uint32_t cells = uint32_t(right - left + 1);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&visible_[first], shadow + first * 2, cells * 2);  // the words as they are
    } else {
      for (uint32_t cell = first; cell < first + cells; ++cell)
        visible_[cell] = static_cast<uint16_t>(shadow[cell * 2] | shadow[cell * 2 + 1] << 8);
    }
    if (damage) {  // the row's span at once
      bus_.MarkDamage(left, row);
      bus_.MarkDamage(right, row);
    }
  }
}

// AH=FFh: the count is cut at the end of the buffer.
void IbmBios::Show(uint32_t firstCell, uint32_t count) {
  count = std::min(count, ShadowCells() - firstCell);
  if (count == 0) return;
  const uint8_t* from = bus_.Memory() + Bus::Linear(kIbmShadowSegment, kIbmShadowOffset) + firstCell * 2;
  uint16_t* to = visible_.data() + firstCell;
  for (uint32_t i = 0; i < count; ++i) to[i] = Bus::LoadLittle(from + i * 2);
  bus_.MarkCells(firstCell, count);
  bus_.Notify(&MachineObserver::ScreenChanged);
}

// --- INT 16h --------------------------------------------------------------------------

void IbmBios::Keyboard(Registers& regs) {
  const uint8_t function = regs.ah();
  if ((function == kIbmReadKey || function == kIbmKeyStatus) && keyboard_.Buffered() == 0) bus_.AskHostForKeys();
  switch (function) {
    case kIbmReadKey: {  // AX = the next word; nothing waiting gives 0 (the machine never blocks)
      regs.ax = keyboard_.PopWord().value_or(0);
      return;
    }
    case kIbmKeyStatus: {  // zero flag clear and AX = the next word, which stays
      std::optional<uint16_t> word = keyboard_.PeekWord();
      if (word) {
        regs.ax = *word;
        regs.flags &= static_cast<uint16_t>(~kZeroFlag);
      } else {
        regs.flags |= kZeroFlag;
      }
      return;
    }
    case kIbmShiftFlags:  // AL = shift state
      regs.setAl(bus_.ReadByteAt(kIbmShiftStateRef));
      return;
    case kIbmExtShiftFlags:  // AL = shift state, AH = the extended byte
      regs.setAl(bus_.ReadByteAt(kIbmShiftStateRef));
      regs.setAh(bus_.ReadByteAt(kIbmShiftStateExtRef));
      return;
    default:  // the program uses no other function
      return;
  }
}
