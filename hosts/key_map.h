#pragma once
// Which machine key a terminal key is, per family. IBM: the code and the scan code of a US
// keyboard (an extended key is code 0 and its scan code, Alt with a letter or digit too).
// PC-98: the function, cursor and editing keys are the DOS programmable keys 1-31; other
// keys are their codes. Backspace is the code 08h on both. Typed keys wait in a queue until
// the machine's keyboard takes them.
#include <cstdint>
#include <deque>
#include <vector>

#include "hosts/key_decoder.h"
#include "simulator/machine.h"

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

// A key on its way to the machine: a key, a programmable key, or the modifier keys held.
struct HostKey {
  enum class Kind : uint8_t { Key, FunctionKey, Shift };
  Kind kind = Kind::Key;
  uint8_t code = 0;  // Key: the code; FunctionKey: the key number; Shift: the held bits
  uint8_t scan = 0;
};

// Keys typed but not yet taken by the machine, in order. Shared by both hosts.
class KeyQueue {
 public:
  void Add(MachineFamily family, const TerminalKey& key);
  void AddShift(uint8_t held) { keys_.push_back({HostKey::Kind::Shift, held, 0}); }
  // The machine's keyboard is empty now: its room is the most it holds. From then on a
  // run of keys that DOS gives as they are (no extended key, no programmable key) goes to
  // DOS console input while the keyboard is empty, ahead of it: no keyboard interrupt,
  // buffer slot and host poll per key. The program reads the same bytes in the same order
  // and never finds more keys waiting than the keyboard alone would hold.
  void Attach(const Machine& machine) { capacity_ = machine.KeyboardRoom(); }
  // Types what the machine takes now; the rest keeps waiting.
  void Deliver(Machine& machine);
  bool empty() const { return keys_.empty(); }
  size_t size() const { return keys_.size(); }
  void Clear() { keys_.clear(); }

 private:
  std::deque<HostKey> keys_;
  std::vector<MachineKey> mapped_;
  size_t capacity_ = 0;  // 0: not attached, every key through the keyboard
};
