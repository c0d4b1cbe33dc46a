#pragma once
// The screen as the machine's display shows it, dot for dot, and as a PNG file: one
// palette index per dot in the family's geometry (80x25 cells: PC-98 640x400, DOS/V
// 640x475), drawn with Unifont's 16-dot glyphs.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/picture/cell_look.h"
#include "platform/picture/screen_snapshot.h"
#include "platform/picture/unifont.h"

struct IndexedImage {
  int width = 0, height = 0;
  std::vector<uint8_t> dots;  // palette indexes, row after row
  uint8_t at(int x, int y) const { return dots[static_cast<size_t>(y) * width + x]; }
};

// Every cell with its attribute (reverse, underline, vertical line, secret; blink in its
// on phase), wide characters over two cells, and the cursor in its form.
IndexedImage DrawScreen(const ScreenSnapshot& screen, const Unifont& font);

// A PNG of 4-bit palette indexes, with nothing in it that changes from run to run (no
// time), so that the same screen gives the same bytes.
std::string EncodePng(const IndexedImage& image, std::span<const Rgb> palette);
