/*
 * Draws a screen snapshot as one SVG document, built up in a single string. Each row is cut into
 * runs of cells with the same look, and each run adds its ground, then its characters, then its
 * attribute lines. SVG paints in document order, so this order keeps text above its ground, and
 * the cursor comes last to lie over everything. Positions are whole dots, taken from the cell
 * geometry of the snapshot's machine family.
 */
#include "platform/picture/svg_picture.h"

#include <cstdio>

#include "platform/picture/cell_look.h"

namespace {

std::string Colour(MachineFamily family, uint8_t index) {
  const Rgb c = PaletteOf(family)[index];
  // Seven characters, # and six digits, and the closing zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

// Works byte by byte on UTF-8: the bytes of a multi-byte character are all 80h or above, so none
// is taken for markup. Quotes stay as they are, so the result fits element content and not an
// attribute.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += ch;
    }
  }
}

void AppendRect(std::string& out, int x, int y, int width, int height, const std::string& fill,
                const char* extra = "") {
  out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" fill=\"" + fill + "\"" + extra + "/>\n";
}

class SvgWriter {
 public:
  explicit SvgWriter(const ScreenSnapshot& screen) : screen_(screen), geometry_(GeometryOf(screen.family)) {}

  std::string Write() {
    const int width = screen_.columns * geometry_.width, height = screen_.rows * geometry_.height;
    const std::string w = std::to_string(width), h = std::to_string(height);
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
           "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    // The whole picture gets colour 0 first, which is why WriteRun draws no ground for a run on
    // colour 0.
    AppendRect(out_, 0, 0, width, height, Colour(screen_.family, 0));
    out_ += "<g font-family=\"Unifont, monospace\" font-size=\"16px\">\n";
    for (int row = 0; row < screen_.rows; ++row) WriteRow(row);
    out_ += "</g>\n";
    WriteCursor();
    out_ += "</svg>\n";
    // out_ is a member, so a plain return would copy it. Write sets it afresh at its start.
    return std::move(out_);
  }

 private:
  // A run ends where the look changes; a wide character's right half goes with its left.
  void WriteRow(int row) {
    for (int col = 0; col < screen_.columns;) {
      const CellLook look = LookOf(screen_.family, screen_.at(col, row).attr);
      int end = col + 1;
      // A right half is taken without comparing looks, so that a wide character is never split
      // between two runs.
      while (end < screen_.columns &&
             (screen_.at(end, row).part == 2 || LookOf(screen_.family, screen_.at(end, row).attr) == look))
        ++end;
      WriteRun(row, col, end, look);
      col = end;
    }
  }

  void WriteRun(int row, int first, int end, const CellLook& look) {
    const int x = first * geometry_.width, y = row * geometry_.height;
    const int width = (end - first) * geometry_.width;
    if (look.bg != 0) AppendRect(out_, x, y, width, geometry_.height, Colour(screen_.family, look.bg));
    const std::string fg = Colour(screen_.family, look.fg);
    std::string places, text;
    bool any = false;
    // Builds two parallel lists, the characters and one x for each. With cells 8 wide, a wide
    // character in columns 2 and 3 followed by a single one in column 4 gives the places "16 32".
    for (int col = first; col < end; ++col) {
      const SnapshotCell& cell = screen_.at(col, row);
      if (cell.part == 2) continue;
      if (!places.empty()) places += ' ';
      places += std::to_string(col * geometry_.width);
      // A cell without text still has its x in the list, so a space stands in for it; otherwise
      // the characters after it would move one place to the left.
      const std::string_view t = cell.text.text().empty() ? std::string_view(" ") : cell.text.text();
      AppendEscaped(text, t);
      any = any || t != " ";
    }
    // A run of spaces or of secret cells gets no text element, but its ground and lines are still
    // drawn. The y of SVG text is its baseline, here 14 dots below the glyph's top.
    if (any && !look.secret) {
      // Spaces kept on the text itself: a browser keeps them only so, and each has its cell.
      out_ += "<text xml:space=\"preserve\" x=\"" + places + "\" y=\"" + std::to_string(y + geometry_.glyphTop + 14) + "\" fill=\"" + fg +
              "\">" + text + "</text>\n";
    }
    // The line takes the last of the glyph's 16 rows and crosses the whole run, blank cells
    // included.
    if (look.underline) AppendRect(out_, x, y + geometry_.glyphTop + 15, width, 1, fg);
    if (look.verticalLine)
      for (int col = first; col < end; ++col) AppendRect(out_, col * geometry_.width, y, 1, geometry_.height, fg);
  }

  // As on the display: the PC-98 cursor reverses what it covers, the VGA cursor is drawn
  // in the cell's foreground colour.
  void WriteCursor() {
    const MachineCursor& cursor = screen_.cursor;
    const CursorRows rows = CursorRowsOf(screen_.family, cursor);
    // at() checks no bounds, so a cursor outside the screen must be turned away before its cell is
    // looked up.
    if (!rows.shown || cursor.col >= screen_.columns || cursor.row >= screen_.rows) return;
    const int x = cursor.col * geometry_.width, y = cursor.row * geometry_.height + rows.first;
    // Both rows are included: first 14 and last 15 give a height of 2.
    const int height = rows.last - rows.first + 1;
    const CellLook look = LookOf(screen_.family, screen_.at(cursor.col, cursor.row).attr);
    if (screen_.family == MachineFamily::Pc98) {
      // The digital colours' parts are 0 or FFh: the difference with colour ^ ground turns
      // each into the other.
      AppendRect(out_, x, y, geometry_.width, height, Colour(screen_.family, look.fg ^ look.bg),
                 " style=\"mix-blend-mode:difference\"");
    } else {
      AppendRect(out_, x, y, geometry_.width, height, Colour(screen_.family, look.fg));
    }
  }

  // Held by reference, so the snapshot must outlive the writer.
  const ScreenSnapshot& screen_;
  CellGeometry geometry_;
  std::string out_;
};

}  // namespace

std::string SvgPicture(const ScreenSnapshot& screen) { return SvgWriter(screen).Write(); }
