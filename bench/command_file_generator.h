#pragma once
// The generator of benchmark command files: mostly data lines of four numbers in every
// shape the reader takes, some "hs" lines, text lines with Shift-JIS and half-width
// katakana, and a few of the other commands. The same seed always gives the same lines.
#include <cstdint>
#include <string>

namespace bench {

// splitmix64: small, fast and the same on every platform, unlike the std distributions.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(((Next() >> 32) * n) >> 32); }
  bool Percent(uint32_t p) { return Below(100) < p; }
};

struct Generator {
  Random random;
  std::string line;
  uint64_t numbers = 0;

  void Digits(int count, bool leadingNonZero) {
    for (int i = 0; i < count; ++i) {
      char d = static_cast<char>('0' + random.Below(10));
      if (i == 0 && leadingNonZero && d == '0') d = static_cast<char>('1' + random.Below(9));
      line += d;
    }
  }

  void Sign() {
    uint32_t r = random.Below(100);
    if (r < 35) line += '-';
    else if (r < 40) line += '+';
  }

  // A whole part of one to six digits, or "0".
  void Whole() {
    if (random.Percent(20)) {
      line += '0';
      return;
    }
    Digits(1 + static_cast<int>(random.Below(6)), true);
  }

  // One to six decimals, sometimes without a whole part (".5") or with none at all ("5.").
  void Decimal() {
    uint32_t r = random.Below(100);
    if (r < 8) {
      line += '.';
      Digits(1 + static_cast<int>(random.Below(6)), false);
    } else if (r < 10) {
      Whole();
      line += '.';
    } else {
      Whole();
      line += '.';
      Digits(1 + static_cast<int>(random.Below(6)), false);
    }
  }

  void Mantissa() {
    if (random.Percent(30)) Whole();
    else Decimal();
  }

  // Decimal exponents up to 30 either way, so every value stays within the Real48 range.
  void Exponent() {
    line += random.Percent(50) ? 'e' : 'E';
    uint32_t s = random.Below(3);
    if (s == 0) line += '-';
    else if (s == 1) line += '+';
    uint32_t e = random.Below(31);
    if (e < 10 && random.Percent(30)) line += '0';
    line += std::to_string(e);
  }

  // "$" and one or two hexadecimal digits, the sign (if any) before the "$".
  void HexExponent() {
    line += random.Percent(50) ? 'e' : 'E';
    if (random.Percent(50)) line += '-';
    line += '$';
    static constexpr char kUpper[] = "0123456789ABCDEF";
    static constexpr char kLower[] = "0123456789abcdef";
    const char* hex = random.Percent(50) ? kUpper : kLower;
    uint32_t e = random.Below(0x1F);
    if (e >= 16) line += hex[e >> 4];
    line += hex[e & 15];
  }

  void Number() {
    ++numbers;
    Sign();
    uint32_t r = random.Below(100);
    if (r < 25) {
      Whole();
    } else if (r < 65) {
      Decimal();
    } else if (r < 95) {
      Mantissa();
      Exponent();
    } else {
      Mantissa();
      HexExponent();
    }
  }

  void Numbers(int count) {
    for (int i = 0; i < count; ++i) {
      if (i > 0) line += ' ';
      Number();
    }
  }

  // ASCII, half-width katakana with voiced and semi-voiced marks, double-byte characters.
  void Text() {
    static constexpr const char* kPieces[] = {
        "ABC",  "xyz",          "12",           " ",
        "-",    "\xB6\xDE",     "\xCA\xDF",     "\xB1\xB2\xB3",  // ｶﾞ ﾊﾟ ｱｲｳ
        "\xDE", "\xC3\xDE\xB0\xC0", "\x82\xA0\x82\xA2",          // ﾞ ﾃﾞｰﾀ あい
        "\x8A\xBF\x8E\x9A", "\x82\x60\x82\x61", "\x81\x40",      // 漢字 ＡＢ 全角空白
        "\x83\x4A\x83\x5E\x83\x4A\x83\x69", "(1)", "!?",         // カタカナ
    };
    constexpr uint32_t kPieceCount = sizeof(kPieces) / sizeof(kPieces[0]);
    int pieces = 1 + static_cast<int>(random.Below(8));
    for (int i = 0; i < pieces; ++i) line += kPieces[random.Below(kPieceCount)];
  }

  void TextCommand() {
    static constexpr const char* kKeywords[] = {"ch", "cv", "cs", "cr", "co",
                                                "cp", "ct", "ck", "cz", "c2"};
    line += kKeywords[random.Below(10)];
    line += ' ';
    Numbers(4);
    line += " \"";
    Text();
    if (random.Percent(50)) line += '"';
  }

  // Whole numbers well inside 32 bits, as "hcd" needs.
  void HcdLine() {
    line += "hcd";
    for (int i = 0; i < 10; ++i) {
      line += ' ';
      if (random.Percent(30)) line += '-';
      Digits(1 + static_cast<int>(random.Below(5)), true);
      ++numbers;
    }
  }

  void OneCharacterCommand() {
    static constexpr const char* kKeywords[] = {"hk", "lg", "ly", "lt", "lc", "pn", "cn"};
    static constexpr char kValues[] = "0123456789abcdef";
    line += kKeywords[random.Below(7)];
    line += kValues[random.Below(16)];
    ++numbers;
  }

  void OtherLine() {
    uint32_t r = random.Below(100);
    if (r < 30) {
      OneCharacterCommand();
    } else if (r < 45) {
      line += "pt ";
      Numbers(2);
    } else if (r < 55) {
      line += "ci ";
      Numbers(3);
    } else if (r < 65) {
      line += "ci ";
      Numbers(7);
    } else if (r < 75) {
      line += random.Percent(50) ? "hcw " : "hch ";
      Numbers(10);
    } else if (r < 85) {
      HcdLine();
    } else if (r < 95) {
      line += "# a comment line ";
      Text();
    } else {
      line += "hq";
    }
  }

  void Line() {
    uint32_t r = random.Below(1000);
    if (r < 880) {
      if (random.Percent(5)) line += "  ";
      Numbers(4);
    } else if (r < 940) {
      line += "hs ";
      Numbers(16);
    } else if (r < 990) {
      TextCommand();
    } else {
      OtherLine();
    }
    line += "\r\n";
  }
};

}  // namespace bench
