/*
 * Gives a family's BIOS its defaults and reports tone changes to the observer; the fallback
 * machine shows a fixed grid of blank cells.
 */
#include "simulator/family_bios.h"

#include <algorithm>

MachineCursor FamilyBios::Cursor() const {
  MachineCursor cursor;
  cursor.visible = false;
  return cursor;
}

const std::string& FamilyBios::KeyText(uint8_t /*keyNumber*/) const {
  static const std::string none;
  return none;
}

void FamilyBios::SetTone(bool on, uint16_t divisor, uint32_t clockHz) {
  // Divisor 0 counts as 65536, the counter's full range.
  uint32_t hz = clockHz / (divisor ? divisor : 0x10000u);
  // A new pitch while silent is stored but not reported.
  bool changed = on != toneOn_ || (on && hz != toneHz_);
  toneOn_ = on;
  toneHz_ = hz;
  if (changed && bus_.Observer()) bus_.Observer()->ToneChanged(on, hz);
}

NoFamilyBios::NoFamilyBios(PartBus bus) : FamilyBios(bus) {
  const MachineConfig& config = bus.Config();
  bus.SetScreenSize(std::max<uint16_t>(config.columns, 1), std::max<uint16_t>(config.rows, 1));
  // Sized from the bus, so SetScreenSize must come first.
  cells_.assign(uint32_t{bus.ScreenColumns()} * bus.ScreenRows(),
                static_cast<uint16_t>(' ' | config.startAttribute << 8));
}

VisibleCell NoFamilyBios::Cell(uint32_t index) const {
  VisibleCell cell;
  cell.code = cells_[index] & 0xFF;
  cell.attr = static_cast<uint8_t>(cells_[index] >> 8);
  return cell;
}
