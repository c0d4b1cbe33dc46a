#pragma once
// The tables of the 17-byte field: per exponent byte its power of ten, shift and
// exponent text, the digit pairs, and the fixed-point factors that turn a quotient into
// digits. Only the field writer includes it.
#include <cstdint>

#include "converter/real48_internal.h"
#include "converter/real48_powers.h"

namespace real48_internal {

inline constexpr uint64_t kPow10_11 = 100000000000ull;
inline constexpr uint64_t kPow10_12 = 1000000000000ull;

// Every exponent byte finds its scale in the table, and the quotient of the scaled
// product lies in its top 64 bits.
static_assert([] {
  for (int e = 1; e <= kLargestExponent; ++e) {
    const int k = e - kScaleBias, t = 11 - (((k + 39) * 78913) >> 18);
    if (t < kScaleLow || t > kScaleHigh) return false;
    const int shift = kScale.at[t - kScaleLow].twos - 104 - k - t;
    if (shift < 0 || shift > 63 || (t < 0 && k + t < 0)) return false;
  }
  return true;
}());

// "00" .. "99": the field's digits two at a time. A table of four-digit texts would be
// 40 KB, more than the first-level cache holds beside the rest of the run.
inline constexpr auto kDigitPairs = [] {
  struct {
    char at[100][2];
  } t{};
  for (int v = 0; v < 100; ++v) {
    t.at[v][0] = static_cast<char>('0' + v / 10);
    t.at[v][1] = static_cast<char>('0' + v % 10);
  }
  return t;
}();
static_assert(sizeof(kDigitPairs.at) == 200);

// x / 10^n as a fixed-point number with 64 bits after the point, for x < 2^44 and
// n = 11 or 12: x * ceil(2^100 / 10^n) / 2^36, plus one, so that it lies above the
// exact fraction by less than 2^8 + 2 units of its last bit and never below it. Taking
// two digits at a time (times 100, the whole part out) multiplies that error by 100 per
// step; after the fifth it is still below the 2^64 / 10^12 units between two such
// fractions, so every digit comes out exact.
inline constexpr int kFractionShift = 36;
inline constexpr uint64_t FractionFactor(uint64_t power10) {
  const Wide numerator = Wide{1} << (64 + kFractionShift);
  return static_cast<uint64_t>(numerator / power10 + (numerator % power10 != 0));
}

inline uint64_t MultiplyHigh(uint64_t x, uint64_t y) { return static_cast<uint64_t>((Wide{x} * y) >> 64); }

// "E-39" .. "E+38": the field's last four bytes for each decimal exponent.
inline constexpr int kFieldExponentLow = -39;
inline constexpr int kFieldExponentHigh = 38;
inline constexpr auto kExponentText = [] {
  struct {
    char at[kFieldExponentHigh - kFieldExponentLow + 1][4];
  } table{};
  for (int e = kFieldExponentLow; e <= kFieldExponentHigh; ++e) {
    char* text = table.at[e - kFieldExponentLow];
    const int magnitude = e < 0 ? -e : e;
    text[0] = 'E';
    text[1] = e < 0 ? '-' : '+';
    text[2] = static_cast<char>('0' + magnitude / 10);
    text[3] = static_cast<char>('0' + magnitude % 10);
  }
  return table;
}();
static_assert(sizeof(kExponentText.at) == 78 * 4);

// For each exponent byte E of a field: 10^t as F (t = 11 - floor(log10(2^(E-129)))) and
// the shift that gives q = floor(m * 2^(E-168) * 10^t) = m * 2^24 * F / 2^(128 + shift),
// of which the product's top 64 bits suffice. q then lies in [10^11, 10^13), the value's
// decimal exponent 11 - t or one more. E = 0 is the value 0: F = 0 makes q = 0, whose
// digits are zeros, its exponent is 0 and its sign is never shown, so it takes the
// common path.
// Where F was rounded up (t < 0) q needs no correction: the exact value
// m * 2^(k+t) / 5^-t is an integer or lies at least 5^t below the next one, and the
// product exceeds it by less than m * 2^24 / 2^(128 + shift) < 2^-64 < 5^-27.
struct FieldScale {
  uint64_t high;
  uint64_t low;
  uint8_t shift;
  uint8_t exponentText;  // index in kExponentText of the exponent 11 - t
  uint8_t signShown;     // 1, or 0 for the value 0
};
inline constexpr auto kFieldScale = [] {
  struct {
    FieldScale at[kLargestExponent + 1];
  } table{};
  table.at[0] = {0, 0, 0, -kFieldExponentLow, 0};
  for (int e = 1; e <= kLargestExponent; ++e) {
    const int k = e - kScaleBias, exponent10 = ((k + 39) * 78913) >> 18, t = 11 - exponent10;
    const ScaleFactor& f = kScale.at[t - kScaleLow];
    table.at[e] = {f.high, f.low, static_cast<uint8_t>(f.twos - 104 - k - t), static_cast<uint8_t>(exponent10 - kFieldExponentLow), 1};
  }
  return table;
}();
static_assert([] {
  for (int e = 1; e <= kLargestExponent; ++e) {
    const int k = e - kScaleBias, exponent10 = kFieldScale.at[e].exponentText + kFieldExponentLow;
    // t = 11 - exponent10 lies within the table of scales and 5^-t within 64 bits.
    if (exponent10 - 11 > kPow5Count - 1 || kFieldScale.at[e].shift > 63) return false;
    // 2^(k+39) / 10 < 10^exponent10 <= 2^(k+39), in doubles, far from any tie here.
    double power = 1;
    for (int i = 0; i < (exponent10 < 0 ? -exponent10 : exponent10); ++i) power *= 10;
    if (exponent10 < 0) power = 1 / power;
    double two = 1;
    for (int i = 0; i < (k + 39 < 0 ? -(k + 39) : k + 39); ++i) two *= 2;
    if (k + 39 < 0) two = 1 / two;
    if (!(power <= two && two < 10 * power)) return false;
  }
  return true;
}());

}  // namespace real48_internal
