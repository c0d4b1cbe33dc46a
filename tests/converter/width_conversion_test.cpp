// The width conversion: single bytes to full width and back, voiced kana, double-byte
// characters passing whole, the 255-byte limit, and the choice of direction.
#include "converter/width_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/runtime/program.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends byte by byte, so the text takes zero bytes and unfinished characters just as given. The
// inputs in these tests are at most 255 bytes long; an empty list gives an empty text.
Str255 Text(const Bytes& bytes) {
  Str255 text;
  for (uint8_t b : bytes) text.Append(b);
  return text;
}

// Copies the bytes out, so the result stays valid after a temporary text such as the one returned
// by ToFullWidth is gone.
Bytes BytesOf(const Str255& text) { return Bytes(text.data(), text.data() + text.size()); }

// Failures read as hex dumps: "82 60 82 82".
std::string Hex(const Bytes& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    if (!out.empty()) out += ' ';
    // High half first, then low: 0x82 gives '8' from 0x82 >> 4 and '2' from 0x82 & 15.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Full and Half run one conversion and return its hex dump, so a failed comparison prints both
// sides readably instead of as raw bytes.
std::string Full(const Bytes& in) { return Hex(BytesOf(ToFullWidth(Text(in)))); }
std::string Half(const Bytes& in) { return Hex(BytesOf(ToHalfWidth(Text(in)))); }

// One row of a table test: the input, the exact bytes expected back, and the label printed when
// they differ. Both directions and the round trips use it.
struct Case {
  const char* what;
  Bytes in;
  Bytes out;
};

// A kana followed by a sound mark becomes one character only where that voiced form exists: B6 DE
// gives 83 4B, but B6 DF stays two characters, 83 4A 81 4B. The rows for B5, C5, C9 and CF sit
// just outside the kana that join, so a range widened by one fails here. The lead-byte rows show
// that the byte after a lead byte belongs to it, even when it looks like a kana or another lead
// byte.
TEST(ToFullWidthTest, ConvertsEachCaseByteForByte) {
  const std::vector<Case> cases = {
      {"letters and a digit", {'A', 'b', '1'}, {0x82, 0x60, 0x82, 0x82, 0x82, 0x50}},
      {"range ends", {'0', '9', 'Z', 'a', 'z'}, {0x82, 0x4F, 0x82, 0x58, 0x82, 0x79, 0x82, 0x81, 0x82, 0x9A}},
      {"space", {0x20}, {0x81, 0x40}},
      {"tab", {0x09}, {0x20, 0x20}},
      {"NUL", {0x00}, {0x20, 0x20}},
      {"0x1F", {0x1F}, {0x20, 0x20}},
      {"DEL", {0x7F}, {0x20, 0x20}},
      {"0xA0", {0xA0}, {0x20, 0x20}},
      {"grave accent", {0x60}, {0x20, 0x20}},
      {"yen sign", {0x5C}, {0x81, 0x8F}},
      {"overline", {0x7E}, {0x81, 0x50}},
      {"vertical bar", {0x7C}, {0x81, 0x62}},
      {"double quote", {0x22}, {0x81, 0x68}},
      {"apostrophe", {0x27}, {0x81, 0x66}},
      {"small i", {0xA8}, {0x83, 0x42}},
      {"ka ten is ga", {0xB6, 0xDE}, {0x83, 0x4B}},
      {"ka alone", {0xB6}, {0x83, 0x4A}},
      {"ka maru does not join", {0xB6, 0xDF}, {0x83, 0x4A, 0x81, 0x4B}},
      {"ha maru is pa", {0xCA, 0xDF}, {0x83, 0x70}},
      {"ha ten is ba", {0xCA, 0xDE}, {0x83, 0x6F}},
      {"ho maru is po", {0xCE, 0xDF}, {0x83, 0x7C}},
      {"to ten is do", {0xC4, 0xDE}, {0x83, 0x68}},
      {"u ten is vu", {0xB3, 0xDE}, {0x83, 0x94}},
      {"u maru does not join", {0xB3, 0xDF}, {0x83, 0x45, 0x81, 0x4B}},
      {"a ten does not join", {0xB1, 0xDE}, {0x83, 0x41, 0x81, 0x4A}},
      {"o, just before ka", {0xB5, 0xDE}, {0x83, 0x49, 0x81, 0x4A}},
      {"na, just after to", {0xC5, 0xDE}, {0x83, 0x69, 0x81, 0x4A}},
      {"no, just before ha", {0xC9, 0xDF}, {0x83, 0x6D, 0x81, 0x4B}},
      {"ma, just after ho", {0xCF, 0xDE}, {0x83, 0x7D, 0x81, 0x4A}},
      {"ten alone", {0xDE}, {0x81, 0x4A}},
      {"maru alone", {0xDF}, {0x81, 0x4B}},
      {"two tens", {0xDE, 0xDE}, {0x81, 0x4A, 0x81, 0x4A}},
      {"a pair takes only its own mark", {0xB6, 0xDE, 0xDE}, {0x83, 0x4B, 0x81, 0x4A}},
      {"ga then ka", {0xB6, 0xDE, 0xB6}, {0x83, 0x4B, 0x83, 0x4A}},
      {"kanji stays", {0x88, 0x9F}, {0x88, 0x9F}},
      {"0x80 is a lead byte", {0x80, 0x41}, {0x80, 0x41}},
      {"0xFD is a lead byte", {0xFD, 0x41}, {0xFD, 0x41}},
      {"0xFF is a lead byte", {0xFF, 0x41}, {0xFF, 0x41}},
      {"set ends", {0x9F, 0xFC, 0xE0, 0x40}, {0x9F, 0xFC, 0xE0, 0x40}},
      {"a lead byte takes a kana with it", {0x81, 0xB6, 0xDE}, {0x81, 0xB6, 0x81, 0x4A}},
      {"a lead byte takes a lead byte with it", {0x82, 0x82, 'A'}, {0x82, 0x82, 0x82, 0x60}},
      {"lead byte last", {'A', 0x88}, {0x82, 0x60, 0x88}},
      {"lead byte alone", {0x88}, {0x88}},
      {"empty", {}, {}},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
  for (const Case& c : cases) EXPECT_EQ(Full(c.in), Hex(c.out)) << c.what;
}

// Only bytes without a full-width counterpart become two spaces; every other
// single byte gets a code of its own.
TEST(ToFullWidthTest, EverySingleByteHasItsOwnCodeOrTwoSpaces) {
  // Holds the codes seen so far; a failed insert further down means two bytes share one code.
  std::set<std::string> codes;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80 && (b <= 0x9F || b >= 0xE0)) continue;  // lead bytes
    SCOPED_TRACE(Hex({static_cast<uint8_t>(b)}));
    const Bytes full = BytesOf(ToFullWidth(Text({static_cast<uint8_t>(b)})));
    // Must stop the test on failure, since full[0] is read below.
    ASSERT_EQ(full.size(), 2u);
    const bool blank = b < 0x20 || b == 0x60 || b == 0x7F || b == 0xA0;
    if (blank) {
      EXPECT_EQ(Hex(full), "20 20");
      continue;
    }
    EXPECT_TRUE(full[0] >= 0x81 && full[0] <= 0x83) << Hex(full);
    EXPECT_TRUE(codes.insert(Hex(full)).second) << "shared code " << Hex(full);
  }
  // 95 - 1 + 63 = 157 codes. The count also fails if the loop above skips bytes it should test.
  EXPECT_EQ(codes.size(), 95u - 1 + 63);  // 0x20..0x7E without the grave, 0xA1..0xDF
}

