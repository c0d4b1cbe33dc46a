#include "converter/real48.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/converter/real48_model.h"

namespace {

constexpr uint64_t kLow = uint64_t{1} << 39;
constexpr uint64_t kHigh = (uint64_t{1} << 40) - 1;

std::string Field(const Real48& x) {
  char out[kRealFieldLength];
  FormatRealField(x, out);
  return std::string(out, kRealFieldLength);
}

std::string Describe(const Real48& x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s E=%d m=0x%010llX", x.IsNegative() ? "-" : "+", x.bytes[0],
                static_cast<unsigned long long>(MantissaOf(x)));
  return buffer;
}

struct ParseCase {
  const char* text;
  bool isNumber;
  bool negative;
  int exponent;
  uint64_t mantissa;
  const char* field;
};
constexpr ParseCase NotANumber(const char* text) { return {text, false, false, 0, 0, nullptr}; }
constexpr ParseCase Value(const char* text, bool negative, int exponent, uint64_t mantissa, const char* field) {
  return {text, true, negative, exponent, mantissa, field};
}
constexpr ParseCase Zero(const char* text) { return {text, true, false, 0, 0, " 0.0000000000E+00"}; }

const std::string kSixtyDigits(60, '7');
const std::string kSixtyDigitsSmall = kSixtyDigits + "E-30";

// Hand-checked with exact rational arithmetic: the nearest Real48 (ties to even) and its
// field. Each group names the boundary it sits on.
const ParseCase kGolden[] = {
    // The field examples.
    Value("1.5", false, 129, 0xC000000000, " 1.5000000000E+00"),
    Value("-0.25", true, 127, 0x8000000000, "-2.5000000000E-01"),
    Zero("0"),
    Value("100", false, 135, 0xC800000000, " 1.0000000000E+02"),
    Value("12345.678", false, 142, 0xC0E6B645A2, " 1.2345678000E+04"),
    Value("1", false, 129, 0x8000000000, " 1.0000000000E+00"),
    Value("5.", false, 131, 0xA000000000, " 5.0000000000E+00"),
    Value("0.1", false, 125, 0xCCCCCCCCCD, " 1.0000000000E-01"),
    Value("-0.3", true, 127, 0x999999999A, "-3.0000000000E-01"),
    // The twelfth digit rounds half up, and a carry runs through all digits.
    Value("9.99999999999", false, 132, 0x9FFFFFFFFF, " 1.0000000000E+01"),
    Value("99999999999.5", false, 165, 0xBA43B73FFC, " 1.0000000000E+11"),
    Value("100000000005", false, 165, 0xBA43B74028, " 1.0000000001E+11"),
    Value("100000000025", false, 165, 0xBA43B740C8, " 1.0000000003E+11"),
    Value("123456789015", false, 165, 0xE5F4C8D0B8, " 1.2345678902E+11"),
    Value("12345678901.5", false, 162, 0xB7F7070D60, " 1.2345678902E+10"),
    Value("123456789012.5", false, 165, 0xE5F4C8D0A4, " 1.2345678901E+11"),
    // Whole numbers that a Real48 holds exactly: a digit in every pair of the field, a
    // twelfth and thirteenth digit that round the eleventh, and a carry through all.
    Value("10000000001", false, 162, 0x9502F90040, " 1.0000000001E+10"),
    Value("12345678901", false, 162, 0xB7F7070D40, " 1.2345678901E+10"),
    Value("10101010101", false, 162, 0x96844BAD40, " 1.0101010101E+10"),
    Value("98989898989", false, 165, 0xB8620FE768, " 9.8989898989E+10"),
    Value("90000000009", false, 165, 0xA7A3582048, " 9.0000000009E+10"),
    Value("99999999999", false, 165, 0xBA43B73FF8, " 9.9999999999E+10"),
    Value("100000000001", false, 165, 0xBA43B74008, " 1.0000000000E+11"),
    Value("999999999949", false, 168, 0xE8D4A50FCD, " 9.9999999995E+11"),
    Value("999999999950", false, 168, 0xE8D4A50FCE, " 9.9999999995E+11"),
    Value("999999999995", false, 168, 0xE8D4A50FFB, " 1.0000000000E+12"),
    Value("1000000000050", false, 168, 0xE8D4A51032, " 1.0000000001E+12"),
    Value("1000000000099", false, 168, 0xE8D4A51063, " 1.0000000001E+12"),
    // Decimal ties that no Real48 hits: the nearest value decides the eleventh digit.
    Value("1.00000000005", false, 129, 0x800000001B, " 1.0000000000E+00"),
    Value("1.00000000015", false, 129, 0x8000000052, " 1.0000000001E+00"),
    Value("-2.50000000005", true, 130, 0xA00000000E, "-2.5000000001E+00"),
    // Ties at the 40-bit mantissa go to the even one; a digit past the tie decides.
    Value("1099511627776", false, 169, 0x8000000000, " 1.0995116278E+12"),
    Value("1099511627777", false, 169, 0x8000000000, " 1.0995116278E+12"),
    Value("1099511627779", false, 169, 0x8000000002, " 1.0995116278E+12"),
    Value("1099511627777.0000000001", false, 169, 0x8000000001, " 1.0995116278E+12"),
    Value("1000.0000000004656612873077392578125", false, 138, 0xFA00000000, " 1.0000000000E+03"),
    Value("1000.00000000046566128730773925781249", false, 138, 0xFA00000000, " 1.0000000000E+03"),
    Value("1000.00000000046566128730773925781251", false, 138, 0xFA00000001, " 1.0000000000E+03"),
    Value("1000.0000000013969838619232177734375", false, 138, 0xFA00000002, " 1.0000000000E+03"),
    // The top of the range: the largest value, a value rounding down to it, one beyond.
    Value("1E38", false, 255, 0x96769950B5, " 1.0000000000E+38"),
    Value("0.01E39", false, 251, 0xF0BDC21ABB, " 1.0000000000E+37"),
    Value("170141183460314489226776631181521715200", false, 255, 0xFFFFFFFFFF, " 1.7014118346E+38"),
    Value("1.7014118346031448922677663118152171520E38", false, 255, 0xFFFFFFFFFF, " 1.7014118346E+38"),
    Value("0.170141183460350E39", false, 255, 0xFFFFFFFFFF, " 1.7014118346E+38"),
    NotANumber("0.17014118346040E39"),
    NotANumber("170141183460314489226776631181521715201"),  // digits just above the limit
    NotANumber("1E39"),
    NotANumber("2E38"),
    // The bottom: 2^-128 is kept, and so is what rounds to it; what rounds below is 0.
    Value("2.9387358770557187699218413430556141945E-39", false, 1, 0x8000000000, " 2.9387358771E-39"),
    Value("2.9387358770557E-39", false, 1, 0x8000000000, " 2.9387358771E-39"),
    Value("2.9387358771E-39", false, 1, 0x8000000008, " 2.9387358771E-39"),
    Value("2.9387358770543823875667952452325439264E-39", false, 1, 0x8000000000, " 2.9387358771E-39"),
    Value("-2.9387358770543823875667952452325439264E-39", true, 1, 0x8000000000, "-2.9387358771E-39"),
    Zero("2.9387358770543823875667952452325439263E-39"),
    Zero("-2.93873587705E-39"),
    Zero("2E-39"),
    Zero("1E-50"),
    // Exponents: hexadecimal, a sign before "$", and the limit of 63.
    Value("1e$A", false, 162, 0x9502F90000, " 1.0000000000E+10"),
    Value("1E-$A", false, 95, 0xDBE6FECEBE, " 1.0000000000E-10"),
    NotANumber("0.0000000000000000000000000001E64"),
    NotANumber(kSixtyDigitsSmall.c_str()),  // in range, but its digits alone are not
    // Degenerate forms.
    Zero("."),
    NotANumber(""),
    NotANumber("+"),
    NotANumber("-"),
};

