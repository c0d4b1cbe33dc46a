#pragma once
// The BIOS of an IBM PC/AT with DOS/V: the data area (segment 0040), the shadow buffer
// behind INT 10h AH=FEh/FFh and the visible screen it is shown on, the keyboard with INT 09h
// and INT 16h, the timer tick, and the speaker on counter 2 and port 61h.
#include <cstdint>
#include <vector>

#include "simulator/family_bios.h"
#include "simulator/ibm_keyboard.h"
#include "simulator/part_bus.h"

class IbmBios final : public FamilyBios {
 public:
  // Fills the data area and the screen and registers INT 09h, INT 10h, INT 16h and the ports.
  explicit IbmBios(PartBus bus);

  // InterruptSource
  uint64_t NextTimerDue() const override { return nextTick_; }
  void DeliverDue(uint64_t now) override;
  void DeliverKeyEvents() override;
  bool KeyEventWaiting() const override { return keyboard_.EventWaiting(); }

  // ConsoleScreen: the BIOS teletype output the DOS console uses.
  void PutConsoleByte(uint16_t col, uint16_t row, uint8_t byte) override;
  void ScrollConsole(uint8_t lastRow, bool damage) override;

  bool TypeKey(uint8_t code, uint8_t scan) override { return keyboard_.TypeKey(code, scan); }
  void TypeShift(uint8_t bits) override { keyboard_.TypeShift(bits); }
  size_t KeyboardRoom() const override { return keyboard_.Room(); }
  void SetShiftState(uint8_t bits) override;
  std::optional<uint8_t> ReadConsoleByte() override { return keyboard_.ReadConsoleByte(); }

  VisibleCell Cell(uint32_t index) const override;
  MachineCursor Cursor() const override;

 private:
  void Video(Registers& regs);     // INT 10h
  void Keyboard(Registers& regs);  // INT 16h
  bool PortOut(uint16_t port, uint8_t value);
  void UpdateTone();
  void DeliverTicks(uint64_t now);
  void Scroll(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t lines,
              uint8_t attr, bool down);
  void ScrollShadow(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t lines,
                    uint8_t attr, bool down);
  void ShowRect(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, bool damage);
  void Show(uint32_t firstCell, uint32_t count);
  uint32_t ShadowCells() const { return uint32_t{columns_} * rows_; }
  uint16_t ShadowWord(uint32_t cell) const;
  void SetShadowWord(uint32_t cell, uint16_t word);

  uint16_t columns_ = 80;
  uint16_t rows_ = 25;
  IbmKeyboard keyboard_{bus_};
  std::vector<uint16_t> visible_;  // char | attr << 8 per cell
  uint64_t nextTick_ = kIbmTickMicros;
  bool shapeSet_ = false;  // a shown shape was set (INT 10h AH=01h)
};
