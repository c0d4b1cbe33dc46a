// Exact decimal <-> Real48 conversion. A text is rounded once to the nearest Real48
// (ties to even) and a Real48 is written from its exact binary value, so no wider
// floating type can round twice. The parts, a file each:
//   real48_powers.h        powers of five and ten, exact or bounded
//   real48_rounding.h      rounding a product or quotient to the nearest Real48
//   real48_eight_bytes.h   the everyday numbers read eight bytes at a time
//   real48_token_reader.cpp a line's tokens from 16-byte loads (SSE2, SSSE3)
//   real48_any_shape.cpp   every other number, a byte at a time, with a big integer
//   real48_field_tables.h, real48_field_writer.cpp  the 17-byte field
// This file: the value's own operations.
#include "converter/real48.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "converter/real48_internal.h"

using namespace real48_internal;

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
