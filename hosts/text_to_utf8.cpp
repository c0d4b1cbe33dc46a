/*
 * Finds the UTF-8 glyph and cell width of a machine character code. Single bytes come from a table
 * built at compile time. A JIS code is either mapped to that table, for the one-cell rows, or
 * turned into Shift-JIS by arithmetic and looked up there. Shift-JIS pairs go through iconv on
 * first use and stay in a static table, so the references handed out remain valid for the run.
 * Typed text goes the other way, through a second converter.
 */
#include "hosts/text_to_utf8.h"

#include <iconv.h>

#include <array>
#include <utility>

namespace {

// The lead byte's high bits give the length and each following byte carries six bits: U+3013 takes
// the third branch and becomes E3 80 93.
constexpr Glyph EncodeGlyph(uint32_t cp, uint8_t columns) {
  Glyph g;
  g.columns = columns;
  if (cp < 0x80) {
    g.bytes[0] = static_cast<char>(cp);
    g.length = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 2;
  } else if (cp < 0x10000) {
    g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 3;
  } else {
    g.bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    g.length = 4;
  }
  return g;
}

constexpr std::array<Glyph, 256> MakeSingleByteGlyphs() {
  std::array<Glyph, 256> t{};
  for (uint32_t c = 0; c < 256; ++c) {
    if (c >= 0x20 && c <= 0x7E) {
      t[c] = EncodeGlyph(c, 1);
    } else if (c >= 0xA1 && c <= 0xDF) {
      // Byte B1h lies 10h past A1h, so it becomes U+FF71.
      t[c] = EncodeGlyph(0xFF61 + (c - 0xA1), 1);  // half-width katakana block
    } else {
      t[c] = EncodeGlyph(0x20, 1);
    }
  }
  return t;
}

constexpr std::array<Glyph, 256> kSingleByteGlyphs = MakeSingleByteGlyphs();
static_assert(kSingleByteGlyphs.size() == 256, "one glyph per byte");

constexpr Glyph kGetaMark = EncodeGlyph(0x3013, 2);
constexpr Glyph kNoOneCellForm = EncodeGlyph('?', 1);

// Code points that terminals give two cells (East Asian Wide and Fullwidth), as ranges.
struct CodeRange {
  uint32_t first, last;
};
constexpr CodeRange kWideRanges[] = {
    {0x1100, 0x115F},    // Hangul Jamo initials
    {0x2E80, 0x303E},    // CJK radicals, ideographic punctuation and space
    {0x3041, 0x33FF},    // kana, CJK symbols, enclosed and squared letters
    {0x3400, 0x4DBF},    // CJK extension A
    {0x4E00, 0x9FFF},    // CJK unified ideographs
    {0xA000, 0xA4CF},    // Yi
    {0xAC00, 0xD7A3},    // Hangul syllables
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0xFE30, 0xFE4F},    // CJK compatibility forms
    {0xFF00, 0xFF60},    // full-width forms
    {0xFFE0, 0xFFE6},    // full-width signs
    {0x20000, 0x3FFFD},  // supplementary ideographs
};
static_assert(sizeof(kWideRanges) / sizeof(kWideRanges[0]) == 12);

uint32_t FirstCodePoint(const char* p, size_t n) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(p[i])); };
  if (n == 0) return 0;
  uint32_t c = b(0);
  if (c < 0x80) return c;
  // The following bytes are masked, not checked, because the input is iconv's own output; the
  // length tests only keep the reads inside it.
  if ((c & 0xE0) == 0xC0 && n >= 2) return ((c & 0x1F) << 6) | (b(1) & 0x3F);
  if ((c & 0xF0) == 0xE0 && n >= 3) return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if ((c & 0xF8) == 0xF0 && n >= 4)
    return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  return 0xFFFD;
}

