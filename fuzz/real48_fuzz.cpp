// Real48 in and out.
//   - ParseReal48 on the bytes as a token: no crash, and NumberOrZero agrees with it (also
//     with the one space at the end that it drops).
//   - ParseReal48Prefix, the reader's own way, on the token without its leading spaces,
//     with bytes after its end that would continue a number: it stops at the end with
//     the same value exactly when the token is a number (also with a byte after it that
//     stops every number, where it loads whole words), and loads nothing past the
//     read-ahead (the buffer ends there, for AddressSanitizer).
//   - ReadReal48Tokens on the bytes as a line, followed by a digit or by a CR: each of
//     four values is that of its token alone (0 for no number or past the end), it stops
//     at the last token's end, and FormatRealFields writes the fields of FormatRealField
//     one space apart.
//   - Any six bytes as a Real48: FormatRealField gives exactly the field that an exact
//     model gives (first twelve significant digits, the eleventh rounded half up on the
//     twelfth), and that field read back gives the Real48 nearest to it (ties to even),
//     so a value comes back within the eleven digits' rounding.
// The model works on whole numbers of any size; every value in play is m * 2^a * 10^b.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "converter/command_reader.h"
#include "converter/real48.h"
#include "fuzz/fuzz_support.h"

namespace {

// A non-negative whole number, 32-bit limbs, lowest first.
struct Big {
  std::vector<uint32_t> limbs;

  explicit Big(uint64_t v) {
    while (v != 0) {
      limbs.push_back(static_cast<uint32_t>(v));
      v >>= 32;
    }
  }
  Big& Multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& limb : limbs) {
      uint64_t p = static_cast<uint64_t>(limb) * factor + carry;
      limb = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    if (carry != 0) limbs.push_back(static_cast<uint32_t>(carry));
    Trim();
    return *this;
  }
  Big& TimesPowerOfTwo(int n) {
    for (; n >= 31; n -= 31) Multiply(1u << 31);
    return Multiply(1u << n);
  }
  Big& TimesPowerOfTen(int n) {
    for (; n >= 9; n -= 9) Multiply(1000000000u);
    for (; n > 0; --n) Multiply(10);
    return *this;
  }
  void Trim() {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
  }
  friend int Compare(const Big& a, const Big& b) {
    if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
    for (size_t i = a.limbs.size(); i-- > 0;) {
      if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    }
    return 0;
  }
};

// Every quantity is scaled by 2^kTwos * 10^kTens, which makes all of them whole:
// a Real48 is m * 2^(E - 168) with E >= 1, the midpoints below it reach 2^(E - 170),
// and the decimal places of the smallest values reach down to about 10^-51.
constexpr int kTwos = 169;
constexpr int kTens = 61;

// m * 2^twos * 10^tens, scaled.
Big Scaled(uint64_t m, int twos, int tens) {
  fuzz::Check(twos + kTwos >= 0 && tens + kTens >= 0, "model scale too small");
  Big b(m);
  b.TimesPowerOfTwo(twos + kTwos);
  b.TimesPowerOfTen(tens + kTens);
  return b;
}

// The magnitude as m * 2^k, m with its hidden bit.
void Parts(const Real48& x, uint64_t& m, int& k) {
  m = MantissaOf(x);
  k = x.bytes[0] - 168;
}

// The field an exact formatter gives for a non-zero value.
std::string ExpectedField(const Real48& x) {
  uint64_t m;
  int k;
  Parts(x, m, k);
  const Big value = Scaled(m, k, 0);
  // The decimal exponent e: 10^e <= |x| < 10^(e+1), guessed then made exact.
  int e = static_cast<int>(std::floor(std::log10(static_cast<double>(m)) + k * std::log10(2.0)));
  while (Compare(Scaled(1, 0, e), value) > 0) --e;
  while (Compare(Scaled(1, 0, e + 1), value) <= 0) ++e;
  // The first twelve digits: the largest q with q * 10^(e-11) <= |x|.
  uint64_t low = 100000000000ull, high = 999999999999ull;
  while (low < high) {
    uint64_t mid = low + (high - low + 1) / 2;
    if (Compare(Scaled(mid, 0, e - 11), value) <= 0) low = mid;
    else high = mid - 1;
  }
  uint64_t digits = low / 10 + (low % 10 >= 5 ? 1 : 0);
  if (digits == 100000000000ull) {
    digits /= 10;
    ++e;
  }
  std::string field = x.IsNegative() ? "-" : " ";
  std::string d = std::to_string(digits);
  field += d[0];
  field += '.';
  field += d.substr(1);
  field += 'E';
  field += e < 0 ? '-' : '+';
  int a = e < 0 ? -e : e;
  field += static_cast<char>('0' + a / 10);
  field += static_cast<char>('0' + a % 10);
  return field;
}

// True when y is the Real48 nearest to d * 10^t (ties to the even mantissa).
bool NearestTo(const Real48& y, uint64_t d, int t) {
  if (y.IsZero()) return false;
  uint64_t m;
  int k;
  Parts(y, m, k);
  const Big target = Scaled(d, 0, t);
  // Halfway to the next value up, and down; below a power of two the step halves.
  const Big upperMid = Scaled(2 * m + 1, k - 1, 0);
  const Big lowerMid = m == (1ull << 39) ? Scaled(4 * m - 1, k - 2, 0) : Scaled(2 * m - 1, k - 1, 0);
  const int below = Compare(target, lowerMid);
  const int above = Compare(target, upperMid);
  const bool even = (m & 1) == 0;
  return (below > 0 || (below == 0 && even)) && (above < 0 || (above == 0 && even));
}

