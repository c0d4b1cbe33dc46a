#pragma once
// What the machine asks of a family's BIOS beyond the services it registers on the bus:
// the keyboard a host types on, the screen and cursor a host draws, the sound. One object
// per family owns that family's state; a machine of neither family gets the defaults.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/machine_map.h"
#include "simulator/dos_console.h"
#include "simulator/machine_view.h"
#include "simulator/part_bus.h"
#include "simulator/timer_chip.h"

class FamilyBios : public InterruptSource, public ConsoleScreen {
 public:
  ~FamilyBios() override = default;
  FamilyBios(const FamilyBios&) = delete;
  FamilyBios& operator=(const FamilyBios&) = delete;

  // Keyboard, as Machine's methods of the same names tell.
  virtual bool TypeKey(uint8_t /*code*/, uint8_t /*scan*/) { return false; }
  virtual bool TypeFunctionKey(uint8_t /*keyNumber*/) { return false; }
  virtual void TypeShift(uint8_t /*bits*/) {}
  virtual size_t KeyboardRoom() const { return 0; }
  virtual void SetShiftState(uint8_t /*bits*/) {}
  // DOS console input: the next byte from the keyboard.
  virtual std::optional<uint8_t> ReadConsoleByte() { return std::nullopt; }

  // Screen: the cell numbered row after row, inside the screen.
  virtual VisibleCell Cell(uint32_t index) const = 0;
  virtual MachineCursor Cursor() const;
  virtual bool KeyLineShown() const { return false; }
  virtual const std::string& KeyText(uint8_t keyNumber) const;
  virtual FarPtr TextPlane() const { return {kPc98TextSegmentA000, 0}; }
  virtual FarPtr AttrPlane() const { return {kPc98AttrSegmentA000, 0}; }
  virtual bool IntervalTimerArmed() const { return false; }

  const TimerChip& Timer() const { return timer_; }
  bool ToneOn() const { return toneOn_; }
  uint32_t ToneHz() const { return toneHz_; }  // clock / divisor of the tone counter now

 protected:
  explicit FamilyBios(PartBus bus) : bus_(bus) {}
  // The speaker or beeper from its gate and its counter's divisor; the host hears of a change.
  void SetTone(bool on, uint16_t divisor, uint32_t clockHz);

  PartBus bus_;
  TimerChip timer_;

 private:
  bool toneOn_ = false;
  uint32_t toneHz_ = 0;
};

// A machine of neither family: a screen that nothing reaches, no keyboard, no timer.
class NoFamilyBios final : public FamilyBios {
 public:
  explicit NoFamilyBios(PartBus bus);
  VisibleCell Cell(uint32_t index) const override;

 private:
  std::vector<uint16_t> cells_;  // char | attr << 8
};
