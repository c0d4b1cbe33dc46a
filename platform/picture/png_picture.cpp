#include "platform/picture/png_picture.h"

#include <png.h>

#include <csetjmp>
#include <stdexcept>

namespace {

constexpr uint32_t kGeta = 0x3013;  // the customary mark of a character the font lacks

// The glyph a cell shows, over `cells` cells: a wide glyph on one cell keeps every other
// dot, a narrow one on two cells is drawn twice as wide (so that box lines still join).
const FontGlyph& GlyphFor(const Unifont& font, uint32_t codePoint, int cells) {
  static const FontGlyph kBlank{};
  if (const FontGlyph* g = font.Find(codePoint)) return *g;
  if (const FontGlyph* g = font.Find(cells == 2 ? kGeta : '?')) return *g;
  return kBlank;
}

bool GlyphDot(const FontGlyph& glyph, int cells, int x, int y) {
  const int span = cells * 8;
  if (glyph.width == span) return glyph.Dot(x, y);
  return glyph.Dot(x * glyph.width / span, y);
}

class Painter {
 public:
  Painter(const ScreenSnapshot& screen, const Unifont& font)
      : screen_(screen), font_(font), geometry_(GeometryOf(screen.family)) {
    image_.width = screen.columns * geometry_.width;
    image_.height = screen.rows * geometry_.height;
    image_.dots.assign(static_cast<size_t>(image_.width) * image_.height, 0);
  }

  IndexedImage Paint() {
    // Grounds first: a wide character's glyph reaches into its right half's cell.
    for (int row = 0; row < screen_.rows; ++row)
      for (int col = 0; col < screen_.columns; ++col) PaintGround(col, row);
    for (int row = 0; row < screen_.rows; ++row)
      for (int col = 0; col < screen_.columns; ++col) PaintCell(col, row);
    PaintCursor();
    return std::move(image_);
  }

 private:
  uint8_t& dot(int x, int y) { return image_.dots[static_cast<size_t>(y) * image_.width + x]; }

  void PaintGround(int col, int row) {
    const CellLook look = LookOf(screen_.family, screen_.at(col, row).attr);
    const int x0 = col * geometry_.width, y0 = row * geometry_.height;
    for (int y = 0; y < geometry_.height; ++y)
      for (int x = 0; x < geometry_.width; ++x) dot(x0 + x, y0 + y) = look.bg;
  }

  void PaintCell(int col, int row) {
    const SnapshotCell& cell = screen_.at(col, row);
    const CellLook look = LookOf(screen_.family, cell.attr);
    const int x0 = col * geometry_.width, y0 = row * geometry_.height;
    // A wide character is drawn from its left half over both cells.
    const int cells = cell.part == 1 && col + 1 < screen_.columns ? 2 : cell.part == 2 ? 0 : 1;
    if (cells > 0 && !look.secret) {
      const FontGlyph& glyph = GlyphFor(font_, cell.codePoint, cells);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < cells * 8; ++x)
          if (GlyphDot(glyph, cells, x, y)) dot(x0 + x, y0 + geometry_.glyphTop + y) = look.fg;
    }
    if (look.underline)
      for (int x = 0; x < geometry_.width; ++x) dot(x0 + x, y0 + geometry_.glyphTop + 15) = look.fg;
    if (look.verticalLine)
      for (int y = 0; y < geometry_.height; ++y) dot(x0, y0 + y) = look.fg;
  }

  // The PC-98 cursor reverses the lines it covers, as the reverse attribute does (the
  // cell's colour and ground change places); the VGA cursor draws its lines in the cell's
  // foreground colour.
  void PaintCursor() {
    const MachineCursor& cursor = screen_.cursor;
    const CursorRows rows = CursorRowsOf(screen_.family, cursor);
    if (!rows.shown || cursor.col >= screen_.columns || cursor.row >= screen_.rows) return;
    const CellLook look = LookOf(screen_.family, screen_.at(cursor.col, cursor.row).attr);
    const int x0 = cursor.col * geometry_.width, y0 = cursor.row * geometry_.height;
    for (int y = rows.first; y <= rows.last && y < geometry_.height; ++y)
      for (int x = 0; x < geometry_.width; ++x) {
        uint8_t& d = dot(x0 + x, y0 + y);
        if (screen_.family != MachineFamily::Pc98) d = look.fg;
        else d = d == look.fg ? look.bg : look.fg;
      }
  }

  const ScreenSnapshot& screen_;
  const Unifont& font_;
  CellGeometry geometry_;
  IndexedImage image_;
};

void AppendToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

// libpng leaves by longjmp on an error: nothing here has a destructor to skip. False when
// it failed.
bool WritePng(png_structp png, png_infop info, const IndexedImage& image, png_colorp colours, int colourCount,
              png_bytep rows, size_t rowBytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 4,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, colourCount);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) png_write_row(png, rows + static_cast<size_t>(y) * rowBytes);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

IndexedImage DrawScreen(const ScreenSnapshot& screen, const Unifont& font) { return Painter(screen, font).Paint(); }

std::string EncodePng(const IndexedImage& image, std::span<const Rgb> palette) {
  std::vector<png_color> colours;
  for (const Rgb& c : palette) colours.push_back({c.r, c.g, c.b});
  const size_t rowBytes = static_cast<size_t>(image.width + 1) / 2;
  std::vector<png_byte> rows(rowBytes * static_cast<size_t>(image.height), 0);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      rows[y * rowBytes + x / 2] |= static_cast<png_byte>((image.at(x, y) & 0x0F) << (x % 2 == 0 ? 4 : 0));
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info != nullptr) {
    png_set_write_fn(png, &out, AppendToString, nullptr);
    written = WritePng(png, info, image, colours.data(), static_cast<int>(colours.size()), rows.data(), rowBytes);
  }
  png_destroy_write_struct(&png, &info);
  if (!written) throw std::runtime_error("libpng could not encode the picture");
  return out;
}
