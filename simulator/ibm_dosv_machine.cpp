// IBM PC/AT with DOS/V: BIOS data area, the shadow buffer behind INT 10h AH=FEh/FFh, the
// visible screen it is shown on, INT 16h, and the speaker on counter 2 and port 61h.
#include <algorithm>
#include <bit>
#include <cstring>

#include "simulator/machine.h"

namespace {
// The shadow buffer and its offsets stay inside one segment.
constexpr uint32_t kMaxShadowCells = (0x10000 - kIbmShadowOffset) / 2;
constexpr uint8_t kIbmSpeakerStart = 0x30;  // bits 0-1 off; the others must survive a beep
constexpr uint16_t kIbmStartBeepDivisor = 0x0533;
}  // namespace

void Machine::BuildIbm() {
  columns_ = std::max<uint16_t>(config_.columns, 1);
  screenRows_ = std::max<uint16_t>(config_.rows, 1);
  while (uint32_t{columns_} * screenRows_ > kMaxShadowCells) --screenRows_;
  WriteByteAt(kIbmVideoModeRef, config_.ibmVideoMode);
  WriteWordAt(kIbmColumnsRef, columns_);
  WriteByteAt(kIbmLastRowRef, static_cast<uint8_t>(screenRows_ - 1));
  WriteByteAt(kIbmCursorColumnRef, static_cast<uint8_t>(std::min<uint16_t>(config_.cursorCol, columns_ - 1)));
  WriteByteAt(kIbmCursorRowRef, static_cast<uint8_t>(std::min<uint16_t>(config_.cursorRow, screenRows_ - 1)));
  WriteWordAt(kIbmCursorShapeRef, config_.startCursorShape);
  uint16_t blank = static_cast<uint16_t>(' ' | config_.startAttribute << 8);
  for (uint32_t cell = 0; cell < ShadowCells(); ++cell) SetShadowWord(cell, blank);
  visible_.assign(ShadowCells(), blank);
  ibmKeyboard_.Reset();
  ports_[kIbmSpeakerPort] = kIbmSpeakerStart;
  timer_.Preset(kIbmSpeakerCounter - kIbmTimerCounter0, kIbmSpeakerControl, kIbmStartBeepDivisor);
  UpdateTone();
}

// Ports 40h-43h are the timer chip; the speaker port gates counter 2.
void Machine::IbmPortOut(uint16_t port, uint8_t value) {
  if (port == kIbmTimerControl) return timer_.ControlWrite(value);
  if (port >= kIbmTimerCounter0 && port < kIbmTimerControl) {
    if (timer_.CounterWrite(static_cast<uint8_t>(port - kIbmTimerCounter0), value)) UpdateTone();
    return;
  }
  ports_[port] = value;
  if (port == kIbmSpeakerPort) UpdateTone();
}

uint16_t Machine::ShadowWord(uint32_t cell) const {
  return ReadWord(kIbmShadowSegment, static_cast<uint16_t>(kIbmShadowOffset + cell * 2));
}

void Machine::SetShadowWord(uint32_t cell, uint16_t word) {
  WriteWord(kIbmShadowSegment, static_cast<uint16_t>(kIbmShadowOffset + cell * 2), word);
}

