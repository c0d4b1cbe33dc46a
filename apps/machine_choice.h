#pragma once
// The machines a console program may be started on, by the name --machine takes; the first is the default.
#include <string_view>

#include "simulator/machine.h"

struct MachineChoice {
  const char* name;
  MachineFamily family;
  Pc98TextLayout layout;
};

inline constexpr MachineChoice kMachineChoices[] = {
    {"ibm", MachineFamily::IbmDosV, Pc98TextLayout::A000},
    {"pc98-a000", MachineFamily::Pc98, Pc98TextLayout::A000},
    {"pc98-e000", MachineFamily::Pc98, Pc98TextLayout::E000},
    {"pc98-bios", MachineFamily::Pc98, Pc98TextLayout::BiosText},
};
static_assert(sizeof(kMachineChoices) / sizeof(kMachineChoices[0]) == 4);

// The choice of that name; nullptr when it names none.
inline const MachineChoice* MachineChoiceNamed(std::string_view name) {
  for (const MachineChoice& m : kMachineChoices)
    if (name == m.name) return &m;
  return nullptr;
}
