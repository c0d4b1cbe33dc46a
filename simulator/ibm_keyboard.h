#pragma once
// The IBM keyboard: typed events waiting for INT 09h, the BIOS handler that INT 09h starts
// at, the BIOS keyboard buffer and shift bytes in the data area that INT 16h reads, and the
// key bytes that DOS console input takes from the buffer.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "simulator/part_bus.h"


class IbmKeyboard {
 public:
  explicit IbmKeyboard(PartBus bus) : bus_(bus) {}

  void Reset();  // an empty buffer, head and tail at its start

  // Events from the host; delivered one INT 09h each.
  bool TypeKey(uint8_t code, uint8_t scan);
  void TypeShift(uint8_t bits);
  size_t Room() const;  // keys the buffer can still take, counting events not yet delivered

  // The BIOS takes the next event before it runs the INT 09h vector for it.
  bool EventWaiting() const { return !events_.empty(); }
  void TakeEvent();
  // The BIOS INT 09h handler: the taken event into the buffer or the shift bytes.
  void BiosHandler();

  // The buffer's words for INT 16h.
  size_t Buffered() const;
  std::optional<uint16_t> PeekWord() const;
  std::optional<uint16_t> PopWord();
  // INT 21h AH=06h: the next key byte; an extended key gives 00h, then its scan code.
  std::optional<uint8_t> ReadConsoleByte();

 private:
  struct Event {
    uint8_t code = 0;
    uint8_t scan = 0;
    bool shiftOnly = false;  // code holds the shift bits
  };

  PartBus bus_;
  std::deque<Event> events_;
  std::optional<Event> current_;       // taken, not yet handled
  std::optional<uint8_t> pendingScan_;  // second byte of an extended key
};
