#pragma once
// The simulated machine behind base/services.h: a 1 MiB real-mode address space,
// the interrupt vectors, the I/O ports the system uses and a clock. Hosts and tests
// build one, attach it, and look at what it shows. Machine is the bus; the timer chip,
// the DOS console, the keyboards and the damage record are devices of their own on it.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/services.h"
#include "simulator/damage_record.h"
#include "simulator/dos_console.h"
#include "simulator/ibm_keyboard.h"
#include "simulator/machine_config.h"
#include "simulator/pc98_keys.h"
#include "simulator/timer_chip.h"

// One change of the visible screen that a host may want to draw.
struct VisibleCell {
  uint16_t code = 0x20;  // IBM: character byte; PC-98: single byte or JIS code (J1 high, J2 low)
  uint8_t attr = 0;      // in the family's own attribute layout
  uint8_t part = 0;      // 0 single cell, 1 left half of a wide character, 2 right half
  friend bool operator==(const VisibleCell&, const VisibleCell&) = default;
};

// The hardware cursor as a host draws it.
struct MachineCursor {
  uint8_t col = 0;
  uint8_t row = 0;
  bool visible = true;  // shown and inside the screen
  uint8_t ibmStartLine = 6;  // IBM shape (INT 10h AH=01h)
  uint8_t ibmEndLine = 7;
  uint8_t pc98Form[3] = {0x8F, 0x08, 0x7B};  // PC-98: last cursor-form parameters P1, P2, P3
  bool shapeSet = false;  // the program has set a shape (a hidden IBM shape is none)
};

struct IntrRecord {
  uint8_t number = 0;
  Registers in;
  Registers out;
};

struct PortWrite {
  uint16_t port = 0;
  uint8_t value = 0;
  friend bool operator==(const PortWrite&, const PortWrite&) = default;
};

// What a host is told; every call comes from inside a service call.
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

class Machine {
 public:
  static constexpr uint32_t kMemorySize = 1u << 20;

  static std::unique_ptr<Machine> Build(const MachineConfig& config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& Config() const { return config_; }
  MachineFamily Family() const { return config_.family; }

  // The services; base/services.h forwards to the attached machine. Each call first
  // moves the clock and delivers the timer interrupts that are due.
  void Intr(uint8_t number, Registers& regs);
  uint8_t PortIn(uint16_t port);
  void PortOut(uint16_t port, uint8_t value);
  uint8_t PeekByte(uint16_t segment, uint16_t offset);
  void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
  uint16_t PeekWord(uint16_t segment, uint16_t offset);
  void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);
  void MoveMemoryWords(FarPtr source, FarPtr destination, uint16_t words);
  FarPtr GetIntVec(uint8_t number);
  void SetIntVec(uint8_t number, FarPtr handler);
  FarPtr HandlerAddress(InterruptHandler handler);
  void CallInterruptCode(FarPtr code);
  void DisableInterrupts();
  void EnableInterrupts();
  void WriteConsoleDevice(const uint8_t* bytes, size_t count);

