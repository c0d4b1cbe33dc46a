#include "simulator/pc98_keys.h"

#include <algorithm>

#include "base/key_numbers.h"
#include "base/shift_jis.h"
#include "simulator/bus.h"
#include "simulator/pc98_text_planes.h"

namespace {

constexpr size_t kBufferKeys = 16;
constexpr size_t kKeyBuffer = 16;      // one key: the text, zero-ended
constexpr size_t kFunctionSlot = 16;   // record slot of keys 1-20
constexpr size_t kEditSlot = 6;        // record slot of keys 21-31

// The machine's definitions at start. F1-F10 start the commands typed most often; the
// editing keys send the cursor codes of this DOS console and ^R (insert) and DEL, the
// codes a DOS line editor takes; Shift+F1-F10, ROLL UP, ROLL DOWN and HELP are empty.
const char* const kStartTexts[Pc98Keys::kKeyCount] = {
    "dir ", "type ", "copy ", "del ", "ren ", "cd ", "md ", "rd ", "cls\r", "ver\r",
    "", "", "", "", "", "", "", "", "", "",
    "",      // 21 ROLL UP
    "",      // 22 ROLL DOWN
    "\x12",  // 23 INS
    "\x7F",  // 24 DEL
    "\x0B",  // 25 up
    "\x08",  // 26 left
    "\x0C",  // 27 right
    "\x0A",  // 28 down
    "\x1A",  // 29 CLR
    "",      // 30 HELP
    "\x1E",  // 31 HOME
};

// The key line: ten labels of six cells, F1-F5 and F6-F10 in two groups.
constexpr uint8_t kLabelCells = 6;
constexpr uint8_t kLabelColumns[10] = {4, 11, 18, 25, 32, 43, 50, 57, 64, 71};
constexpr uint8_t kLabelAttr = 0xE5;  // white, reverse, shown
constexpr uint8_t kLineAttr = 0xE1;   // white, shown
constexpr uint8_t kKeyLineRow = kPc98ScreenRows - 1;

}  // namespace

void Pc98Keys::Reset(bool keyLineShown) {
  for (uint8_t key = 1; key <= kKeyCount; ++key) texts_[key - 1] = kStartTexts[key - 1];
  buffer_.clear();
  expanding_.clear();
  // The start screen is not a change: nothing is marked for the hosts.
  keyLineShown_ = keyLineShown;
  bus_.WriteByteAt(kPc98KeyLineStateRef, keyLineShown ? 1 : 0);
  bus_.WriteByteAt(kPc98LastScrollRowRef, LastScrollRow(keyLineShown));
  if (keyLineShown) DrawKeyLine(false);
}

const std::string& Pc98Keys::Definition(uint8_t keyNumber) const {
  static const std::string none;
  return keyNumber >= 1 && keyNumber <= kKeyCount ? texts_[keyNumber - 1] : none;
}

bool Pc98Keys::TypeKey(uint8_t code) {
  if (Room() == 0) return false;
  buffer_.push_back({code, 0});
  return true;
}

bool Pc98Keys::TypeFunctionKey(uint8_t keyNumber) {
  if (Room() == 0 || keyNumber < 1 || keyNumber > kKeyCount) return false;
  buffer_.push_back({0, keyNumber});
  return true;
}

size_t Pc98Keys::Room() const { return kBufferKeys - std::min(buffer_.size(), kBufferKeys); }

void Pc98Keys::TypeShift(uint8_t bits) {
  bool wasShifted = Shifted();
  uint8_t state = bus_.ReadByteAt(kPc98ShiftStateRef);
  state = static_cast<uint8_t>(state & ~(kPc98ShiftKey | kPc98CtrlKey));
  if (bits & kIbmShiftKeys) state |= kPc98ShiftKey;
  if (bits & kIbmCtrlKey) state |= kPc98CtrlKey;
  bus_.WriteByteAt(kPc98ShiftStateRef, state);
  if (keyLineShown_ && wasShifted != Shifted()) DrawKeyLine(true);
}

bool Pc98Keys::Shifted() const {
  return bus_.ReadByteAt(kPc98ShiftStateRef) & kPc98ShiftKey;
}

std::optional<uint8_t> Pc98Keys::ReadConsoleByte() {
  // A programmed key takes its text as it is now; an empty text gives nothing.
  while (expanding_.empty() && !buffer_.empty()) {
    Key key = buffer_.front();
    buffer_.pop_front();
    if (key.keyNumber == 0) return key.code;
    const std::string& text = Definition(key.keyNumber);
    expanding_.assign(text.begin(), text.end());
  }
  if (expanding_.empty()) return std::nullopt;
  uint8_t byte = expanding_.front();
  expanding_.pop_front();
  return byte;
}

// --- INT DCh --------------------------------------------------------------------------

size_t Pc98Keys::Capacity(uint8_t keyNumber) { return keyNumber < kFirstEditKey ? kFunctionKeyBytes : kEditKeyBytes; }

// The all-keys record: keys 1-20 in 16-byte slots, then keys 21-31 in 6-byte slots; each
// slot holds the text and zeros after it.
size_t Pc98Keys::RecordSlot(uint8_t keyNumber) {
  if (keyNumber < kFirstEditKey) return (keyNumber - 1u) * kFunctionSlot;
  return (kFirstEditKey - 1u) * kFunctionSlot + (keyNumber - kFirstEditKey) * kEditSlot;
}

