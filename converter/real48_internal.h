#pragma once
// What the parts of the Real48 code share: the layout of a value as the reader and the
// writer see it, the bytes in and out, and the readers that the fast ways fall back on.
// Only the converter's own real48_*.cpp include it.
#include <bit>
#include <cstdint>
#include <cstring>

#include "converter/real48.h"

namespace real48_internal {

using Wide = unsigned __int128;

// value = mantissa * 2^(E - kScaleBias), the mantissa holding its hidden bit 2^39.
inline constexpr int kScaleBias = 129 + 39;
inline constexpr int kMantissaBits = 40;
inline constexpr uint64_t kHiddenBit = uint64_t{1} << 39;
inline constexpr uint64_t kMantissaEnd = uint64_t{1} << 40;
inline constexpr uint64_t kFractionMask = kHiddenBit - 1;
inline constexpr int kLargestExponent = 255;
// (2 - 2^-39) * 2^126: the limit for the digits read as one whole number.
inline constexpr Wide kLargestValue = Wide{kMantissaEnd - 1} << 87;
inline constexpr int kLargestValueDigits = 39;
// The exponent written in a number lies within -63..63.
inline constexpr int kExponentLimit = 63;

// Bytes 1..4 of a Real48 hold the fraction's low 32 bits, lowest first.
inline uint32_t LoadLow32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// Bytes 0-1 and 2-5 apart, as the field writer loads them (byte 0, byte 1, the four
// from byte 2): a load within one store takes its bytes while it is in flight, one
// across two would wait for both.
inline void StoreBytes(Real48& value, uint64_t bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto low = static_cast<uint16_t>(bytes);
    const auto high = static_cast<uint32_t>(bytes >> 16);
    std::memcpy(value.bytes, &low, 2);
    std::memcpy(value.bytes + 2, &high, 4);
  } else {
    for (int i = 0; i < 6; ++i) value.bytes[i] = static_cast<uint8_t>(bytes >> (8 * i));
  }
}

// The byte layout, without the checks of MakeReal48.
inline Real48 Pack(bool negative, int exponent, uint64_t mantissa) {
  Real48 r;
  StoreBytes(r, static_cast<uint64_t>(exponent) | (mantissa & kFractionMask) << 8 | uint64_t{negative} << 47);
  return r;
}

inline uint64_t Unpack(const Real48& x) {
  return (uint64_t{x.bytes[5] & 0x7Fu} << 32 | LoadLow32(x.bytes + 1)) | kHiddenBit;
}
inline int BitLength64(uint64_t x) { return 64 - std::countl_zero(x); }
inline int BitLength128(Wide x) {
  const uint64_t high = static_cast<uint64_t>(x >> 64);
  return high != 0 ? 64 + BitLength64(high) : BitLength64(static_cast<uint64_t>(x));
}

inline Real48 Zero() { return Real48{}; }

inline constexpr bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

inline constexpr int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The number at p in any shape, a byte at a time. Moves p to the first byte that cannot
// continue it; true when the bytes passed are a number, which then is in value.
bool ReadAnyNumber(const char*& p, const char* end, Real48& value);

}  // namespace real48_internal
