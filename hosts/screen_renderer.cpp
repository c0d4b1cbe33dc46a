#include "hosts/screen_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/shift_jis.h"

#include "hosts/text_to_utf8.h"

namespace {

// IBM colour bits are blue 1, green 2, red 4; ANSI numbers them red 1, green 2, blue 4.
constexpr int8_t AnsiOfIbm(unsigned c) {
  return static_cast<int8_t>(((c & 1) << 2) | (c & 2) | ((c & 4) >> 2));
}

// A cell in a machine colour gets both of its colours from the machine, so that it reads
// the same on a light and on a dark terminal; only the machine's usual colours (IBM 07h,
// PC-98 white) are the terminal's own.
constexpr int8_t kBlack = 0;

TermStyle IbmStyle(uint8_t attr) {
  TermStyle s;
  if ((attr & 0x7F) != 0x07) {
    const unsigned fg = attr & 0x07, bright = attr & 0x08, bg = (attr >> 4) & 0x07;
    s.fg = static_cast<int8_t>((bright ? 8 : 0) + AnsiOfIbm(fg));
    s.bg = AnsiOfIbm(bg);
  }
  s.blink = (attr & 0x80) != 0;
  return s;
}

TermStyle Pc98Style(uint8_t attr) {
  TermStyle s;
  // Bits 5-7 are blue, red and green; the machine's eight colours are full strength, on
  // its black (reverse then shows black on the colour).
  const int colour = ((attr >> 6) & 1) | (((attr >> 7) & 1) << 1) | (((attr >> 5) & 1) << 2);
  if (colour != 7) {
    s.fg = colour == 0 ? kBlack : static_cast<int8_t>(8 + colour);
    s.bg = kBlack;
  }
  s.secret = (attr & 0x01) == 0;
  s.blink = (attr & 0x02) != 0;
  s.reverse = (attr & 0x04) != 0;
  s.underline = (attr & 0x08) != 0;
  return s;
}

void AppendNumber(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0) out += buf[--len];
}

void AppendColour(std::string& params, int base, int brightBase, int8_t colour) {
  if (!params.empty()) params += ';';
  if (colour < 0) AppendNumber(params, base + 9);
  else if (colour < 8) AppendNumber(params, base + colour);
  else AppendNumber(params, brightBase + colour - 8);
}

void AppendFlag(std::string& params, bool on, int onCode, int offCode) {
  if (!params.empty()) params += ';';
  AppendNumber(params, on ? onCode : offCode);
}

std::string SgrParamsFrom(const TermStyle& from, const TermStyle& to) {
  std::string p;
  if (from.fg != to.fg) AppendColour(p, 30, 90, to.fg);
  if (from.bg != to.bg) AppendColour(p, 40, 100, to.bg);
  if (from.blink != to.blink) AppendFlag(p, to.blink, 5, 25);
  if (from.reverse != to.reverse) AppendFlag(p, to.reverse, 7, 27);
  if (from.underline != to.underline) AppendFlag(p, to.underline, 4, 24);
  return p;
}

// CSI n final; a count of one may be left out where the sequence allows it.
void AppendCsi(std::string& out, int n, char final, bool omitOne) {
  out += "\x1b[";
  if (!(omitOne && n == 1)) AppendNumber(out, n);
  out += final;
}

}  // namespace

TermStyle StyleOf(MachineFamily family, uint8_t attr) {
  return family == MachineFamily::Pc98 ? Pc98Style(attr) : IbmStyle(attr);
}

void AppendSgr(std::string& out, const TermStyle& from, const TermStyle& to) {
  TermStyle a = from, b = to;
  a.secret = b.secret = false;
  if (a == b) return;
  const std::string changes = SgrParamsFrom(a, b);
  std::string reset = SgrParamsFrom(TermStyle{}, b);
  reset = reset.empty() ? std::string() : "0;" + reset;
  const std::string& params = (!reset.empty() && reset.size() < changes.size()) || b == TermStyle{} ? reset : changes;
  out += "\x1b[";
  out += params;
  out += 'm';
}

bool SameCursorShape(MachineFamily family, const MachineCursor& a, const MachineCursor& b) {
  if (family == MachineFamily::Pc98) return std::equal(a.pc98Form, a.pc98Form + 3, b.pc98Form);
  return a.ibmStartLine == b.ibmStartLine && a.ibmEndLine == b.ibmEndLine;
}

