#pragma once
// DOS as both families have it: INT 21h AH=06h (a key without waiting, or a byte out),
// INT 28h (idle), INT 29h (fast console output), the device "CON", and the raw bytes a
// test or host pushes ahead of the keyboard.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "simulator/dos_console.h"
#include "simulator/part_bus.h"

class FamilyBios;
struct Registers;

class Dos {
 public:
  // Registers INT 21h, INT 28h and INT 29h on the bus; the console moves the given cursors.
  Dos(PartBus bus, FamilyBios& family, std::vector<ConsoleCursor> cursors);

  void WriteConsole(const uint8_t* bytes, size_t count) { console_.Write(bytes, count); }
  uint32_t Bells() const { return console_.Bells(); }
  void PushKey(uint8_t code) { keys_.push_back(code); }
  size_t PendingKeys() const { return keys_.size(); }

 private:
  void Int21(Registers& regs);
  std::optional<uint8_t> ReadConsoleKey();

  PartBus bus_;
  FamilyBios& family_;
  DosConsole console_;
  std::deque<uint8_t> keys_;  // PushKey
};
