#pragma once
// The DOS console (CON, INT 29h, INT 21h AH=06h output): bytes at the cursor bytes of the
// work areas it moves, drawn on the family's screen, and the escape sequences of a family
// whose console reads them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/machine_map.h"
#include "simulator/part_bus.h"


// What the DOS console draws on: the screen of the machine's family.
class ConsoleScreen {
 public:
  virtual ~ConsoleScreen() = default;
  virtual void PutConsoleByte(uint16_t /*col*/, uint16_t /*row*/, uint8_t /*byte*/) {}
  // A line feed on the last line: rows 0..lastRow move up by one.
  virtual void ScrollConsole(uint8_t /*lastRow*/, bool /*damage*/) {}
  virtual bool ReadsEscapes() const { return false; }
  // A whole sequence, after its ESC: "[>5h" and the like.
  virtual void ConsoleSequence(std::string_view /*sequence*/) {}
};

// A work area whose cursor bytes the console moves.
struct ConsoleCursor {
  FarPtr column, row;
  uint16_t columns = 0;
  uint8_t lastRow = 0;
  std::optional<FarPtr> lastRowByte;  // the last row is this byte, at most lastRow
  bool own = false;                   // the family's own: the bytes are drawn on its screen
};

class DosConsole {
 public:
  DosConsole(PartBus bus, ConsoleScreen& screen, std::vector<ConsoleCursor> cursors);

  void Write(const uint8_t* bytes, size_t count);
  uint32_t Bells() const { return bells_; }

 private:
  void Byte(uint8_t byte);
  void Move(const ConsoleCursor& area, uint8_t byte);
  bool Escape(uint8_t byte);
  void Put(uint16_t col, uint16_t row, uint8_t byte);
  void Scroll(uint8_t lastRow);

  PartBus bus_;
  ConsoleScreen& screen_;
  std::vector<ConsoleCursor> cursors_;
  bool readsEscapes_;
  std::vector<uint8_t> escape_;  // a sequence being read
  uint32_t bells_ = 0;
};
