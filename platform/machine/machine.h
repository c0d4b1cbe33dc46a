#pragma once
// The simulated machine behind hardware/services.h: a 1 MiB real-mode address space,
// the interrupt vectors, the I/O ports the system uses and a clock. Hosts and tests
// build one, attach it, and look at what it shows.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "hardware/services.h"

enum class MachineFamily : uint8_t { Pc98, IbmDosV, Neither };
enum class Pc98TextLayout : uint8_t { A000, E000, BiosText };

struct MachineConfig {
  MachineFamily family = MachineFamily::IbmDosV;
  Pc98TextLayout layout = Pc98TextLayout::A000;  // PC-98 only
  uint8_t columns = 80;                          // IBM: any size; PC-98: always 80
  uint8_t rows = 25;                             // rows the console may use
  uint8_t cursorCol = 0;
  uint8_t cursorRow = 0;
  bool pc98FastClock = false;  // PC-98: bit 7 of 0000:0501 (timer clock 1,996,800 Hz)
  uint8_t startAttribute = 0x07;  // IBM: attribute of the cells at start
  uint16_t startCursorShape = 0x0607;  // IBM
};

// One change of the visible screen that a host may want to draw.
struct VisibleCell {
  uint16_t code = 0x20;  // IBM: character byte; PC-98: single byte or JIS code (J1 high, J2 low)
  uint8_t attr = 0;      // in the family's own attribute layout
  uint8_t part = 0;      // 0 single cell, 1 left half of a wide character, 2 right half
};

// What a host is told; every call comes from inside a service call.
class MachineObserver {
 public:
  virtual ~MachineObserver() = default;
  virtual void ScreenChanged() {}                          // cells marked in the damage record
  virtual void ConsoleOutput(const uint8_t*, size_t) {}    // DOS console bytes (CON, INT 29h, AH=06h)
  virtual void CursorChanged() {}                          // place, visibility or shape
  virtual void ToneChanged(bool /*on*/, uint32_t /*hz*/) {}
};

class Machine;
// The machine the services talk to; nullptr when none is attached.
void AttachMachine(Machine* machine);
Machine* AttachedMachine();
