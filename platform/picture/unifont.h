#pragma once
// GNU Unifont's glyphs as the pictures draw them: 8x16 and 16x16 bitmaps by Unicode code
// point, read at run time from the .hex file of Debian's `unifont` package (its Japanese
// variant, whose CJK glyphs follow the Japanese forms). Nothing of the font is kept in the
// tree.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Where Debian puts the font, and the package that brings it.
inline constexpr const char* kUnifontPath = "/usr/share/unifont/unifont_jp.hex";
inline constexpr const char* kUnifontPackage = "unifont";

// One glyph: 16 rows of `width` (8 or 16) dots, the leftmost dot in the highest bit.
struct FontGlyph {
  uint8_t width = 8;
  uint16_t rows[16] = {};
  bool Dot(int x, int y) const { return (rows[y] >> (width - 1 - x)) & 1; }
};

class Unifont {
 public:
  // Reads a .hex file ("CODE:HEXDIGITS" per line, 32 digits for 8 dots, 64 for 16);
  // nullopt when it cannot be read.
  static std::optional<Unifont> Load(const std::string& path);
  // The glyph of a code point; nullptr when the font has none.
  const FontGlyph* Find(uint32_t codePoint) const;
  size_t size() const { return index_.size(); }

 private:
  std::vector<FontGlyph> glyphs_;
  std::unordered_map<uint32_t, uint32_t> index_;
};

// "a PNG picture needs the font FILE (Debian package unifont)": the one line a program
// says when the font is missing.
std::string MissingFontMessage(const std::string& path);
