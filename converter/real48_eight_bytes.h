#pragma once
// The everyday numbers, eight bytes at a time: a sign, up to seven digits before and
// after the point, a short exponent, read from whole words without a loop over bytes.
// Inlined by the reader of one value and by the reader of a line's tokens.
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "converter/real48_internal.h"
#include "converter/real48_rounding.h"

namespace real48_internal {

inline constexpr uint64_t kZeroDigits = 0x3030303030303030;  // "00000000"

// Every byte that the common form looks at lies within this many bytes of its start.
inline constexpr ptrdiff_t kCommonFormReach = 24;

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

inline constexpr uint64_t kPow10Short[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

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

inline constexpr auto kHexDigitValue = [] {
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
const char* ReadPrefixAnyNumber(const char* p, const char* end, Real48& value);

// The bytes that may follow some part of a number and continue it.
inline constexpr auto kContinuesNumber = [] {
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

}  // namespace real48_internal