int CursorStyleCode(MachineFamily family, const MachineCursor& cursor) {
  int cellLines, first, last;
  bool steady = false;
  if (family == MachineFamily::Pc98) {
    cellLines = (cursor.pc98Form[0] & 0x1F) + 1;
    first = cursor.pc98Form[1] & 0x1F;
    last = cursor.pc98Form[2] >> 3;
    steady = (cursor.pc98Form[1] & 0x20) != 0;
  } else {
    first = cursor.ibmStartLine;
    last = cursor.ibmEndLine;
    cellLines = (first < 8 && last < 8) ? 8 : 16;
  }
  const int covered = last >= first ? last - first + 1 : cellLines;  // a wrapped shape fills the cell
  int code;
  if (covered * 4 >= cellLines * 3) code = 1;      // block
  else if (covered * 4 <= cellLines) code = 3;     // underline
  else code = 5;                                   // bar
  return steady ? code + 1 : code;
}

ScreenRenderer::ScreenRenderer(MachineFamily family, int columns, int rows, int termColumns, int termRows)
    : family_(family),
      columns_(std::max(columns, 1)),
      rows_(std::max(rows, 1)),
      visibleColumns_(std::min(columns_, std::max(termColumns, 1))),
      visibleRows_(std::min(rows_, std::max(termRows, 1))),
      termColumns_(std::max(termColumns, 1)),
      termRows_(std::max(termRows, 1)),
      shown_(static_cast<size_t>(columns_) * rows_, Shown{0x20, 0, kUnknown}),
      wanted_(shown_.size()),
      dirty_(shown_.size()) {
  for (int a = 0; a < 256; ++a) styles_[a] = StyleOf(family, static_cast<uint8_t>(a));
  // The terminal's own style is the family's usual attribute.
  sgrAttr_ = family == MachineFamily::Pc98 ? 0xE1 : 0x07;
  sgr_ = TermStyle{};
}

void PairCells(MachineFamily family, const VisibleCell* in, int columns, ScreenCell* w) {
  if (family == MachineFamily::Pc98) {
    for (int c = 0; c < columns; ++c) {
      w[c] = {in[c].code, in[c].attr, 0};
      if (in[c].part == 1 && c + 1 < columns && in[c + 1].part == 2) {
        w[c].part = 1;
        w[c + 1] = {in[c + 1].code, in[c].attr, 2};  // drawn in the left half's attribute
        ++c;
      } else if (in[c].part != 0) {
        w[c].code = 0x20;  // half of a character whose other half is gone
      }
    }
    return;
  }
  for (int c = 0; c < columns; ++c) {
    const uint8_t b = static_cast<uint8_t>(in[c].code);
    w[c] = {b, in[c].attr, 0};
    if (IsShiftJisLead(b) && c + 1 < columns && IsShiftJisTrail(static_cast<uint8_t>(in[c + 1].code))) {
      w[c].part = 1;
      w[c + 1] = {static_cast<uint8_t>(in[c + 1].code), in[c].attr, 2};  // in the lead's attribute
      ++c;
    }
  }
}

const Glyph& CellGlyph(MachineFamily family, const ScreenCell& cell, const ScreenCell* next) {
  if (cell.part == 1 && next) {
    return family == MachineFamily::Pc98
               ? JisGlyph(cell.code)
               : ShiftJisGlyph(static_cast<uint8_t>(cell.code), static_cast<uint8_t>(next->code));
  }
  if (cell.part != 0) return SingleByteGlyph(0x20);
  if (family == MachineFamily::Pc98 && cell.code >= 0x100) {
    const Glyph& g = JisGlyph(cell.code);
    return g.columns == 1 ? g : SingleByteGlyph(0x20);
  }
  return SingleByteGlyph(static_cast<uint8_t>(cell.code));
}

void ScreenRenderer::Normalise(const VisibleCell* cells) {
  for (int r = 0; r < rows_; ++r) PairCells(family_, cells + r * columns_, columns_, &wanted_[r * columns_]);
}

