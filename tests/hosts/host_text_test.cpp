// The machines' character codes as UTF-8, and UTF-8 typed as Shift-JIS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/text_to_utf8.h"

namespace {

TEST(HostText, SingleBytesAsciiAndHalfWidthKatakana) {
  struct Case {
    uint8_t code;
    const char* utf8;
  };
  const Case cases[] = {
      {'A', "A"},          {' ', " "},          {'~', "~"},          {0xA1, "\xEF\xBD\xA1"},  // U+FF61
      {0xB1, "\xEF\xBD\xB1"}, {0xDF, "\xEF\xBE\x9F"},  // U+FF9F
      {0x00, " "},         {0x1B, " "},         {0x7F, " "},         {0x80, " "},
      {0x82, " "},  // a lead byte on its own
      {0xA0, " "},         {0xE0, " "},         {0xFF, " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SingleByteGlyph(c.code).text(), c.utf8) << std::hex << int(c.code);
    EXPECT_EQ(SingleByteGlyph(c.code).columns, 1);
  }
}

TEST(HostText, ShiftJisPairsThroughTheCodePage) {
  struct Case {
    uint8_t lead, trail;
    const char* utf8;
    int columns;
  };
  const Case cases[] = {
      {0x82, 0xA0, "\xE3\x81\x82", 2},  // hiragana a
      {0x81, 0x40, "\xE3\x80\x80", 2},  // ideographic space
      {0x81, 0x5F, "\xEF\xBC\xBC", 2},  // full-width backslash
      {0x88, 0x9F, "\xE4\xBA\x9C", 2},  // first kanji
      {0xEA, 0xA4, "\xE7\x86\x99", 2},  // last kanji of level 2
      {0x87, 0x40, "\xE2\x91\xA0", 1},  // circled one: a one-cell character on most terminals
      {0x83, 0xBF, "\xCE\xB1", 1},      // Greek alpha
      {0x84, 0x9F, "\xE2\x94\x80", 1},  // box drawing
      {0x85, 0x40, "\xE3\x80\x93", 2},  // unassigned: the geta mark
      {0x82, 0x20, "\xE3\x80\x93", 2},  // no trail byte
  };
  for (const Case& c : cases) {
    const Glyph& g = ShiftJisGlyph(c.lead, c.trail);
    EXPECT_EQ(g.text(), c.utf8) << std::hex << int(c.lead) << int(c.trail);
    EXPECT_EQ(g.columns, c.columns) << std::hex << int(c.lead) << int(c.trail);
  }
  // Converted once, then taken from the cache.
  EXPECT_EQ(&ShiftJisGlyph(0x82, 0xA0), &ShiftJisGlyph(0x82, 0xA0));
}

TEST(HostText, JisCodesOfThePc98Planes) {
  struct Case {
    uint16_t jis;
    uint16_t sjis;
  };
  const Case toShiftJis[] = {{0x2121, 0x8140}, {0x2422, 0x82A0}, {0x3021, 0x889F},
                             {0x5E7E, 0x9FFC}, {0x5F21, 0xE040}, {0x6021, 0xE09F}, {0x7E7E, 0xEFFC}};
  for (const Case& c : toShiftJis) EXPECT_EQ(JisToShiftJis(c.jis), c.sjis) << std::hex << c.jis;
  // Every JIS code comes back from its Shift-JIS code, and no two share one.
  std::vector<bool> seen(65536);
  for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1)
    for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
      const uint16_t jis = static_cast<uint16_t>(j1 << 8 | j2);
      const uint16_t sjis = JisToShiftJis(jis);
      ASSERT_FALSE(seen[sjis]) << std::hex << jis;
      seen[sjis] = true;
      ASSERT_EQ(ShiftJisToJis(static_cast<uint8_t>(sjis >> 8), static_cast<uint8_t>(sjis)), jis) << std::hex << jis;
    }

  struct GlyphCase {
    uint16_t jis;
    const char* utf8;
    int columns;
  };
  const GlyphCase glyphs[] = {
      {0x2422, "\xE3\x81\x82", 2},  // hiragana a
      {0x2D21, "\xE2\x91\xA0", 1},  // the machine's own row 13: circled one
      {0x2941, "A", 1},             // one-cell row of ASCII
      {0x2A31, "\xEF\xBD\xB1", 1},  // one-cell row of katakana: half-width a
      {0x2B21, "?", 1},             // one-cell, no terminal form
      {0x2A7E, "?", 1},
      {0x7F21, "\xE3\x80\x93", 2},  // outside JIS
      {0x2410, "\xE3\x80\x93", 2},
  };
  for (const GlyphCase& c : glyphs) {
    EXPECT_EQ(JisGlyph(c.jis).text(), c.utf8) << std::hex << c.jis;
    EXPECT_EQ(JisGlyph(c.jis).columns, c.columns) << std::hex << c.jis;
  }
  EXPECT_TRUE(IsOneCellJisRow(0x29));
  EXPECT_TRUE(IsOneCellJisRow(0x2B));
  EXPECT_FALSE(IsOneCellJisRow(0x28));
  EXPECT_FALSE(IsOneCellJisRow(0x2C));
}

TEST(HostText, TypedUtf8AsShiftJis) {
  std::string sjis;
  EXPECT_TRUE(Utf8ToShiftJis("\xE3\x81\x82", sjis));
  EXPECT_EQ(sjis, "\x82\xA0");
  EXPECT_TRUE(Utf8ToShiftJis("\xEF\xBD\xB1", sjis));
  EXPECT_EQ(sjis, "\xB1");
  EXPECT_FALSE(Utf8ToShiftJis("\xF0\x9F\x98\x80", sjis)) << "no such character in Shift-JIS";
}

}  // namespace
