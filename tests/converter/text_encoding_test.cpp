// Telling UTF-8 files from Shift-JIS text: Japanese UTF-8 lines are caught, the same lines
// in CP932 and ASCII are not, malformed UTF-8 is not UTF-8, Ctrl-Z ends the look, and a
// file fed in pieces or as a prefix is judged as its bytes say.
#include "converter/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/recode.h"

namespace {

std::string Cp932(const std::string& utf8) {
  Recoder toCp932("CP932", "UTF-8");
  std::optional<std::string> text = toCp932(utf8);
  EXPECT_TRUE(text.has_value()) << utf8;
  return text.value_or("");
}

struct Case {
  const char* what;
  std::string bytes;
  bool complete;
  bool utf8;
};

// Both ways of feeding: one buffer, and every cut into two pieces.
void ExpectVerdict(const Case& c) {
  EXPECT_EQ(LooksLikeUtf8Text(c.bytes, c.complete), c.utf8) << c.what;
  for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
    Utf8TextScan scan;
    scan.Feed(std::string_view(c.bytes).substr(0, cut));
    scan.Feed(std::string_view(c.bytes).substr(cut));
    EXPECT_EQ(scan.LooksLikeUtf8(c.complete), c.utf8) << c.what << ", cut at " << cut;
  }
}

// Command files as a Linux or Windows editor saves them in UTF-8.
const std::vector<std::string> kJapaneseLines = {
    "ch 1 2 3 4 \"売上\n",
    "ch 1 2 3 4 \"売上\r\n",
    "ch 1 2 3 4 \"売上",
    "ch 10 20 30 40 \"データ一覧\r\nlc5\r\nch 1 2 3 4 \"合計\r\n",
    "ch 1 2 3 4 \"ＡＢＣ１２３\r\n",
    "ch 1 2 3 4 \"東京都\nch 1 2 3 4 \"大阪府\n",
    "上",
    "ｶﾀｶﾅ漢字\r\n",
};

TEST(Utf8TextTest, JapaneseUtf8IsCaughtAndItsCp932FormIsNot) {
  for (const std::string& line : kJapaneseLines) {
    ExpectVerdict({"UTF-8", line, true, true});
    ExpectVerdict({"CP932", Cp932(line), true, false});
  }
  ExpectVerdict({"UTF-8 that CP932 cannot hold", "絵文字 🎌\n", true, true});
}

TEST(Utf8TextTest, TextWithoutJapaneseOrNotUtf8IsNotCaught) {
  const Case cases[] = {
      {"empty", "", true, false},
      {"ASCII command lines", "ch 1 2 3 4 \"abc\r\nlc5\r\n", true, false},
      {"ASCII with LF only", "ch 1 2 3 4 \"abc\nlc5\n", true, false},
      {"UTF-8 without Japanese", "ch 1 2 3 4 \"café naïve\r\n", true, false},
      {"an emoji alone", "🎌\n", true, false},
      {"U+2FFF is no Japanese sequence", "\xE2\xBF\xBF\n", true, false},
      // Half-width katakana beside kanji, as a CP932 editor writes them: a mix, but no UTF-8.
      {"CP932 half-width kana and kanji", Cp932("ch 1 2 3 4 \"ｶﾞｿﾘﾝ価格\r\n"), true, false},
      {"CP932 half-width kana and kanji, LF", Cp932("ｺｰﾋｰ豆\n"), true, false},
      // 縲　 in CP932 is E3 80 81 40, which UTF-8 reads as 、@; every pair is CP932's own.
      {"CP932 that is well-formed UTF-8", "\xE3\x80\x81\x40\r\n", true, false},
      // ﾒｲﾙ手 reads as U+04B2 U+064E: the kana lead two-byte sequences, so the mix is no sign.
      {"CP932 kana that UTF-8 reads as two-byte sequences", "\xD2\xB2\xD9\x8E\xE8\x8E\x86\r\n", true, false},
  };
  for (const Case& c : cases) ExpectVerdict(c);
}