void ScreenRenderer::MarkDirty() {
  for (int r = 0; r < visibleRows_; ++r) {
    bool any = false;
    for (int c = 0; c < visibleColumns_; ++c) {
      const size_t i = At(c, r);
      const Shown& s = shown_[i];
      const Shown& w = wanted_[i];
      const bool same = s.part == w.part && s.code == w.code && styles_[s.attr] == styles_[w.attr];
      dirty_[i] = !same;
      any |= !same;
    }
    if (!any) continue;
    // A wide character is drawn whole: a changed half drags its partner along, on the
    // terminal's side and on the machine's, until nothing more joins.
    for (bool grew = true; grew;) {
      grew = false;
      for (int c = 0; c < visibleColumns_; ++c) {
        if (!dirty_[At(c, r)]) continue;
        auto join = [&](int other) {
          if (other >= 0 && other < visibleColumns_ && !dirty_[At(other, r)]) {
            dirty_[At(other, r)] = 1;
            grew = true;
          }
        };
        const uint8_t sp = shown_[At(c, r)].part, wp = wanted_[At(c, r)].part;
        if (sp == 1) join(c + 1);
        if (sp == 2) join(c - 1);
        if (wp == 1) join(c + 1);
        if (wp == 2) join(c - 1);
      }
    }
  }
}

void ScreenRenderer::Render(const VisibleCell* cells, std::string& out) {
  out_ = &out;
  Normalise(cells);
  if (scrolls_ && !cut_) SendScrolls(out);
  MarkDirty();
  for (int r = 0; r < visibleRows_; ++r) DrawRow(r);
  if (cut_) DrawMarker(out);
  out_ = nullptr;
}

void ScreenRenderer::DrawRow(int row) {
  for (int c = 0; c < visibleColumns_; ++c) {
    const size_t i = At(c, row);
    if (!dirty_[i]) continue;
    const Shown& w = wanted_[i];
    if (w.part == 1 && c + 1 < visibleColumns_) {
      DrawCell(c, row, w, 2);
      shown_[i] = w;
      shown_[i + 1] = wanted_[i + 1];
      ++c;
    } else {
      Shown single = w;
      if (w.part != 0) single = {0x20, w.attr, 0};  // a pair cut by the terminal's edge
      DrawCell(c, row, single, 1);
      shown_[i] = w.part != 0 ? single : w;
    }
  }
}

void ScreenRenderer::DrawCell(int col, int row, const Shown& cell, int width) {
  std::string& out = *out_;
  MoveCursor(col, row, out);
  SetStyle(cell.attr, out);
  const Glyph* g = width == 2 ? &CellGlyph(family_, cell, &wanted_[At(col + 1, row)])
                              : &CellGlyph(family_, cell, nullptr);
  bool sure = true;
  if (styles_[cell.attr].secret) {
    out.append(static_cast<size_t>(width), ' ');
  } else {
    out.append(g->text());
    if (g->columns < width) {
      out += ' ';  // a character that terminals may draw one cell wide
      sure = false;
    }
  }
  cursorCol_ += width;
  if (!sure) {
    cursorKnown_ = false;
  } else if (cursorCol_ >= termColumns_) {
    cursorCol_ = termColumns_ - 1;
    pendingWrap_ = true;
  }
}

void ScreenRenderer::ViewFollowsCursor() {
  if (columns_ <= termColumns_ && rows_ <= termRows_) return;
  cut_ = true;
  // The bottom row is the marker's, where the terminal has more than one.
  if (termRows_ > 1) visibleRows_ = std::min(rows_, termRows_ - 1);
}

bool ScreenRenderer::FollowCursor(int col, int row) {
  if (!cut_ || col < 0 || row < 0 || col >= columns_ || row >= rows_) return false;
  auto follow = [](int at, int origin, int size, int whole) {
    if (at < origin) origin = at;
    if (at >= origin + size) origin = at - size + 1;
    return std::clamp(origin, 0, whole - size);
  };
  const int newCol = follow(col, viewCol_, visibleColumns_, columns_);
  const int newRow = follow(row, viewRow_, visibleRows_, rows_);
  if (newCol == viewCol_ && newRow == viewRow_) return false;
  viewCol_ = newCol;
  viewRow_ = newRow;
  ForgetShown();
  return true;
}

// "-- rows 7-20 of 25, columns 1-50 of 80 --" in the terminal's own style, naming only
// what is cut.
std::string ScreenRenderer::MarkerText() const {
  std::string text = "--";
  auto range = [&text](const char* what, int first, int count, int whole) {
    if (count >= whole) return;
    if (text.size() > 2) text += ',';
    text += ' ';
    text += what;
    text += ' ' + std::to_string(first + 1) + '-' + std::to_string(first + count) + " of " + std::to_string(whole);
  };
  range("rows", viewRow_, visibleRows_, rows_);
  range("columns", viewCol_, visibleColumns_, columns_);
  text += " --";
  return text;
}

