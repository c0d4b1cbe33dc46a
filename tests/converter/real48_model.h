#pragma once
// A second, deliberately plain model of the number text for the Real48 tests. It works
// on decimal digit strings only: a Real48 value m * 2^k is expanded exactly in decimal
// (m * 2^k, or m * 5^-k with the point moved), the eleven digits are cut from that
// string, and a text is rounded by comparing it with the exact decimal midpoints between
// neighbouring Real48 values. A double only guesses where the search starts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <string>

namespace real48_model {

constexpr int kScaleBias = 168;  // value = mantissa * 2^(exponent - 168)
constexpr uint64_t kLow = uint64_t{1} << 39;
constexpr uint64_t kHigh = (uint64_t{1} << 40) - 1;

// digits * 10^scale; digits hold no leading zeros, "" is zero.
struct Decimal {
  std::string digits;
  long scale = 0;
};

inline Decimal Normalize(Decimal d) {
  const size_t first = d.digits.find_first_not_of('0');
  if (first == std::string::npos) return Decimal{};
  d.digits.erase(0, first);
  const size_t last = d.digits.find_last_not_of('0');
  d.scale += static_cast<long>(d.digits.size() - 1 - last);
  d.digits.erase(last + 1);
  return d;
}

// Sign of a - b for two normalized values.
inline int Compare(const Decimal& a, const Decimal& b) {
  const size_t na = a.digits.size(), nb = b.digits.size();
  if (na == 0 || nb == 0) return (na == 0 ? 0 : 1) - (nb == 0 ? 0 : 1);
  const long orderA = static_cast<long>(na) + a.scale, orderB = static_cast<long>(nb) + b.scale;
  if (orderA != orderB) return orderA < orderB ? -1 : 1;
  const char* pa = a.digits.data();
  const char* pb = b.digits.data();
  const size_t n = na > nb ? na : nb;
  for (size_t i = 0; i < n; ++i) {
    const char ca = i < na ? pa[i] : '0', cb = i < nb ? pb[i] : '0';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// Exact decimal of mantissa * 2^k, by limbs of nine decimal digits. Plain arrays keep
// it quick in unoptimised sanitizer builds.
inline Decimal ExactDecimal(uint64_t mantissa, long k) {
  constexpr int kCapacity = 24;  // 216 digits; the model needs at most about 140
  uint32_t limbs[kCapacity];    // lowest first, each below 10^9
  int used = 0;
  for (uint64_t m = mantissa; m != 0; m /= 1000000000) limbs[used++] = static_cast<uint32_t>(m % 1000000000);
  const uint64_t base = k >= 0 ? 2 : 5;
  for (long left = k >= 0 ? k : -k; left > 0;) {
    const long step = std::min(left, 13L);  // 5^13 and 2^13 both below 2^32
    uint64_t factor = 1;
    for (long i = 0; i < step; ++i) factor *= base;
    uint64_t carry = 0;
    for (int i = 0; i < used; ++i) {
      const uint64_t p = limbs[i] * factor + carry;
      limbs[i] = static_cast<uint32_t>(p % 1000000000);
      carry = p / 1000000000;
    }
    for (; carry != 0; carry /= 1000000000) {
      if (used == kCapacity) std::abort();
      limbs[used++] = static_cast<uint32_t>(carry % 1000000000);
    }
    left -= step;
  }
  char text[9 * kCapacity];
  const int length = 9 * used;
  for (int i = 0; i < used; ++i) {
    uint32_t limb = limbs[i];
    for (int j = 0; j < 9; ++j, limb /= 10) text[length - 1 - 9 * i - j] = static_cast<char>('0' + limb % 10);
  }
  int first = 0, last = length;
  while (first < length && text[first] == '0') ++first;
  while (last > first && text[last - 1] == '0') --last;
  Decimal d;
  d.digits.assign(text + first, static_cast<size_t>(last - first));
  d.scale = (k >= 0 ? 0 : k) + (length - last);
  return d;
}

inline std::string Format(bool negative, int exponent, uint64_t mantissa) {
  if (exponent == 0) return " 0.0000000000E+00";
  const Decimal d = ExactDecimal(mantissa, exponent - kScaleBias);
  long exponent10 = static_cast<long>(d.digits.size()) - 1 + d.scale;
  std::string twelve = d.digits.substr(0, 12);
  twelve.resize(12, '0');
  std::string eleven = twelve.substr(0, 11);
  if (twelve[11] >= '5') {
    int i = 10;
    while (i >= 0 && eleven[i] == '9') eleven[i--] = '0';
    if (i >= 0) {
      ++eleven[i];
    } else {
      eleven = "1" + eleven.substr(0, 10);
      ++exponent10;
    }
  }
  char tail[32];
  std::snprintf(tail, sizeof tail, "E%c%02ld", exponent10 < 0 ? '-' : '+', std::labs(exponent10));
  return std::string(negative ? "-" : " ") + eleven[0] + "." + eleven.substr(1) + tail;
}

struct Result {
  bool isNumber = false;
  bool negative = false;
  int exponent = 0;  // 0: the value 0
  uint64_t mantissa = 0;
};

inline bool AllOf(const std::string& s, const char* set) { return s.find_first_not_of(set) == std::string::npos; }

// The exponent text after "E"; false when malformed or beyond -63..63.
inline bool ExponentValue(std::string e, long& value) {
  bool negative = false;
  if (!e.empty() && (e[0] == '+' || e[0] == '-')) {
    negative = e[0] == '-';
    e.erase(0, 1);
  }
  int base = 10;
  if (!e.empty() && e[0] == '$') {
    base = 16;
    e.erase(0, 1);
    if (e.empty() || !AllOf(e, "0123456789ABCDEFabcdef")) return false;
  } else if (e.empty() || !AllOf(e, "0123456789")) {
    return false;
  }
  const size_t first = e.find_first_not_of('0');
  e = first == std::string::npos ? "0" : e.substr(first);
  if (e.size() > 2) return false;
  value = std::strtol(e.c_str(), nullptr, base);
  if (value > 63) return false;
  if (negative) value = -value;
  return true;
}

inline Result Parse(const std::string& token) {
  Result r;
  const size_t start = token.find_first_not_of(' ');
  std::string body = start == std::string::npos ? "" : token.substr(start);
  const size_t e = body.find_first_of("eE");
  std::string mantissa = body.substr(0, e);
  long exponent10 = 0;
  if (e != std::string::npos && !ExponentValue(body.substr(e + 1), exponent10)) return r;
  bool negative = false;
  if (!mantissa.empty() && (mantissa[0] == '+' || mantissa[0] == '-')) {
    negative = mantissa[0] == '-';
    mantissa.erase(0, 1);
  }
  const size_t point = mantissa.find('.');
  const std::string whole = mantissa.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : mantissa.substr(point + 1);
  if (!AllOf(whole, "0123456789") || !AllOf(fraction, "0123456789")) return r;
  if (whole.empty() && point == std::string::npos) return r;

  static const Decimal largest = ExactDecimal(kHigh, 87);
  static const Decimal pastLargest = ExactDecimal(2 * kHigh + 1, 86);  // the tie goes up to 2^127
  static const Decimal belowSmallest = ExactDecimal(2 * kHigh + 1, -kScaleBias - 1);  // the tie goes up
  Decimal digits = Normalize({whole + fraction, 0});
  if (Compare(digits, largest) > 0) return r;  // the digits as one whole number
  r.isNumber = true;
  if (digits.digits.empty()) return r;

  const Decimal value = Normalize({whole + fraction, exponent10 - static_cast<long>(fraction.size())});
  if (Compare(value, pastLargest) >= 0) return Result{};  // rounds past the largest
  if (Compare(value, belowSmallest) < 0) return r;       // rounds below 2^-128

  const std::string text = value.digits + "e" + std::to_string(value.scale);
  int e2 = 0;
  const double guess = std::frexp(std::strtod(text.c_str(), nullptr), &e2);
  uint64_t m = static_cast<uint64_t>(std::ldexp(guess, 40));
  long k = e2 - 40;
  if (m > kHigh) {
    m = kLow;
    ++k;
  }
  for (int step = 0; step < 16; ++step) {
    const Decimal below = m == kLow ? ExactDecimal(2 * kHigh + 1, k - 2) : ExactDecimal(2 * m - 1, k - 1);
    const Decimal above = ExactDecimal(2 * m + 1, k - 1);
    const int lo = Compare(value, below), hi = Compare(value, above);
    if (lo < 0 || (lo == 0 && (m & 1) != 0)) {
      if (m == kLow) {
        m = kHigh;
        --k;
      } else {
        --m;
      }
    } else if (hi > 0 || (hi == 0 && (m & 1) != 0)) {
      if (m == kHigh) {
        m = kLow;
        ++k;
      } else {
        ++m;
      }
    } else {
      r.negative = negative;
      r.exponent = static_cast<int>(k + kScaleBias);
      r.mantissa = m;
      return r;
    }
  }
  std::abort();  // the guess was far off: the model itself is broken
}

}  // namespace real48_model
