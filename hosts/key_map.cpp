#include "hosts/key_map.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/key_numbers.h"

namespace {

// Scan codes of the extended keys by modifier, as the IBM keyboard BIOS gives them.
struct ExtendedKey {
  NamedKey key;
  uint8_t plain, shift, ctrl, alt;
};
constexpr ExtendedKey kIbmExtendedKeys[] = {
    // key, plain, shift, ctrl, alt
    {NamedKey::Up, kScanUp, kScanUp, 0x8D, 0x98},             {NamedKey::Down, kScanDown, kScanDown, 0x91, 0xA0},
    {NamedKey::Right, kScanRight, kScanRight, 0x74, 0x9D},    {NamedKey::Left, kScanLeft, kScanLeft, 0x73, 0x9B},
    {NamedKey::Home, kScanHome, kScanHome, 0x77, 0x97},       {NamedKey::End, kScanEnd, kScanEnd, 0x75, 0x9F},
    {NamedKey::Insert, kScanIns, kScanIns, 0x92, 0xA2},       {NamedKey::Delete, kScanDel, kScanDel, 0x93, 0xA3},
    {NamedKey::PageUp, kScanPgUp, kScanPgUp, 0x84, 0x99},     {NamedKey::PageDown, kScanPgDn, kScanPgDn, 0x76, 0xA1},
    {NamedKey::Begin, kScanBegin, kScanBegin, 0x8F, 0x00},    {NamedKey::BackTab, 0x0F, 0x0F, 0x94, 0xA5},
    {NamedKey::F1, kScanF1, kScanShiftF1, 0x5E, 0x68},       {NamedKey::F2, 0x3C, 0x55, 0x5F, 0x69},
    {NamedKey::F3, 0x3D, 0x56, 0x60, 0x6A},       {NamedKey::F4, 0x3E, 0x57, 0x61, 0x6B},
    {NamedKey::F5, 0x3F, 0x58, 0x62, 0x6C},       {NamedKey::F6, 0x40, 0x59, 0x63, 0x6D},
    {NamedKey::F7, 0x41, 0x5A, 0x64, 0x6E},       {NamedKey::F8, 0x42, 0x5B, 0x65, 0x6F},
    {NamedKey::F9, 0x43, 0x5C, 0x66, 0x70},       {NamedKey::F10, 0x44, 0x5D, 0x67, 0x71},
    {NamedKey::F11, kScanF11, kScanShiftF11, 0x89, 0x8B},  {NamedKey::F12, kScanF12, kScanShiftF12, 0x8A, 0x8C},
};
static_assert(sizeof(kIbmExtendedKeys) / sizeof(kIbmExtendedKeys[0]) == kNamedKeyCount - 1);

// The PC-98 DOS programmable keys of the terminal's keys (Shift+F1-F10 are 11-20).
struct Pc98Key {
  NamedKey key;
  uint8_t number;
};
constexpr Pc98Key kPc98Keys[] = {
    {NamedKey::F1, 1},       {NamedKey::F2, 2},         {NamedKey::F3, 3},     {NamedKey::F4, 4},
    {NamedKey::F5, 5},       {NamedKey::F6, 6},         {NamedKey::F7, 7},     {NamedKey::F8, 8},
    {NamedKey::F9, 9},       {NamedKey::F10, 10},
    {NamedKey::PageUp, kKeyRollUp},  {NamedKey::PageDown, kKeyRollDown},  {NamedKey::Insert, kKeyIns},
    {NamedKey::Delete, kKeyDel},     {NamedKey::Up, kKeyUp},              {NamedKey::Left, kKeyLeft},
    {NamedKey::Right, kKeyRight},    {NamedKey::Down, kKeyDown},          {NamedKey::End, kKeyClr},
    {NamedKey::F11, kKeyHelp},       {NamedKey::Home, kKeyHome},
};
static_assert(sizeof(kPc98Keys) / sizeof(kPc98Keys[0]) == 21);
static_assert(kPc98Keys[0].number == kKeyF1);

// The US keyboard's rows: the scan code of the first key, then the keys' characters
// unshifted and shifted.
struct KeyRow {
  uint8_t firstScan;
  std::string_view plain, shifted;
};
constexpr KeyRow kUsRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

constexpr std::array<uint8_t, 128> MakeUsScanCodes() {
  std::array<uint8_t, 128> t{};
  for (const KeyRow& row : kUsRows)
    for (size_t i = 0; i < row.plain.size(); ++i) {
      const uint8_t scan = static_cast<uint8_t>(row.firstScan + i);
      t[static_cast<uint8_t>(row.plain[i])] = scan;
      t[static_cast<uint8_t>(row.shifted[i])] = scan;
    }
  // Control codes come from Ctrl and the letter's key.
  for (uint8_t c = 1; c < 0x20; ++c) t[c] = t[static_cast<uint8_t>(c | 0x40)];
  t[0x00] = 0x03;  // Ctrl-@ on the 2 key
  t[0x08] = 0x0E;  // Backspace
  t[0x09] = 0x0F;  // Tab
  t[0x0D] = 0x1C;  // Enter
  t[0x1B] = 0x01;  // Esc
  t[0x20] = 0x39;
  t[0x7F] = 0x0E;
  return t;
}
constexpr std::array<uint8_t, 128> kUsScanCodes = MakeUsScanCodes();
static_assert(kUsScanCodes['a'] == 0x1E && kUsScanCodes['Z'] == 0x2C && kUsScanCodes['\r'] == 0x1C);

// Alt with a digit, "-" or "=" has scan codes of its own.
constexpr uint8_t kAltDigitOne = 0x78;

uint8_t AltScanCode(uint8_t c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return kUsScanCodes[c];
  if (c >= '1' && c <= '9') return static_cast<uint8_t>(kAltDigitOne + (c - '1'));
  if (c == '0') return kAltDigitOne + 9;
  if (c == '-') return kAltDigitOne + 10;
  if (c == '=') return kAltDigitOne + 11;
  return 0;
}

void MapIbm(const TerminalKey& key, std::vector<MachineKey>& out) {
  if (key.kind == TerminalKey::Kind::Named) {
    for (const ExtendedKey& e : kIbmExtendedKeys) {
      if (e.key != key.key) continue;
      const uint8_t scan = (key.mods & kModCtrl) ? e.ctrl : (key.mods & kModAlt) ? e.alt
                                                          : (key.mods & kModShift) ? e.shift : e.plain;
      if (scan != 0) out.push_back({MachineKey::Kind::Code, 0, scan});
    }
    return;
  }
  if ((key.mods & kModAlt) && !key.pasted) {
    if (const uint8_t scan = AltScanCode(key.code)) {
      out.push_back({MachineKey::Kind::Code, 0, scan});
      return;
    }
    out.push_back({MachineKey::Kind::Code, 0x1B, kUsScanCodes[0x1B]});  // Alt as the ESC it was
  }
  out.push_back({MachineKey::Kind::Code, key.code, UsScanCode(key.code)});
}

void MapPc98(const TerminalKey& key, std::vector<MachineKey>& out) {
  if (key.kind == TerminalKey::Kind::Named) {
    if (key.key == NamedKey::BackTab) {
      out.push_back({MachineKey::Kind::Code, 0x09, 0});
      return;
    }
    for (const Pc98Key& p : kPc98Keys) {
      if (p.key != key.key) continue;
      const bool shifted = (key.mods & kModShift) && p.number < kKeyShiftF1;
      out.push_back({MachineKey::Kind::FunctionKey, static_cast<uint8_t>(p.number + (shifted ? kShiftedKeyDistance : 0)), 0});
    }
    return;
  }
  if ((key.mods & kModAlt) && !key.pasted) out.push_back({MachineKey::Kind::Code, 0x1B, 0});
  out.push_back({MachineKey::Kind::Code, key.code, 0});
}

}  // namespace