// A character that does not fit whole is dropped: no text ends in a lead byte alone.
TEST(ToFullWidthTest, KeepsWholeCharactersOfTheFirst255Bytes) {
  // 127 letters need 254 bytes, the most that whole double-byte characters can fill of 255.
  EXPECT_EQ(ToFullWidth(Text(Bytes(127, 'A'))).size(), 254u);
  // Starts as true so that the next call has to write false itself; the call after it then has to
  // turn that false back into true.
  bool cut = true;
  ToFullWidth(Text(Bytes(127, 'A')), &cut);
  EXPECT_FALSE(cut);

  // 128 letters would need 256 bytes. The last one is dropped entirely rather than leaving its
  // lead byte 0x82 in the free 255th byte.
  const Bytes kept = BytesOf(ToFullWidth(Text(Bytes(128, 'A')), &cut));
  EXPECT_TRUE(cut);
  ASSERT_EQ(kept.size(), 254u);
  for (size_t i = 0; i + 1 < kept.size(); i += 2) ASSERT_EQ(Hex({kept[i], kept[i + 1]}), "82 60") << i;

  // 127 kanji fill 254 bytes and pass unchanged; the single kana after them makes 255 bytes of
  // input but needs two bytes of output where one is left, so it goes.
  Bytes kanji;
  for (int k = 0; k < 127; ++k) kanji.insert(kanji.end(), {0x88, 0x9F});
  kanji.push_back(0xB6);
  const Bytes whole = BytesOf(ToFullWidth(Text(kanji)));
  EXPECT_EQ(Hex(whole), Hex(Bytes(kanji.begin(), kanji.begin() + 254)));

  EXPECT_EQ(ToFullWidth(Text(Bytes(255, 'z'))).size(), 254u);
}

