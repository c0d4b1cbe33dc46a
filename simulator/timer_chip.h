#pragma once
// The 8253/8254 interval timer's three counters as programs write them: a mode/control
// word per counter and the divisor, loaded a byte or two at a time.
#include <cstdint>

class TimerChip {
 public:
  void Reset() { *this = TimerChip{}; }
  // A counter programmed as the machine leaves it at start.
  void Preset(uint8_t counter, uint8_t control, uint16_t divisor);
  void ControlWrite(uint8_t value);
  // True when the write completed a divisor.
  bool CounterWrite(uint8_t counter, uint8_t value);
  uint16_t Divisor(uint8_t counter) const;  // as written; 0 stands for 65536
  uint8_t Control(uint8_t counter) const;   // last mode/control word for it

 private:
  struct Counter {
    uint8_t control = 0;
    uint16_t divisor = 0;
    uint8_t pendingLow = 0;
    bool highNext = false;
  };
  static constexpr uint8_t kCounters = 3;
  Counter counters_[kCounters];
};
