/*
 * Interprets terminal output into a row-major grid of cells, and builds from the machine's own
 * cells the grid that this output should leave. Play walks the bytes through Step, which prints
 * characters or hands an escape on to Escape, then Csi, then Sgr. The cursor, pending wrap, scroll
 * region and current style last from one Play to the next, so output may come in pieces, but a
 * sequence must not be cut between two. ExpectedCells follows the same conventions for wide
 * characters and blanks, so the two grids can be compared cell by cell.
 */
#pragma once
// A small terminal as the renderer's output is played through it: cursor moves (CUP, CHA,
// CUU, CUD, CUF, CUB), CR, LF, BS, SGR, UTF-8 with the widths terminals give, the pending
// wrap of the last column, scroll regions with index and reverse index, and clearing (the
// screen, the rest of a line).
// Everything else (cursor shape and visibility, key protocol) is taken and ignored.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/screen_renderer.h"
#include "hosts/text_to_utf8.h"

// Equality takes in the style, so a blank in another colour is a difference.
struct ModelCell {
  std::string text = " ";  // "" on the right half of a wide character
  TermStyle style;
  friend bool operator==(const ModelCell&, const ModelCell&) = default;
};

class TerminalModel {
 public:
  TerminalModel(int columns, int rows) : columns_(columns), rows_(rows), cells_(size_t(columns) * rows), bottom_(rows - 1) {}

  void Play(const std::string& bytes) {
    // Step returns the index of the next unread byte, which is past i even for ignored input, so
    // the loop ends.
    for (size_t i = 0; i < bytes.size();) i = Step(bytes, i);
  }
  const ModelCell& at(int col, int row) const { return cells_[size_t(row) * columns_ + col]; }
  int col() const { return col_; }
  int row() const { return row_; }

 private:
  ModelCell& cell(int col, int row) { return cells_[size_t(row) * columns_ + col]; }

