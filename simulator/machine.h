#pragma once
// The simulated machine behind base/services.h, as hosts and tests build it, attach it,
// and look at what it shows. Machine is the bus with one family's BIOS and DOS on it; they
// live in the .cpp, so that a change inside them rebuilds no host.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/services.h"
#include "simulator/bus.h"
#include "simulator/machine_config.h"
#include "simulator/machine_view.h"

class FamilyBios;
class Dos;

class Machine final : public Bus {
 public:
  static std::unique_ptr<Machine> Build(const MachineConfig& config);
  ~Machine();

  MachineFamily Family() const { return Config().family; }

  // The device "CON" opened for writing: each write reaches the console at once.
  void WriteConsoleDevice(const uint8_t* bytes, size_t count);
  bool Pc98TimerArmed() const;

  // Keyboard.
  // IBM: each call is one keyboard event, delivered at the next service call by running the
  // INT 09h vector: a program's hook, or the machine's own BIOS handler, which stores the
  // word (scan << 8 | code) in the BIOS keyboard buffer and keeps the shift bytes.
  // PC-98: the code goes into the keyboard buffer (scan ignored).
  // False, with nothing taken, when the keyboard cannot take it now (its buffer full,
  // counting events not yet delivered): the host keeps the key and tries again later.
  bool TypeKey(uint8_t code, uint8_t scan = 0);
  // PC-98 only: the programmable key with the DOS key service's number (1-10 F1-F10,
  // 11-20 Shift+F1-F10, 21 ROLL UP, 22 ROLL DOWN, 23 INS, 24 DEL, 25 up, 26 left, 27 right,
  // 28 down, 29 CLR, 30 HELP, 31 HOME). DOS expands it into its text when its console input
  // takes it from the buffer, with the text the key has at that moment. False when the
  // buffer is full, the number is outside 1-31, or the machine is not a PC-98.
  bool TypeFunctionKey(uint8_t keyNumber);
  // Shift, Ctrl and Alt held, in the IBM layout: 01h right Shift, 02h left Shift, 04h Ctrl,
  // 08h Alt. IBM: an INT 09h event without a key that sets the low bits of 0040:0017 (so a
  // program's hook sees presses and releases). PC-98: 0000:053A bit 0 (Shift), 10h (Ctrl)
  // at once, and the DOS function-key line shows the shift labels while Shift is held.
  void TypeShift(uint8_t bits);
  // How many TypeKey calls would be taken now.
  size_t KeyboardRoom() const;
  // A raw byte that DOS console input gives before anything from the keyboard.
  void PushKey(uint8_t code);
  size_t PendingKeys() const;
  void SetShiftState(uint8_t bits);  // IBM 0040:0017, PC-98 0000:053A, no event

  // Timer counters and sound.
  uint16_t CounterDivisor(uint8_t counter) const;  // 0: 65536
  uint8_t CounterControl(uint8_t counter) const;
  bool ToneOn() const;
  uint32_t ToneHz() const;  // clock / divisor of the tone counter now
  uint32_t BellCount() const;

  // Screen model: what the user sees.
  VisibleCell Cell(uint16_t col, uint16_t row) const;  // a blank cell outside the screen
  MachineCursor Cursor() const;
  bool Pc98KeyLineShown() const;  // ESC "[>1l" / "[>1h"
  // PC-98: the text a programmable key (1-31) has now.
  const std::string& Pc98KeyText(uint8_t keyNumber) const;
  FarPtr ShadowBuffer() const { return {kIbmShadowSegment, kIbmShadowOffset}; }
  FarPtr Pc98TextPlane() const;
  FarPtr Pc98AttrPlane() const;

 private:
  explicit Machine(const MachineConfig& config);

  std::unique_ptr<FamilyBios> family_;
  std::unique_ptr<Dos> dos_;  // after the family, whose keyboard and screen it uses
};

// The machine the services talk to; nullptr when none is attached.
void AttachMachine(Machine* machine);
Machine* AttachedMachine();