uint8_t UsScanCode(uint8_t code) { return code < 0x80 ? kUsScanCodes[code] : 0; }

void MapTerminalKey(MachineFamily family, const TerminalKey& key, std::vector<MachineKey>& out) {
  if (key.kind != TerminalKey::Kind::Code && key.kind != TerminalKey::Kind::Named) return;
  if (family == MachineFamily::Pc98) MapPc98(key, out);
  else MapIbm(key, out);
}

void KeyQueue::Add(MachineFamily family, const TerminalKey& key) {
  mapped_.clear();
  MapTerminalKey(family, key, mapped_);
  for (const MachineKey& m : mapped_)
    keys_.push_back({m.kind == MachineKey::Kind::FunctionKey ? HostKey::Kind::FunctionKey : HostKey::Kind::Key, m.code,
                     m.scan});
}

namespace {

// DOS console input gives this key as its code alone (an IBM extended key is 00h or E0h
// and its scan code, read from the keyboard's buffer).
bool GivenAsItIs(MachineFamily family, const HostKey& k) {
  if (family == MachineFamily::Pc98) return true;
  return k.code != 0x00 && !(k.code == 0xE0 && k.scan != 0);
}

}  // namespace

void KeyQueue::Deliver(Machine& machine) {
  while (!keys_.empty()) {
    const HostKey& k = keys_.front();
    if (capacity_ != 0 && k.kind != HostKey::Kind::Shift) {
      // What waits in the machine, the run and the keyboard together, stays within what
      // the keyboard holds; a run goes on only while the keyboard is empty, so nothing in
      // it jumps ahead of a key there.
      const size_t room = machine.KeyboardRoom();
      if (machine.PendingKeys() + (capacity_ - std::min(room, capacity_)) >= capacity_) return;
      if (k.kind == HostKey::Kind::Key && room >= capacity_ && GivenAsItIs(machine.Family(), k)) {
        machine.PushKey(k.code);
        keys_.pop_front();
        continue;
      }
    }
    switch (k.kind) {
      case HostKey::Kind::Key:
        if (!machine.TypeKey(k.code, k.scan)) return;
        break;
      case HostKey::Kind::FunctionKey:
        // Refused with room left: a number the machine has no key for.
        if (!machine.TypeFunctionKey(k.code) && machine.KeyboardRoom() == 0) return;
        break;
      case HostKey::Kind::Shift:
        machine.TypeShift(k.code);
        break;
    }
    keys_.pop_front();
  }
}