TEST(Real48Golden, ParseAndFormatHandCheckedValues) {
  for (const ParseCase& c : kGolden) {
    SCOPED_TRACE(c.text);
    const Real48 before = MakeReal48(true, 200, kHigh);
    Real48 x = before;
    ASSERT_EQ(ParseReal48(c.text, x), c.isNumber);
    const real48_model::Result model = real48_model::Parse(c.text);
    EXPECT_EQ(model.isNumber, c.isNumber) << "model";
    if (!c.isNumber) {
      EXPECT_EQ(std::memcmp(x.bytes, before.bytes, 6), 0) << "left unchanged";
      continue;
    }
    const Real48 expected = MakeReal48(c.negative, static_cast<uint8_t>(c.exponent), c.mantissa);
    EXPECT_EQ(std::memcmp(x.bytes, expected.bytes, 6), 0) << Describe(x) << " wanted " << Describe(expected);
    EXPECT_EQ(Field(x), c.field);
    EXPECT_EQ(model.exponent, c.exponent) << "model";
    EXPECT_EQ(model.mantissa, c.mantissa) << "model";
    EXPECT_EQ(real48_model::Format(c.negative, c.exponent, c.mantissa), c.field) << "model";
  }
}

TEST(Real48Golden, BytesFollowTheLayout) {
  // 1.5: exponent 129, fraction 0.5 = bit 38, byte 5 holding the top fraction bits.
  Real48 x;
  ASSERT_TRUE(ParseReal48("-1.5", x));
  const uint8_t expected[6] = {129, 0, 0, 0, 0, 0xC0};
  EXPECT_EQ(std::memcmp(x.bytes, expected, 6), 0) << Describe(x);
  ASSERT_TRUE(ParseReal48("1.5", x));
  EXPECT_EQ(x.bytes[5], 0x40);
  EXPECT_FALSE(x.IsNegative());
  ASSERT_TRUE(ParseReal48("0.1", x));  // fraction 0x4CCCCCCCCD, lowest byte first
  const uint8_t tenth[6] = {125, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C};
  EXPECT_EQ(std::memcmp(x.bytes, tenth, 6), 0) << Describe(x);
  EXPECT_EQ(Real48ToDouble(x), 0x1.999999999Ap-4);
}

