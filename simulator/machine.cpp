// The machine's construction: the bus, the BIOS of its family and DOS on them. The rest
// hands what hosts and tests ask on to the part that owns it.
#include "simulator/machine.h"

#include <algorithm>
#include <vector>

#include "simulator/dos.h"
#include "simulator/family_bios.h"
#include "simulator/ibm_bios.h"
#include "simulator/pc98_bios.h"

namespace {

// Every path returns an object, NoFamilyBios when the machine has neither family, so Machine can
// forward to family_ without a null check.
std::unique_ptr<FamilyBios> BuildFamily(Bus& bus) {
  switch (bus.Config().family) {
    case MachineFamily::IbmDosV:
      return std::make_unique<IbmBios>(bus);
    case MachineFamily::Pc98:
      return std::make_unique<Pc98Bios>(bus);
    case MachineFamily::Neither:
      break;
  }
  return std::make_unique<NoFamilyBios>(bus);
}

// The cursor bytes that the DOS console moves: its family's own, which it also draws, or
// as the config asks, none or both (a machine that detection must see through). The PC-98
// bytes come first.
std::vector<ConsoleCursor> ConsoleCursors(const Bus& bus) {
  const MachineConfig& config = bus.Config();
  const bool pc98 = config.family == MachineFamily::Pc98;
  const bool ibm = config.family == MachineFamily::IbmDosV;
  // The Family setting matches neither test below and keeps these values, which are both false on
  // a machine of neither family.
  bool movesPc98 = pc98, movesIbm = ibm;
  if (config.consoleCursorBytes == ConsoleCursorBytes::None) movesPc98 = movesIbm = false;
  if (config.consoleCursorBytes == ConsoleCursorBytes::Both) movesPc98 = movesIbm = true;
  std::vector<ConsoleCursor> cursors;
  if (movesPc98)
    cursors.push_back({kPc98CursorColumnRef, kPc98CursorRowRef, kPc98Columns,
                       static_cast<uint8_t>(kPc98ScreenRows - 1), kPc98LastScrollRowRef, pc98});
  if (movesIbm) {
    // Without an IBM BIOS the size comes from the config, raised to at least 1: 0 rows would
    // otherwise make the last row, rows - 1, wrap to 255 in its byte.
    const uint16_t columns = ibm ? bus.ScreenColumns() : std::max<uint8_t>(config.columns, 1);
    const uint16_t rows = ibm ? bus.ScreenRows() : std::max<uint8_t>(config.rows, 1);
    cursors.push_back({kIbmCursorColumnRef, kIbmCursorRowRef, columns,
                       static_cast<uint8_t>(rows - 1), std::nullopt, ibm});
  }
  return cursors;
}

}  // namespace

// The constructor is private, so std::make_unique could not call it.
std::unique_ptr<Machine> Machine::Build(const MachineConfig& config) {
  return std::unique_ptr<Machine>(new Machine(config));
}

// The order matters: the bus base exists before the family BIOS is built on it, and Dos receives a
// reference to the finished family. Members are initialized in the order the class declares them,
// so family_ must stay declared before dos_. Destruction runs the other way, and Dos goes while
// its family still exists.
Machine::Machine(const MachineConfig& config)
    : Bus(config), family_(BuildFamily(*this)),
      dos_(std::make_unique<Dos>(*this, *family_, ConsoleCursors(*this))) {}

// Detaches this machine so that AttachedMachine does not return a dangling pointer, and leaves a
// different attached machine alone. The destructor is defined here because the unique_ptr members
// need the complete FamilyBios and Dos types to delete them.
Machine::~Machine() {
  if (AttachedMachine() == this) AttachMachine(nullptr);
}

void Machine::WriteConsoleDevice(const uint8_t* bytes, size_t count) {
  StartService();
  dos_->WriteConsole(bytes, count);
}

bool Machine::Pc98TimerArmed() const { return family_->IntervalTimerArmed(); }

// --- keys -----------------------------------------------------------------------------

void Machine::PushKey(uint8_t code) { dos_->PushKey(code); }
size_t Machine::PendingKeys() const { return dos_->PendingKeys(); }

// Delivery is woken before the family sees the key, and so even for a key that is then refused.
bool Machine::TypeKey(uint8_t code, uint8_t scan) {
  WakeDelivery();
  return family_->TypeKey(code, scan);
}

bool Machine::TypeFunctionKey(uint8_t keyNumber) { return family_->TypeFunctionKey(keyNumber); }

// Wakes delivery as TypeKey does, because on an IBM machine the shift change is queued as an event
// and reaches the shift byte later. SetShiftState queues nothing and needs no wake.
void Machine::TypeShift(uint8_t bits) {
  WakeDelivery();
  family_->TypeShift(bits);
}

size_t Machine::KeyboardRoom() const { return family_->KeyboardRoom(); }
void Machine::SetShiftState(uint8_t bits) { family_->SetShiftState(bits); }

// --- timer and sound ------------------------------------------------------------------

uint16_t Machine::CounterDivisor(uint8_t counter) const { return family_->Timer().Divisor(counter); }
uint8_t Machine::CounterControl(uint8_t counter) const { return family_->Timer().Control(counter); }
bool Machine::ToneOn() const { return family_->ToneOn(); }
uint32_t Machine::ToneHz() const { return family_->ToneHz(); }
uint32_t Machine::BellCount() const { return dos_->Bells(); }

// --- screen model ---------------------------------------------------------------------

VisibleCell Machine::Cell(uint16_t col, uint16_t row) const {
  // Both coordinates are checked before they are combined: on 80 columns, column 80 of row 0 would
  // otherwise give index 80, the first cell of row 1.
  if (col >= ScreenColumns() || row >= ScreenRows()) return {};
  return family_->Cell(uint32_t{row} * ScreenColumns() + col);
}

MachineCursor Machine::Cursor() const {
  MachineCursor cursor = family_->Cursor();
  // A position outside the screen is still reported as it is, but marked as not visible.
  if (cursor.col >= ScreenColumns() || cursor.row >= ScreenRows()) cursor.visible = false;
  return cursor;
}

// IbmBios overrides none of the four calls from here on, nor TypeFunctionKey or
// IntervalTimerArmed, so on an IBM machine FamilyBios itself answers them.
bool Machine::Pc98KeyLineShown() const { return family_->KeyLineShown(); }
const std::string& Machine::Pc98KeyText(uint8_t keyNumber) const { return family_->KeyText(keyNumber); }
FarPtr Machine::Pc98TextPlane() const { return family_->TextPlane(); }
FarPtr Machine::Pc98AttrPlane() const { return family_->AttrPlane(); }
