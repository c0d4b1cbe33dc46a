// Exact decimal <-> Real48 conversion. A text is rounded once to the nearest Real48
// (ties to even) and a Real48 is written from its exact binary value, so no wider
// floating type can round twice. Common numbers are read eight bytes at a time and
// take a 64/128-bit path whose quotients and remainders are exact, or, at the far
// scales, one whose error is bounded and checked; the rest (many digits) a small big
// integer. A field is one product with a 128-bit power of ten chosen by the exponent
// byte, and its digits come two at a time from a fixed-point fraction, without a table
// of texts and without a branch. Where the processor has SSSE3 (picked when the program
// starts), a line's everyday numbers gather their digits with one shuffle.
#include "converter/real48.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#include <tmmintrin.h>
#define PXG_GATHER_DIGITS 1  // with SSSE3, chosen when the processor has it
#else
#define PXG_GATHER_DIGITS 0
#endif

namespace {

using Wide = unsigned __int128;

// value = mantissa * 2^(E - kScaleBias), the mantissa holding its hidden bit 2^39.
constexpr int kScaleBias = 129 + 39;
constexpr int kMantissaBits = 40;
constexpr uint64_t kHiddenBit = uint64_t{1} << 39;
constexpr uint64_t kMantissaEnd = uint64_t{1} << 40;
constexpr uint64_t kFractionMask = kHiddenBit - 1;
constexpr int kLargestExponent = 255;
// (2 - 2^-39) * 2^126: the limit for the digits read as one whole number.
constexpr Wide kLargestValue = Wide{kMantissaEnd - 1} << 87;
constexpr int kLargestValueDigits = 39;
// The exponent written in a number lies within -63..63.
constexpr int kExponentLimit = 63;

constexpr int kPow5Count = 28;  // 5^27 is the last power below 2^64
constexpr auto kPow5 = [] {
  struct {
    uint64_t at[kPow5Count];
  } t{};
  uint64_t p = 1;
  for (int i = 0; i < kPow5Count; ++i, p *= 5) t.at[i] = p;
  return t;
}();
static_assert(kPow5.at[27] == 7450580596923828125ull);
constexpr uint64_t kZeroDigits = 0x3030303030303030;  // "00000000"
constexpr uint64_t kPow10_11 = 100000000000ull;
constexpr uint64_t kPow10_12 = 1000000000000ull;

// Division by 5^n (n <= 9) of any 64-bit number as a multiplication: with
// l = ceil(log2 5^n) and m = floor(2^(64+l) / 5^n) + 1, a 65-bit factor,
// floor(x / 5^n) = floor(m * x / 2^(64+l)) for every x < 2^64 because
// 2^(64+l) < m * 5^n <= 2^(64+l) + 2^l.
constexpr int kShortDivisions = 10;
struct Reciprocal {
  uint64_t low;  // m - 2^64
  int shift;     // l
};
constexpr auto kPow5Reciprocal = [] {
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
constexpr auto kPow5Inverse = [] {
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
constexpr int kScaleLow = -53;
constexpr int kScaleHigh = 11 + 39;
struct ScaleFactor {
  uint64_t high;
  uint64_t low;
  int twos;
};
constexpr auto kScale = [] {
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

// ---- tables of the field ----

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
constexpr auto kDigitPairs = [] {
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
constexpr int kFractionShift = 36;
constexpr uint64_t FractionFactor(uint64_t power10) {
  const Wide numerator = Wide{1} << (64 + kFractionShift);
  return static_cast<uint64_t>(numerator / power10 + (numerator % power10 != 0));
}

inline uint64_t MultiplyHigh(uint64_t x, uint64_t y) { return static_cast<uint64_t>((Wide{x} * y) >> 64); }

// "E-39" .. "E+38": the field's last four bytes for each decimal exponent.
constexpr int kFieldExponentLow = -39;
constexpr int kFieldExponentHigh = 38;
constexpr auto kExponentText = [] {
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
constexpr auto kFieldScale = [] {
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

int BitLength64(uint64_t x) { return 64 - std::countl_zero(x); }
int BitLength128(Wide x) {
  const uint64_t high = static_cast<uint64_t>(x >> 64);
  return high != 0 ? 64 + BitLength64(high) : BitLength64(static_cast<uint64_t>(x));
}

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

// The top 64 bits of a 128-bit quotient, moving the dropped bits into `inexact`.
uint64_t Narrow(Wide q, int& scale, bool& inexact) {
  const int drop = BitLength128(q) - 64;
  if (drop <= 0) return static_cast<uint64_t>(q);
  inexact |= (q & ((Wide{1} << drop) - 1)) != 0;
  scale += drop;
  return static_cast<uint64_t>(q >> drop);
}

Real48 Zero() { return Real48{}; }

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

constexpr bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

constexpr int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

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

// The number at p in any shape, a byte at a time. Moves p to the first byte that cannot
// continue it; true when the bytes passed are a number, which then is in value.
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

// ---- the everyday numbers, eight bytes at a time ----

// Every byte that the common form looks at lies within this many bytes of its start.
constexpr ptrdiff_t kCommonFormReach = 24;

// The eight bytes at p, the first one lowest; near the end, those at end and after it
// read as 0, which is part of no number. The caller makes sure that eight bytes are
// there to load.
template <bool kNearEnd>
inline uint64_t LoadWord(const char* p, const char* end) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  if constexpr (!kNearEnd) return w;
  const auto left = static_cast<size_t>(end - p);
  return left >= 8 ? w : w & ((uint64_t{1} << (8 * left)) - 1);
}

inline unsigned ByteAt(uint64_t w, int i) { return static_cast<uint8_t>(w >> (8 * i)); }

// How many decimal digits w starts with; 8 when all its bytes are digits.
inline int LeadingDigits(uint64_t w) {
  const uint64_t x = w ^ kZeroDigits;  // a digit becomes 0..9, every other byte more
  const uint64_t notDigit = (((x & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | x) & 0x8080808080808080;
  return std::countr_zero(notDigit) >> 3;
}

// The value of the first n (< 8) digits of w: moved to the top, below them zeros, then
// joined pairwise: 10 * first + second in each 16-bit lane, 100 * first + second in
// each 32-bit lane, 10000 * first + second. (With SSE2 the vector form takes its place.)
[[maybe_unused]] inline uint64_t DigitsValue(uint64_t w, int n) {
  uint64_t x = ((w ^ kZeroDigits) << (56 - 8 * n)) << 8;
  x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FF;
  x = ((x * 6553601) >> 16) & 0x0000FFFF0000FFFF;
  return (x * 42949672960001) >> 32;
}
static_assert(6553601 == 100 * (1 << 16) + 1 && 42949672960001 == 10000 * (uint64_t{1} << 32) + 1);

constexpr uint64_t kPow10Short[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The digits before and after the point as one whole number: both words' values, the
// first scaled past the second's digits. With SSE2 both words take the steps of
// DigitsValue side by side, one lane each (16-bit lanes: 10 * first + second; pairs of
// them by a multiply-add: 100 * first + second; then 10000 * first + second).
inline uint64_t JoinedDigitsValue(uint64_t whole, int wholeDigits, uint64_t fraction, int fractionDigits) {
#if defined(__SSE2__)
  const uint64_t a = ((whole ^ kZeroDigits) << (56 - 8 * wholeDigits)) << 8;
  const uint64_t b = ((fraction ^ kZeroDigits) << (56 - 8 * fractionDigits)) << 8;
  __m128i x = _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
  x = _mm_and_si128(_mm_add_epi16(_mm_mullo_epi16(x, _mm_set1_epi16(10)), _mm_srli_epi16(x, 8)),
                    _mm_set1_epi16(0x00FF));
  x = _mm_madd_epi16(x, _mm_set1_epi32(0x00010064));  // 100 * low lane + high lane
  x = _mm_add_epi64(_mm_mul_epu32(x, _mm_set1_epi32(10000)), _mm_srli_epi64(x, 32));
  const auto wholeValue = static_cast<uint64_t>(_mm_cvtsi128_si64(x));
  const auto fractionValue = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x)));
  return wholeValue * kPow10Short[fractionDigits] + fractionValue;
#else
  return DigitsValue(whole, wholeDigits) * kPow10Short[fractionDigits] + DigitsValue(fraction, fractionDigits);
#endif
}

constexpr auto kHexDigitValue = [] {
  struct {
    int8_t at[256];
  } t{};
  for (int c = 0; c < 256; ++c) t.at[c] = static_cast<int8_t>(HexValue(static_cast<char>(c)));
  return t;
}();

// The exponent after the "E" at q in its common forms: a sign, then one or two decimal
// digits or "$" and one or two hexadecimal digits. Its length counts the "E". Not valid
// for any other form, which the long way then reads; told without returning early, as
// the common way of a line's tokens leaves that to one test at its end.
struct ShortExponent {
  int value;
  int length;
  bool valid;
};
template <bool kNearEnd>
[[gnu::always_inline]] inline ShortExponent ReadShortExponent(const char* q, const char* end) {
  const uint64_t afterE = LoadWord<kNearEnd>(q + 1, end);
  const unsigned first = ByteAt(afterE, 0);
  const bool negative = first == '-';
  const int signLength = (first == '+') | negative;
  const uint64_t w = afterE >> (8 * signLength);
  int magnitude, length;
  bool valid;
  if (ByteAt(w, 0) == '$') {
    const int h0 = kHexDigitValue.at[ByteAt(w, 1)];
    const int h1 = kHexDigitValue.at[ByteAt(w, 2)];
    const bool two = h1 >= 0;
    valid = (h0 >= 0) & (!two | (kHexDigitValue.at[ByteAt(w, 3)] < 0));
    magnitude = two ? h0 * 16 + h1 : h0;
    length = 2 + two;
  } else {
    length = LeadingDigits(w);
    const int d0 = static_cast<int>(ByteAt(w, 0)) - '0';
    magnitude = d0 + ((d0 * 9 + static_cast<int>(ByteAt(w, 1)) - '0') & -static_cast<int>(length == 2));
    valid = static_cast<unsigned>(length - 1) < 2;
  }
  return {negative ? -magnitude : magnitude, 1 + signLength + length, valid && magnitude <= kExponentLimit};
}

// The everyday numbers: a sign, up to seven digits before and up to seven after the
// point (so fewer than 10^14 as one whole number), a short exponent. True when the
// number has that shape; then p, value and isNumber are as ReadAnyNumber leaves them.
// False, changing nothing, for any other text. Loads eight bytes at points up to end,
// kept to the bytes before end only when end is near.
template <bool kNearEnd>
inline bool ReadCommonNumber(const char*& p, const char* end, Real48& value, bool& isNumber) {
  assert(p != end);
  const char* q = p;
  const auto first = static_cast<uint8_t>(*q);
  const bool negative = first == '-';
  const bool sign = (first == '+') | negative;
  // Both words load at once, the sign picks one.
  const uint64_t fromFirst = LoadWord<kNearEnd>(q, end), fromSecond = LoadWord<kNearEnd>(q + 1, end);
  const uint64_t whole = sign ? fromSecond : fromFirst;
  q += sign;
  const int wholeDigits = LeadingDigits(whole);
  if (wholeDigits == 8) return false;
  q += wholeDigits;
  const int point = ByteAt(whole, wholeDigits) == '.';
  // Neither digits nor a point: no number. One test for both, which goes the same way on
  // every number, where a test of the point alone would go either way at random.
  if ((wholeDigits | point) == 0) [[unlikely]]
    return false;
  q += point;
  // Without a point this word starts at the byte after the digits, which is none, and
  // counts none: no branch on the point.
  const uint64_t fraction = LoadWord<kNearEnd>(q, end);
  const int fractionDigits = LeadingDigits(fraction);
  if (fractionDigits == 8) return false;
  q += fractionDigits;
  int exponent = 0;
  if ((ByteAt(fraction, fractionDigits) | 0x20) == 'e') {
    const ShortExponent e = ReadShortExponent<kNearEnd>(q, end);
    if (!e.valid) return false;
    exponent = e.value;
    q += e.length;
  }
  const int scale10 = exponent - fractionDigits;
  const uint64_t digits = JoinedDigitsValue(whole, wholeDigits, fraction, fractionDigits);
  if (!RoundCommonDigits(negative, digits, scale10, value, isNumber)) return false;
  p = q;
  return true;
}

// ParseReal48Prefix for the numbers of other shapes, apart so that the common way keeps
// nothing across a call.
[[gnu::noinline]] const char* ReadPrefixAnyNumber(const char* p, const char* end, Real48& value) {
  if (!ReadAnyNumber(p, end, value)) value = Zero();
  return p;
}

}  // namespace

bool operator==(const Real48& a, const Real48& b) {
  if (a.IsZero() || b.IsZero()) return a.IsZero() && b.IsZero();
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

Real48 MakeReal48(bool negative, uint8_t exponent, uint64_t mantissa) {
  Real48 r;
  if (exponent == 0) return r;
  assert(mantissa >= kHiddenBit && mantissa < kMantissaEnd);
  const uint64_t fraction = mantissa & kFractionMask;
  r.bytes[0] = exponent;
  for (int i = 1; i <= 5; ++i) r.bytes[i] = static_cast<uint8_t>(fraction >> (8 * (i - 1)));
  if (negative) r.bytes[5] |= 0x80;
  return r;
}

uint64_t MantissaOf(const Real48& x) { return x.IsZero() ? 0 : Unpack(x); }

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

namespace {

// The bytes that may follow some part of a number and continue it.
constexpr auto kContinuesNumber = [] {
  struct {
    bool at[256];
  } t{};
  for (int c = 0; c < 256; ++c) t.at[c] = HexValue(static_cast<char>(c)) >= 0;
  for (char c : {'.', '+', '-', '$', 'e', 'E'}) t.at[static_cast<uint8_t>(c)] = true;
  return t;
}();

// Whether the byte at end (one of the read-ahead) continues no number, as the CR after a
// line does. Then every number stops at end or before whatever follows, and every load
// starts at a byte the reading has reached, at end at most: the loads may go whole,
// without keeping them to the bytes before end, wherever end is.
inline bool EndStopsNumbers(const char* end) { return !kContinuesNumber.at[static_cast<uint8_t>(*end)]; }

// ParseReal48Prefix, inlined into the readers of one value and of a line's tokens.
[[gnu::always_inline]] inline const char* ReadPrefix(const char* begin, const char* end, bool endStops,
                                                     Real48& value) {
  const char* p = begin;
  bool isNumber;
  const bool common = endStops || end - p >= kCommonFormReach
                          ? ReadCommonNumber<false>(p, end, value, isNumber)
                          : p != end && ReadCommonNumber<true>(p, end, value, isNumber);
  if (!common) [[unlikely]]
    return ReadPrefixAnyNumber(begin, end, value);
  if (!isNumber) value = Zero();
  return p;
}

// ---- a line's everyday tokens, rounded by the floating-point unit ----

// The 16 bytes at p, one bit each: which are digits, points and exponent letters, all
// from one load, so that a token's shape is read from bits rather than from bytes loaded
// one after another; with SSE2 also the bytes less '0', for the gathering of digits.
struct TokenBits {
  unsigned digits;
  unsigned points;
  unsigned exponents;  // "E" or "e"
#if defined(__SSE2__)
  __m128i values;  // each byte less '0'
#endif
};
inline TokenBits ReadTokenBits(const char* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(9)), v))),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.')))),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('e')))),
          v};
#else
  TokenBits bits{0, 0, 0};
  for (int i = 0; i < 16; ++i) {
    bits.digits |= unsigned{IsDigit(p[i])} << i;
    bits.points |= unsigned{p[i] == '.'} << i;
    bits.exponents |= unsigned{(p[i] | 0x20) == 'e'} << i;
  }
  return bits;
#endif
}

#if PXG_GATHER_DIGITS
// For a sign (s), w digits, a point and f digits at the start of 16 bytes: the lanes
// that gather the w + f digits to the end of a vector, zeros before them.
constexpr auto kGatherDigits = [] {
  struct {
    alignas(16) uint8_t at[2][8][8][16];
  } t{};
  for (int s = 0; s < 2; ++s)
    for (int w = 0; w < 8; ++w)
      for (int f = 0; f < 8; ++f)
        for (int lane = 0; lane < 16; ++lane) {
          const int i = lane - (16 - (w + f));  // the digit's place among the w + f
          t.at[s][w][f][lane] = i < 0 ? 0x80 : static_cast<uint8_t>(s + (i < w ? i : i + 1));
        }
  return t;
}();

// The w + f digits as one whole number, from the token's bytes less '0' (the sign's
// length s): gathered by one shuffle, then joined pairwise in three multiply-adds.
// Only for w, f < 8; other counts give some value, which the caller drops.
[[gnu::target("ssse3")]] inline uint64_t GatheredDigitsValue(__m128i values, int s, int w, int f) {
  const auto* lanes = reinterpret_cast<const __m128i*>(kGatherDigits.at[s][w & 7][f & 7]);
  __m128i x = _mm_shuffle_epi8(values, _mm_load_si128(lanes));
  x = _mm_maddubs_epi16(x, _mm_set1_epi16(0x010A));  // 10 * first + second
  x = _mm_madd_epi16(x, _mm_set1_epi32(0x00010064));  // 100 * first + second
  x = _mm_packs_epi32(x, x);
  x = _mm_madd_epi16(x, _mm_set1_epi32(0x00012710));  // 10000 * first + second
  const auto both = static_cast<uint64_t>(_mm_cvtsi128_si64(x));
  return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
}
#endif

#if defined(__SSE2_MATH__) || defined(__aarch64__)
// digits * 10^scale10 for digits below 10^14 and scale10 in -38..24 by the floating-point
// unit: the digits are an exact double and 10^scale10 the nearest one (exact up to
// 10^22), so one IEEE multiply gives the value within 1.5 units of its 53rd bit.
// Rounding that on to 40 bits gives what rounding the exact value would, unless it lies
// within 2 of those units of a point halfway between two Real48s: those go the exact
// way. The values lie within 10^-38..10^38, inside the range.
constexpr bool kDoubleRounding = true;
constexpr int kDoubleScaleLow = -38;
constexpr int kDoubleScaleHigh = 24;
// The nearest double to 10^t, from the 128-bit factor of the exact ways (which is exact
// for t >= 0 and above 10^t by less than one of its 128 bits below).
constexpr double NearestPow10(int t) {
  const ScaleFactor& f = kScale.at[t - kScaleLow];
  const Wide factor = Wide{f.high} << 64 | f.low;  // 10^t = factor * 2^(t - twos)
  // To nearest, ties to even (10^23 is one).
  uint64_t mantissa = static_cast<uint64_t>(factor >> 75);
  const bool half = (factor >> 74) & 1, below = (factor & ((Wide{1} << 74) - 1)) != 0;
  mantissa += half & (below | (mantissa & 1));
  int exponent = 75 + t - f.twos + 52;
  if (mantissa >> 53) {
    mantissa >>= 1;
    ++exponent;
  }
  return std::bit_cast<double>(static_cast<uint64_t>(exponent + 1023) << 52 | (mantissa & ((uint64_t{1} << 52) - 1)));
}
constexpr auto kPow10Double = [] {
  struct {
    double at[kDoubleScaleHigh - kDoubleScaleLow + 1];
  } table{};
  for (int t = kDoubleScaleLow; t <= kDoubleScaleHigh; ++t) table.at[t - kDoubleScaleLow] = NearestPow10(t);
  return table;
}();
static_assert(kPow10Double.at[0 - kDoubleScaleLow] == 1 && kPow10Double.at[22 - kDoubleScaleLow] == 1e22 &&
              kPow10Double.at[23 - kDoubleScaleLow] == 1e23 && kPow10Double.at[24 - kDoubleScaleLow] == 1e24 &&
              kPow10Double.at[-1 - kDoubleScaleLow] == 1e-1 && kPow10Double.at[-7 - kDoubleScaleLow] == 1e-7 &&
              kPow10Double.at[-22 - kDoubleScaleLow] == 1e-22 && kPow10Double.at[-38 - kDoubleScaleLow] == 1e-38);
#else
constexpr bool kDoubleRounding = false;
constexpr int kDoubleScaleLow = 0;
constexpr int kDoubleScaleHigh = 0;
constexpr struct {
  double at[1];
} kPow10Double{{1}};
#endif

// A token of the everyday shape, read whole where it lies on a line whose end stops
// every number: a sign, up to seven digits, a point and up to seven digits, a short
// exponent, then a space or the line's end. Nothing is decided by a branch
// until the end, where one test takes every other token (another shape, a scale beyond
// the doubles', a halfway case, no number) the general way: then nullptr, and value is
// untouched. Else the token's end, with value read as ParseReal48 reads the token.
template <bool kGather>
[[gnu::always_inline]] inline const char* ReadEverydayToken(const char* p, const char* end, Real48& value) {
  if constexpr (!kDoubleRounding) return nullptr;
  const auto first = static_cast<uint8_t>(*p);
  const bool negative = first == '-';
  const int sign = (first == '+') | negative;
  const char* const digitsStart = p + sign;
  // From the sign on, one bit a byte; the bits past the 16 read count as no digits, so
  // that the counts stop there (the byte after then decides, and more digits go the
  // general way).
  const TokenBits shape = ReadTokenBits(p);
  const unsigned notDigits = ~shape.digits >> sign;
  const int wholeDigits = __builtin_ctz(notDigits);
  const int point = (shape.points >> (sign + wholeDigits)) & 1;
  const int fractionDigits = __builtin_ctz(notDigits >> (wholeDigits + 1)) & -point;
  const int length = sign + wholeDigits + point + fractionDigits;
  const char* q = p + length;
  bool ok = ((wholeDigits | fractionDigits) < 8) & ((wholeDigits | point) != 0);
  int exponent = 0;
  if ((shape.exponents >> length) & 1) {
    const ShortExponent e = ReadShortExponent<false>(q, end);
    ok &= e.valid;
    exponent = e.value;
    q += e.length;
  }
  const int scale10 = exponent - fractionDigits;
  ok &= (q == end) | (*q == ' ');
  if (!ok) [[unlikely]]
    return nullptr;
  uint64_t digits;
#if PXG_GATHER_DIGITS
  if constexpr (kGather)
    digits = GatheredDigitsValue(shape.values, sign, wholeDigits, fractionDigits);
  else
#endif
    digits = JoinedDigitsValue(LoadWord<false>(digitsStart, end), wholeDigits,
                               LoadWord<false>(digitsStart + wholeDigits + 1, end), fractionDigits);
  if (static_cast<unsigned>(scale10 - kDoubleScaleLow) > kDoubleScaleHigh - kDoubleScaleLow) [[unlikely]] {
    bool isNumber;
    if (!RoundCommonDigits(negative, digits, scale10, value, isNumber)) return nullptr;
    if (!isNumber) value = Zero();
    return q;
  }
  const double d = static_cast<double>(static_cast<int64_t>(digits));
  const uint64_t bits = std::bit_cast<uint64_t>(d * kPow10Double.at[scale10 - kDoubleScaleLow]);
  // Round at the 13th bit; the carry runs on into the exponent, as it must.
  constexpr int kDropped = 52 - (kMantissaBits - 1);
  constexpr uint64_t kHalfway = uint64_t{1} << (kDropped - 1);
  constexpr uint64_t kNear = 2;  // units of the 53rd bit either side of halfway
  if (((bits - (kHalfway - kNear)) & (2 * kHalfway - 1)) <= 2 * kNear) [[unlikely]]
    return nullptr;
  const uint64_t rounded = bits + kHalfway;
  // 2^(e - 1075) * m53 = 2^(E - kScaleBias) * m40, with m40 = m53 / 2^13: the fraction's
  // 39 bits move from bit 13 to bit 8, the exponent from bit 52 to byte 0.
  const uint64_t bytes = ((rounded >> (kDropped - 8)) & (kFractionMask << 8)) |
                         ((rounded >> 52) - (1075 - kDropped - kScaleBias)) | uint64_t{negative} << 47;
  // 0 by a mask: a branch on it would go either way at random.
  StoreBytes(value, bytes & (uint64_t{0} - (digits != 0)));
  return q;
}

// A token that the number stops short of is no number: 0, and its end is the next space.
[[gnu::noinline]] const char* EndOfNoNumber(const char* stop, const char* end, Real48& value) {
  value = Zero();
  const void* space = std::memchr(stop, ' ', static_cast<size_t>(end - stop));
  return space != nullptr ? static_cast<const char*>(space) : end;
}

}  // namespace

const char* ParseReal48Prefix(const char* begin, const char* end, Real48& value) {
  return ReadPrefix(begin, end, begin != end && EndStopsNumbers(end), value);
}

namespace {

// A token that is no everyday number, apart so that the line's loop stays small.
[[gnu::noinline]] const char* ReadTokenAnyWay(const char* p, const char* end, bool endStops, Real48& value) {
  const char* const stop = ReadPrefix(p, end, endStops, value);
  return stop == end || *stop == ' ' ? stop : EndOfNoNumber(stop, end, value);
}

template <bool kGather>
[[gnu::always_inline]] inline const char* ReadTokens(const char* p, const char* end, Real48* values, int count) {
  // Decided once for the line: otherwise where a number lies near the end is a branch
  // that goes either way at random.
  const bool endStops = EndStopsNumbers(end);
  for (int i = 0; i < count; ++i) {
    // Mostly one space: tested once, then the rest.
    if (p != end && *p == ' ') [[likely]] {
      ++p;
      while (p != end && *p == ' ') [[unlikely]]
        ++p;
    }
    if (p == end) {
      values[i] = Zero();
      continue;
    }
    if (endStops) {
      const char* const stop = ReadEverydayToken<kGather>(p, end, values[i]);
      if (stop != nullptr) [[likely]] {
        p = stop;
        continue;
      }
    }
    p = ReadTokenAnyWay(p, end, endStops, values[i]);
  }
  return p;
}

#if PXG_GATHER_DIGITS
[[gnu::target("ssse3"), gnu::flatten]] const char* ReadTokensGathering(const char* p, const char* end,
                                                                        Real48* values, int count) {
  return ReadTokens<true>(p, end, values, count);
}

// Picked once, by what the processor can do.
using TokensReader = const char* (*)(const char*, const char*, Real48*, int);
const TokensReader kReadTokens = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") ? ReadTokensGathering : ReadReal48TokensEverywhere;
}();
#endif

}  // namespace

