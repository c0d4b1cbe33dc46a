#pragma once
// The tables of the character width conversion: JIS X 0201 single bytes to their
// JIS X 0208 codes in Shift-JIS, and the full-width codes that have a single-byte form.
#include <array>
#include <cstdint>

#include "base/shift_jis.h"

// A double-byte Shift-JIS code.
struct TwoByteCode {
  uint8_t lead;
  uint8_t trail;
  friend constexpr bool operator==(const TwoByteCode&, const TwoByteCode&) = default;
};

// Bytes that start a double-byte character and take the next byte with them, whatever
// it is. Wider than Shift-JIS proper (0x80 and 0xFD-0xFF count too), so that any such
// pair passes through both conversions whole.
inline constexpr std::array<bool, 256> LeadByteSet = [] {
  std::array<bool, 256> set{};
  for (int b = 0; b < 256; ++b) set[b] = IsCommandTextLead(static_cast<uint8_t>(b));
  return set;
}();

constexpr bool IsLeadByte(uint8_t b) { return LeadByteSet[b]; }

constexpr uint8_t kVoicedMark = 0xDE;      // half-width dakuten
constexpr uint8_t kSemiVoicedMark = 0xDF;  // half-width handakuten

// Entries 0..255 by byte value (those of lead bytes are never looked up), then the
// VoicedPairs: a half-width kana and its sound mark joined into one full-width kana.
constexpr int kFirstVoicedPair = 256;
constexpr int kVoicedPairCount = 26;
constexpr int kHalfToFullEntries = kFirstVoicedPair + kVoicedPairCount;
extern const std::array<TwoByteCode, kHalfToFullEntries> HalfToFullTable;

// The VoicedPairs entry for a kana followed by a sound mark, or -1 when the two
// bytes do not join.
constexpr int VoicedPairEntry(uint8_t kana, uint8_t mark) {
  if (mark == kVoicedMark) {
    if (kana == 0xB3) return 256;                                  // ヴ
    if (kana >= 0xB6 && kana <= 0xC4) return 257 + (kana - 0xB6);  // ガ .. ド
    if (kana >= 0xCA && kana <= 0xCE) return 272 + (kana - 0xCA);  // バ .. ボ
  } else if (mark == kSemiVoicedMark) {
    if (kana >= 0xCA && kana <= 0xCE) return 277 + (kana - 0xCA);  // パ .. ポ
  }
  return -1;
}

// The single-byte form of a full-width character: one byte, or a kana and its sound
// mark. Length 0: there is none and the character stays as it is.
struct HalfWidthForm {
  uint8_t length;
  uint8_t bytes[2];
  friend constexpr bool operator==(const HalfWidthForm&, const HalfWidthForm&) = default;
};

// The single-byte form of the double-byte character lead, trail.
HalfWidthForm HalfWidthOf(uint8_t lead, uint8_t trail);
