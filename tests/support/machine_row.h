#pragma once
// A row of the simulated screen as text: single-byte codes as they are, '*' for any other
// cell (a half of a double-byte character).
#include <string>

#include "simulator/machine.h"

inline std::string MachineRow(const Machine& machine, uint16_t row, uint16_t from = 0, uint16_t count = 80) {
  std::string text;
  for (uint16_t col = from; col < from + count; ++col) {
    VisibleCell cell = machine.Cell(col, row);
    text += cell.code < 0x100 ? static_cast<char>(cell.code) : '*';
  }
  return text;
}