const char* ReadReal48TokensEverywhere(const char* p, const char* end, Real48* values, int count) {
  return ReadTokens<false>(p, end, values, count);
}

const char* ReadReal48Tokens(const char* p, const char* end, Real48* values, int count) {
#if PXG_GATHER_DIGITS
  return kReadTokens(p, end, values, count);
#else
  return ReadReal48TokensEverywhere(p, end, values, count);
#endif
}

namespace {

// FormatRealField, inlined into the writers of one field and of a line's fields.
[[gnu::always_inline]] inline void WriteField(const Real48& value, char* out) {
  // No branch hangs on the value: the value 0 and every other take the same path.
  const FieldScale& f = kFieldScale.at[value.bytes[0]];
  // m * 2^24: the fraction's bytes in place, the hidden bit where the sign was.
  const uint64_t x = uint64_t{LoadLow32(value.bytes + 2)} << 32 | uint64_t{value.bytes[1]} << 24 | uint64_t{1} << 63;
  const uint64_t q = static_cast<uint64_t>((Wide{x} * f.high + MultiplyHigh(x, f.low)) >> 64) >> f.shift;
  // Eleven digits, the twelfth rounding half up: of twelve digits, (q + 5) / 10^11; of
  // thirteen, (q + 50) / 10^12. Adding to the cut-off q rounds as adding to the exact
  // value would, since floor(floor(y) + 5) = floor(y + 5). The whole part is the first
  // digit and the fraction gives the other ten; 9.99999999999 carries to a whole part of
  // 10 and a fraction of zeros, which is 1.0000000000 of the next exponent.
  const bool tooLong = q >= kPow10_12;
  const uint64_t thirteen = uint64_t{0} - tooLong;  // a mask, so that the choice is no branch
  constexpr uint64_t kOfTwelve = FractionFactor(kPow10_11), kOfThirteen = FractionFactor(kPow10_12);
  const Wide product = Wide{q + 5 + (45 & thirteen)} * (kOfTwelve ^ ((kOfTwelve ^ kOfThirteen) & thirteen));
  const auto first = static_cast<unsigned>(product >> (64 + kFractionShift));
  const unsigned carry = (first + 6) >> 4;  // first is 10
  // The fraction is at most 1 - 10^-11 and lies within 2^9 units above it, so its + 1
  // never carries into the whole part.
  auto fraction = static_cast<uint64_t>(product >> kFractionShift) + 1;

  out[0] = static_cast<char>(' ' + (value.bytes[5] >> 7 & f.signShown) * ('-' - ' '));
  out[1] = static_cast<char>('0' + first - 9 * carry);
  out[2] = '.';
  for (int at = 3; at < 13; at += 2) {
    const Wide next = Wide{fraction} * 100;
    std::memcpy(out + at, kDigitPairs.at[static_cast<unsigned>(next >> 64)], 2);
    fraction = static_cast<uint64_t>(next);
  }
  // Real48 values lie within 2.9E-39..1.7E+38, so two exponent digits always suffice.
  const unsigned exponentText = f.exponentText + tooLong + carry;
  assert(exponentText < sizeof kExponentText.at / sizeof kExponentText.at[0]);
  std::memcpy(out + 13, kExponentText.at[exponentText], 4);
}

}  // namespace

