#pragma once
// The 6-byte real in which the converter holds every number. Byte 0 is the exponent E
// (bias 129, 0 means the value 0); bytes 1..5 a 39-bit fraction, byte 1 lowest, with
// the sign in the top bit of byte 5. Value: (-1)^s * 2^(E-129) * (1 + f / 2^39).
#include <cstddef>
#include <cstdint>
#include <string_view>

struct Real48 {
  uint8_t bytes[6] = {0, 0, 0, 0, 0, 0};

  bool IsZero() const { return bytes[0] == 0; }
  bool IsNegative() const { return (bytes[5] & 0x80) != 0; }
  friend bool operator==(const Real48& a, const Real48& b);
};

// Builds a value from its parts: mantissa with the hidden bit (2^39 <= m < 2^40),
// exponent byte and sign. Zero when exponent is 0.
Real48 MakeReal48(bool negative, uint8_t exponent, uint64_t mantissa);
uint64_t MantissaOf(const Real48& x);  // with the hidden bit; 0 for zero

// Reads a whole token in the command file's number grammar, rounded once to the nearest
// Real48 (ties to even), with the range rules. Leading spaces are skipped; anything else
// that is no part of the number (a trailing space too) makes it not a number. False when
// the token is not a number (the caller then takes 0), and then `value` is unchanged; a
// result that rounds below the smallest value is true with 0, and so is a signed zero.
bool ParseReal48(std::string_view token, Real48& value);

// Reads the number that starts at begin (no spaces skipped) up to the first byte that
// cannot continue it, or end, and returns that place. value becomes the number of the
// bytes read, rounded as ParseReal48 rounds, or 0 when they are none. So where this
// stops at a token's end, value is the token's number or 0; where it stops short, the
// token is no number. It loads eight bytes at a time from places up to end: the
// kReal48ReadAhead bytes after end must be readable (their values do not matter).
constexpr size_t kReal48ReadAhead = 16;
const char* ParseReal48Prefix(const char* begin, const char* end, Real48& value);
// count values in the token form, one call for a line's numbers: a token runs from the
// first byte that is no space to the next space or end, and is read with
// ParseReal48Prefix; where that stops short of the token's end, the value is 0. A value
// past end is 0. Returns the end of the last token (its space stays); kReal48ReadAhead
// readable bytes after end, as there.
const char* ReadReal48Tokens(const char* begin, const char* end, Real48* values, int count);
// The same on every processor, without the instructions that ReadReal48Tokens picks where
// the processor has them: the two must agree.
const char* ReadReal48TokensEverywhere(const char* begin, const char* end, Real48* values, int count);

// The 17-byte exponent form: sign byte, d.dddddddddd, "E", sign, two digits. The digits
// are the first eleven of the exact value, the twelfth rounding the eleventh half up.
constexpr size_t kRealFieldLength = 17;
void FormatRealField(const Real48& value, char out[kRealFieldLength]);
// count fields one space apart at out, none before the first, in one call for a line's
// fields; returns their end.
char* FormatRealFields(const Real48* values, int count, char* out);

// Whole part, cut toward zero.
Real48 TruncateReal48(const Real48& x);
// The whole part as a 32-bit integer; false when it does not fit (|x| >= 2^31).
bool WholePartInt32(const Real48& x, int32_t& whole);
Real48 Real48FromInt(int32_t n);

// For tests and tools: the exact value as a double (Real48 fits a double exactly).
double Real48ToDouble(const Real48& x);