// One conversion descriptor per direction, opened on first use and kept for the run.
struct Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
  // Converts all of in; false when any of it does not convert.
  bool Convert(std::string_view in, char* out, size_t outSize, size_t& outLength) {
    if (!ok()) return false;
    // Null arguments put the descriptor back in its initial state, so a call that failed halfway
    // leaves nothing behind for this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out;
    size_t dstLeft = outSize;
    // iconv returns -1 for an invalid character, a cut-off one and a full output buffer alike.
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return false;
    outLength = outSize - dstLeft;
    return true;
  }
};

Converter& FromShiftJis() {
  static Converter c("UTF-8", "CP932");
  return c;
}

Converter& ToShiftJis() {
  static Converter c("CP932", "UTF-8");
  return c;
}

// Filled on first use of each code; length 0 marks a code not converted yet.
std::array<Glyph, 65536> shiftJisGlyphs;

Glyph ConvertShiftJis(uint8_t lead, uint8_t trail) {
  const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  Glyph g;
  size_t n = 0;
  // The geta mark has length 3, so a failed pair is cached like any other and iconv is not asked
  // again.
  if (!FromShiftJis().Convert({in, 2}, g.bytes, sizeof g.bytes, n) || n == 0) return kGetaMark;
  g.length = static_cast<uint8_t>(n);
  g.columns = IsWideCodePoint(FirstCodePoint(g.bytes, n)) ? 2 : 1;
  return g;
}

}  // namespace

const Glyph& SingleByteGlyph(uint8_t code) { return kSingleByteGlyphs[code]; }

const Glyph& ShiftJisGlyph(uint8_t lead, uint8_t trail) {
  Glyph& g = shiftJisGlyphs[(lead << 8) | trail];
  if (g.length == 0) g = ConvertShiftJis(lead, trail);
  return g;
}

uint16_t JisToShiftJis(uint16_t jis) {
  const unsigned j1 = jis >> 8, j2 = jis & 0xFF;
  // Two JIS rows share one lead byte: an odd row takes the lower trail bytes, an even row those
  // from 9Fh on. Code 2422h gives lead 12h + 70h = 82h and trail 22h + 7Eh = A0h, so 82A0h. From
  // row 5Fh the larger offset jumps over A0h-DFh, where the single-byte katakana lie.
  const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
  // In odd rows the offset grows by one from 60h on, which keeps the trail byte off 7Fh.
  const unsigned s2 = j2 + ((j1 & 1) ? (j2 < 0x60 ? 0x1F : 0x20) : 0x7E);
  return static_cast<uint16_t>(((s1 & 0xFF) << 8) | (s2 & 0xFF));
}

const Glyph& JisGlyph(uint16_t jis) {
  const uint8_t j1 = static_cast<uint8_t>(jis >> 8), j2 = static_cast<uint8_t>(jis);
  if (IsOneCellJisRow(j1)) {
    if (j1 == 0x29 && j2 >= 0x21 && j2 <= 0x7E) return SingleByteGlyph(j2);
    // Code 2A31h becomes byte B1h by setting the high bit; a one-cell code outside both ranges
    // falls through to "?".
    if (j1 == 0x2A && j2 >= 0x21 && j2 <= 0x5F) return SingleByteGlyph(static_cast<uint8_t>(j2 | 0x80));
    return kNoOneCellForm;
  }
  if (j1 < 0x21 || j1 > 0x7E || j2 < 0x21 || j2 > 0x7E) return kGetaMark;
  const uint16_t sjis = JisToShiftJis(jis);
  return ShiftJisGlyph(static_cast<uint8_t>(sjis >> 8), static_cast<uint8_t>(sjis));
}

bool IsWideCodePoint(uint32_t cp) {
  for (const CodeRange& r : kWideRanges)
    if (cp >= r.first && cp <= r.last) return true;
  return false;
}

bool Utf8ToShiftJis(std::string_view utf8, std::string& sjis) {
  std::string out(utf8.size() + 4, '\0');  // Shift-JIS never takes more bytes than UTF-8
  size_t n = 0;
  // The result is built in a local string, so on failure the caller's sjis is unchanged.
  if (!ToShiftJis().Convert(utf8, out.data(), out.size(), n)) return false;
  out.resize(n);
  sjis = std::move(out);
  return true;
}
