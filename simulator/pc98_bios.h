#pragma once
// The BIOS and DOS of a PC-98: the system area (segment 0000) and DOS work area (segment
// 0060), the text planes of the chosen layout, INT 18h, the INT 1Ch interval timer, INT DCh
// with the programmable keys and the key line, the console's escape sequences, the display
// controller's cursor form and the beeper on counter 1.
#include <cstdint>
#include <string>

#include "simulator/family_bios.h"
#include "simulator/part_bus.h"
#include "simulator/pc98_keys.h"
#include "simulator/pc98_text_planes.h"

class Pc98Bios final : public FamilyBios {
 public:
  // Fills the work areas and the planes, draws the key line and registers INT 18h, INT 1Ch,
  // INT DCh and the ports.
  explicit Pc98Bios(PartBus bus);

  // InterruptSource
  uint64_t NextTimerDue() const override { return timer1C_.armed ? timer1C_.next : UINT64_MAX; }
  void DeliverDue(uint64_t now) override;

  // ConsoleScreen
  void PutConsoleByte(uint16_t col, uint16_t row, uint8_t byte) override;
  void ScrollConsole(uint8_t lastRow, bool damage) override;
  bool ReadsEscapes() const override { return true; }
  void ConsoleSequence(std::string_view sequence) override;

  bool TypeKey(uint8_t code, uint8_t /*scan*/) override { return keys_.TypeKey(code); }
  bool TypeFunctionKey(uint8_t keyNumber) override { return keys_.TypeFunctionKey(keyNumber); }
  void TypeShift(uint8_t bits) override { keys_.TypeShift(bits); }
  size_t KeyboardRoom() const override { return keys_.Room(); }
  void SetShiftState(uint8_t bits) override;
  std::optional<uint8_t> ReadConsoleByte() override { return keys_.ReadConsoleByte(); }

  VisibleCell Cell(uint32_t index) const override { return planes_.Visible(index); }
  MachineCursor Cursor() const override;
  bool KeyLineShown() const override { return keys_.KeyLineShown(); }
  const std::string& KeyText(uint8_t keyNumber) const override { return keys_.Definition(keyNumber); }
  FarPtr TextPlane() const override { return {planes_.TextSegment(), 0}; }
  FarPtr AttrPlane() const override { return {planes_.AttrSegment(), 0}; }
  bool IntervalTimerArmed() const override { return timer1C_.armed; }

 private:
  struct IntervalTimer {
    bool armed = false;
    uint64_t next = 0;
    FarPtr routine;
  };

  void Bios(Registers& regs);     // INT 18h
  void Timer1C(Registers& regs);  // INT 1Ch
  void DosDC(Registers& regs);    // INT DCh
  bool PortOut(uint16_t port, uint8_t value);
  void GdcParam(uint8_t value);
  void UpdateTone();
  void WriteWorkAreas();

  Pc98TextPlanes planes_;
  Pc98Keys keys_{bus_, planes_};
  IntervalTimer timer1C_;
  bool beeperOn_ = false;  // INT 18h AH=17h/18h
  bool cursorHidden_ = false;  // ESC "[>5h"
  uint8_t gdcCommand_ = 0;
  uint8_t gdcParamIndex_ = 0;
  uint8_t cursorForm_[3] = {0x8F, 0x08, 0x7B};
  bool shapeSet_ = false;  // a cursor form was written
};