// Exponent byte 0 is the value 0, whatever the other five bytes hold: no sign, no digit
// and no exponent of theirs shows in its field.
TEST(Real48Golden, ZeroIsWrittenWhateverItsOtherBytes) {
  const uint8_t zeros[][6] = {
      {0, 0, 0, 0, 0, 0x80},              // the sign alone
      {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // every fraction bit and the sign
      {0, 0x12, 0x34, 0x56, 0x78, 0x1A},
  };
  for (const auto& bytes : zeros) {
    Real48 x;
    std::memcpy(x.bytes, bytes, 6);
    ASSERT_TRUE(x.IsZero());
    EXPECT_EQ(Field(x), " 0.0000000000E+00") << Describe(x);
  }
}

// Grammar: a token and the plain number it must equal, or nullptr for "not a number".
struct GrammarCase {
  const char* token;
  const char* same;
};
const GrammarCase kGrammar[] = {
    {"5", "5"},        {"  5", "5"},       {"+5", "5"},        {"-5", "-5"},
    {".", "0"},        {"+.", "0"},        {"-.", "0"},        {".5", "0.5"},
    {"5.", "5"},       {"-5.5", "-5.5"},   {"0005", "5"},      {".E5", "0"},
    {"5.E1", "50"},    {"1e5", "100000"},  {"1E+5", "100000"}, {"1E-2", "0.01"},
    {"1e$A", "1E10"},  {"1E+$a", "1E10"},  {"2E-$a", "2E-10"}, {"1E$0F", "1E15"},
    {"0E$3F", "0"},    {"0e-$3f", "0"},    {"0E63", "0"},      {"0E-63", "0"},
    {"1E-63", "0"},    {"-0", "0"},        {"-0.0E-5", "0"},   {"-1E-50", "0"},
    {"1E00000000000000000000000000005", "1E5"},
    {"0.0000000001E48", "1E38"},  // zeros after the point are no significant digits
    {"0.00000000000000000000000017E63", "1.7E38"},
    {"", nullptr},      {" ", nullptr},     {"+", nullptr},     {"-", nullptr},
    {"+-5", nullptr},   {"--5", nullptr},   {"5 ", nullptr},    {" 5 ", nullptr},
    {"5.5.5", nullptr}, {"..5", nullptr},   {"1E", nullptr},    {"1E+", nullptr},
    {"1E$", nullptr},   {"1E-$", nullptr},  {"1E$G", nullptr},  {"1E5.5", nullptr},
    {"1EE5", nullptr},  {"E5", nullptr},    {"$A", nullptr},    {"1E$-A", nullptr},
    {"1e64", nullptr},  {"0E64", nullptr},  {"0E-64", nullptr}, {"0E$40", nullptr},
    {"0E-$40", nullptr}, {"5E-064", nullptr}, {"1E+-5", nullptr}, {"5x", nullptr},
    {"x5", nullptr},    {"\t5", nullptr},   {"1,5", nullptr},   {"1E 5", nullptr},
    {"0x10", nullptr},  {"1e5e", nullptr},  {"1D5", nullptr},   {"- 5", nullptr},
};

TEST(Real48Grammar, TokensThatAreAndAreNotNumbers) {
  for (const GrammarCase& c : kGrammar) {
    SCOPED_TRACE(std::string("'") + c.token + "'");
    Real48 x, same;
    EXPECT_EQ(ParseReal48(c.token, x), c.same != nullptr);
    EXPECT_EQ(real48_model::Parse(c.token).isNumber, c.same != nullptr) << "model";
    if (c.same == nullptr) continue;
    ASSERT_TRUE(ParseReal48(c.same, same));
    EXPECT_EQ(std::memcmp(x.bytes, same.bytes, 6), 0) << Describe(x) << " vs " << Describe(same);
  }
}

TEST(Real48Grammar, OnlyTheGivenBytesAreRead) {
  // The token is a view into a longer line; the bytes after it must not count.
  const std::string line = "12 34";
  Real48 x;
  ASSERT_TRUE(ParseReal48(std::string_view(line).substr(0, 2), x));
  EXPECT_EQ(Field(x), " 1.2000000000E+01");
  EXPECT_FALSE(ParseReal48(std::string_view(line).substr(0, 3), x));
}

// ParseReal48Prefix on text followed by other bytes: where it stops and what it reads.
// The buffer goes on past the end with bytes that would continue the number, which must
// not count.
struct Prefix {
  size_t stop;
  Real48 value;
};
Prefix ReadPrefix(const std::string& text, const std::string& after = "98765432") {
  std::string buffer = text + after + std::string(kReal48ReadAhead, '7');
  Real48 value = MakeReal48(true, 200, kHigh);
  const char* stop = ParseReal48Prefix(buffer.data(), buffer.data() + text.size(), value);
  return {static_cast<size_t>(stop - buffer.data()), value};
}

struct PrefixCase {
  const char* text;  // before the end
  size_t stop;
  const char* same;  // the number of the bytes read, nullptr when they are none (0)
};
const PrefixCase kPrefix[] = {
    {"12", 2, "12"},          {"12 34", 2, "12"},       {"-1.5 x", 4, "-1.5"},
    {"12x", 2, "12"},         {"1.2.3", 3, "1.2"},      {"1e5e", 3, "1E5"},
    {"1E5.5", 3, "1E5"},      {"5. 6", 2, "5"},         {". 6", 1, "0"},
    {"-.E-$a ", 6, "0"},      {"1E$1G", 4, "1E1"},      {"1e$1fg", 5, "1E31"},
    {"1E$AB", 5, nullptr},    {"1E-$3F", 6, "1E-63"},   {"1E038", 5, "1E38"},
    {"1E", 2, nullptr},       {"1E x", 2, nullptr},     {"1E+", 3, nullptr},
    {"1E-x", 3, nullptr},     {"1E$", 3, nullptr},      {"1E$x", 3, nullptr},
    {"1E64 ", 4, nullptr},    {"1E100", 5, nullptr},    {"2E38", 4, nullptr},
    {"", 0, nullptr},         {" 5", 0, nullptr},       {"+", 1, nullptr},
    {"+-5", 1, nullptr},      {"x5", 0, nullptr},       {"E5", 0, nullptr},
    // Seven digits either side of the point fit one load; eight or more go the long way.
    {"1234567.7654321e-9", 18, "1.2345677654321E-3"},
    {"12345678.87654321e-9", 20, "1.234567887654321E-2"},
    {"-0000000000000000000000001.5E+00005 ", 35, "-1.5E5"},
    {"123456789012345678901234567890 1", 30, "1.2345678901234567890123456789E29"},
    {"170141183460314489226776631181521715201.5 ", 41, nullptr},
};

TEST(Real48Prefix, StopsWhereTheNumberEnds) {
  for (const PrefixCase& c : kPrefix) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const Prefix got = ReadPrefix(c.text);
    EXPECT_EQ(got.stop, c.stop);
    Real48 same;
    if (c.same != nullptr) {
      ASSERT_TRUE(ParseReal48(c.same, same));
    }
    EXPECT_EQ(std::memcmp(got.value.bytes, same.bytes, 6), 0)
        << Describe(got.value) << " vs " << Describe(same);
  }
}

