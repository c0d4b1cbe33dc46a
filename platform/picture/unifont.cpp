/*
 * Reads a font's hex text into memory and looks glyphs up by code point. Load parses line by line
 * and skips what is no glyph; the bitmaps go into one vector, and a map leads from code point to
 * position there. Positions stay right when the vector grows and moves, as pointers would not.
 */
#include "platform/picture/unifont.h"

#include <fstream>

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One line of the file; false for a line that is no glyph.
bool ParseLine(const std::string& line, uint32_t& codePoint, FontGlyph& glyph) {
  const size_t colon = line.find(':');
  // At most six hex digits, so the shifts below cannot overflow 32 bits.
  if (colon == std::string::npos || colon == 0 || colon > 6) return false;
  codePoint = 0;
  for (size_t i = 0; i < colon; ++i) {
    const int d = HexDigit(line[i]);
    if (d < 0) return false;
    codePoint = codePoint << 4 | static_cast<uint32_t>(d);
  }
  size_t digits = line.size() - colon - 1;
  while (digits > 0 && (line[colon + digits] == '\r' || line[colon + digits] == ' ')) --digits;
  if (digits != 32 && digits != 64) return false;
  glyph.width = digits == 32 ? 8 : 16;
  // One hex digit holds four dots: 2 digits a row at width 8, 4 at width 16. In the wide form row
  // 3 starts 12 digits after the colon.
  const size_t perRow = glyph.width / 4;
  for (int y = 0; y < 16; ++y) {
    uint16_t row = 0;
    for (size_t k = 0; k < perRow; ++k) {
      const int d = HexDigit(line[colon + 1 + y * perRow + k]);
      if (d < 0) return false;
      row = static_cast<uint16_t>(row << 4 | d);
    }
    glyph.rows[y] = row;
  }
  return true;
}

}  // namespace

std::optional<Unifont> Unifont::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  Unifont font;
  font.glyphs_.reserve(60000);
  std::string line;
  while (std::getline(in, line)) {
    uint32_t codePoint;
    FontGlyph glyph;
    if (!ParseLine(line, codePoint, glyph)) continue;
    // Taken before the push, the size is the new glyph's position. A code point that comes twice
    // keeps the later glyph.
    font.index_[codePoint] = static_cast<uint32_t>(font.glyphs_.size());
    font.glyphs_.push_back(glyph);
  }
  if (in.bad() || font.glyphs_.empty()) return std::nullopt;
  return font;
}

const FontGlyph* Unifont::Find(uint32_t codePoint) const {
  const auto it = index_.find(codePoint);
  // The pointer leads into glyphs_ and is good only while this font lives.
  return it == index_.end() ? nullptr : &glyphs_[it->second];
}

std::string MissingFontMessage(const std::string& path) {
  return "a PNG picture needs the font " + path + " (Debian package " + kUnifontPackage + ")";
}
