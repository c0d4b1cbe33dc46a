#pragma once
// PC-98 DOS programmable keys: the definitions behind INT DCh CL=0Ch/0Dh, the keyboard
// buffer with its keys still unexpanded, the expansion of a programmed key at DOS console
// input, the shift keys and the function-key line on the bottom row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "base/key_numbers.h"
#include "simulator/part_bus.h"

struct Registers;
class Pc98TextPlanes;

class Pc98Keys {
 public:
  static constexpr uint8_t kKeyCount = kLastPc98Key;  // 1-10 F1-F10, 11-20 Shift+F1-F10, 21-31 editing keys
  static constexpr size_t kRecordBytes = 20 * 16 + 11 * 6;  // INT DCh AX=0

  Pc98Keys(PartBus bus, Pc98TextPlanes& planes) : bus_(bus), planes_(planes) {}

  // Start: the machine's own definitions, an empty buffer and the key line as configured.
  void Reset(bool keyLineShown);

  bool TypeKey(uint8_t code);
  bool TypeFunctionKey(uint8_t keyNumber);
  void TypeShift(uint8_t bits);  // IBM layout bits
  size_t Room() const;

  void KeyService(Registers& regs);  // INT DCh CL=0Ch/0Dh
  // INT 21h AH=06h: the rest of an expanding key, else the next key of the buffer.
  std::optional<uint8_t> ReadConsoleByte();

  bool KeyLineShown() const { return keyLineShown_; }
  void ShowKeyLine(bool shown);  // ESC "[>1l" / "[>1h"

  // The key's text now; empty outside 1-31.
  const std::string& Definition(uint8_t keyNumber) const;

 private:
  struct Key {
    uint8_t code = 0;
    uint8_t keyNumber = 0;  // non-zero: a programmed key, expanded when it is read
  };

  static size_t Capacity(uint8_t keyNumber);
  static size_t RecordSlot(uint8_t keyNumber);  // offset of the key's slot in the record
  void ReadKey(uint8_t keyNumber, uint16_t segment, uint16_t offset);
  void SetKey(uint8_t keyNumber, uint16_t segment, uint16_t offset);
  void ReadRecord(uint16_t segment, uint16_t offset);
  void SetRecord(uint16_t segment, uint16_t offset);
  void SetText(uint8_t keyNumber, uint16_t segment, uint16_t offset);
  uint8_t LastScrollRow(bool shown) const;
  void DrawKeyLine(bool damage);
  bool Shifted() const;

  PartBus bus_;
  Pc98TextPlanes& planes_;
  std::array<std::string, kKeyCount> texts_;
  std::deque<Key> buffer_;
  std::deque<uint8_t> expanding_;  // the rest of a programmed key's text
  bool keyLineShown_ = false;
};