  // Memory for tests and hosts: no clock step, no damage. Words wrap within the segment.
  static uint32_t Linear(uint16_t segment, uint16_t offset) {
    return ((static_cast<uint32_t>(segment) << 4) + offset) & (kMemorySize - 1);
  }
  uint8_t ReadByte(uint16_t segment, uint16_t offset) const { return memory_[Linear(segment, offset)]; }
  uint16_t ReadWord(uint16_t segment, uint16_t offset) const {
    const uint32_t at = Linear(segment, offset);
    if (WordIsContiguous(at, offset)) return LoadLittle(memory_.get() + at);
    return static_cast<uint16_t>(memory_[at] | memory_[Linear(segment, static_cast<uint16_t>(offset + 1))] << 8);
  }
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) { memory_[Linear(segment, offset)] = value; }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
    const uint32_t at = Linear(segment, offset);
    if (WordIsContiguous(at, offset)) return StoreLittle(memory_.get() + at, value);
    memory_[at] = static_cast<uint8_t>(value);
    memory_[Linear(segment, static_cast<uint16_t>(offset + 1))] = static_cast<uint8_t>(value >> 8);
  }
  uint8_t ReadByteAt(FarPtr at) const { return ReadByte(at.segment, at.offset); }
  uint16_t ReadWordAt(FarPtr at) const { return ReadWord(at.segment, at.offset); }
  void WriteByteAt(FarPtr at, uint8_t value) { WriteByte(at.segment, at.offset, value); }
  void WriteWordAt(FarPtr at, uint16_t value) { WriteWord(at.segment, at.offset, value); }
  uint8_t* Memory() { return memory_.get(); }
  const uint8_t* Memory() const { return memory_.get(); }

  // Clock, in microseconds since the machine was built. AdvanceMicros only moves it;
  // what falls due is delivered at the next service call.
  uint64_t NowMicros() const;
  void AdvanceMicros(uint64_t micros);
  bool InterruptsEnabled() const { return interruptsEnabled_; }
  bool Pc98TimerArmed() const { return pc98Timer_.armed; }

  // --- for hosts ---
  // When the next timer interrupt falls due, in NowMicros' time; UINT64_MAX when none will.
  uint64_t NextTimerEventMicros() const;
  // The clock leaves out this much time (a host's process was stopped), so the ticks of
  // that time do not come in a burst.
  void SkipClock(uint64_t micros);
  // --- end for hosts ---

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
  size_t PendingKeys() const { return keys_.size(); }
  void SetShiftState(uint8_t bits);  // IBM 0040:0017, PC-98 0000:053A, no event

  // Ports, timer counters and sound.
  uint8_t PortValue(uint16_t port) const { return ports_[port]; }  // as PortIn would read it
  void SetPortValue(uint16_t port, uint8_t value) { ports_[port] = value; }
  uint16_t CounterDivisor(uint8_t counter) const { return timer_.Divisor(counter); }  // 0: 65536
  uint8_t CounterControl(uint8_t counter) const { return timer_.Control(counter); }
  bool ToneOn() const { return toneOn_; }
  uint32_t ToneHz() const { return toneHz_; }  // clock / divisor of the tone counter now
  uint32_t BellCount() const { return console_.Bells(); }

  // Screen model: what the user sees.
  uint16_t ScreenColumns() const { return columns_; }
  uint16_t ScreenRows() const { return screenRows_; }
  VisibleCell Cell(uint16_t col, uint16_t row) const;  // a blank cell outside the screen
  std::vector<DamageSpan> TakeDamage() { return damage_.Take(); }  // and forget it
  bool HasDamage() const { return damage_.Any(); }
  MachineCursor Cursor() const;
  bool Pc98KeyLineShown() const { return pc98Keys_.KeyLineShown(); }  // ESC "[>1l" / "[>1h"
  // PC-98: the text a programmable key (1-31) has now.
  const std::string& Pc98KeyText(uint8_t keyNumber) const { return pc98Keys_.Definition(keyNumber); }
  FarPtr ShadowBuffer() const { return {kIbmShadowSegment, kIbmShadowOffset}; }
  FarPtr Pc98TextPlane() const { return {pc98TextSegment_, 0}; }
  FarPtr Pc98AttrPlane() const { return {pc98AttrSegment_, 0}; }

  void SetObserver(MachineObserver* observer) { observer_ = observer; }

  // Logs for tests.
  const std::vector<IntrRecord>& IntrLog() const { return intrLog_; }
  const std::vector<PortWrite>& PortLog() const { return portLog_; }
  void ClearLogs();

 private:
  // The devices work on the bus and the screen through the machine's own parts.
  friend class DosConsole;
  friend class IbmKeyboard;
  friend class Pc98Keys;
  explicit Machine(const MachineConfig& config);

  struct Pc98Timer {
    bool armed = false;
    uint64_t next = 0;
    FarPtr routine;
  };

  bool IsPc98() const { return config_.family == MachineFamily::Pc98; }
  bool IsIbm() const { return config_.family == MachineFamily::IbmDosV; }

  // A word's two bytes lie side by side unless the offset or the address space wraps.
  static bool WordIsContiguous(uint32_t linear, uint16_t offset) {
    return offset != 0xFFFF && linear + 1 < kMemorySize;
  }
  static uint16_t LoadLittle(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
      uint16_t w;
      std::memcpy(&w, p, 2);
      return w;
    }
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  static void StoreLittle(uint8_t* p, uint16_t value) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &value, 2);
      return;
    }
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
  }

  // machine.cpp: the bus
  FarPtr Vector(uint8_t number) const {
    return {ReadWord(kVectorSegment, static_cast<uint16_t>(VectorOffset(number) + 2)),
            ReadWord(kVectorSegment, VectorOffset(number))};
  }
  // Every service call: the clock moves, then what fell due is delivered. Most calls come
  // before anything can fall due: one compare against that time, inline.
  void StartService() {
    if (!config_.realClock) {
      virtualMicros_ += config_.serviceStepMicros;
      if (virtualMicros_ < quietUntil_) return;
    }
    DeliverDueEvents();
  }
  // Out of line, like the other rare paths below, so that the common service paths keep
  // a small body.
  [[gnu::noinline]] void DeliverDueEvents();
  // After anything that may bring an interrupt sooner: the next call looks.
  void WakeDelivery() { quietUntil_ = 0; }
  // The earliest time a timer interrupt can fall due.
  uint64_t NextTimerDue() const {
    if (IsIbm()) return nextIbmTick_;
    if (IsPc98() && pc98Timer_.armed) return pc98Timer_.next;
    return UINT64_MAX;
  }
  void DeliverIbmTicks(uint64_t now);
  void DeliverPc98Interval(uint64_t now);
  void DeliverKeyboardEvents();
  // A poll found no key: the host's keys come in now, so the poll sees all of them.
  void AskHostForKeys();
  [[gnu::noinline]] void RunHandlerAt(FarPtr code);
  void Dispatch(uint8_t number, Registers& regs);  // the vector's code: the BIOS or a handler
  [[gnu::noinline]] void LoggedIntr(uint8_t number, Registers& regs);
  void BiosInterrupt(uint8_t number, Registers& regs);
  void Dos21(Registers& regs);
  std::optional<uint8_t> ReadConsoleKey();
  void MarkDamage(uint16_t col, uint16_t row) { damage_.Mark(col, row); }
  bool MarkWritten(uint32_t linear);  // true when it is a cell of the screen
  bool MarkRangeWritten(uint32_t linear, uint32_t bytes);  // the same for a run of bytes
  [[gnu::noinline]] void MarkWordWritten(uint16_t segment, uint16_t offset);  // PC-98 planes
  void Notify(void (MachineObserver::*what)()) {
    if (observer_) (observer_->*what)();
  }
  void UpdateTone();
  uint32_t TimerClockHz() const;

  // ibm_dosv_machine.cpp
  void BuildIbm();
  void IbmVideo(Registers& regs);
  void IbmScroll(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t lines,
                 uint8_t attr, bool down);
  void IbmScrollShadow(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right,
                       uint8_t lines, uint8_t attr, bool down);
  void IbmShowRect(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, bool damage);
  void IbmShow(uint32_t firstCell, uint32_t count);
  uint32_t ShadowCells() const { return uint32_t{columns_} * screenRows_; }
  uint16_t ShadowWord(uint32_t cell) const;
  void SetShadowWord(uint32_t cell, uint16_t word);
  void IbmPortOut(uint16_t port, uint8_t value);

  // pc98_machine.cpp
  void BuildPc98();
  void StartPc98Keys();
  void Pc98Bios(Registers& regs);
  void Pc98Timer1C(Registers& regs);
  void Pc98DosDC(Registers& regs);
  // The planes' form of a JIS code: J1-20h low, J2 high; the right half adds bit 7. The
  // machine stands for the hardware, so it keeps its own encoding and decoding of the planes
  // instead of sharing the system's video code that it is there to test.
  static uint16_t Pc98PlaneLeft(uint16_t jis);
  static constexpr uint16_t kPc98RightHalf = 0x0080;
  void Pc98WriteCell(uint16_t offset, uint16_t code, uint8_t attr);
  void Pc98BlockOp(const Registers& regs);
  void Pc98Scroll(uint8_t top, uint8_t bottom, uint8_t left, uint8_t width, uint8_t lines,
                  uint8_t fill, uint8_t attr, bool damage);
  void Pc98PutCell(uint32_t cell, uint16_t text, uint8_t attr, bool damage);
  uint16_t Pc98Text(uint32_t cell) const;
  uint16_t Pc98Attr(uint32_t cell) const;
  void Pc98SetText(uint32_t cell, uint16_t word);
  void Pc98SetAttr(uint32_t cell, uint16_t word);
  bool Pc98PortOut(uint16_t port, uint8_t value);
  void GdcParam(uint8_t value);

  MachineConfig config_;
  // calloc'd: untouched pages stay the kernel's zero pages, which keeps start-up cheap.
  struct FreeMemory {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], FreeMemory> memory_;
  std::unique_ptr<uint8_t[], FreeMemory> ports_;
  uint16_t columns_ = 80;
  uint16_t screenRows_ = 25;
  uint16_t pc98TextSegment_ = kPc98TextSegmentA000;
  uint16_t pc98AttrSegment_ = kPc98AttrSegmentA000;

  std::vector<InterruptHandler> handlers_;
  bool interruptsEnabled_ = true;
  bool inHandler_ = false;
  uint64_t virtualMicros_ = 0;
  uint64_t realStart_ = 0;
  uint64_t nextIbmTick_ = kIbmTickMicros;
  uint64_t quietUntil_ = 0;  // virtual clock: no interrupt falls due before this time
  uint64_t interruptsRun_ = 0;  // timer and keyboard interrupts delivered so far
  Pc98Timer pc98Timer_;

  TimerChip timer_;
  bool speakerOn_ = false;  // PC-98 beeper (INT 18h AH=17h/18h)
  bool toneOn_ = false;
  uint32_t toneHz_ = 0;

  uint8_t gdcCommand_ = 0;
  uint8_t gdcParamIndex_ = 0;
  uint8_t cursorForm_[3] = {0x8F, 0x08, 0x7B};
  bool cursorShapeSet_ = false;

  DosConsole console_{*this};
  std::deque<uint8_t> keys_;  // PushKey
  IbmKeyboard ibmKeyboard_{*this};
  Pc98Keys pc98Keys_{*this};
  std::vector<uint16_t> visible_;  // IBM: char | attr << 8 per cell
  DamageRecord damage_;

  MachineObserver* observer_ = nullptr;
  std::vector<IntrRecord> intrLog_;
  std::vector<PortWrite> portLog_;
};

// The machine the services talk to; nullptr when none is attached.
void AttachMachine(Machine* machine);
Machine* AttachedMachine();