TEST(Real48Prefix, ReadsNoByteAtOrAfterTheEnd) {
  // Each cut of a number: what follows the cut would change the digits, the point or
  // the exponent, and must not.
  const std::string text = "-1234567.7654321E-$1A";
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string head = text.substr(0, cut);
    const Prefix got = ReadPrefix(head, text.substr(cut));
    Real48 expected;
    const bool isNumber = ParseReal48(head, expected);
    EXPECT_EQ(got.stop, cut);
    if (!isNumber) expected = Real48{};
    EXPECT_EQ(std::memcmp(got.value.bytes, expected.bytes, 6), 0) << Describe(got.value);
  }
}

// ReadReal48Tokens on a line: each value as its token alone would read (0 for no
// number, and for a token past the end), and where the last token ends.
struct TokensCase {
  const char* line;
  int count;
  const char* fields;  // the values' fields one space apart
  size_t stop;
};
const TokensCase kTokens[] = {
    {"1 2.5 -3e2 $", 3, " 1.0000000000E+00  2.5000000000E+00 -3.0000000000E+02", 10},
    {"  12   -0.5", 2, " 1.2000000000E+01 -5.0000000000E-01", 11},
    {"12x 7", 2, " 0.0000000000E+00  7.0000000000E+00", 5},          // a token that is no number
    {"1.2.3 4 5", 2, " 0.0000000000E+00  4.0000000000E+00", 7},
    {"5", 3, " 5.0000000000E+00  0.0000000000E+00  0.0000000000E+00", 1},  // past the end
    {"   ", 1, " 0.0000000000E+00", 3},
    {"1E$1f\"x 2", 2, " 0.0000000000E+00  2.0000000000E+00", 9},
    {"123456789012345678901234567890 1", 2, " 1.2345678901E+29  1.0000000000E+00", 32},
};

// The reader that this processor gets and the one for every processor.
using TokensReader = const char* (*)(const char*, const char*, Real48*, int);
const TokensReader kTokensReaders[] = {ReadReal48Tokens, ReadReal48TokensEverywhere};

TEST(Real48Tokens, EachTokenReadsAsAlone) {
  // After the end: digits, which must not count, or a CR and digits, where the reader
  // takes whole words up to the read-ahead's end.
  const std::string afters[] = {std::string(kReal48ReadAhead, '9'), "\r" + std::string(kReal48ReadAhead - 1, '9')};
  for (const TokensReader read : kTokensReaders) {
    for (const std::string& after : afters) {
      for (const TokensCase& c : kTokens) {
        SCOPED_TRACE(std::string("'") + c.line + "' then " + std::to_string(after[0]));
        const std::string buffer = c.line + after;
        const size_t length = std::strlen(c.line);
        Real48 values[3];
        for (Real48& v : values) v = MakeReal48(true, 200, kHigh);
        const char* stop = read(buffer.data(), buffer.data() + length, values, c.count);
        EXPECT_EQ(static_cast<size_t>(stop - buffer.data()), c.stop);
        char fields[3 * (kRealFieldLength + 1)];
        const char* end = FormatRealFields(values, c.count, fields);
        EXPECT_EQ(std::string(fields, static_cast<size_t>(end - fields)), c.fields);
      }
    }
  }
}