void ScreenRenderer::DrawMarker(std::string& out) {
  if (visibleRows_ >= termRows_) return;  // a terminal of one row has no room for it
  std::string text = MarkerText();
  text.resize(std::min<size_t>(text.size(), static_cast<size_t>(termColumns_ - 1)));
  if (text == markerShown_) return;
  MoveCursor(0, termRows_ - 1, out);
  ResetStyle(out);
  out += text;
  out += "\x1b[K";
  cursorCol_ += static_cast<int>(text.size());
  markerShown_ = text;
}

void ScreenRenderer::SetStyle(uint8_t attr, std::string& out) {
  TermStyle want = styles_[attr];
  want.secret = false;
  if (want == sgr_) return;
  AppendSgr(out, sgr_, want);
  sgr_ = want;
  sgrAttr_ = attr;
}

void ScreenRenderer::ResetStyle(std::string& out) {
  if (sgr_ == TermStyle{}) return;
  AppendSgr(out, sgr_, TermStyle{});
  sgr_ = TermStyle{};
  sgrAttr_ = family_ == MachineFamily::Pc98 ? 0xE1 : 0x07;
}

size_t ScreenRenderer::GapRewriteCost(int fromCol, int toCol, int row) const {
  constexpr size_t kTooMuch = ~size_t{0};
  if (toCol - fromCol > 8) return kTooMuch;
  size_t cost = 0;
  for (int c = fromCol; c < toCol; ++c) {
    if (c >= visibleColumns_ || row >= visibleRows_) return kTooMuch;
    const Shown& s = shown_[At(c, row)];
    if (s.part != 0) return kTooMuch;
    TermStyle st = styles_[s.attr];
    const bool secret = st.secret;
    st.secret = false;
    if (!(st == sgr_)) return kTooMuch;
    if (secret) {
      cost += 1;
    } else {
      const Glyph& g = family_ == MachineFamily::Pc98 && s.code >= 0x100 ? JisGlyph(s.code)
                                                                         : SingleByteGlyph(static_cast<uint8_t>(s.code));
      if (g.columns != 1) return kTooMuch;
      cost += g.length;
    }
  }
  return cost;
}

void ScreenRenderer::AppendGapRewrite(int fromCol, int toCol, int row, std::string& out) const {
  for (int c = fromCol; c < toCol; ++c) {
    const Shown& s = shown_[At(c, row)];
    if (styles_[s.attr].secret) out += ' ';
    else if (family_ == MachineFamily::Pc98 && s.code >= 0x100) out.append(JisGlyph(s.code).text());
    else out.append(SingleByteGlyph(static_cast<uint8_t>(s.code)).text());
  }
}

void ScreenRenderer::MoveCursor(int col, int row, std::string& out) {
  col = std::clamp(col, 0, termColumns_ - 1);
  row = std::clamp(row, 0, termRows_ - 1);
  if (cursorKnown_ && !pendingWrap_ && cursorCol_ == col && cursorRow_ == row) return;

  std::string best = "\x1b[";  // CUP, leaving out the parameters that may be left out
  if (row != 0 || col != 0) AppendNumber(best, row + 1);
  if (col != 0) {
    best += ';';
    AppendNumber(best, col + 1);
  }
  best += 'H';

  auto consider = [&](std::string&& candidate) {
    if (candidate.size() < best.size()) best = std::move(candidate);
  };
  // Ways along the row, from column `from` (known, no wrap pending unless stated).
  auto horizontal = [&](int from, bool wrapPending, std::string prefix) {
    if (col == from && !wrapPending) {
      consider(std::move(prefix));
      return;
    }
    if (col == 0) consider(prefix + "\r");
    {
      std::string s = prefix;
      AppendCsi(s, col + 1, 'G', true);
      consider(std::move(s));
    }
    if (wrapPending) return;
    if (col == from - 1) consider(prefix + "\b");
    if (col > from) {
      std::string s = prefix;
      AppendCsi(s, col - from, 'C', true);
      consider(std::move(s));
    }
    if (col < from - 1) {
      std::string s = prefix;
      AppendCsi(s, from - col, 'D', true);
      consider(std::move(s));
    }
  };

  if (cursorKnown_) {
    if (row == cursorRow_) {
      horizontal(cursorCol_, pendingWrap_, std::string());
      if (!pendingWrap_ && col > cursorCol_) {
        const size_t cost = GapRewriteCost(cursorCol_, col, row);
        if (cost < best.size()) {
          best.clear();
          AppendGapRewrite(cursorCol_, col, row, best);
        }
      }
    } else {
      if (row == cursorRow_ + 1 && col == 0) consider("\r\n");
      std::string vertical;
      if (row > cursorRow_) AppendCsi(vertical, row - cursorRow_, 'B', true);
      else AppendCsi(vertical, cursorRow_ - row, 'A', true);
      // After a pending wrap only an absolute column is safe: terminals differ.
      horizontal(cursorCol_, pendingWrap_, vertical);
    }
  }
  out += best;
  cursorKnown_ = true;
  pendingWrap_ = false;
  cursorCol_ = col;
  cursorRow_ = row;
}

