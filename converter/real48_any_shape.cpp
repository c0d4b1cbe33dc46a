// The numbers of every other shape, a byte at a time: many digits, long exponents, far
// scales. Rare, so they take a small big integer whose arithmetic is plainly exact
// rather than a fast way whose bounds need proving.
#include <cassert>
#include <cstdint>
#include <string_view>

#include "converter/real48.h"
#include "converter/real48_internal.h"
#include "converter/real48_powers.h"
#include "converter/real48_rounding.h"

namespace real48_internal {
namespace {

// Unsigned integer of a few 64-bit limbs, lowest first, for the rare long conversions.
// 320 bits cover the largest case: digits up to the largest value (127 bits) scaled by
// up to 5^38, or shifted for a quotient by up to 5^78.
struct BigNumber {
  static constexpr int kLimbs = 5;
  uint64_t limb[kLimbs] = {};
  int used = 0;

  explicit BigNumber(Wide x) {
    limb[0] = static_cast<uint64_t>(x);
    limb[1] = static_cast<uint64_t>(x >> 64);
    used = limb[1] != 0 ? 2 : (limb[0] != 0 ? 1 : 0);
  }

  void MultiplyBy(uint64_t factor) {
    uint64_t carry = 0;
    for (int i = 0; i < used; ++i) {
      const Wide p = Wide{limb[i]} * factor + carry;
      limb[i] = static_cast<uint64_t>(p);
      carry = static_cast<uint64_t>(p >> 64);
    }
    if (carry != 0) {
      assert(used < kLimbs);
      limb[used++] = carry;
    }
  }

  void MultiplyByPow5(int n) {
    for (; n > 0; n -= kPow5Count - 1) MultiplyBy(kPow5.at[n < kPow5Count - 1 ? n : kPow5Count - 1]);
  }

  void ShiftLeft(int bits) {
    if (used == 0 || bits == 0) return;
    const int words = bits / 64, rest = bits % 64;
    assert(used + words + (rest != 0) <= kLimbs);
    int top = used + words;
    if (rest != 0) {
      limb[top] = 0;
      for (int i = used - 1; i >= 0; --i) {
        limb[i + words + 1] |= limb[i] >> (64 - rest);
        limb[i + words] = limb[i] << rest;
      }
      ++top;
    } else {
      for (int i = used - 1; i >= 0; --i) limb[i + words] = limb[i];
    }
    for (int i = 0; i < words; ++i) limb[i] = 0;
    used = top;
    while (used > 0 && limb[used - 1] == 0) --used;
  }

  // Divides in place and returns the remainder.
  uint64_t DivideBy(uint64_t divisor) {
    uint64_t rem = 0;
    for (int i = used - 1; i >= 0; --i) {
      const Wide cur = (Wide{rem} << 64) | limb[i];
      limb[i] = static_cast<uint64_t>(cur / divisor);
      rem = static_cast<uint64_t>(cur % divisor);
    }
    while (used > 0 && limb[used - 1] == 0) --used;
    return rem;
  }

  void DivideByPow5(int n, bool& inexact) {
    for (; n > 0; n -= kPow5Count - 1)
      inexact |= DivideBy(kPow5.at[n < kPow5Count - 1 ? n : kPow5Count - 1]) != 0;
  }

  int BitLength() const { return used == 0 ? 0 : 64 * (used - 1) + BitLength64(limb[used - 1]); }

