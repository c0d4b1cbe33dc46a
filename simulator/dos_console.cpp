// The console draws into the screen without marking damage, since a terminal host passes
// the same bytes through raw; a host without raw output asks for damage in its config.
#include "simulator/dos_console.h"

#include <algorithm>
#include <utility>

#include "simulator/bus.h"

namespace {
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;
constexpr size_t kLongestSequence = 16;  // no sequence the console knows is longer
}  // namespace

DosConsole::DosConsole(PartBus bus, ConsoleScreen& screen, std::vector<ConsoleCursor> cursors)
    : bus_(bus), screen_(screen), cursors_(std::move(cursors)), readsEscapes_(screen.ReadsEscapes()) {}

// The observer gets only what the console draws or moves by: the bytes of an escape
// sequence the console takes are not text, even when they come one call at a time.
void DosConsole::Write(const uint8_t* bytes, size_t count) {
  if (bytes == nullptr || count == 0) return;
  MachineObserver* observer = bus_.Observer();
  size_t runStart = 0;
  for (size_t i = 0; i < count; ++i) {
    if (readsEscapes_ && Escape(bytes[i])) {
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
    bus_.Notify(&MachineObserver::Bell);
    return;
  }
  for (const ConsoleCursor& area : cursors_) Move(area, byte);
}

void DosConsole::Move(const ConsoleCursor& area, uint8_t byte) {
  const uint8_t lastRow = area.lastRowByte
                              ? std::min(bus_.ReadByteAt(*area.lastRowByte), area.lastRow)
                              : area.lastRow;
  int col = std::min<int>(bus_.ReadByteAt(area.column), area.columns - 1);
  int row = std::min<int>(bus_.ReadByteAt(area.row), lastRow);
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
  if (row > lastRow) {
    if (area.own) Scroll(lastRow);
    row = lastRow;
  }
  bus_.WriteByteAt(area.column, static_cast<uint8_t>(col));
  bus_.WriteByteAt(area.row, static_cast<uint8_t>(row));
}

void DosConsole::Put(uint16_t col, uint16_t row, uint8_t byte) {
  screen_.PutConsoleByte(col, row, byte);
  if (bus_.Config().consoleMarksDamage) {
    bus_.MarkDamage(col, row);
    bus_.Notify(&MachineObserver::ScreenChanged);
  }
}

void DosConsole::Scroll(uint8_t lastRow) {
  bool damage = bus_.Config().consoleMarksDamage;
  screen_.ScrollConsole(lastRow, damage);
  if (damage) bus_.Notify(&MachineObserver::ScreenChanged);
}

// ESC "[" parameters final, handed whole to the screen, which acts on those it knows; the
// rest are swallowed as DOS would. True when the byte belongs to a sequence.
bool DosConsole::Escape(uint8_t byte) {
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
    screen_.ConsoleSequence(
        std::string_view(reinterpret_cast<const char*>(escape_.data()) + 1, escape_.size() - 1));
    escape_.clear();
    return true;
  }
  if (escape_.size() >= kLongestSequence) escape_.clear();
  return true;
}