// This is not the plain reverse of the other table. Brackets, the middle dot, the overline and the
// bar keep their full width, and several accents and quotes fold onto 0x27 or 0x22. The range rows
// put a neighbour on each side: 82 4E and 82 59 stay while 82 4F to 82 58 become digits. The
// katakana codes skip 83 7F, so mi is 83 7E and mu 83 80. In 82 82 60 the first two bytes pair up
// as 'b'; reading 82 60 as 'A' would mean the scan had lost its place.
TEST(ToHalfWidthTest, ConvertsEachCaseByteForByte) {
  const std::vector<Case> cases = {
      {"full-width ABC", {0x82, 0x60, 0x82, 0x61, 0x82, 0x62}, {'A', 'B', 'C'}},
      {"ASCII stays", {'A', 'B', 'C'}, {'A', 'B', 'C'}},
      {"half-width kana stays", {0xB1}, {0xB1}},
      {"single bytes stay", {0x00, 0x5C, 0x7E, 0xB6, 0xDE, 0xDF}, {0x00, 0x5C, 0x7E, 0xB6, 0xDE, 0xDF}},
      {"ga", {0x83, 0x4B}, {0xB6, 0xDE}},
      {"pa", {0x83, 0x70}, {0xCA, 0xDF}},
      {"vu", {0x83, 0x94}, {0xB3, 0xDE}},
      {"small i", {0x83, 0x42}, {0xA8}},
      {"middle dot stays", {0x81, 0x45}, {0x81, 0x45}},
      {"small ka stays", {0x83, 0x95}, {0x83, 0x95}},
      {"kanji stays", {0x8A, 0xBF}, {0x8A, 0xBF}},
      {"hiragana stays", {0x82, 0xA0}, {0x82, 0xA0}},
      {"corner brackets stay", {0x81, 0x75, 0x81, 0x76}, {0x81, 0x75, 0x81, 0x76}},
      {"overline stays", {0x81, 0x50}, {0x81, 0x50}},
      {"vertical bar stays", {0x81, 0x62}, {0x81, 0x62}},
      {"small wa, wi, we, ke stay", {0x83, 0x8E, 0x83, 0x90, 0x83, 0x91, 0x83, 0x96},
       {0x83, 0x8E, 0x83, 0x90, 0x83, 0x91, 0x83, 0x96}},
      {"0x83 0x7F stays", {0x83, 0x7F}, {0x83, 0x7F}},
      {"0x83 ends stay", {0x83, 0x3F, 0x83, 0x97}, {0x83, 0x3F, 0x83, 0x97}},
      {"other rows stay", {0x80, 0x41, 0x84, 0x40, 0xFD, 0x41}, {0x80, 0x41, 0x84, 0x40, 0xFD, 0x41}},
      {"prolonged sound mark", {0x81, 0x5B}, {0x2D}},
      {"percent", {0x81, 0x93}, {0x25}},
      {"ideographic space", {0x81, 0x40}, {0x20}},
      {"degree sign", {0x81, 0x8B}, {0xDF}},
      {"accents and quotes", {0x81, 0x4C, 0x81, 0x4D, 0x81, 0x4E, 0x81, 0x65, 0x81, 0x67, 0x81, 0x8C, 0x81, 0x8D},
       {0x27, 0x27, 0x22, 0x27, 0x22, 0x27, 0x22}},
      {"digit range", {0x82, 0x4E, 0x82, 0x4F, 0x82, 0x58, 0x82, 0x59}, {0x82, 0x4E, '0', '9', 0x82, 0x59}},
      {"capital range", {0x82, 0x5F, 0x82, 0x60, 0x82, 0x79, 0x82, 0x7A}, {0x82, 0x5F, 'A', 'Z', 0x82, 0x7A}},
      {"small range", {0x82, 0x80, 0x82, 0x81, 0x82, 0x9A, 0x82, 0x9B}, {0x82, 0x80, 'a', 'z', 0x82, 0x9B}},
      {"small a, a, o", {0x83, 0x40, 0x83, 0x41, 0x83, 0x49}, {0xA7, 0xB1, 0xB5}},
      {"ka, dji", {0x83, 0x4A, 0x83, 0x61}, {0xB6, 0xC1, 0xDE}},
      {"small tsu, tsu, dzu", {0x83, 0x62, 0x83, 0x63, 0x83, 0x64}, {0xAF, 0xC2, 0xC2, 0xDE}},
      {"do, na, no", {0x83, 0x68, 0x83, 0x69, 0x83, 0x6D}, {0xC4, 0xDE, 0xC5, 0xC9}},
      {"ha, ba, po", {0x83, 0x6E, 0x83, 0x6F, 0x83, 0x7C}, {0xCA, 0xCA, 0xDE, 0xCE, 0xDF}},
      {"ma, mi, mu, mo", {0x83, 0x7D, 0x83, 0x7E, 0x83, 0x80, 0x83, 0x82}, {0xCF, 0xD0, 0xD1, 0xD3}},
      {"small ya, ya, yo", {0x83, 0x83, 0x83, 0x84, 0x83, 0x88}, {0xAC, 0xD4, 0xD6}},
      {"ra, ro", {0x83, 0x89, 0x83, 0x8D}, {0xD7, 0xDB}},
      {"wa, wo, n", {0x83, 0x8F, 0x83, 0x92, 0x83, 0x93}, {0xDC, 0xA6, 0xDD}},
      {"pairs are taken from the start", {0x82, 0x82, 0x60}, {'b', 0x60}},
      {"lead byte last", {'A', 0x83}, {'A', 0x83}},
      {"lead byte alone", {0x82}, {0x82}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Half(c.in), Hex(c.out)) << c.what;
}

TEST(WidthRoundTripTest, KanaComeBackExceptWhereTheTwoDiffer) {
  const std::vector<Case> cases = {
      {"i ro ha", {0xB2, 0xDB, 0xCA}, {0xB2, 0xDB, 0xCA}},
      {"corner brackets stay full width", {0xA2, 0xB1, 0xA3}, {0x81, 0x75, 0xB1, 0x81, 0x76}},
      {"middle dot stays full width", {0xA5}, {0x81, 0x45}},
      {"prolonged sound mark becomes a hyphen", {0xB0}, {0x2D}},
      {"voiced kana split again", {0xB6, 0xDE, 0xCA, 0xDF, 0xB3, 0xDE}, {0xB6, 0xDE, 0xCA, 0xDF, 0xB3, 0xDE}},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(BytesOf(ToHalfWidth(ToFullWidth(Text(c.in))))), Hex(c.out)) << c.what;

  // Covers the 63 single bytes from A1 to DF, less the four whose different result the table above
  // already states.
  for (int kana = 0xA1; kana <= 0xDF; ++kana) {
    if (kana == 0xA2 || kana == 0xA3 || kana == 0xA5 || kana == 0xB0) continue;
    const Bytes one = {static_cast<uint8_t>(kana)};
    EXPECT_EQ(Hex(BytesOf(ToHalfWidth(ToFullWidth(Text(one))))), Hex(one));
  }
  for (int mark = 0xDE; mark <= 0xDF; ++mark) {
    // Ends at DD because DE and DF are the marks themselves.
    for (int kana = 0xA1; kana <= 0xDD; ++kana) {
      const Bytes pair = {static_cast<uint8_t>(kana), static_cast<uint8_t>(mark)};
      const Str255 full = ToFullWidth(Text(pair));
      // A joined pair is one double-byte character, size 2; an unjoined one gives two characters,
      // size 4. B6 DE becomes 83 4B and must split into B6 DE again, while B6 DF is skipped.
      if (full.size() != 2) continue;  // no voiced form: kana and mark apart
      EXPECT_EQ(Hex(BytesOf(ToHalfWidth(full))), Hex(pair));
    }
  }
}

// The grave is lost on the way out, where it turns into two spaces; the bar and the overline are
// lost on the way back, where their full-width codes stay as they are.
TEST(WidthRoundTripTest, PrintableAsciiComesBackExceptGraveBarAndOverline) {
  for (int b = 0x20; b <= 0x7E; ++b) {
    const Bytes one = {static_cast<uint8_t>(b)};
    const Bytes back = BytesOf(ToHalfWidth(ToFullWidth(Text(one))));
    if (b == 0x60) {
      EXPECT_EQ(Hex(back), "20 20");
    } else if (b == 0x7C) {
      EXPECT_EQ(Hex(back), "81 62");  // no half-width form of the full-width bar
    } else if (b == 0x7E) {
      EXPECT_EQ(Hex(back), "81 50");  // nor of the full-width overline
    } else {
      EXPECT_EQ(Hex(back), Hex(one));
    }
  }
}

// The bytes after the text's end hold a sound mark or a trail byte that would change
// the result if either scan looked at them.
Str255 TextWithTail(const Bytes& bytes, uint8_t tail) {
  Str255 text;
  // The fill comes before the appends, which then overwrite just the text's own bytes and leave
  // the tail in the rest. It covers the whole array, so the length has to be kept outside of it.
  std::memset(text.bytes, tail, sizeof(text.bytes));
  for (uint8_t b : bytes) text.Append(b);
  return text;
}

TEST(WidthPropertyTest, AllShortTextsStayInsideTheirBytes) {
  // DE and DF could join a kana at the end; 60 and 4B could complete a lead byte there. With the
  // text B6 and the tail DE, a scan that looks too far gives 83 4B instead of 83 4A.
  const uint8_t kTails[] = {0xDE, 0xDF, 0x60, 0x4B};
  // A failed ASSERT in here leaves this lambda only, so the loops below go on with the next text.
  auto check = [&](const Bytes& in) {
    const Str255 half = ToHalfWidth(TextWithTail(in, 0x00));
    const Str255 full = ToFullWidth(TextWithTail(in, 0x00));
    // Half width never grows a text: a voiced kana goes from two bytes to two. Full width never
    // shrinks it and at most doubles it.
    ASSERT_LE(half.size(), in.size()) << Hex(in);
    ASSERT_GE(full.size(), in.size()) << Hex(in);
    ASSERT_LE(full.size(), 2 * in.size()) << Hex(in);
    for (uint8_t tail : kTails) {
      ASSERT_TRUE(ToHalfWidth(TextWithTail(in, tail)) == half) << Hex(in) << " tail " << Hex({tail});
      ASSERT_TRUE(ToFullWidth(TextWithTail(in, tail)) == full) << Hex(in) << " tail " << Hex({tail});
    }
  };
  // All 256 one-byte and 65536 two-byte texts, which covers a lead byte or a kana in the last
  // place as well as each pair.
  for (int a = 0; a < 256; ++a) {
    check({static_cast<uint8_t>(a)});
    for (int b = 0; b < 256; ++b) check({static_cast<uint8_t>(a), static_cast<uint8_t>(b)});
  }
}

TEST(WidthPropertyTest, DoubleByteCharactersPassFullWidthWhole) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    // A0 to DF are single bytes, not lead bytes. The other 64 values are tried with all 256 trail
    // bytes, since the trail's value must not matter.
    if (lead >= 0xA0 && lead <= 0xDF) continue;
    for (int trail = 0; trail < 256; ++trail) {
      const Bytes pair = {static_cast<uint8_t>(lead), static_cast<uint8_t>(trail)};
      ASSERT_EQ(Full(pair), Hex(pair));
    }
  }
}