// The everyday numbers of a line (up to seven digits either side of the point, a short
// exponent) take a way of their own; each must read as the exact reader reads it alone:
// halfway between two Real48s (2^40 + 1 and its kin, ties to even), a hair either side,
// the smallest and largest scales of that way and just past them, and random ones of
// every shape at every scale.
TEST(Real48Tokens, EverydayNumbersReadAsTheExactReader) {
  std::vector<std::string> tokens = {
      "1099511.627777e6", "1099511.627779e6", "1099511.627778e6", "-2199023.255553e6", "2199023.255555e6",
      "1099511.6277775e6", "1099511.6277765e6", "0.5", "-.75", "1e-38", "9.999999e-38", "1234567.1234567E-38",
      "1e24", "9999999.9999999e24", "1e25", "1e-39", "5e23", "1e23", "0", "-0.0", ".0e5", "7.", "3E$1D", "3e-$a",
      // 16 bytes and more: a digit, a point or an exponent just past the first 16
      "-1234567.12345678", "-1234567.1234567e5", "+1234567.1234567E-$1D", "1234567.12345678e2", "-12345678.1234567",
      "-123456789012345.", "-1234567.1234567.", "-1234567.1234567"};
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const int whole = static_cast<int>(random() % 8), fraction = static_cast<int>(random() % 8);
    std::string t = random() % 3 == 0 ? "-" : "";
    for (int d = 0; d < whole; ++d) t += static_cast<char>('0' + random() % 10);
    if (fraction > 0 || whole == 0) t += '.';
    for (int d = 0; d < fraction; ++d) t += static_cast<char>('0' + random() % 10);
    if (random() % 2 == 0) t += "e" + std::to_string(static_cast<int>(random() % 91) - 45);
    tokens.push_back(t);
  }
  for (const TokensReader read : kTokensReaders)
    for (const std::string& token : tokens) {
      SCOPED_TRACE(token);
      const std::string line = token + "\r" + std::string(kReal48ReadAhead, '9');
      Real48 value = MakeReal48(true, 200, kHigh), expected;
      const char* stop = read(line.data(), line.data() + token.size(), &value, 1);
      EXPECT_EQ(stop, line.data() + token.size());
      if (!ParseReal48(token, expected)) expected = Real48{};
      EXPECT_TRUE(value == expected) << Describe(value) << " vs " << Describe(expected);
    }
}

TEST(Real48Tokens, FieldsAreTheFieldsOfEachValueOneSpaceApart) {
  const Real48 values[] = {Real48FromInt(-7), Real48{}, MakeReal48(false, 1, kLow), MakeReal48(true, 255, kHigh)};
  char out[4 * (kRealFieldLength + 1)];
  std::string expected;
  for (int count = 0; count <= 4; ++count) {
    SCOPED_TRACE(count);
    if (count > 0) expected += (count > 1 ? " " : "") + Field(values[count - 1]);
    const char* end = FormatRealFields(values, count, out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(end - out)), expected);
  }
}

TEST(Real48Grammar, LongDigitStringsAreComparedExactlyWithTheLargestValue) {
  Real48 x;
  // Leading zeros do not count, trailing ones do.
  EXPECT_TRUE(ParseReal48(std::string(200, '0') + "170141183460314489226776631181521715200", x));
  EXPECT_EQ(MantissaOf(x), kHigh);
  EXPECT_FALSE(ParseReal48("170141183460314489226776631181521715200.0", x));
  EXPECT_FALSE(ParseReal48("1.0000000000000000000000000000000000000000", x));  // 10^40 as digits
  EXPECT_TRUE(ParseReal48("1.00000000000000000000000000000000000000", x));     // 10^38
  EXPECT_EQ(Field(x), " 1.0000000000E+00");
  // A long run of zeros after the point: a tiny value, far below the range.
  EXPECT_TRUE(ParseReal48("0." + std::string(240, '0') + "1E63", x));
  EXPECT_TRUE(x.IsZero());
  EXPECT_TRUE(ParseReal48("0." + std::string(60, '0') + "123456789E63", x));
  EXPECT_EQ(Field(x), " 1.2345678900E+02");
  EXPECT_TRUE(ParseReal48("0." + std::string(62, '0') + "1E63", x));
  EXPECT_EQ(Field(x), " 1.0000000000E+00");
}

struct WholeCase {
  const char* text;
  bool fits;
  int32_t whole;
  const char* truncated;
};
const WholeCase kWhole[] = {
    {"0", true, 0, "0"},
    {"123.75", true, 123, "123"},
    {"-123.75", true, -123, "-123"},
    {"0.999", true, 0, "0"},
    {"-0.5", true, 0, "0"},
    {"2.9387358771E-39", true, 0, "0"},
    {"2147483647.9", true, 2147483647, "2147483647"},
    {"-2147483647.5", true, -2147483647, "-2147483647"},
    {"2147483648", false, 0, "2147483648"},
    {"-2147483648", false, 0, "-2147483648"},
    {"-2147483648.5", false, 0, "-2147483648"},
    {"549755813887.5", false, 0, "549755813887"},  // the last bit below the point
    {"1E20", false, 0, "1E20"},
};

