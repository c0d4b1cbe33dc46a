#pragma once
// What a host is told by the machine; every call comes from inside a service call.
#include <cstddef>
#include <cstdint>

class MachineObserver {
 public:
  virtual ~MachineObserver() = default;
  virtual void ScreenChanged() {}                          // cells were marked in the damage record
  virtual void ConsoleOutput(const uint8_t*, size_t) {}    // DOS console bytes (CON, INT 29h, AH=06h)
  virtual void CursorChanged() {}                          // place, visibility or shape
  virtual void ToneChanged(bool /*on*/, uint32_t /*hz*/) {}
  virtual void Bell() {}                                   // BEL reached the DOS console
  virtual void KeyPoll() {}                                // the program polls an empty key queue
  virtual void WaitingForKey() {}                          // the program waits for a key (DOS idle)
  virtual void InterruptsOpened() {}                       // EnableInterrupts: a timed wait loops on it
};