TEST(Utf8TextTest, MalformedUtf8BesideJapaneseIsNotUtf8) {
  const std::string japanese = "ch 1 2 3 4 \"売上\n";
  const Case cases[] = {
      {"overlong two-byte slash", japanese + "\xC0\xAF", true, false},
      {"overlong two-byte at C1", japanese + "\xC1\xBF", true, false},
      {"overlong three-byte", japanese + "\xE0\x80\xAF", true, false},
      {"overlong four-byte", japanese + "\xF0\x8F\xBF\xBF", true, false},
      {"high surrogate", japanese + "\xED\xA0\x80", true, false},
      {"low surrogate", japanese + "\xED\xBF\xBF", true, false},
      {"above U+10FFFF", japanese + "\xF4\x90\x80\x80", true, false},
      {"F5 lead", japanese + "\xF5\x80\x80\x80", true, false},
      {"FF byte", japanese + "\xFF", true, false},
      {"lone continuation", japanese + "\x80", true, false},
      {"continuation missing", "\xE5\xA3" + japanese, true, false},
      {"cut at the end of the file", japanese + "\xE5\xA3", true, false},
      // The highest sequences still allowed around them.
      {"U+D7FF and U+E000", japanese + "\xED\x9F\xBF\xEE\x80\x80", true, true},
      {"U+10FFFF", japanese + "\xF4\x8F\xBF\xBF", true, true},
  };
  for (const Case& c : cases) ExpectVerdict(c);
}

// Every CP932 double-byte character beside every half-width katakana, either way round. The
// only ones taken for UTF-8 are a level-2 kanji (lead E0h-EFh, trail 80h-BFh) before a kana
// A1h-BFh, whose three bytes are one Japanese character in UTF-8: nothing tells them apart.
TEST(Utf8TextTest, TwoCharacterKanaMixesAreNotTakenForUtf8UnlessTheyAreOneUtf8Character) {
  size_t mixes = 0;
  size_t taken = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (!Cp932DefinesPair(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail))) continue;
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      for (unsigned kana = 0xA1; kana <= 0xDF; ++kana) {
        for (bool kanaFirst : {false, true}) {
          const std::string k(1, static_cast<char>(kana));
          const std::string file = (kanaFirst ? k + pair : pair + k) + "\r\n";
          ++mixes;
          if (!LooksLikeUtf8Text(file)) continue;
          ++taken;
          const bool oneCharacter = !kanaFirst && lead >= 0xE0 && lead <= 0xEF && trail >= 0x80 && trail <= 0xBF &&
                                    kana <= 0xBF;
          EXPECT_TRUE(oneCharacter) << std::hex << lead << ' ' << trail << ' ' << kana << (kanaFirst ? " kana first" : "");
        }
      }
    }
  }
  std::printf("two-character mixes in CP932: %zu, taken for UTF-8: %zu\n", mixes, taken);
  EXPECT_GT(mixes, 1000000u);
}

// The UTF-8 reading against glibc's own decoder, on byte strings drawn around the edges of
// the well-formed ranges. The Japanese line before them settles the rest of the rule, so
// the verdict is whether they are well-formed.
TEST(Utf8TextTest, WellFormedUtf8AsIconvReadsIt) {
  static constexpr uint8_t kEdges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                       0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5,
                                       0xF8, 0xFE, 0xFF, 0x0D, 0x0A, 0xE3, 0x81, 0x82};
  // And whole characters at the ends of the ranges, so that well-formed tails come often.
  static constexpr const char* kCharacters[] = {
      "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
      "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "あ", "ｱ", "z",
  };
  const std::string japanese = "ch 1 2 3 4 \"売上\n";
  Recoder decode("UTF-32LE", "UTF-8");
  std::mt19937 random(19);
  size_t wellFormed = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string tail;
    for (int pieces = 1 + random() % 6; pieces > 0; --pieces) {
      if (random() % 4 == 0) {
        tail += static_cast<char>(kEdges[random() % std::size(kEdges)]);
      } else {
        tail += kCharacters[random() % std::size(kCharacters)];
      }
    }
    const bool byIconv = decode(tail).has_value();
    wellFormed += byIconv;
    ASSERT_EQ(LooksLikeUtf8Text(japanese + tail), byIconv) << Hex(tail);
  }
  std::printf("well-formed tails: %zu of 200000\n", wellFormed);
  EXPECT_GT(wellFormed, 40000u) << wellFormed;  // both answers are drawn often
  EXPECT_LT(wellFormed, 160000u) << wellFormed;
}