TEST(Real48Whole, TruncationAndThe32BitWholePart) {
  for (const WholeCase& c : kWhole) {
    SCOPED_TRACE(c.text);
    Real48 x, expected;
    ASSERT_TRUE(ParseReal48(c.text, x));
    ASSERT_TRUE(ParseReal48(c.truncated, expected));
    const Real48 t = TruncateReal48(x);
    EXPECT_TRUE(t == expected) << Describe(t);
    if (t.IsZero()) {
      EXPECT_EQ(std::memcmp(t.bytes, Real48{}.bytes, 6), 0) << "zero has no sign";
    }
    int32_t whole = 12345;
    EXPECT_EQ(WholePartInt32(x, whole), c.fits);
    if (c.fits) {
      EXPECT_EQ(whole, c.whole);
    }
  }
}

TEST(Real48Whole, IntegersConvertExactlyBothWays) {
  std::mt19937_64 rng(48);
  std::vector<int32_t> values = {0, 1, -1, 2, 10, -10, INT32_MAX, INT32_MIN, INT32_MIN + 1, 1 << 30};
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<int32_t>(rng() >> (rng() % 64)));
  for (int32_t n : values) {
    SCOPED_TRACE(n);
    const Real48 x = Real48FromInt(n);
    Real48 parsed;
    ASSERT_TRUE(ParseReal48(std::to_string(n), parsed));
    EXPECT_EQ(std::memcmp(x.bytes, parsed.bytes, 6), 0) << Describe(x) << " vs " << Describe(parsed);
    int32_t back = 0;
    EXPECT_EQ(WholePartInt32(x, back), n != INT32_MIN);
    if (n != INT32_MIN) {
      EXPECT_EQ(back, n);
    }
  }
}

TEST(Real48Whole, EqualityIsByValue) {
  Real48 a, b;
  ASSERT_TRUE(ParseReal48("2.5", a));
  ASSERT_TRUE(ParseReal48("25E-1", b));
  EXPECT_TRUE(a == b);
  ASSERT_TRUE(ParseReal48("-2.5", b));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(MakeReal48(true, 0, 0) == Real48{});
  EXPECT_FALSE(MakeReal48(false, 1, kLow) == Real48{});
}

// ---- comparison with the decimal model over generated inputs ----

