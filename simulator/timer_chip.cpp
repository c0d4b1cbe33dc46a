#include "simulator/timer_chip.h"

namespace {
constexpr uint8_t kReadBack = 3;        // counter field 3: the read-back command
constexpr uint8_t kAccessMask = 0x30;   // 00: latch command
constexpr uint8_t kAccessLow = 1;
constexpr uint8_t kAccessHigh = 2;
}  // namespace

void TimerChip::Preset(uint8_t counter, uint8_t control, uint16_t divisor) {
  if (counter < kCounters) counters_[counter] = {control, divisor, 0, false};
}

// Mode/control word: counter in bits 7-6, access in bits 5-4.
void TimerChip::ControlWrite(uint8_t value) {
  uint8_t counter = value >> 6;
  if (counter == kReadBack || (value & kAccessMask) == 0) return;  // read-back and latch
  counters_[counter].control = value;
  counters_[counter].highNext = false;
}

bool TimerChip::CounterWrite(uint8_t counter, uint8_t value) {
  if (counter >= kCounters) return false;
  Counter& c = counters_[counter];
  switch ((c.control & kAccessMask) >> 4) {
    case kAccessLow:  // low byte only
      c.divisor = static_cast<uint16_t>((c.divisor & 0xFF00) | value);
      return true;
    case kAccessHigh:  // high byte only
      c.divisor = static_cast<uint16_t>((c.divisor & 0x00FF) | value << 8);
      return true;
    default:  // low then high; the count is loaded with the high byte
      if (!c.highNext) {
        c.pendingLow = value;
        c.highNext = true;
        return false;
      }
      c.divisor = static_cast<uint16_t>(c.pendingLow | value << 8);
      c.highNext = false;
      return true;
  }
}

uint16_t TimerChip::Divisor(uint8_t counter) const {
  return counter < kCounters ? counters_[counter].divisor : 0;
}

uint8_t TimerChip::Control(uint8_t counter) const {
  return counter < kCounters ? counters_[counter].control : 0;
}
