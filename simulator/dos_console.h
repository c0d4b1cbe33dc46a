#pragma once
// The DOS console (CON, INT 29h, INT 21h AH=06h output): bytes at the cursor of the
// family's work area, and on PC-98 the escape sequences it takes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/machine_map.h"

class Machine;

class DosConsole {
 public:
  explicit DosConsole(Machine& machine) : machine_(machine) {}

  void Write(const uint8_t* bytes, size_t count);
  bool CursorHidden() const { return cursorHidden_; }  // ESC "[>5h"
  uint32_t Bells() const { return bells_; }

 private:
  struct CursorArea {  // a work area whose cursor bytes the console moves
    FarPtr column, row;
    uint16_t columns;
    uint8_t lastRow;
    bool moves, own;
  };

  void Byte(uint8_t byte);
  void Move(const CursorArea& area, uint8_t byte);
  bool Pc98Escape(uint8_t byte);
  void Pc98Sequence();
  void Put(uint16_t col, uint16_t row, uint8_t byte);
  void Scroll(uint8_t lastRow);

  Machine& machine_;
  std::vector<uint8_t> escape_;  // PC-98: a sequence being read
  bool cursorHidden_ = false;
  uint32_t bells_ = 0;
};