class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  uint64_t Below(uint64_t n) { return rng_() % n; }
  bool Chance(int percent) { return Below(100) < static_cast<uint64_t>(percent); }
  char Digit() { return static_cast<char>('0' + Below(10)); }
  std::string Digits(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += Digit();
    return s;
  }

  std::string Exponent(long e) {
    std::string s = Chance(50) ? "E" : "e";
    if (e < 0) s += '-';
    else if (Chance(30)) s += '+';
    const long magnitude = e < 0 ? -e : e;
    if (Chance(25)) {
      char hex[8];
      std::snprintf(hex, sizeof hex, Chance(50) ? "$%lX" : "$%lx", magnitude);
      return s + hex;
    }
    return s + (Chance(10) ? "00" : "") + std::to_string(magnitude);
  }

  // digits * 10^scale written with a random exponent and point.
  std::string Render(const real48_model::Decimal& d) {
    const std::string& digits = d.digits;
    const long low = std::max(d.scale, -63L), high = std::min(63L, d.scale + 45);
    const long e = low > high ? low : low + static_cast<long>(Below(static_cast<uint64_t>(high - low + 1)));
    const size_t fraction = static_cast<size_t>(e - d.scale);
    std::string mantissa;
    if (fraction == 0) {
      mantissa = digits + (Chance(20) ? "." : "");
    } else if (fraction < digits.size()) {
      mantissa = digits.substr(0, digits.size() - fraction) + "." + digits.substr(digits.size() - fraction);
    } else {
      mantissa = std::string(Chance(50) ? "0." : ".") + std::string(fraction - digits.size(), '0') + digits;
    }
    std::string text = (e == 0 && Chance(50)) ? mantissa : mantissa + Exponent(e);
    if (Chance(10)) text = " " + text;
    return text;
  }

  // Integers, a few decimals, small exponents: the everyday numbers.
  std::string Typical() {
    std::string s = Chance(20) ? "-" : (Chance(5) ? "+" : "");
    std::string whole = Digits(Below(13));
    if (Chance(10)) whole = "0" + whole;
    const bool point = whole.empty() || Chance(60);
    s += whole;
    if (point) s += "." + Digits(Below(7));
    if (Chance(30)) s += Exponent(static_cast<long>(Below(81)) - 40);
    return s;
  }

  // Right next to the midpoint between two neighbouring Real48 values, or on it.
  std::string NearBinaryMidpoint() {
    int exponent;
    switch (Below(8)) {
      case 0: exponent = static_cast<int>(Below(4)); break;          // around 2^-128
      case 1: exponent = 252 + static_cast<int>(Below(4)); break;    // around the largest
      default: exponent = 1 + static_cast<int>(Below(255)); break;
    }
    uint64_t m = kLow | (rng_() & (kLow - 1));
    if (Chance(10)) m = Chance(50) ? kLow : kHigh;
    const real48_model::Decimal mid = real48_model::ExactDecimal(2 * m + 1, exponent - 169);
    return Render(Nudge(mid));
  }

  // Right next to an eleven-digit decimal rounding step: ...d5 with or without a tail.
  std::string NearDecimalStep() {
    real48_model::Decimal d;
    d.digits = std::string(1, static_cast<char>('1' + Below(9))) + Digits(10) + "5";
    if (Chance(15)) d.digits = std::string(11, '9') + "5";
    d.scale = static_cast<long>(Below(78)) - 39 - 11;
    d = real48_model::Normalize(d);
    return (Chance(20) ? "-" : "") + Render(Nudge(d));
  }

  // The shapes the reader takes eight bytes at a time: up to seven digits either side of
  // the point, and one or two exponent digits or "$" and one or two hexadecimal ones,
  // over every scale the exponent allows, up to the edges of the range.
  std::string Common() {
    std::string s = Chance(30) ? "-" : (Chance(10) ? "+" : "");
    s += Digits(Below(8));
    if (Chance(70)) s += "." + Digits(Below(8));
    if (Chance(80)) {
      const long e = static_cast<long>(Below(127)) - 63;
      s += Chance(50) ? "E" : "e";
      s += e < 0 ? "-" : (Chance(30) ? "+" : "");
      char exponent[8];
      std::snprintf(exponent, sizeof exponent, Chance(20) ? "$%lx" : "%ld", e < 0 ? -e : e);
      s += exponent;
    }
    return s;
  }

  // Short random strings from the number alphabet, for the grammar.
  std::string Junk() {
    static const char kAlphabet[] = " +-.0123456789eE$aAfFx";
    std::string s;
    for (uint64_t n = Below(8); n > 0; --n) s += kAlphabet[Below(sizeof kAlphabet - 1)];
    return s;
  }

  // Long digit strings around the limit of 39 digits and long fractions.
  std::string Long() {
    std::string s = Chance(50) ? std::string(Below(40), '0') : "";
    if (Chance(50)) {
      s += (Chance(50) ? "1" : "17014118346") + Digits(Below(32));
    } else {
      s += "." + std::string(Below(120), '0') + Digits(1 + Below(39));
    }
    if (Chance(60)) s += Exponent(static_cast<long>(Below(127)) - 63);
    return s;
  }

 private:
  // The value itself when short enough, else cut to 12..38 digits, sometimes raised
  // by one in the last kept digit: just below or just above.
  real48_model::Decimal Nudge(real48_model::Decimal d) {
    if (d.digits.size() <= 38 && Chance(40)) return d;
    const size_t keep = std::min<size_t>(d.digits.size(), 12 + Below(27));
    d.scale += static_cast<long>(d.digits.size() - keep);
    d.digits.resize(keep);
    if (Chance(50)) {
      size_t i = keep;
      while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
      if (i == 0) d.digits.insert(0, "1");
      else ++d.digits[i - 1];
    }
    return real48_model::Normalize(d);
  }

  std::mt19937_64 rng_;
};

struct Tally {
  int numbers = 0, zeros = 0, notNumbers = 0, failures = 0;
};

void CheckFormat(const Real48& x, Tally& tally, const std::string& from) {
  const std::string want =
      real48_model::Format(x.IsNegative(), x.IsZero() ? 0 : x.bytes[0], MantissaOf(x));
  const std::string got = Field(x);
  if (got != want && ++tally.failures <= 20)
    ADD_FAILURE() << "format " << Describe(x) << " (from '" << from << "'): " << got << " wanted " << want;
}

void CheckParse(const std::string& token, Tally& tally) {
  Real48 x;
  const bool ok = ParseReal48(token, x);
  const real48_model::Result want = real48_model::Parse(token);
  const Real48 expected = want.isNumber ? MakeReal48(want.negative, static_cast<uint8_t>(want.exponent), want.mantissa)
                                        : Real48{};
  if (ok != want.isNumber || (ok && std::memcmp(x.bytes, expected.bytes, 6) != 0)) {
    if (++tally.failures <= 20)
      ADD_FAILURE() << "parse '" << token << "': " << (ok ? Describe(x) : "not a number") << " wanted "
                    << (want.isNumber ? Describe(expected) : "not a number");
    return;
  }
  // The reader's own way, with the token's leading spaces gone and digits after it: at
  // the token's end it must give the number or 0; short of it the token is none.
  const std::string bare = token.substr(std::min(token.find_first_not_of(' '), token.size()));
  const Prefix prefix = ReadPrefix(bare, "5");
  if (prefix.stop == bare.size() ? std::memcmp(prefix.value.bytes, expected.bytes, 6) != 0
                                 : prefix.stop > bare.size() || ok) {
    if (++tally.failures <= 20)
      ADD_FAILURE() << "prefix '" << bare << "': stop " << prefix.stop << ", " << Describe(prefix.value)
                    << " wanted " << (want.isNumber ? Describe(expected) : "not a number");
    return;
  }
  if (!ok) {
    ++tally.notNumbers;
    return;
  }
  if (x.IsZero()) {
    ++tally.zeros;
    CheckFormat(x, tally, token);
    return;
  }
  ++tally.numbers;
  // The value and its two neighbours: at a decimal step they fall on both sides.
  const uint64_t m = MantissaOf(x);
  CheckFormat(x, tally, token);
  if (m > kLow) CheckFormat(MakeReal48(x.IsNegative(), x.bytes[0], m - 1), tally, token);
  if (m < kHigh) CheckFormat(MakeReal48(x.IsNegative(), x.bytes[0], m + 1), tally, token);
}

