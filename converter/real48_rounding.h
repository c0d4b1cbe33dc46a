#pragma once
// Rounding an exact product or quotient to the nearest Real48, ties to even: the short
// and far-scale ways that every fast reader inlines, and the long way for the rest.
#include <bit>
#include <cassert>
#include <cstdint>

#include "converter/real48_internal.h"
#include "converter/real48_powers.h"

namespace real48_internal {

// The top 64 bits of a 128-bit quotient, moving the dropped bits into `inexact`.
inline uint64_t Narrow(Wide q, int& scale, bool& inexact) {
  const int drop = BitLength128(q) - 64;
  if (drop <= 0) return static_cast<uint64_t>(q);
  inexact |= (q & ((Wide{1} << drop) - 1)) != 0;
  scale += drop;
  return static_cast<uint64_t>(q >> drop);
}

// Rounds (q + r) * 2^scale, q > 0, 0 <= r < 1 and r > 0 exactly when `inexact`, to the
// nearest Real48, ties to even. q is moved up to fill its 64 bits, which leaves the 24
// bits below the mantissa to decide; with `inexact` q holds at least 41 bits, so the
// bits shifted in below r stay below the round bit. False when the result lies above
// the largest value; below 2^-128 it becomes 0.
[[gnu::always_inline]] inline bool RoundToReal48(bool negative, uint64_t q, int scale, bool inexact,
                                                 Real48& value) {
  assert(q != 0 && (!inexact || BitLength64(q) > kMantissaBits));
  constexpr int kBelow = 64 - kMantissaBits;
  constexpr uint64_t kHalf = uint64_t{1} << (kBelow - 1);
  const int shift = std::countl_zero(q);
  q <<= shift;
  scale += kBelow - shift;
  uint64_t mantissa = q >> kBelow;
  const uint64_t rest = q & (2 * kHalf - 1);
  // Without branches: the direction is as good as random. Up from above half, and from
  // half when inexact or odd: rest + half - 1 + that carries into the mantissa.
  mantissa += (rest + kHalf - 1 + ((mantissa & 1) | inexact)) >> kBelow;
  if (mantissa == kMantissaEnd) [[unlikely]] {
    mantissa = kHiddenBit;
    ++scale;
  }
  const int exponent = scale + kScaleBias;
  if (exponent > kLargestExponent) return false;
  value = exponent < 1 ? Zero() : Pack(negative, exponent, mantissa);
  return true;
}

// digits * 10^scale10 with at most 19 significant digits and |scale10| <= 27: the
// everyday numbers.
inline bool RoundShort(bool negative, uint64_t digits, int scale10, Real48& value) {
  bool inexact = false;
  if (scale10 >= 0) {  // digits * 5^s * 2^s, below 2^127
    int scale = scale10;
    const uint64_t q = Narrow(Wide{digits} * kPow5.at[scale10], scale, inexact);
    return RoundToReal48(negative, q, scale, inexact, value);
  }
  // The digits moved to the top of 64 bits, then divided by 5^n.
  const int n = -scale10;
  const int shift = std::countl_zero(digits);
  const uint64_t x = digits << shift;
  if (n < kShortDivisions) {  // the quotient keeps at least 42 bits
    const uint64_t q = DividePow5(x, n);
    inexact = x != q * kPow5.at[n];
    return RoundToReal48(negative, q, -shift - n, inexact, value);
  }
  const Inverse inv = kPow5Inverse.at[n];
  const Wide scaled = Wide{x} << inv.shift;
  uint64_t q = static_cast<uint64_t>((Wide{x} * inv.factor) >> 64);
  Wide product = Wide{q} * kPow5.at[n];
  if (product > scaled) {
    --q;
    product -= kPow5.at[n];
  }
  inexact = product != scaled;
  return RoundToReal48(negative, q, -shift - inv.shift - n, inexact, value);
}

// digits * 10^scale10 for digits below 10^14 and the scales beyond RoundShort's: one
// product with a 128-bit power of ten. From 10^39 on it is no number; below 10^-53 the
// value is far under the range. False, with value and isNumber untouched, when the
// product lies too close to a rounding step to tell; the long way decides those.
inline bool RoundFarScale(bool negative, uint64_t digits, int scale10, Real48& value, bool& isNumber) {
  if (scale10 >= kLargestValueDigits) {
    isNumber = false;
    return true;
  }
  if (scale10 < kScaleLow) {
    value = Zero();
    isNumber = true;
    return true;
  }
  const int shift = std::countl_zero(digits);
  const ScaleFactor& f = ScaleOf(scale10);
  const TopBits p = MultiplyTop(digits << shift, f);
  // The value is (top + r) * 2^scale, 0 <= r < 1.
  const int scale = 128 + scale10 - shift - f.twos;
  if (scale10 >= 0) {  // the factor is exact
    isNumber = RoundToReal48(negative, p.top, scale, !p.restZero, value);
    return true;
  }
  // The factor is rounded up: the exact product lies below by less than 2^64, so top
  // holds unless the bits below it are that small. It is never exact either: 5^28 and
  // more do not divide a number below 10^14.
  if (p.restTiny) return false;
  isNumber = RoundToReal48(negative, p.top, scale, true, value);
  return true;
}

// digits * 10^scale10 for the common ways' digits (below 10^14) by the exact ways, with
// isNumber and value as ReadAnyNumber leaves them; false, changing nothing, where the far
// scale's product lies too close to a rounding step to tell, which the long way decides.
[[gnu::always_inline]] inline bool RoundCommonDigits(bool negative, uint64_t digits, int scale10, Real48& value, bool& isNumber) {
  if (digits == 0) {  // zero, whatever its sign
    value = Zero();
    isNumber = true;
    return true;
  }
  if (scale10 > -kPow5Count && scale10 < kPow5Count) [[likely]] {
    isNumber = RoundShort(negative, digits, scale10, value);
    return true;
  }
  return RoundFarScale(negative, digits, scale10, value, isNumber);
}

// digits * 10^scale10 for every other case; `count` is the number of significant digits.
bool RoundLong(bool negative, Wide digits, int count, int64_t scale10, Real48& value);

}  // namespace real48_internal
