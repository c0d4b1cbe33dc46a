// The 17-byte field of a Real48: one product with the 128-bit power of ten its exponent
// byte chooses, then the digits two at a time from a fixed-point fraction, without a
// table of texts and without a branch on the value.
#include <cassert>
#include <cstdint>
#include <cstring>

#include "converter/real48.h"
#include "converter/real48_field_tables.h"
#include "converter/real48_internal.h"

using namespace real48_internal;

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