TEST(Utf8TextTest, CtrlZEndsTheLook) {
  const std::string japanese = "ch 1 2 3 4 \"売上\r\n";
  const Case cases[] = {
      {"Japanese, then Ctrl-Z and garbage", japanese + "\x1A\xFF\xC0\x80", true, true},
      {"Japanese after Ctrl-Z", "lc5\r\n\x1A" + japanese, true, false},
      {"a sequence cut by Ctrl-Z", japanese + "\xE5\xA3\x1A\xB2", true, false},
      // Up to the Ctrl-Z the bytes are whole: a prefix that holds it is judged as the file.
      {"a prefix up to Ctrl-Z, cut sequence", japanese + "\xE5\xA3\x1A", false, false},
      // 上 is E4 B8 8A: 8A is a lead byte left alone at the end.
      {"a lone lead byte before Ctrl-Z", "上\x1A", false, true},
  };
  for (const Case& c : cases) ExpectVerdict(c);
}

TEST(Utf8TextTest, APrefixMayEndInsideACharacter) {
  const Case cases[] = {
      // 売 is E5 A3 B2: the Shift-JIS reading holds half-width ｲ (B2) and a pair.
      {"prefix cut inside 上", "売\xE4\xB8", false, true},
      {"whole file cut inside 上", "売\xE4\xB8", true, false},
      // E4 B8 is a defined pair, 8A a lead byte whose trail may be the next byte.
      {"prefix ending in a lead byte", "上", false, false},
      {"file ending in a lead byte", "上", true, true},
      {"prefix of ASCII", "ch 1 2 3 4 \"abc", false, false},
  };
  for (const Case& c : cases) ExpectVerdict(c);
}

TEST(Utf8TextTest, TheStopAfterMalformedUtf8IsForGood) {
  Utf8TextScan scan;
  scan.Feed("ch 1 2 3 4 \"\xC0\xAF");
  EXPECT_TRUE(scan.NotUtf8());
  scan.Feed("売上\n");
  EXPECT_FALSE(scan.LooksLikeUtf8(true));
  EXPECT_FALSE(scan.SawEndOfFile());

  Utf8TextScan ended;
  ended.Feed("売上\n\x1A");
  EXPECT_TRUE(ended.SawEndOfFile());
  ended.Feed("\xC0\xAF");
  EXPECT_FALSE(ended.NotUtf8());
  EXPECT_TRUE(ended.LooksLikeUtf8(false));
}

TEST(Utf8TextTest, Cp932CodesAreIconvs) {
  struct Code {
    const char* what;
    uint8_t lead, trail;
    bool defined;
  };
  const Code pairs[] = {
      {"hiragana a", 0x82, 0xA0, true},
      {"first kanji", 0x88, 0x9F, true},
      {"last level-2 kanji", 0xEA, 0xA4, true},
      {"NEC row 13, circled 1", 0x87, 0x40, true},
      {"IBM extension", 0xFA, 0x40, true},
      {"user-defined area", 0xF0, 0x40, true},
      {"PC-98 row 9, not CP932", 0x85, 0x40, false},
      {"trail 7F", 0x81, 0x7F, false},
      {"trail below 40", 0x82, 0x0A, false},
      {"past the last level-2 kanji", 0xEA, 0xA5, false},
      {"lead 80", 0x80, 0x40, false},
      {"lead FD", 0xFD, 0x40, false},
      {"lead FF", 0xFF, 0xFF, false},
  };
  for (const Code& c : pairs) EXPECT_EQ(Cp932DefinesPair(c.lead, c.trail), c.defined) << c.what;
  EXPECT_TRUE(Cp932DefinesByte('A'));
  EXPECT_TRUE(Cp932DefinesByte(0x0D));
  EXPECT_TRUE(Cp932DefinesByte(0xA1));  // half-width 。
  EXPECT_TRUE(Cp932DefinesByte(0xDF));
  EXPECT_FALSE(Cp932DefinesByte(0xA0));
}

}  // namespace