  size_t Step(const std::string& s, size_t i) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    if (b == 0x1B) return Escape(s, i);
    if (b == '\r') {
      col_ = 0;
      wrap_ = false;
    } else if (b == '\n') {
      LineFeed();
    } else if (b == '\b') {
      // With a wrap pending the cursor already stands on the character just printed, so BS only
      // drops the wrap. In 80 columns, a space and BS at column 79 end at 79.
      if (!wrap_ && col_ > 0) --col_;
      wrap_ = false;
    } else if (b >= 0x20) {
      size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      n = std::min(n, s.size() - i);
      Print(s.substr(i, n));
      return i + n;
    }
    return i + 1;
  }

  void LineFeed() {
    wrap_ = false;
    // The column stays. Only the region's bottom row scrolls; below the region the cursor moves
    // down to the last row and stops.
    if (row_ == bottom_) ScrollUp(top_, bottom_);
    else if (row_ < rows_ - 1) ++row_;
  }

  void ScrollUp(int top, int bottom) {
    // Copies from the top down, so each row is read before it is overwritten; ScrollDown runs the
    // other way for the same reason.
    for (int r = top; r < bottom; ++r)
      for (int c = 0; c < columns_; ++c) cell(c, r) = cell(c, r + 1);
    for (int c = 0; c < columns_; ++c) cell(c, bottom) = ModelCell{" ", style_};
  }

  void ScrollDown(int top, int bottom) {
    for (int r = bottom; r > top; --r)
      for (int c = 0; c < columns_; ++c) cell(c, r) = cell(c, r - 1);
    for (int c = 0; c < columns_; ++c) cell(c, top) = ModelCell{" ", style_};
  }

  // Overwriting half of a wide character leaves its other half blank.
  void Break(int c) {
    if (cell(c, row_).text.empty() && c > 0) cell(c - 1, row_).text = " ";
    if (c + 1 < columns_ && cell(c + 1, row_).text.empty()) cell(c + 1, row_).text = " ";
  }

  void Print(const std::string& utf8) {
    uint32_t cp = static_cast<uint8_t>(utf8[0]);
    if (utf8.size() > 1) {
      // Keeps the lead byte's payload bits: for three bytes the mask is 0xFF >> 4 = 0x0F, so E3 81
      // 82 gives 3, 0xC1, then 0x3042.
      cp &= 0xFF >> (utf8.size() + 1);
      for (size_t k = 1; k < utf8.size(); ++k) cp = cp << 6 | (static_cast<uint8_t>(utf8[k]) & 0x3F);
    }
    const int width = IsWideCodePoint(cp) ? 2 : 1;
    // A wide character is never split: at column 79 of 80, 79 + 2 > 80 sends it to the next row
    // and leaves column 79 as it was.
    if (wrap_ || col_ + width > columns_) {
      col_ = 0;
      LineFeed();
    }
    // Must run before the cells are written, while the old halves can still be recognised by their
    // empty text.
    Break(col_);
    if (width == 2) Break(col_ + 1);
    cell(col_, row_) = ModelCell{utf8, style_};
    if (width == 2) cell(col_ + 1, row_) = ModelCell{"", style_};
    col_ += width;
    if (col_ >= columns_) {
      col_ = columns_ - 1;
      wrap_ = true;
    }
  }

  size_t Escape(const std::string& s, size_t i) {
    if (i + 1 >= s.size()) return s.size();
    if (s[i + 1] == 'M') {
      wrap_ = false;
      if (row_ == top_) ScrollDown(top_, bottom_);
      else if (row_ > 0) --row_;
      return i + 2;
    }
    if (s[i + 1] != '[') return i + 2;
    size_t j = i + 2;
    std::string params;
    bool intermediate = false;
    while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) {
      if (s[j] < 0x30) intermediate = true;
      params += s[j++];
    }
    if (j >= s.size()) return s.size();
    // Sequences such as ESC[?25l or ESC[3 q stop here and so leave a pending wrap alone.
    if (!intermediate && (params.empty() || params[0] != '?')) Csi(params, s[j]);
    return j + 1;
  }

  static std::vector<int> Numbers(const std::string& params) {
    // -1 marks a parameter left out: "" gives {-1}, ";5" gives {-1, 5}.
    std::vector<int> v(1, -1);
    for (char c : params) {
      if (c == ';') v.push_back(-1);
      else if (c >= '0' && c <= '9') v.back() = (v.back() < 0 ? 0 : v.back() * 10) + (c - '0');
    }
    return v;
  }

  void Csi(const std::string& params, char final) {
    const std::vector<int> n = Numbers(params);
    // Missing and zero both take the fallback, so ESC[H and ESC[0;0H go to the top left corner.
    auto arg = [&](size_t k, int fallback) { return k < n.size() && n[k] > 0 ? n[k] : fallback; };
    // A colour change between the last column's character and the next one must not cancel the
    // wrap; the other finals do.
    wrap_ = wrap_ && final == 'm';
    switch (final) {
      case 'H':
        row_ = std::min(arg(0, 1), rows_) - 1;
        col_ = std::min(arg(1, 1), columns_) - 1;
        break;
      case 'G':
        col_ = std::min(arg(0, 1), columns_) - 1;
        break;
      case 'A':
        row_ = std::max(row_ - arg(0, 1), 0);
        break;
      case 'B':
        row_ = std::min(row_ + arg(0, 1), rows_ - 1);
        break;
      case 'C':
        col_ = std::min(col_ + arg(0, 1), columns_ - 1);
        break;
      case 'D':
        col_ = std::max(col_ - arg(0, 1), 0);
        break;
      case 'r':
        // Rows count from 1 and both ends belong to the region: on 25 rows "2;24" gives 1 to 23,
        // and no parameters give the full screen.
        top_ = arg(0, 1) - 1;
        bottom_ = std::min(arg(1, rows_), rows_) - 1;
        row_ = col_ = 0;
        break;
      case 'J':
        for (ModelCell& c : cells_) c = ModelCell{" ", style_};
        break;
      case 'K':  // to the end of the line
        for (int c = col_; c < columns_; ++c) cell(c, row_) = ModelCell{" ", style_};
        break;
      case 'm':
        Sgr(n);
        break;
      default:
        break;
    }
  }

  void Sgr(const std::vector<int>& n) {
    // Applied from left to right, so a reset clears only what came before it. "93;44" gives fg 8 +
    // 93 - 90 = 11 and bg 4.
    for (int v : n) {
      if (v <= 0) style_ = TermStyle{};
      else if (v >= 30 && v <= 37) style_.fg = static_cast<int8_t>(v - 30);
      else if (v == 39) style_.fg = -1;
      else if (v >= 90 && v <= 97) style_.fg = static_cast<int8_t>(8 + v - 90);
      else if (v >= 40 && v <= 47) style_.bg = static_cast<int8_t>(v - 40);
      else if (v == 49) style_.bg = -1;
      else if (v == 5 || v == 25) style_.blink = v == 5;
      else if (v == 7 || v == 27) style_.reverse = v == 7;
      else if (v == 4 || v == 24) style_.underline = v == 4;
    }
  }

  int columns_, rows_;
  std::vector<ModelCell> cells_;
  int col_ = 0, row_ = 0;
  bool wrap_ = false;
  int top_ = 0, bottom_;
  TermStyle style_;
};

// What a terminal should show for the machine's cells: the model's cells it must end with.
inline std::vector<ModelCell> ExpectedCells(MachineFamily family, const std::vector<VisibleCell>& cells, int columns,
                                            int rows) {
  std::vector<ModelCell> want(cells.size());
  std::vector<ScreenCell> paired(static_cast<size_t>(columns));
  for (int r = 0; r < rows; ++r) {
    // Paired row by row, so no wide character spans two rows.
    PairCells(family, &cells[size_t(r) * columns], columns, paired.data());
    for (int c = 0; c < columns; ++c) {
      const ScreenCell& p = paired[c];
      TermStyle style = StyleOf(family, p.attr);
      const bool secret = style.secret;
      // Sgr never sets this flag; a secret cell is expected as a plain blank in its colours.
      style.secret = false;
      ModelCell& w = want[size_t(r) * columns + c];
      w.style = style;
      if (p.part == 1) {
        const Glyph& g = CellGlyph(family, p, &paired[c + 1]);
        ModelCell& right = want[size_t(r) * columns + c + 1];
        right.style = style;
        w.text = std::string(secret ? std::string_view(" ") : g.text());
        // Empty only beside a glyph two columns wide, as Print leaves it; a narrow glyph or a
        // secret pair has a real blank here.
        right.text = std::string(secret || g.columns != 2 ? std::string_view(" ") : std::string_view());
        ++c;
      } else {
        w.text = std::string(secret ? std::string_view(" ") : CellGlyph(family, p, nullptr).text());
      }
    }
  }
  return want;
}
