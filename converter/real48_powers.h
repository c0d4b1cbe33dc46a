#pragma once
// Powers of five and ten as the exact ways need them: 5^n in 64 bits with a reciprocal
// or an inverse for dividing by it, and 10^t in 128 bits for the far scales and the field.
// Tables built by the compiler and checked by it.
#include <cstdint>

#include "converter/real48_internal.h"

namespace real48_internal {

inline constexpr int kPow5Count = 28;  // 5^27 is the last power below 2^64
inline constexpr auto kPow5 = [] {
  struct {
    uint64_t at[kPow5Count];
  } t{};
  uint64_t p = 1;
  for (int i = 0; i < kPow5Count; ++i, p *= 5) t.at[i] = p;
  return t;
}();
static_assert(kPow5.at[27] == 7450580596923828125ull);

// Division by 5^n (n <= 9) of any 64-bit number as a multiplication: with
// l = ceil(log2 5^n) and m = floor(2^(64+l) / 5^n) + 1, a 65-bit factor,
// floor(x / 5^n) = floor(m * x / 2^(64+l)) for every x < 2^64 because
// 2^(64+l) < m * 5^n <= 2^(64+l) + 2^l.
inline constexpr int kShortDivisions = 10;
struct Reciprocal {
  uint64_t low;  // m - 2^64
  int shift;     // l
};
inline constexpr auto kPow5Reciprocal = [] {
  struct {
    Reciprocal at[kShortDivisions];
  } t{};
  for (int n = 1; n < kShortDivisions; ++n) {
    const uint64_t d = kPow5.at[n];
    int l = 0;
    while ((uint64_t{1} << l) < d) ++l;
    t.at[n].low = static_cast<uint64_t>((Wide{1} << (64 + l)) / d + 1);
    t.at[n].shift = l;
  }
  return t;
}();
static_assert([] {
  for (int n = 1; n < kShortDivisions; ++n) {
    const Reciprocal r = kPow5Reciprocal.at[n];
    const Wide m = (Wide{1} << 64) + r.low;
    const Wide product = m * kPow5.at[n], bound = Wide{1} << (64 + r.shift);
    if (!(bound < product && product <= bound + (Wide{1} << r.shift))) return false;
  }
  return true;
}());

// Division by 5^n for 10 <= n <= 27 of x * 2^e, x a 64-bit number with its top bit
// set: R = ceil(2^(64+e) / 5^n) gives floor(x * R / 2^64) = q or q + 1, which the
// exact remainder then settles. e = 42 + length(5^n) - 64 keeps q within [2^41, 2^43).
struct Inverse {
  uint64_t factor;  // R
  int shift;        // e
};
inline constexpr auto kPow5Inverse = [] {
  struct {
    Inverse at[kPow5Count];
  } t{};
  for (int n = kShortDivisions; n < kPow5Count; ++n) {
    const uint64_t d = kPow5.at[n];
    int length = 0;
    while (length < 64 && (d >> length) != 0) ++length;
    const int e = 42 + length - 64;
    const Wide numerator = Wide{1} << (64 + e);
    t.at[n].factor = static_cast<uint64_t>(numerator / d + (numerator % d != 0));
    t.at[n].shift = e;
  }
  return t;
}();
static_assert([] {
  for (int n = kShortDivisions; n < kPow5Count; ++n) {
    const Inverse inv = kPow5Inverse.at[n];
    // R fits its 64 bits, and x * 2^e stays within 128 bits.
    if (inv.shift < 0 || inv.shift > 63 || inv.factor >> 44 != 0) return false;
  }
  return true;
}());

inline uint64_t DividePow5(uint64_t x, int n) {
  const Reciprocal r = kPow5Reciprocal.at[n];
  const auto t = static_cast<uint64_t>((Wide{x} * r.low) >> 64);
  return (t + ((x - t) >> 1)) >> (r.shift - 1);  // (x + t) / 2^l without overflow
}

// ---- powers of ten in 128 bits ----

// 10^t as a factor F of 128 bits with its top bit set, F = 5^t * 2^twos: exact for t >= 0
// (5^50 < 2^117); for t < 0 rounded up from 2^twos / 5^-t, so that a product with it is
// the exact one or less than one unit of its lowest bit above it.
// The field needs t = 11 - e for the decimal exponents e of Real48 values (-39..38); the
// reader t = -53..38 (a smaller scale makes any 14 digits less than 10^-39).
inline constexpr int kScaleLow = -53;
inline constexpr int kScaleHigh = 11 + 39;
struct ScaleFactor {
  uint64_t high;
  uint64_t low;
  int twos;
};
inline constexpr auto kScale = [] {
  struct {
    ScaleFactor at[kScaleHigh - kScaleLow + 1];
  } table{};
  for (int t = kScaleLow; t <= kScaleHigh; ++t) {
    ScaleFactor& f = table.at[t - kScaleLow];
    Wide p = 1;
    for (int i = 0; i < (t < 0 ? -t : t); ++i) p *= 5;
    if (t >= 0) {
      f.twos = 0;
      while ((p >> 127) == 0) {
        p <<= 1;
        ++f.twos;
      }
      f.high = static_cast<uint64_t>(p >> 64);
      f.low = static_cast<uint64_t>(p);
    } else {
      // ceil(2^(127 + length(p)) / p) by long division, bit by bit; p < 2^124.
      int length = 0;
      while (length < 128 && (p >> length) != 0) ++length;
      f.twos = 127 + length;
      Wide q = 0, rem = 0;
      for (int bit = f.twos; bit >= 0; --bit) {
        rem = rem * 2 + (bit == f.twos ? 1 : 0);
        q = q * 2 + (rem >= p ? 1 : 0);
        if (rem >= p) rem -= p;
      }
      q += rem != 0;
      f.high = static_cast<uint64_t>(q >> 64);
      f.low = static_cast<uint64_t>(q);
    }
  }
  return table;
}();
static_assert(sizeof(kScale.at) / sizeof(kScale.at[0]) == 104);
static_assert(kScale.at[0 - kScaleLow].high == uint64_t{1} << 63 && kScale.at[0 - kScaleLow].low == 0);
static_assert([] {
  for (const ScaleFactor& f : kScale.at)
    if ((f.high >> 63) != 1) return false;
  return true;
}());

inline const ScaleFactor& ScaleOf(int t) { return kScale.at[t - kScaleLow]; }

// The top 64 bits of the 192-bit product x * F, and whether the 128 bits below them are
// zero or below 2^64.
struct TopBits {
  uint64_t top;
  bool restZero;
  bool restTiny;
};
inline TopBits MultiplyTop(uint64_t x, const ScaleFactor& f) {
  const Wide low = Wide{x} * f.low;
  const Wide high = Wide{x} * f.high + (low >> 64);
  const auto middle = static_cast<uint64_t>(high);
  return {static_cast<uint64_t>(high >> 64), middle == 0 && static_cast<uint64_t>(low) == 0, middle == 0};
}

}  // namespace real48_internal