TEST(Real48Model, ParsingAndFormattingAgreeOnGeneratedInputs) {
  Generator gen(0x5EED48);
  Tally tally;
  for (int i = 0; i < 200000 && tally.failures < 20; ++i) {
    std::string token;
    switch (i % 10) {
      case 0: case 1: case 2: token = gen.Typical(); break;
      case 3: case 4: case 5: token = gen.NearBinaryMidpoint(); break;
      case 6: case 7: token = gen.NearDecimalStep(); break;
      case 8: token = gen.Junk(); break;
      default: token = gen.Long(); break;
    }
    CheckParse(token, tally);
  }
  EXPECT_EQ(tally.failures, 0);
  // Every outcome must be well represented, or the generators have gone blind.
  EXPECT_GT(tally.numbers, 120000);
  EXPECT_GT(tally.zeros, 5000);
  EXPECT_GT(tally.notNumbers, 12000);
}

// The prefix reader agrees with the token reader: a token is a number exactly when the
// prefix reader stops at its end, with the same value, whatever follows it.
TEST(Real48Model, PrefixReaderAgreesWithTheTokenReader) {
  Generator gen(0x9E48);
  int failures = 0;
  for (int i = 0; i < 50000 && failures < 20; ++i) {
    std::string token;
    switch (i % 5) {
      case 0: token = gen.Typical(); break;
      case 1: token = gen.NearDecimalStep(); break;
      case 2: token = gen.Junk(); break;
      case 3: token = gen.Common(); break;
      default: token = gen.Long(); break;
    }
    token.erase(0, std::min(token.find_first_not_of(' '), token.size()));
    Real48 whole;
    const bool isNumber = ParseReal48(token, whole);
    for (const char* after : {" 1", "5", "E5", ".5"}) {
      const Prefix got = ReadPrefix(token, after);
      const bool atEnd = got.stop == token.size();
      const bool agrees = isNumber ? atEnd && std::memcmp(got.value.bytes, whole.bytes, 6) == 0
                                   : got.stop < token.size() || (atEnd && got.value.IsZero());
      if (!agrees && ++failures <= 20)
        ADD_FAILURE() << "'" << token << "' then '" << after << "': stop " << got.stop << ", "
                      << Describe(got.value) << "; token reader: "
                      << (isNumber ? Describe(whole) : "no number");
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(Real48Model, CommonShapesAgreeOverEveryScale) {
  Generator gen(0xC0FFEE48);
  Tally tally;
  for (int i = 0; i < 60000 && tally.failures < 20; ++i) CheckParse(gen.Common(), tally);
  EXPECT_EQ(tally.failures, 0);
  EXPECT_GT(tally.numbers, 25000);
  EXPECT_GT(tally.zeros, 5000);
  EXPECT_GT(tally.notNumbers, 5000);
}

TEST(Real48Model, FormattingAgreesOverEveryExponent) {
  std::mt19937_64 rng(1948);
  Tally tally;
  for (int e = 1; e <= 255; ++e) {
    for (uint64_t m : {kLow, kLow + 1, kHigh, kHigh - 1}) {
      CheckFormat(MakeReal48(false, static_cast<uint8_t>(e), m), tally, "edge");
      CheckFormat(MakeReal48(true, static_cast<uint8_t>(e), m), tally, "edge");
    }
    for (int i = 0; i < 200; ++i)
      CheckFormat(MakeReal48(rng() & 1, static_cast<uint8_t>(e), kLow | (rng() & (kLow - 1))), tally, "random");
  }
  EXPECT_EQ(tally.failures, 0);
}

// The field's digits come two at a time out of one fixed-point fraction, whose error
// grows a hundredfold per pair: values whose decimal digits are all zeros or all nines
// after a few leading ones, at every scale, with their neighbours on both sides.
TEST(Real48Model, FormattingAgreesOnRunsOfZerosAndNines) {
  Tally tally;
  for (const std::string digits : {"1", "10000000001", "1000000000001", "99999999999", "999999999999",
                                   "99999999995", "100000000005", "19999999999", "20000000000", "10000000099"}) {
    // From near the smallest value to near the largest.
    for (int e = -38; e + static_cast<int>(digits.size()) <= 38; ++e) {
      Real48 x;
      const std::string text = digits + "E" + std::to_string(e);
      ASSERT_TRUE(ParseReal48(text, x)) << text;
      if (x.IsZero()) continue;
      CheckFormat(x, tally, text);
      const uint64_t m = MantissaOf(x);
      if (m > kLow) CheckFormat(MakeReal48(false, x.bytes[0], m - 1), tally, text);
      if (m < kHigh) CheckFormat(MakeReal48(true, x.bytes[0], m + 1), tally, text);
    }
  }
  EXPECT_EQ(tally.failures, 0);
}

}  // namespace
