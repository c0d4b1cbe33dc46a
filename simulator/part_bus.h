#pragma once
// What the machine's parts (a family's BIOS, its keyboard and screen, DOS) may do on the
// bus: its memory without a service, its ports' values, the clock, the services and
// handlers they register, damage and the host's notifications. Not the service entry
// points that a program calls: a part never calls a service through the bus. One
// reference, its calls inline.
#include <cstdint>

#include "simulator/bus.h"

class PartBus {
 public:
  PartBus(Bus& bus) : bus_(bus) {}  // NOLINT: a part is given its machine's bus as it is

  const MachineConfig& Config() const { return bus_.Config(); }
  uint16_t ScreenColumns() const { return bus_.ScreenColumns(); }
  uint16_t ScreenRows() const { return bus_.ScreenRows(); }

  uint8_t ReadByte(uint16_t segment, uint16_t offset) const { return bus_.ReadByte(segment, offset); }
  uint16_t ReadWord(uint16_t segment, uint16_t offset) const { return bus_.ReadWord(segment, offset); }
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) { bus_.WriteByte(segment, offset, value); }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) { bus_.WriteWord(segment, offset, value); }
  uint8_t ReadByteAt(FarPtr at) const { return bus_.ReadByteAt(at); }
  uint16_t ReadWordAt(FarPtr at) const { return bus_.ReadWordAt(at); }
  void WriteByteAt(FarPtr at, uint8_t value) { bus_.WriteByteAt(at, value); }
  void WriteWordAt(FarPtr at, uint16_t value) { bus_.WriteWordAt(at, value); }
  uint8_t* Memory() { return bus_.Memory(); }
  FarPtr Vector(uint8_t number) const { return bus_.Vector(number); }

  uint8_t PortValue(uint16_t port) const { return bus_.PortValue(port); }
  void SetPortValue(uint16_t port, uint8_t value) { bus_.SetPortValue(port, value); }

  uint64_t NowMicros() const { return bus_.NowMicros(); }
  bool InterruptsEnabled() const { return bus_.InterruptsEnabled(); }

  void SetScreenSize(uint16_t columns, uint16_t rows) { bus_.SetScreenSize(columns, rows); }
  void WatchScreenPlanes(uint16_t first, uint16_t second, uint32_t planeBytes) {
    bus_.WatchScreenPlanes(first, second, planeBytes);
  }
  void SetService(uint8_t number, Bus::Service service, bool runsAsCode = false) {
    bus_.SetService(number, std::move(service), runsAsCode);
  }
  void SetPortWriter(Bus::PortWriter writer) { bus_.SetPortWriter(std::move(writer)); }
  void SetInterruptSource(InterruptSource* source) { bus_.SetInterruptSource(source); }

  void WakeDelivery() { bus_.WakeDelivery(); }
  void CountInterrupt() { bus_.CountInterrupt(); }
  void RunHandlerAt(FarPtr code) { bus_.RunHandlerAt(code); }
  void AskHostForKeys() { bus_.AskHostForKeys(); }
  void MarkDamage(uint16_t col, uint16_t row) { bus_.MarkDamage(col, row); }
  void MarkCells(uint32_t first, uint32_t count) { bus_.MarkCells(first, count); }
  MachineObserver* Observer() const { return bus_.Observer(); }
  void Notify(void (MachineObserver::*what)()) { bus_.Notify(what); }

 private:
  Bus& bus_;
};