// A full 255-byte text on the heap: a read of the byte after it is a heap overflow.
TEST(WidthPropertyTest, FullTextsEndingInAnUnfinishedCharacterAreReadToTheirEndOnly) {
  // 88 and 83 are lead bytes that lack a trail; B6 and CA are kana that could take a mark. Each
  // one tempts a scan to look at the next byte.
  for (uint8_t last : {uint8_t{0x88}, uint8_t{0xB6}, uint8_t{0xCA}, uint8_t{0x83}}) {
    auto text = std::make_unique<Str255>();
    for (int i = 0; i < 254; ++i) text->Append(0x20);
    text->Append(last);
    ASSERT_EQ(text->size(), 255u);
    // Spaces and an unfinished last character stay single bytes, so the length is unchanged. At
    // full width 127 of the spaces already fill 254 bytes.
    EXPECT_EQ(ToHalfWidth(*text).size(), 255u);
    EXPECT_EQ(ToFullWidth(*text).size(), 254u);

    // 1 + 126 * 2 + 2 = 255 bytes. The single first byte shifts the pairs so that the last one
    // ends exactly at the end of the text.
    auto odd = std::make_unique<Str255>();
    odd->Append(0x41);
    for (int i = 0; i < 126; ++i) odd->Append(reinterpret_cast<const uint8_t*>("\x82\x60"), 2);
    odd->Append(0x82);
    odd->Append(last);  // the trail of the last pair is the 255th byte
    ASSERT_EQ(odd->size(), 255u);
    // Just a bound, because the last pair's width depends on its trail: 82 88 is a small letter
    // and shrinks to one byte, while others may stay two.
    EXPECT_LE(ToHalfWidth(*odd).size(), 255u);
    // The letter and the 126 pairs fill 2 + 252 = 254 bytes, so the last pair no longer fits.
    EXPECT_EQ(ToFullWidth(*odd).size(), 254u);
  }
}