void ScreenRenderer::AssumeShown(const VisibleCell* cells) {
  Normalise(cells);
  shown_ = wanted_;
}

void ScreenRenderer::ForgetShown() {
  for (Shown& s : shown_) s.part = kUnknown;
  markerShown_.clear();
}

void ScreenRenderer::AssumeCursor(int col, int row) {
  cursorKnown_ = true;
  pendingWrap_ = false;
  cursorCol_ = std::clamp(col, 0, termColumns_ - 1);
  cursorRow_ = std::clamp(row, 0, termRows_ - 1);
}

void ScreenRenderer::ForgetCursor() {
  cursorKnown_ = false;
  pendingWrap_ = false;
}

void ScreenRenderer::Forget(int col, int row) {
  if (col < 0 || col >= columns_ || row < 0 || row >= rows_) return;
  Shown& s = shown(col, row);
  const uint8_t part = s.part;
  s.part = kUnknown;
  if (part == 1) Forget(col + 1, row);
  if (part == 2) Forget(col - 1, row);
}

// The terminal's line feed: down a row, or at its last row a scroll of the whole terminal.
// False when the machine's console would do something else (its rows end earlier).
bool ScreenRenderer::LineFeed() {
  if (cursorRow_ < std::min(rows_, termRows_) - 1) {
    ++cursorRow_;
    return true;
  }
  if (cursorRow_ != termRows_ - 1 || rows_ != termRows_) return false;
  if (rows_ > 1) std::memmove(shown_.data(), shown_.data() + columns_, sizeof(Shown) * columns_ * (rows_ - 1));
  for (int c = 0; c < columns_; ++c) shown(c, rows_ - 1).part = kUnknown;  // the terminal's fill
  return true;
}

size_t ScreenRenderer::PassRaw(const uint8_t* bytes, size_t count, std::string& out) {
  if (!cursorKnown_ || cut_) return 0;  // a view's cells are not where the console writes
  size_t i = 0;
  for (; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (b >= 0x20 && b <= 0x7E) {
      // The machine wraps at its last column; the terminal must wrap at the same place.
      if (cursorCol_ >= columns_ || cursorRow_ >= rows_ || (cursorCol_ == columns_ - 1 && columns_ != termColumns_)) break;
      if (pendingWrap_) {
        const int col = cursorCol_, row = cursorRow_;
        cursorCol_ = 0;
        if (!LineFeed()) {
          cursorCol_ = col;
          cursorRow_ = row;
          break;
        }
        pendingWrap_ = false;
      }
      Forget(cursorCol_, cursorRow_);
      shown(cursorCol_, cursorRow_) = {b, sgrAttr_, 0};
      if (cursorCol_ == termColumns_ - 1) pendingWrap_ = true;
      else ++cursorCol_;
    } else if (b == 0x08) {
      if (pendingWrap_) break;  // terminals differ here
      if (cursorCol_ > 0) --cursorCol_;
    } else if (b == 0x0D) {
      pendingWrap_ = false;
      cursorCol_ = 0;
    } else if (b == 0x0A) {
      if (!LineFeed()) break;
      pendingWrap_ = false;  // with output processing off a line feed keeps the column
    } else {
      break;
    }
    out += static_cast<char>(b);
  }
  return i;
}

void ScreenRenderer::ForgetStyle() {
  sgr_ = TermStyle{};
  sgrAttr_ = DefaultAttr();
}