void Pc98Keys::KeyService(Registers& regs) {
  uint16_t key = regs.ax;
  bool set = regs.cl() == kDcSetKeys;
  if (key == 0) {
    set ? SetRecord(regs.ds, regs.dx) : ReadRecord(regs.ds, regs.dx);
  } else if (key <= kKeyCount) {
    uint8_t number = static_cast<uint8_t>(key);
    set ? SetKey(number, regs.ds, regs.dx) : ReadKey(number, regs.ds, regs.dx);
  }
}

void Pc98Keys::ReadKey(uint8_t keyNumber, uint16_t segment, uint16_t offset) {
  const std::string& text = Definition(keyNumber);
  for (size_t i = 0; i < kKeyBuffer; ++i) {
    uint8_t byte = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
    bus_.WriteByte(segment, static_cast<uint16_t>(offset + i), byte);
  }
}

void Pc98Keys::SetKey(uint8_t keyNumber, uint16_t segment, uint16_t offset) {
  SetText(keyNumber, segment, offset);
  if (keyLineShown_) DrawKeyLine(true);
}

// The text up to its zero byte, cut to the key's capacity.
void Pc98Keys::SetText(uint8_t keyNumber, uint16_t segment, uint16_t offset) {
  std::string text;
  for (size_t i = 0; i < Capacity(keyNumber); ++i) {
    uint8_t byte = bus_.ReadByte(segment, static_cast<uint16_t>(offset + i));
    if (byte == 0) break;
    text += static_cast<char>(byte);
  }
  texts_[keyNumber - 1] = text;
}

void Pc98Keys::ReadRecord(uint16_t segment, uint16_t offset) {
  for (uint8_t key = 1; key <= kKeyCount; ++key) {
    const std::string& text = Definition(key);
    size_t slot = key < kFirstEditKey ? kFunctionSlot : kEditSlot;
    for (size_t i = 0; i < slot; ++i) {
      uint8_t byte = i < text.size() ? static_cast<uint8_t>(text[i]) : 0;
      bus_.WriteByte(segment, static_cast<uint16_t>(offset + RecordSlot(key) + i), byte);
    }
  }
}

void Pc98Keys::SetRecord(uint16_t segment, uint16_t offset) {
  for (uint8_t key = 1; key <= kKeyCount; ++key)
    SetText(key, segment, static_cast<uint16_t>(offset + RecordSlot(key)));
  if (keyLineShown_) DrawKeyLine(true);
}

// --- the function-key line ------------------------------------------------------------

uint8_t Pc98Keys::LastScrollRow(bool shown) const {
  uint8_t last = static_cast<uint8_t>(std::clamp<int>(bus_.Config().rows, 1, kPc98ScreenRows) - 1);
  return shown ? std::min<uint8_t>(last, kKeyLineRow - 1) : last;
}

// Showing draws over the bottom row and hiding blanks it; nothing scrolls.
void Pc98Keys::ShowKeyLine(bool shown) {
  if (shown == keyLineShown_) return;
  keyLineShown_ = shown;
  bus_.WriteByteAt(kPc98KeyLineStateRef, shown ? 1 : 0);
  bus_.WriteByteAt(kPc98LastScrollRowRef, LastScrollRow(shown));
  if (shown) {
    DrawKeyLine(true);
    return;
  }
  uint32_t first = uint32_t{kKeyLineRow} * kPc98Columns;
  uint8_t attr = bus_.ReadByteAt(kPc98AttributeRef);
  for (uint32_t cell = first; cell < first + kPc98Columns; ++cell)
    planes_.PutCell(cell, ' ', attr, true);
  bus_.Notify(&MachineObserver::ScreenChanged);
}

// Labels of F1-F10, or of Shift+F1-F10 while Shift is held: the first six bytes of each
// text, control codes as spaces, a Shift-JIS pair in its two cells.
void Pc98Keys::DrawKeyLine(bool damage) {
  uint32_t first = uint32_t{kKeyLineRow} * kPc98Columns;
  for (uint32_t cell = first; cell < first + kPc98Columns; ++cell)
    planes_.PutCell(cell, ' ', kLineAttr, damage);
  uint8_t base = Shifted() ? 11 : 1;
  for (uint8_t label = 0; label < 10; ++label) {
    const std::string& text = Definition(static_cast<uint8_t>(base + label));
    uint32_t at = first + kLabelColumns[label];
    for (size_t i = 0; i < kLabelCells; ++i) {
      uint8_t byte = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
      if (IsShiftJisLead(byte) && i + 1 < kLabelCells && i + 1 < text.size()) {
        uint16_t jis = ShiftJisToJis(byte, static_cast<uint8_t>(text[i + 1]));
        uint16_t left = Pc98TextPlanes::PlaneLeft(jis);
        planes_.PutCell(at + i, left, kLabelAttr, damage);
        uint16_t right = IsOneCellJisRow(static_cast<uint8_t>(jis >> 8))
                             ? uint16_t{' '}
                             : static_cast<uint16_t>(left | Pc98TextPlanes::kRightHalf);
        planes_.PutCell(at + i + 1, right, kLabelAttr, damage);
        ++i;
        continue;
      }
      if (byte < ' ' || byte == 0x7F || IsShiftJisLead(byte)) byte = ' ';
      planes_.PutCell(at + i, byte, kLabelAttr, damage);
    }
  }
  if (damage) bus_.Notify(&MachineObserver::ScreenChanged);
}
