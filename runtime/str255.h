#pragma once
// Length-prefixed byte strings. An operation that would pass the capacity keeps
// the first bytes and drops the rest without a report.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

template <int Capacity>
struct ShortString {
  static_assert(Capacity > 0 && Capacity <= 255);
  static constexpr int kCapacity = Capacity;

  uint8_t length = 0;
  uint8_t bytes[Capacity] = {};

  ShortString() = default;
  ShortString(std::string_view text) { Assign(text); }  // NOLINT: literals read well

  size_t size() const { return length; }
  bool empty() const { return length == 0; }
  const uint8_t* data() const { return bytes; }
  uint8_t* data() { return bytes; }
  uint8_t operator[](size_t i) const { return bytes[i]; }
  uint8_t& operator[](size_t i) { return bytes[i]; }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes), length}; }

  void Clear() { length = 0; }
  void Assign(std::string_view text) {
    length = 0;
    Append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  void Append(uint8_t b) {
    if (length < Capacity) bytes[length++] = b;
  }
  void Append(const uint8_t* p, size_t n) {
    size_t room = Capacity - length;
    if (n > room) n = room;
    if (n == 0) return;  // p may be null for an empty source
    std::memcpy(bytes + length, p, n);
    length = static_cast<uint8_t>(length + n);
  }
  friend bool operator==(const ShortString& a, const ShortString& b) { return a.view() == b.view(); }
};

using Str255 = ShortString<255>;
