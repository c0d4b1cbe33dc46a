// The DOS console (CON, INT 29h, INT 21h AH=06h): bytes at the cursor of the family's work
// area. It draws into the screen without marking damage, since a terminal host passes the
// same bytes through raw.
#include <algorithm>
#include <string_view>

#include "platform/machine/machine.h"

void Machine::ConsoleWrite(const uint8_t* bytes, size_t count) {
  if (bytes == nullptr || count == 0) return;
  for (size_t i = 0; i < count; ++i) ConsoleByte(bytes[i]);
  if (observer_) observer_->ConsoleOutput(bytes, count);
}

void Machine::ConsoleByte(uint8_t byte) {
  if (IsPc98() && Pc98Escape(byte)) return;
  if (byte == 0x07) {  // BEL
    ++bells_;
    Notify(&MachineObserver::Bell);
    return;
  }
  bool pc98 = false, ibm = false;
  switch (config_.consoleCursorBytes) {
    case ConsoleCursorBytes::Family:
      pc98 = IsPc98();
      ibm = IsIbm();
      break;
    case ConsoleCursorBytes::None:
      break;
    case ConsoleCursorBytes::Both:
      pc98 = ibm = true;
      break;
  }
  const ConsoleArea areas[] = {
      {kPc98DosSegment, kPc98CursorColumn, kPc98CursorRow, kPc98Columns,
       static_cast<uint8_t>(std::min<int>(ReadByte(kPc98DosSegment, kPc98LastScrollRow),
                                          kPc98ScreenRows - 1)),
       pc98, IsPc98()},
      {kIbmBiosDataSegment, kIbmCursorColumn, kIbmCursorRow,
       static_cast<uint16_t>(IsIbm() ? columns_ : std::max<uint8_t>(config_.columns, 1)),
       static_cast<uint8_t>((IsIbm() ? screenRows_ : std::max<uint8_t>(config_.rows, 1)) - 1),
       ibm, IsIbm()},
  };
  for (const ConsoleArea& area : areas) {
    if (!area.moves) continue;
    int col = std::min<int>(ReadByte(area.segment, area.colOffset), area.columns - 1);
    int row = std::min<int>(ReadByte(area.segment, area.rowOffset), area.lastRow);
    switch (byte) {
      case 0x08:  // BS: back one, nothing erased
        if (col > 0) --col;
        break;
      case 0x0D:
        col = 0;
        break;
      case 0x0A:
        ++row;
        break;
      default:
        if (area.own) ConsolePut(static_cast<uint16_t>(col), static_cast<uint16_t>(row), byte);
        if (++col >= area.columns) {  // the last column wraps to the next line
          col = 0;
          ++row;
        }
        break;
    }
    if (row > area.lastRow) {
      if (area.own) ConsoleScroll(area.lastRow);
      row = area.lastRow;
    }
    WriteByte(area.segment, area.colOffset, static_cast<uint8_t>(col));
    WriteByte(area.segment, area.rowOffset, static_cast<uint8_t>(row));
  }
}

void Machine::ConsolePut(uint16_t col, uint16_t row, uint8_t byte) {
  uint32_t cell = uint32_t{row} * columns_ + col;
  if (IsIbm()) {
    // The BIOS teletype output keeps the cell's attribute and shows the cell.
    uint16_t word = static_cast<uint16_t>((ShadowWord(cell) & 0xFF00) | byte);
    SetShadowWord(cell, word);
    visible_[cell] = word;
  } else {
    Pc98SetText(cell, byte);
    Pc98SetAttr(cell, ReadByte(kPc98DosSegment, kPc98Attribute));
  }
  if (config_.consoleMarksDamage) {
    MarkDamage(col, row);
    Notify(&MachineObserver::ScreenChanged);
  }
}

// A line feed on the last line moves the console's rows up by one.
void Machine::ConsoleScroll(uint8_t lastRow) {
  if (IsIbm()) {
    uint8_t attr = static_cast<uint8_t>(
        ShadowWord(uint32_t{lastRow} * columns_ + ReadByte(kIbmBiosDataSegment, kIbmCursorColumn) %
                                                      columns_) >>
        8);
    IbmScrollShadow(0, 0, lastRow, static_cast<uint8_t>(columns_ - 1), 1, attr, false);
    IbmShowRect(0, 0, lastRow, static_cast<uint8_t>(columns_ - 1), config_.consoleMarksDamage);
  } else {
    Pc98Scroll(0, lastRow, 0, kPc98Columns, 1, 0x20,
               ReadByte(kPc98DosSegment, kPc98Attribute), config_.consoleMarksDamage);
  }
  if (config_.consoleMarksDamage) Notify(&MachineObserver::ScreenChanged);
}

// The PC-98 console's escape sequences: ESC "[" parameters final. The ones the system sends
// are acted on; the rest are swallowed as DOS would.
bool Machine::Pc98Escape(uint8_t byte) {
  if (escape_.empty()) {
    if (byte != 0x1B) return false;
    escape_.push_back(byte);
    return true;
  }
  escape_.push_back(byte);
  if (escape_.size() == 2) {
    if (byte != '[') escape_.clear();  // ESC and one byte
    return true;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    std::string_view seq(reinterpret_cast<const char*>(escape_.data()) + 1, escape_.size() - 1);
    if (seq == "[>5h" || seq == "[>5l") {  // cursor hidden / shown
      escCursorHidden_ = seq.back() == 'h';
      Notify(&MachineObserver::CursorChanged);
    } else if (seq == "[>1h" || seq == "[>1l") {  // function-key line hidden / shown
      pc98Keys_.ShowKeyLine(seq.back() == 'l');
    }
    escape_.clear();
    return true;
  }
  if (escape_.size() >= 16) escape_.clear();  // no sequence is that long
  return true;
}
