#pragma once
// A simulated machine of one family and layout, attached and started as the program
// starts: DetectMachine has filled screenInfo, the logs are cleared.
#include <memory>
#include <string>
#include <vector>

#include "hardware/screen_info.h"
#include "simulator/machine.h"

// The key line hidden: these tests are about the whole screen.
inline MachineConfig Pc98Config(Pc98TextLayout layout) {
  MachineConfig c;
  c.family = MachineFamily::Pc98;
  c.layout = layout;
  c.pc98KeyLineShown = false;
  return c;
}

inline MachineConfig IbmConfig(uint8_t columns = 80, uint8_t rows = 25) {
  MachineConfig c;
  c.family = MachineFamily::IbmDosV;
  c.columns = columns;
  c.rows = rows;
  return c;
}

class StartedMachine {
 public:
  explicit StartedMachine(const MachineConfig& config) : machine_(Machine::Build(config)) {
    AttachMachine(machine_.get());
    screenInfo = ScreenInfo{};
    DetectMachine();
    machine_->ClearLogs();
  }
  ~StartedMachine() { AttachMachine(nullptr); }
  StartedMachine(const StartedMachine&) = delete;
  StartedMachine& operator=(const StartedMachine&) = delete;

  Machine& operator*() { return *machine_; }
  Machine* operator->() { return machine_.get(); }

  // PC-98 planes and the IBM shadow buffer, read without a service call.
  uint16_t Text(uint16_t col, uint16_t row) const { return Pc98Word(machine_->Pc98TextPlane(), col, row); }
  uint16_t Attr(uint16_t col, uint16_t row) const { return Pc98Word(machine_->Pc98AttrPlane(), col, row); }
  void SetText(uint16_t col, uint16_t row, uint16_t word) {
    const FarPtr p = machine_->Pc98TextPlane();
    machine_->WriteWord(p.segment, static_cast<uint16_t>(p.offset + (row * 80 + col) * 2), word);
  }
  uint16_t Shadow(uint16_t col, uint16_t row) const {
    const FarPtr b = machine_->ShadowBuffer();
    return machine_->ReadWord(b.segment,
                              static_cast<uint16_t>(b.offset + (row * machine_->ScreenColumns() + col) * 2));
  }
  void SetShadow(uint16_t col, uint16_t row, uint16_t word) {
    const FarPtr b = machine_->ShadowBuffer();
    machine_->WriteWord(b.segment, static_cast<uint16_t>(b.offset + (row * machine_->ScreenColumns() + col) * 2),
                        word);
  }

  // The interrupt calls made since the logs were cleared, of one number.
  std::vector<IntrRecord> Calls(uint8_t number) const {
    std::vector<IntrRecord> out;
    for (const IntrRecord& r : machine_->IntrLog())
      if (r.number == number) out.push_back(r);
    return out;
  }
  // The bytes sent through INT 29h.
  std::string FastConsoleBytes() const {
    std::string out;
    for (const IntrRecord& r : Calls(0x29)) out.push_back(static_cast<char>(r.in.al()));
    return out;
  }

 private:
  uint16_t Pc98Word(FarPtr plane, uint16_t col, uint16_t row) const {
    return machine_->ReadWord(plane.segment, static_cast<uint16_t>(plane.offset + (row * 80 + col) * 2));
  }
  std::unique_ptr<Machine> machine_;
};