// NumberOrZero drops one space at the token's end and gives 0 for what is no number.
void CheckTokenForms(std::string_view token) {
  std::string_view bare = token;
  if (!bare.empty() && bare.back() == ' ') bare.remove_suffix(1);
  Real48 parsed;
  const Real48 expected = ParseReal48(bare, parsed) ? parsed : Real48{};
  fuzz::Check(NumberOrZero(token) == expected, "NumberOrZero differs from ParseReal48");
  if (bare.size() == token.size()) {
    const std::string spaced = std::string(token) + ' ';
    fuzz::Check(NumberOrZero(spaced) == expected, "NumberOrZero with its trailing space differs");
  }
}

void CheckPrefixReader(std::string_view token) {
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  Real48 whole;
  const bool isNumber = ParseReal48(token, whole);
  // Bytes that would continue a number, and ones that stop every number (as the CR after
  // a line), after which the reader loads whole words up to the read-ahead's end.
  for (std::string_view after : {"9", "E5", ".5", "$", "\r", " x"}) {
    std::vector<char> buffer(token.begin(), token.end());
    for (size_t i = 0; i < kReal48ReadAhead; ++i) buffer.push_back(after[i % after.size()]);
    const char* const begin = buffer.data();
    Real48 value = MakeReal48(true, 200, 0xFFFFFFFFFF);
    const size_t stop = static_cast<size_t>(ParseReal48Prefix(begin, begin + token.size(), value) - begin);
    fuzz::Check(stop <= token.size(), "the prefix reader went past the end");
    if (isNumber) {
      fuzz::Check(stop == token.size(), "the prefix reader stopped inside a number");
      fuzz::Check(std::memcmp(value.bytes, whole.bytes, sizeof value.bytes) == 0,
                  "the prefix reader and the token reader give different values");
    } else {
      fuzz::Check(stop < token.size() || value.IsZero(), "the prefix reader read a number that is none");
    }
  }
}

// after: the byte after the line, then digits up to the read-ahead's end.
void CheckLineTokens(std::string_view line, char after) {
  constexpr int kCount = 4;
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back(after);
  buffer.insert(buffer.end(), kReal48ReadAhead - 1, '7');
  Real48 values[kCount];
  const char* const begin = buffer.data();
  const size_t stop = static_cast<size_t>(ReadReal48Tokens(begin, begin + line.size(), values, kCount) - begin);
  size_t at = 0;
  for (int i = 0; i < kCount; ++i) {
    while (at < line.size() && line[at] == ' ') ++at;
    const size_t space = std::min(line.find(' ', at), line.size());
    Real48 expected;
    if (!ParseReal48(line.substr(at, space - at), expected)) expected = Real48{};
    if (at == line.size()) expected = Real48{};
    fuzz::Check(std::memcmp(values[i].bytes, expected.bytes, sizeof expected.bytes) == 0 ||
                    (values[i].IsZero() && expected.IsZero()),
                "a token of a line reads otherwise than alone");
    at = space;
  }
  fuzz::Check(stop == at, "the line's tokens end elsewhere");
  Real48 everywhere[kCount];
  const char* const everywhereStop = ReadReal48TokensEverywhere(begin, begin + line.size(), everywhere, kCount);
  fuzz::Check(everywhereStop == begin + stop && std::memcmp(everywhere, values, sizeof values) == 0,
              "the readers for every processor and for this one differ");
  char fields[kCount * (kRealFieldLength + 1)], one[kRealFieldLength];
  const char* end = FormatRealFields(values, kCount, fields);
  std::string expected;
  for (const Real48& v : values) {
    FormatRealField(v, one);
    expected += (expected.empty() ? "" : " ") + std::string(one, kRealFieldLength);
  }
  fuzz::Check(std::string_view(fields, static_cast<size_t>(end - fields)) == expected,
              "the fields of a line differ from each field alone");
}

void CheckField(const Real48& x) {
  char out[kRealFieldLength];
  FormatRealField(x, out);
  const std::string_view field(out, kRealFieldLength);
  if (x.IsZero()) {
    fuzz::Check(field == " 0.0000000000E+00", "zero formatted wrongly");
    return;
  }
  fuzz::Check(field == ExpectedField(x), "field differs from the exact digits");

  Real48 back;
  fuzz::Check(ParseReal48(field, back), "a field does not read back as a number");
  fuzz::Check(back.IsNegative() == x.IsNegative(), "a field reads back with another sign");
  uint64_t d = 0;
  for (int i : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}) d = d * 10 + static_cast<uint64_t>(out[i] - '0');
  int e = (out[15] - '0') * 10 + (out[16] - '0');
  if (out[14] == '-') e = -e;
  fuzz::Check(NearestTo(back, d, e - 10), "a field reads back to a value that is not its nearest");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckTokenForms({reinterpret_cast<const char*>(data), size});
  CheckPrefixReader({reinterpret_cast<const char*>(data), size});
  for (char after : {'7', '\r'}) CheckLineTokens({reinterpret_cast<const char*>(data), size}, after);
  if (size >= 6) {
    Real48 x;
    std::memcpy(x.bytes, data, 6);
    CheckField(x);
  }
  return 0;
}