void FormatRealField(const Real48& value, char out[kRealFieldLength]) { WriteField(value, out); }

char* FormatRealFields(const Real48* values, int count, char* out) {
  for (int i = 0; i < count; ++i) {
    if (i != 0) *out++ = ' ';
    WriteField(values[i], out);
    out += kRealFieldLength;
  }
  return out;
}

Real48 TruncateReal48(const Real48& x) {
  if (x.IsZero()) return x;
  const int k = x.bytes[0] - kScaleBias;
  if (k >= 0) return x;
  if (k <= -kMantissaBits) return Zero();  // |x| < 1
  const uint64_t m = MantissaOf(x) & ~((uint64_t{1} << -k) - 1);
  return MakeReal48(x.IsNegative(), x.bytes[0], m);
}

bool WholePartInt32(const Real48& x, int32_t& whole) {
  if (x.IsZero()) {
    whole = 0;
    return true;
  }
  const int k = x.bytes[0] - kScaleBias;
  if (k + 39 >= 31) return false;  // |x| >= 2^31
  const uint64_t magnitude = k <= -kMantissaBits ? 0 : MantissaOf(x) >> -k;
  whole = static_cast<int32_t>(x.IsNegative() ? -static_cast<int64_t>(magnitude)
                                              : static_cast<int64_t>(magnitude));
  return true;
}

Real48 Real48FromInt(int32_t n) {
  if (n == 0) return Zero();
  const uint64_t magnitude = n < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(n))
                                   : static_cast<uint64_t>(n);
  const int length = BitLength64(magnitude);
  return MakeReal48(n < 0, static_cast<uint8_t>(kScaleBias - kMantissaBits + length),
                    magnitude << (kMantissaBits - length));
}

double Real48ToDouble(const Real48& x) {
  if (x.IsZero()) return 0.0;
  const double v = std::ldexp(static_cast<double>(MantissaOf(x)), x.bytes[0] - kScaleBias);
  return x.IsNegative() ? -v : v;
}
