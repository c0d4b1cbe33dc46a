#pragma once
// A key as the console's key reader polls for it: DOS direct console input, which never
// waits; -1 when none came.
#include "base/machine_map.h"
#include "base/services.h"

inline int PollDosKey() {
  Registers r;
  r.setAh(kDosDirectConsole);
  r.setDl(kDosPollKey);
  Intr(kIntDos, r);
  return (r.flags & kZeroFlag) ? -1 : r.al();
}
