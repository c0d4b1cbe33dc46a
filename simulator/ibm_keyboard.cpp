/*
 * Carries typed keys from the host into the ring of words in the BIOS data area and out again to
 * its readers. TypeKey and TypeShift queue events, TakeEvent moves the oldest into current_, and
 * BiosHandler then stores its key or shift bits. PopWord and ReadConsoleByte consume from the same
 * ring, so a key taken by one is gone for the other. Head and tail live in the simulated memory,
 * where the running program can change them too.
 */
#include "simulator/ibm_keyboard.h"

#include "simulator/bus.h"

namespace {
constexpr uint16_t kBufferBytes = kIbmKeyBufferEnd - kIbmKeyBufferStart;
constexpr size_t kBufferKeys = kBufferBytes / 2 - 1;  // one word stays free: head == tail is empty
constexpr uint8_t kShiftKeyBits = kIbmShiftKeys | kIbmCtrlKey | kIbmAltKey;
constexpr uint8_t kExtendedCode = 0x00;
constexpr uint8_t kExtendedCodeE0 = 0xE0;

// Wraps from the last word to the start of the ring, so offsets must be advanced through here and
// not by adding 2.
uint16_t NextSlot(uint16_t offset) {
  offset = static_cast<uint16_t>(offset + 2);
  return offset >= kIbmKeyBufferEnd ? kIbmKeyBufferStart : offset;
}
}  // namespace

void IbmKeyboard::Reset() {
  bus_.WriteWordAt(kIbmKeyHeadRef, kIbmKeyBufferStart);
  bus_.WriteWordAt(kIbmKeyTailRef, kIbmKeyBufferStart);
  events_.clear();
  current_.reset();
  pendingScan_.reset();
}

bool IbmKeyboard::TypeKey(uint8_t code, uint8_t scan) {
  if (Room() == 0) return false;
  events_.push_back({code, scan, false});
  return true;
}

// Shift events skip the Room check because they take no word in the buffer.
void IbmKeyboard::TypeShift(uint8_t bits) {
  events_.push_back({static_cast<uint8_t>(bits & kShiftKeyBits), 0, true});
}

size_t IbmKeyboard::Room() const {
  size_t taken = Buffered();
  for (const Event& event : events_) taken += event.shiftOnly ? 0 : 1;
  // A key between TakeEvent and BiosHandler is in neither the queue nor the ring, but still needs
  // a slot.
  if (current_ && !current_->shiftOnly) ++taken;
  return taken >= kBufferKeys ? 0 : kBufferKeys - taken;
}

// Words between head and tail; a program may have moved either, so both are read each time.
size_t IbmKeyboard::Buffered() const {
  uint16_t head = bus_.ReadWordAt(kIbmKeyHeadRef);
  uint16_t tail = bus_.ReadWordAt(kIbmKeyTailRef);
  // Adding the size first keeps a wrapped tail positive: in a 32-byte ring, head at byte 30 and
  // tail at byte 2 give (2 - 30 + 32) / 2 = 2 words.
  return static_cast<size_t>((tail - head + kBufferBytes) % kBufferBytes) / 2;
}

// Needs a waiting event, since front() on an empty deque is undefined. An earlier event that never
// reached BiosHandler is overwritten.
void IbmKeyboard::TakeEvent() {
  current_ = events_.front();
  events_.pop_front();
}

void IbmKeyboard::BiosHandler() {
  if (!current_) return;  // a second call for the same event
  Event event = *current_;
  current_.reset();
  if (event.shiftOnly) {
    uint8_t state = bus_.ReadByteAt(kIbmShiftStateRef);
    // Replaces the held-key bits and keeps the rest: state 41h with Ctrl (04h) now held becomes
    // 44h.
    bus_.WriteByteAt(kIbmShiftStateRef, static_cast<uint8_t>((state & ~kShiftKeyBits) | event.code));
    return;
  }
  uint16_t tail = bus_.ReadWordAt(kIbmKeyTailRef);
  uint16_t next = NextSlot(tail);
  if (next == bus_.ReadWordAt(kIbmKeyHeadRef)) return;  // full
  bus_.WriteWord(kIbmBiosDataSegment, tail, static_cast<uint16_t>(event.scan << 8 | event.code));
  bus_.WriteWordAt(kIbmKeyTailRef, next);
}

std::optional<uint16_t> IbmKeyboard::PeekWord() const {
  if (Buffered() == 0) return std::nullopt;
  uint16_t head = bus_.ReadWordAt(kIbmKeyHeadRef);
  return bus_.ReadWord(kIbmBiosDataSegment, head);
}

std::optional<uint16_t> IbmKeyboard::PopWord() {
  std::optional<uint16_t> word = PeekWord();
  if (!word) return word;
  uint16_t head = bus_.ReadWordAt(kIbmKeyHeadRef);
  bus_.WriteWordAt(kIbmKeyHeadRef, NextSlot(head));
  return word;
}

std::optional<uint8_t> IbmKeyboard::ReadConsoleByte() {
  // The second half goes out before the buffer is looked at, so no other key can split the pair.
  if (pendingScan_) {
    uint8_t scan = *pendingScan_;
    pendingScan_.reset();
    return scan;
  }
  std::optional<uint16_t> word = PopWord();
  if (!word) return std::nullopt;
  uint8_t code = static_cast<uint8_t>(*word);
  const uint8_t scan = static_cast<uint8_t>(*word >> 8);
  // E0h is the grey keys' prefix only with a scan code: typed as text (a Shift-JIS byte)
  // its scan code is 0.
  const bool extended = code == kExtendedCode || (code == kExtendedCodeE0 && scan != 0);
  if (!extended) return code;
  // E0h with scan code 48h gives 00h now and 48h on the next call.
  pendingScan_ = scan;
  return kExtendedCode;
}
