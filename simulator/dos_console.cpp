// The console draws into the screen without marking damage, since a terminal host passes
// the same bytes through raw; a host without raw output asks for damage in its config.
#include "simulator/dos_console.h"

#include <algorithm>
#include <string_view>

#include "simulator/machine.h"

namespace {
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr size_t kLongestSequence = 16;  // no sequence the console knows is longer
}  // namespace

// The observer gets only what the console draws or moves by: the bytes of an escape
// sequence the console takes are not text, even when they come one call at a time.
void DosConsole::Write(const uint8_t* bytes, size_t count) {
  if (bytes == nullptr || count == 0) return;
  MachineObserver* observer = machine_.observer_;
  size_t runStart = 0;
  for (size_t i = 0; i < count; ++i) {
    if (machine_.IsPc98() && Pc98Escape(bytes[i])) {
      if (observer && i > runStart) observer->ConsoleOutput(bytes + runStart, i - runStart);
      runStart = i + 1;
      continue;
    }
    Byte(bytes[i]);
  }
  if (observer && count > runStart) observer->ConsoleOutput(bytes + runStart, count - runStart);
}

void DosConsole::Byte(uint8_t byte) {
  if (byte == kBel) {
    ++bells_;
    machine_.Notify(&MachineObserver::Bell);
    return;
  }
  const MachineConfig& config = machine_.Config();
  bool pc98 = false, ibm = false;
  switch (config.consoleCursorBytes) {
    case ConsoleCursorBytes::Family:
      pc98 = machine_.IsPc98();
      ibm = machine_.IsIbm();
      break;
    case ConsoleCursorBytes::None:
      break;
    case ConsoleCursorBytes::Both:
      pc98 = ibm = true;
      break;
  }
  uint8_t pc98LastRow = static_cast<uint8_t>(
      std::min<int>(machine_.ReadByteAt(kPc98LastScrollRowRef), kPc98ScreenRows - 1));
  uint16_t ibmColumns = machine_.IsIbm() ? machine_.ScreenColumns() : std::max<uint8_t>(config.columns, 1);
  uint16_t ibmRows = machine_.IsIbm() ? machine_.ScreenRows() : std::max<uint8_t>(config.rows, 1);
  const CursorArea areas[] = {
      {kPc98CursorColumnRef, kPc98CursorRowRef, kPc98Columns, pc98LastRow, pc98, machine_.IsPc98()},
      {kIbmCursorColumnRef, kIbmCursorRowRef, ibmColumns, static_cast<uint8_t>(ibmRows - 1), ibm,
       machine_.IsIbm()},
  };
  for (const CursorArea& area : areas)
    if (area.moves) Move(area, byte);
}

void DosConsole::Move(const CursorArea& area, uint8_t byte) {
  int col = std::min<int>(machine_.ReadByteAt(area.column), area.columns - 1);
  int row = std::min<int>(machine_.ReadByteAt(area.row), area.lastRow);
  switch (byte) {
    case kBs:  // back one, nothing erased
      if (col > 0) --col;
      break;
    case kCr:
      col = 0;
      break;
    case kLf:
      ++row;
      break;
    default:
      if (area.own) Put(static_cast<uint16_t>(col), static_cast<uint16_t>(row), byte);
      if (++col >= area.columns) {  // the last column wraps to the next line
        col = 0;
        ++row;
      }
      break;
  }
  if (row > area.lastRow) {
    if (area.own) Scroll(area.lastRow);
    row = area.lastRow;
  }
  machine_.WriteByteAt(area.column, static_cast<uint8_t>(col));
  machine_.WriteByteAt(area.row, static_cast<uint8_t>(row));
}

void DosConsole::Put(uint16_t col, uint16_t row, uint8_t byte) {
  uint32_t cell = uint32_t{row} * machine_.ScreenColumns() + col;
  if (machine_.IsIbm()) {
    // The BIOS teletype output keeps the cell's attribute and shows the cell.
    uint16_t word = static_cast<uint16_t>((machine_.ShadowWord(cell) & 0xFF00) | byte);
    machine_.SetShadowWord(cell, word);
    machine_.visible_[cell] = word;
  } else {
    machine_.Pc98SetText(cell, byte);
    machine_.Pc98SetAttr(cell, machine_.ReadByteAt(kPc98AttributeRef));
  }
  if (machine_.Config().consoleMarksDamage) {
    machine_.MarkDamage(col, row);
    machine_.Notify(&MachineObserver::ScreenChanged);
  }
}

// A line feed on the last line moves the console's rows up by one.
void DosConsole::Scroll(uint8_t lastRow) {
  bool damage = machine_.Config().consoleMarksDamage;
  if (machine_.IsIbm()) {
    uint16_t columns = machine_.ScreenColumns();
    uint8_t right = static_cast<uint8_t>(columns - 1);
    uint32_t cursorCell = uint32_t{lastRow} * columns + machine_.ReadByteAt(kIbmCursorColumnRef) % columns;
    uint8_t attr = static_cast<uint8_t>(machine_.ShadowWord(cursorCell) >> 8);
    machine_.IbmScrollShadow(0, 0, lastRow, right, 1, attr, false);
    machine_.IbmShowRect(0, 0, lastRow, right, damage);
  } else {
    machine_.Pc98Scroll(0, lastRow, 0, kPc98Columns, 1, ' ', machine_.ReadByteAt(kPc98AttributeRef), damage);
  }
  if (damage) machine_.Notify(&MachineObserver::ScreenChanged);
}

// PC-98: ESC "[" parameters final. The ones the system sends are acted on; the rest are
// swallowed as DOS would. True when the byte belongs to a sequence.
bool DosConsole::Pc98Escape(uint8_t byte) {
  if (escape_.empty()) {
    if (byte != kEsc) return false;
    escape_.push_back(byte);
    return true;
  }
  escape_.push_back(byte);
  if (escape_.size() == 2) {
    if (byte != '[') escape_.clear();  // ESC and one byte
    return true;
  }
  if (byte >= 0x40 && byte <= 0x7E) {  // the final byte
    Pc98Sequence();
    escape_.clear();
    return true;
  }
  if (escape_.size() >= kLongestSequence) escape_.clear();
  return true;
}

void DosConsole::Pc98Sequence() {
  std::string_view seq(reinterpret_cast<const char*>(escape_.data()) + 1, escape_.size() - 1);
  if (seq == "[>5h" || seq == "[>5l") {  // cursor hidden / shown
    cursorHidden_ = seq.back() == 'h';
    machine_.Notify(&MachineObserver::CursorChanged);
  } else if (seq == "[>1h" || seq == "[>1l") {  // function-key line hidden / shown
    machine_.pc98Keys_.ShowKeyLine(seq.back() == 'l');
  }
}
