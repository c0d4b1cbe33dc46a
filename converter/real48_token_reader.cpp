// A line's numbers in one call. The everyday token is read from one 16-byte load: its
// shape from bit masks, its digits (with SSSE3, picked when the program starts) gathered
// by one shuffle, its value rounded by one multiply of the floating-point unit where
// that is provably the nearest Real48. Every other token goes the eight-byte way or the
// byte-at-a-time one.
#include <bit>
#include <cstdint>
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

#include "converter/real48.h"
#include "converter/real48_eight_bytes.h"
#include "converter/real48_internal.h"
#include "converter/real48_powers.h"
#include "converter/real48_rounding.h"

using namespace real48_internal;

namespace {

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