void Machine::IbmVideo(Registers& regs) {
  // The cursor bytes of page BH, for the two cursor calls only: the refresh is far more frequent.
  auto page = [&regs] { return static_cast<uint8_t>(regs.bh() & 7); };
  auto cursorBytes = [&page] {
    return FarPtr{kIbmCursorColumnRef.segment, static_cast<uint16_t>(kIbmCursorColumnRef.offset + page() * 2)};
  };
  switch (regs.ah()) {
    case kIbmSetCursorShape:  // cursor shape: CH start line (2000h hides), CL end line
      WriteWordAt(kIbmCursorShapeRef, regs.cx);
      if ((regs.ch() & 0x60) != 0x20) cursorShapeSet_ = true;
      Notify(&MachineObserver::CursorChanged);
      return;
    case kIbmSetCursor: {  // set the cursor of page BH: DH row, DL column
      const FarPtr cursorAt = cursorBytes();
      WriteByteAt(cursorAt, regs.dl());
      WriteByte(cursorAt.segment, static_cast<uint16_t>(cursorAt.offset + 1), regs.dh());
      if (page() == 0) Notify(&MachineObserver::CursorChanged);
      return;
    }
    case kIbmGetCursor:  // get the cursor of page BH and the shape
      regs.dx = ReadWordAt(cursorBytes());  // column low, row high
      regs.cx = ReadWordAt(kIbmCursorShapeRef);
      return;
    case kIbmScrollUp:  // scroll up AL lines (0 blanks), BH fill, CH,CL to DH,DL
    case kIbmScrollDown:  // scroll down
      IbmScroll(regs.ch(), regs.cl(), regs.dh(), regs.dl(), regs.al(), regs.bh(),
                regs.ah() == kIbmScrollDown);
      return;
    case kIbmReadCell: {  // character and attribute under the cursor of page 0
      uint16_t col = std::min<uint16_t>(ReadByteAt(kIbmCursorColumnRef),
                                        columns_ - 1);
      uint16_t row = std::min<uint16_t>(ReadByteAt(kIbmCursorRowRef),
                                        screenRows_ - 1);
      regs.ax = ShadowWord(uint32_t{row} * columns_ + col);
      return;
    }
    case kIbmGetShadowBuffer:  // the shadow buffer: not the text memory the caller names
      regs.es = kIbmShadowSegment;
      regs.di = kIbmShadowOffset;
      return;
    case kIbmRefreshShadow: {  // show CX cells of the shadow buffer from ES:DI
      uint32_t at = Linear(regs.es, regs.di);
      uint32_t base = Linear(kIbmShadowSegment, kIbmShadowOffset);
      if (at < base || at >= base + ShadowCells() * 2) return;
      IbmShow((at - base) / 2, regs.cx);
      return;
    }
    default:  // the program uses no other function
      return;
  }
}

void Machine::IbmScroll(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t lines,
                        uint8_t attr, bool down) {
  bottom = static_cast<uint8_t>(std::min<uint16_t>(bottom, screenRows_ - 1));
  right = static_cast<uint8_t>(std::min<uint16_t>(right, columns_ - 1));
  if (top > bottom || left > right) return;
  IbmScrollShadow(top, left, bottom, right, lines, attr, down);
  IbmShowRect(top, left, bottom, right, true);
  Notify(&MachineObserver::ScreenChanged);
}

// Rows of the rectangle move by lines; the freed rows are blanked. Lines 0, or as many as
// the rectangle has rows, blank it all. The corners are inside the screen.
void Machine::IbmScrollShadow(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right,
                              uint8_t lines, uint8_t attr, bool down) {
  int height = bottom - top + 1;
  int shift = (lines == 0 || lines >= height) ? height : lines;
  uint16_t blank = static_cast<uint16_t>(' ' | attr << 8);
  // The shadow buffer lies whole inside its segment: a row's cells are adjacent bytes.
  uint8_t* shadow = memory_.get() + Linear(kIbmShadowSegment, kIbmShadowOffset);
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

void Machine::IbmShowRect(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right,
                          bool damage) {
  const uint8_t* shadow = memory_.get() + Linear(kIbmShadowSegment, kIbmShadowOffset);
  if (left == 0 && right == columns_ - 1 && std::endian::native == std::endian::little) {
    // Full rows: one copy, and each row's damage spans it.
    const uint32_t first = uint32_t{top} * columns_, cells = uint32_t(bottom - top + 1) * columns_;
    std::memcpy(&visible_[first], shadow + first * 2, cells * 2);
    if (damage) damage_.MarkCells(first, cells);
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
      MarkDamage(left, row);
      MarkDamage(right, row);
    }
  }
}

// AH=FFh: the count is cut at the end of the buffer.
void Machine::IbmShow(uint32_t firstCell, uint32_t count) {
  count = std::min(count, ShadowCells() - firstCell);
  if (count == 0) return;
  const uint8_t* from = memory_.get() + Linear(kIbmShadowSegment, kIbmShadowOffset) + firstCell * 2;
  uint16_t* to = visible_.data() + firstCell;
  for (uint32_t i = 0; i < count; ++i) to[i] = LoadLittle(from + i * 2);
  damage_.MarkCells(firstCell, count);
  Notify(&MachineObserver::ScreenChanged);
}