int requested = -1;  // -1: the program body did not run
// RunProgram takes a body without parameters or result, so the answer travels through the global.
void RecordRequest() { requested = HalfWidthRequested() ? 1 : 0; }

int RequestedWith(std::vector<const char*> params) {
  // The first entry is the program's name; the parameters under test start after it.
  std::vector<const char*> argv = {"pxgconv"};
  argv.insert(argv.end(), params.begin(), params.end());
  // Without this reset, a body that did not run would leave the previous case's answer standing.
  requested = -1;
  EXPECT_EQ(RunProgram(static_cast<int>(argv.size()), argv.data(), RecordRequest), 0);
  return requested;
}

// The match is exact: case, a trailing space and extra letters all count, and a later /H does not
// make up for a different first parameter.
TEST(HalfWidthRequestedTest, OnlyTheExactFirstParameterSelectsHalfWidth) {
  struct ParamCase {
    std::vector<const char*> params;
    bool half;
  };
  const std::vector<ParamCase> cases = {
      {{"/H"}, true},
      {{"/H", "x"}, true},
      {{}, false},
      {{"/h"}, false},
      {{"-H"}, false},
      {{"/H "}, false},
      {{"/HX"}, false},
      {{"/"}, false},
      {{"H"}, false},
      {{""}, false},
      {{"x", "/H"}, false},
      {{"/h", "/H"}, false},
  };
  for (const ParamCase& c : cases) {
    std::string shown;
    // The brackets make a trailing space or an empty parameter visible: "[/H ]" and "[]".
    for (const char* p : c.params) shown += std::string("[") + p + "]";
    EXPECT_EQ(RequestedWith(c.params), c.half ? 1 : 0) << shown;
  }
}

}  // namespace
