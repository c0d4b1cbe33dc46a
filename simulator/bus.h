#pragma once
// The bus of the simulated machine: a 1 MiB real-mode address space, the interrupt vectors,
// the I/O ports, the clock, the damage record of the screen and the host's notifications.
// It knows no family: the BIOS of a family registers its interrupt services, its port
// writer and its timers on it when the machine is built.
#include <array>
#include <bit>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/services.h"
#include "simulator/damage_record.h"
#include "simulator/machine_config.h"
#include "simulator/machine_observer.h"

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

// What brings interrupts onto the bus: a family's timers and keyboard.
class InterruptSource {
 public:
  virtual ~InterruptSource() = default;
  // The earliest time a timer interrupt can fall due; UINT64_MAX when none will.
  virtual uint64_t NextTimerDue() const { return UINT64_MAX; }
  // Interrupts are open: what fell due by now, timers first, then the keyboard.
  virtual void DeliverDue(uint64_t /*now*/) {}
  // Interrupts are open and a poll found no key: the keyboard events typed meanwhile.
  virtual void DeliverKeyEvents() {}
  virtual bool KeyEventWaiting() const { return false; }
};

class Bus {
 public:
  static constexpr uint32_t kMemorySize = 1u << 20;
  // A service of the machine's own, run when a vector still holds its BIOS entry.
  using Service = std::function<void(Registers&)>;
  // True when the port was taken; otherwise the bus keeps the value as PortIn reads it.
  using PortWriter = std::function<bool(uint16_t port, uint8_t value)>;

  explicit Bus(const MachineConfig& config);
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  const MachineConfig& Config() const { return config_; }

  // The services; base/services.h forwards to the attached machine. Each call first
  // moves the clock and delivers the interrupts that are due.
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

  // Memory without a service: no clock step, no damage. Words wrap within the segment.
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
  static uint16_t LoadLittle(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
      uint16_t w;
      std::memcpy(&w, p, 2);
      return w;
    }
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }

  // Clock, in microseconds since the machine was built. AdvanceMicros only moves it;
  // what falls due is delivered at the next service call.
  uint64_t NowMicros() const;
  void AdvanceMicros(uint64_t micros);
  bool InterruptsEnabled() const { return interruptsEnabled_; }

  // --- for hosts ---
  // When the next timer interrupt falls due, in NowMicros' time; UINT64_MAX when none will.
  uint64_t NextTimerEventMicros() const { return source_->NextTimerDue(); }
  // The clock leaves out this much time (a host's process was stopped), so the ticks of
  // that time do not come in a burst.
  void SkipClock(uint64_t micros);
  // --- end for hosts ---

  uint8_t PortValue(uint16_t port) const { return ports_[port]; }  // as PortIn would read it
  void SetPortValue(uint16_t port, uint8_t value) { ports_[port] = value; }

  uint16_t ScreenColumns() const { return columns_; }
  uint16_t ScreenRows() const { return screenRows_; }
  std::vector<DamageSpan> TakeDamage() { return damage_.Take(); }  // and forget it
  bool HasDamage() const { return damage_.Any(); }

  void SetObserver(MachineObserver* observer) { observer_ = observer; }

  // Logs for tests.
  const std::vector<IntrRecord>& IntrLog() const { return intrLog_; }
  const std::vector<PortWrite>& PortLog() const { return portLog_; }
  void ClearLogs();

  // --- for the machine's parts ---
  // The screen's size, with a clean damage record; set once, when the machine is built.
  void SetScreenSize(uint16_t columns, uint16_t rows);
  // Screen memory: two planes of two bytes a cell, row after row, whose writes through the
  // services mark damage. Without it no memory is the screen.
  void WatchScreenPlanes(uint16_t firstSegment, uint16_t secondSegment, uint32_t planeBytes);
  // runsAsCode: the entry also does its work when a program calls it as code (a hook chains).
  void SetService(uint8_t number, Service service, bool runsAsCode = false);
  void SetPortWriter(PortWriter writer) { portWriter_ = std::move(writer); }
  void SetInterruptSource(InterruptSource* source) { source_ = source ? source : &noInterrupts_; }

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
  // After anything that may bring an interrupt sooner: the next call looks.
  void WakeDelivery() { quietUntil_ = 0; }
  // One timer or keyboard interrupt was delivered.
  void CountInterrupt() { ++interruptsRun_; }
  // A registered program handler runs; a BIOS entry that runs as code does its work; any
  // other code is taken as a plain IRET.
  [[gnu::noinline]] void RunHandlerAt(FarPtr code);
  // A poll found no key: the host's keys come in now, so the poll sees all of them.
  void AskHostForKeys();
  void MarkDamage(uint16_t col, uint16_t row) { damage_.Mark(col, row); }
  void MarkCells(uint32_t first, uint32_t count) { damage_.MarkCells(first, count); }
  MachineObserver* Observer() const { return observer_; }
  void Notify(void (MachineObserver::*what)()) {
    if (observer_) (observer_->*what)();
  }

 protected:
  ~Bus() = default;

 private:
  // A word's two bytes lie side by side unless the offset or the address space wraps.
  static bool WordIsContiguous(uint32_t linear, uint16_t offset) {
    return offset != 0xFFFF && linear + 1 < kMemorySize;
  }
  static void StoreLittle(uint8_t* p, uint16_t value) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, &value, 2);
      return;
    }
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
  }

  // Out of line, like the other rare paths below, so that the common service paths keep
  // a small body.
  [[gnu::noinline]] void DeliverDueEvents();
  void Dispatch(uint8_t number, Registers& regs);  // the vector's code: the BIOS or a handler
  [[gnu::noinline]] void LoggedIntr(uint8_t number, Registers& regs);
  bool MarkWritten(uint32_t linear);  // true when it is a cell of the screen
  bool MarkRangeWritten(uint32_t linear, uint32_t bytes);  // the same for a run of bytes
  [[gnu::noinline]] void MarkWordWritten(uint16_t segment, uint16_t offset);  // screen planes

  static constexpr uint16_t kVectorCount = 256;

  MachineConfig config_;
  // calloc'd: untouched pages stay the kernel's zero pages, which keeps start-up cheap.
  struct FreeMemory {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], FreeMemory> memory_;
  std::unique_ptr<uint8_t[], FreeMemory> ports_;
  uint16_t columns_ = 80;
  uint16_t screenRows_ = 25;
  bool planesWatched_ = false;
  std::array<uint32_t, 2> planeBase_{};
  uint32_t planeBytes_ = 0;

  std::array<Service, kVectorCount> services_;
  std::bitset<kVectorCount> runsAsCode_;
  PortWriter portWriter_;
  InterruptSource noInterrupts_;
  InterruptSource* source_ = &noInterrupts_;

  std::vector<InterruptHandler> handlers_;
  bool interruptsEnabled_ = true;
  bool inHandler_ = false;
  uint64_t virtualMicros_ = 0;
  uint64_t realStart_ = 0;
  uint64_t quietUntil_ = 0;  // virtual clock: no interrupt falls due before this time
  uint64_t interruptsRun_ = 0;  // timer and keyboard interrupts delivered so far
  DamageRecord damage_;

  MachineObserver* observer_ = nullptr;
  std::vector<IntrRecord> intrLog_;
  std::vector<PortWrite> portLog_;
};