uint64_t ScreenRenderer::RowHash(const Shown* row) const {
  uint64_t h = 1469598103934665603ull;
  for (int c = 0; c < visibleColumns_; ++c) {
    const Shown& s = row[c];
    if (s.part == kUnknown) return 0;  // matches nothing
    h = (h ^ (uint64_t{s.code} | uint64_t{s.attr} << 16 | uint64_t{s.part} << 24)) * 1099511628211ull;
  }
  return h | 1;
}

// Rows that moved up or down together are moved on the terminal by a scroll of their
// region, when that saves more than the scroll costs.
void ScreenRenderer::SendScrolls(std::string& out) {
  const int n = visibleRows_;
  if (n < 3) return;
  std::vector<uint64_t> was(n), want(n), ink(n);
  for (int r = 0; r < n; ++r) {
    was[r] = RowHash(&shown_[r * columns_]);
    want[r] = RowHash(&wanted_[r * columns_]);
    for (int c = 0; c < visibleColumns_; ++c) ink[r] += wanted_[r * columns_ + c].code != 0x20;
  }
  int bestShift = 0;
  uint64_t bestGain = 0;
  for (int k = -(n - 2); k <= n - 2; ++k) {
    if (k == 0) continue;
    uint64_t gain = 0;
    for (int r = std::max(0, -k); r < n && r + k < n; ++r)
      if (want[r] != was[r] && want[r] == was[r + k] && was[r + k] != 0) gain += ink[r] + 1;
    if (gain > bestGain) {
      bestGain = gain;
      bestShift = k;
    }
  }
  constexpr uint64_t kScrollCost = 24;  // about the bytes of the region, the move and its reset
  if (bestShift == 0 || bestGain <= kScrollCost) return;
  int top = n, bottom = -1;
  for (int r = std::max(0, -bestShift); r < n && r + bestShift < n; ++r) {
    if (want[r] != was[r + bestShift] || was[r + bestShift] == 0) continue;
    top = std::min(top, std::min(r, r + bestShift));
    bottom = std::max(bottom, std::max(r, r + bestShift));
  }
  // Blank rows at the edge that the scroll opens stay blank: the region may take them in,
  // and the whole screen needs no region.
  const std::vector<Shown> blankRow(static_cast<size_t>(columns_), Shown{0x20, DefaultAttr(), 0});
  const uint64_t blank = RowHash(blankRow.data());
  if (bestShift > 0)
    while (bottom + 1 < n && want[bottom + 1] == blank && was[bottom + 1] == blank) ++bottom;
  else
    while (top > 0 && want[top - 1] == blank && was[top - 1] == blank) --top;
  ScrollRegion(top, bottom, bestShift, out);
}

// Rows top..bottom move up by `lines` (down when negative); the terminal fills the rows it
// opens with blanks in its own style.
void ScreenRenderer::ScrollRegion(int top, int bottom, int lines, std::string& out) {
  ResetStyle(out);
  const bool whole = top == 0 && bottom == termRows_ - 1;
  if (!whole) {
    out += "[";
    AppendNumber(out, top + 1);
    out += ';';
    AppendNumber(out, bottom + 1);
    out += 'r';
    cursorKnown_ = false;
  }
  const int count = std::abs(lines);
  MoveCursor(0, lines > 0 ? bottom : top, out);
  for (int i = 0; i < count; ++i) out += lines > 0 ? "\n" : "\x1bM";
  if (!whole) {
    out += "\x1b[r";  // the whole screen again; the cursor goes home
    AssumeCursor(0, 0);
  }
  const Shown blank{0x20, sgrAttr_, 0};
  std::vector<Shown> moved(shown_.begin() + top * columns_, shown_.begin() + (bottom + 1) * columns_);
  for (int r = top; r <= bottom; ++r) {
    const int from = r + lines;
    for (int c = 0; c < columns_; ++c)
      shown(c, r) = from >= top && from <= bottom ? moved[(from - top) * columns_ + c] : blank;
  }
}

void RenderScreenChange(MachineFamily family, int columns, int rows, const VisibleCell* before,
                        const VisibleCell* after, std::string& out) {
  ScreenRenderer r(family, columns, rows, columns, rows);
  if (before) r.AssumeShown(before);
  else r.ForgetShown();
  r.ForgetCursor();
  r.Render(after, out);
}
