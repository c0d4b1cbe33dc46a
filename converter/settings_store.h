#pragma once
// Where the reader leaves the values of each line, for the change tracking of the
// run and for the line writer. One instance for the whole run.
#include <cstdint>

#include "converter/real48.h"
#include "runtime/str255.h"

struct SettingsStore {
  Real48 hkValue;
  Real48 hsValues[16];   // 0..15
  int16_t lgValue = 0;   // lg, ly and cn keep their values from line to line
  int16_t lyValue = 0;
  Real48 hcwValues[11];  // 1..10; 0 unused
  Real48 hchValues[11];  // 1..10; 0 unused
  Real48 hcdValues[11];  // 1..10, whole numbers; 0 unused
  int16_t cnValue = 0;
  int16_t ltValue = 0;
  int16_t lcValue = 0;
  int16_t pnValue = 0;
  Real48 lineArgs[8];    // 1..7; 0 unused
  Str255 textArg;
};

extern SettingsStore settings;

// Back to the starting values (all zero, empty text), so a run can start again.
void ResetSettingsStore();
