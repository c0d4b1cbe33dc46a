#pragma once
// Which machine key a terminal key is, per family. IBM: the code and the scan code of a US
// keyboard (an extended key is code 0 and its scan code, Alt with a letter or digit too).
// PC-98: the function, cursor and editing keys are the DOS programmable keys 1-31; other
// keys are their codes. Backspace is the code 08h on both.
#include <cstdint>
#include <vector>

#include "platform/host/key_decoder.h"
#include "platform/machine/machine.h"

struct MachineKey {
  enum class Kind : uint8_t { Code, FunctionKey };
  Kind kind = Kind::Code;
  uint8_t code = 0;  // Code: the character code; FunctionKey: the DOS key number
  uint8_t scan = 0;  // IBM
  friend bool operator==(const MachineKey&, const MachineKey&) = default;
};

// The scan code of a US keyboard's key that types this ASCII code (0 when none does).
uint8_t UsScanCode(uint8_t code);

// Appends the machine keys of one Code or Named terminal key (nothing for a key the
// machine does not have).
void MapTerminalKey(MachineFamily family, const TerminalKey& key, std::vector<MachineKey>& out);