  // The bits from position `from` upward (at most 64 of them); `inexact` is set when a
  // bit below `from` is one.
  uint64_t BitsFrom(int from, bool& inexact) const {
    const int words = from / 64, rest = from % 64;
    for (int i = 0; i < words && i < used; ++i) inexact |= limb[i] != 0;
    if (words < used && rest != 0) inexact |= (limb[words] << (64 - rest)) != 0;
    uint64_t r = words < used ? limb[words] >> rest : 0;
    if (rest != 0 && words + 1 < used) r |= limb[words + 1] << (64 - rest);
    return r;
  }
};

// The exponent after "E" at p: optional sign, then decimal digits or "$" and hex digits,
// as many as follow. Moves p past them; false when there is none or the exponent lies
// beyond -63..63.
bool ReadExponent(const char*& p, const char* end, int& exponent) {
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const int base = (p != end && *p == '$') ? 16 : 10;
  if (base == 16) ++p;
  const char* const digits = p;
  int magnitude = 0;
  for (; p != end; ++p) {
    const int v = base == 16 ? HexValue(*p) : (IsDigit(*p) ? *p - '0' : -1);
    if (v < 0) break;
    magnitude = magnitude * base + v;
    if (magnitude > kExponentLimit) magnitude = kExponentLimit + 1;  // stays out of range
  }
  if (p == digits || magnitude > kExponentLimit) return false;
  exponent = negative ? -magnitude : magnitude;
  return true;
}

// The significant digits of a number: the first 19 in 64 bits, then all in 128 bits.
constexpr int kShortDigits = 19;
struct DigitRun {
  uint64_t low = 0;
  Wide wide = 0;
  int count = 0;
  bool tooLarge = false;  // the digits exceed the largest value; the rest are only skipped
};

// Past 19 digits. Kept at most the largest value, the 128 bits never overflow.
[[gnu::noinline]] const char* TakeLongDigits(const char* p, const char* end, DigitRun& run) {
  if (run.count == kShortDigits) run.wide = run.low;
  for (; p != end && IsDigit(*p); ++p) {
    if (run.tooLarge) continue;
    const unsigned v = static_cast<unsigned>(*p - '0');
    if (run.wide > (kLargestValue - v) / 10) {
      run.tooLarge = true;
      continue;
    }
    run.wide = run.wide * 10 + v;
    ++run.count;
  }
  return p;
}

// Adds the digits at p to the run and returns the position after them.
inline const char* TakeDigits(const char* p, const char* end, DigitRun& run) {
  for (; p != end && IsDigit(*p); ++p) {
    if (run.count >= kShortDigits) [[unlikely]]
      return TakeLongDigits(p, end, run);
    run.low = run.low * 10 + static_cast<unsigned>(*p - '0');
    ++run.count;
  }
  return p;
}

}  // namespace


[[gnu::noinline]] bool RoundLong(bool negative, Wide digits, int count, int64_t scale10, Real48& value) {
  // digits lies in [10^(count-1), 10^count): cut off what cannot lie in range.
  if (count - 1 + scale10 >= kLargestValueDigits) return false;  // at least 10^39
  if (count + scale10 <= -40) {  // below 10^-40, far under 2^-128
    value = Zero();
    return true;
  }
  const int s = static_cast<int>(scale10);  // now within -78..38
  BigNumber n(digits);
  bool inexact = false;
  int scale;
  if (s >= 0) {
    n.MultiplyByPow5(s);
    scale = s;
  } else {
    // Shift so that the quotient by 5^-s keeps at least 42 bits. 2.322 > log2(5) bounds
    // the length of 5^-s from above.
    const int pow5Length = (-s * 2322 + 999) / 1000 + 1;
    int shift = 43 + pow5Length - BitLength128(digits);
    if (shift < 0) shift = 0;
    n.ShiftLeft(shift);
    n.DivideByPow5(-s, inexact);
    scale = s - shift;
  }
  int from = n.BitLength() - 64;
  if (from < 0) from = 0;
  const uint64_t q = n.BitsFrom(from, inexact);
  return RoundToReal48(negative, q, scale + from, inexact, value);
}

[[gnu::noinline]] bool ReadAnyNumber(const char*& p, const char* end, Real48& value) {
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';

  // The digits before and after the point as one whole number, leading zeros skipped.
  const char* const mantissaStart = p;
  DigitRun run;
  while (p != end && *p == '0') ++p;
  p = TakeDigits(p, end, run);
  int64_t fractionDigits = 0;
  const bool point = p != end && *p == '.';
  if (point) {
    const char* const fraction = ++p;
    if (run.count == 0)
      while (p != end && *p == '0') ++p;
    p = TakeDigits(p, end, run);
    fractionDigits = p - fraction;
  } else if (p == mantissaStart) {
    return false;  // neither a digit nor a point
  }
  int exponent = 0;
  if (p != end && (*p == 'E' || *p == 'e')) {
    ++p;
    if (!ReadExponent(p, end, exponent)) return false;
  }
  if (run.tooLarge) return false;
  if (run.count == 0) {  // zero, whatever its sign
    value = Zero();
    return true;
  }
  const int64_t scale10 = exponent - fractionDigits;
  if (run.count <= kShortDigits && scale10 > -kPow5Count && scale10 < kPow5Count) [[likely]]
    return RoundShort(negative, run.low, static_cast<int>(scale10), value);
  return RoundLong(negative, run.count <= kShortDigits ? Wide{run.low} : run.wide, run.count, scale10, value);
}

}  // namespace real48_internal

using namespace real48_internal;

// A token of unknown surroundings is read a byte at a time, as no load may pass its end;
// the reader's lines, with room after them, take the way of ParseReal48Prefix.
bool ParseReal48(std::string_view token, Real48& value) {
  const char* p = token.data();
  const char* const end = p + token.size();
  while (p != end && *p == ' ') ++p;
  Real48 number;
  if (!ReadAnyNumber(p, end, number) || p != end) return false;
  value = number;
  return true;
}
