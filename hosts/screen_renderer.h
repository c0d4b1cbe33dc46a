#pragma once
// Draws the machine's screen on a terminal by difference: the renderer keeps what the
// terminal shows and sends only the cells that differ from the machine's cells, with a
// cursor move only when the terminal cursor is not already there and an SGR only when the
// style differs. Wide characters (a Shift-JIS pair, a two-cell JIS character) are drawn as
// one UTF-8 character over both of their cells.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/text_to_utf8.h"
#include "simulator/machine.h"

// A cell as the display pairs it: the renderer and the screen as text read cells alike.
struct ScreenCell {
  uint16_t code = 0x20;
  uint8_t attr = 0;
  uint8_t part = 0;  // 0 single, 1 left half of a wide character, 2 right half
  friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// One row of the machine's cells as the display shows them. IBM: the shadow buffer holds
// bytes, and a lead byte whose next cell holds a trail byte is one character (DOS/V's
// display pairs them from the left); PC-98: a left half with its right half is one, a half
// without its partner is blank. The right half takes the left half's attribute.
void PairCells(MachineFamily family, const VisibleCell* in, int columns, ScreenCell* out);
// The glyph of a paired cell: a wide character (part 1, with its right half `next`), or a
// single cell (a PC-98 JIS code without a one-cell form is a blank).
const Glyph& CellGlyph(MachineFamily family, const ScreenCell& cell, const ScreenCell* next);

// A cell's looks as SGR can give them.
struct TermStyle {
  int8_t fg = -1;  // -1 the terminal's own colour, 0-7 ANSI colours, 8-15 their bright forms
  int8_t bg = -1;  // -1 the terminal's own background, 0-7 ANSI colours
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool secret = false;  // not an SGR: the glyph is drawn as spaces
  friend bool operator==(const TermStyle&, const TermStyle&) = default;
};

// The style of a hardware attribute byte in the family's layout. IBM: foreground bits 0-2
// (blue, green, red), bit 3 bright, background bits 4-6, bit 7 blink; colours 07h are the
// terminal's own. PC-98: bit 0 shown, bit 1 blink, bit 2 reverse, bit 3 underline, bit 4
// vertical line (no terminal form, not shown), bits 5-7 blue, red, green; white is the
// terminal's own colours. Any other colour comes with the machine's background too, so
// that no cell depends on the terminal's light or dark theme.
TermStyle StyleOf(MachineFamily family, uint8_t attr);

// The shortest SGR sequence that turns style `from` into `to`; nothing when they look alike.
void AppendSgr(std::string& out, const TermStyle& from, const TermStyle& to);

// DECSCUSR's number (ESC "[n q") for the machine's cursor shape: the part of the character
// cell that the cursor lines cover decides, three quarters or more a block, a quarter or
// less an underline, anything between a bar (the half-height insert cursor of a DOS
// editor). The IBM cursor always blinks; the PC-98 form may make it steady.
int CursorStyleCode(MachineFamily family, const MachineCursor& cursor);
bool SameCursorShape(MachineFamily family, const MachineCursor& a, const MachineCursor& b);

class ScreenRenderer {
 public:
  // columns x rows is the machine's screen; only the part inside the terminal's
  // termColumns x termRows is drawn, its top-left part unless the view follows the cursor.
  ScreenRenderer(MachineFamily family, int columns, int rows, int termColumns, int termRows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // On a terminal smaller than the machine's screen, the view shows the part that holds the
  // cursor, as a pager does, and the terminal's bottom row is a plain marker that says
  // which rows and columns it shows. Nothing changes where the whole screen fits. Call it
  // before the first render.
  void ViewFollowsCursor();
  bool cut() const { return cut_; }
  // Moves the view so that the machine's cell (col, row) is inside it: true when it moved,
  // and then every cell of the view is drawn again at the next render.
  bool FollowCursor(int col, int row);
  int viewColumn() const { return viewCol_; }
  int viewRow() const { return viewRow_; }

  // The terminal shows these cells now (row after row): later renders send only changes.
  void AssumeShown(const VisibleCell* cells);
  // Nothing on the terminal is known: the next render draws every cell.
  void ForgetShown();
  void AssumeCursor(int col, int row);
  void ForgetCursor();

  // Sends what differs between the terminal and `cells` (columns x rows, row after row).
  void Render(const VisibleCell* cells, std::string& out);
  // Puts the terminal cursor on a cell of the terminal, by the shortest way from where it is.
  void MoveCursor(int col, int row, std::string& out);
  // The same for a cell of the machine's screen, where the view shows it.
  void PlaceCursor(int col, int row, std::string& out) { MoveCursor(col - viewCol_, row - viewRow_, out); }
  // Back to the terminal's own style, if the renderer had left it.
  void ResetStyle(std::string& out);

  // Console bytes that may go to the terminal as they are: printable ASCII, BS, CR and LF,
  // from the front of `bytes` for as long as the terminal moves as the machine's console
  // does. Appends them and keeps the picture of the terminal true; returns how many.
  size_t PassRaw(const uint8_t* bytes, size_t count, std::string& out);
  // The terminal's style was reset behind the renderer's back.
  void ForgetStyle();
  // A full-width block of rows that moved is sent as a terminal scroll (on by default).
  void AllowScrolls(bool allow) { scrolls_ = allow; }

  bool cursorKnown() const { return cursorKnown_; }
  int cursorCol() const { return cursorCol_; }
  int cursorRow() const { return cursorRow_; }
  bool styleIsTerminalOwn() const { return sgr_ == TermStyle{}; }

 private:
  using Shown = ScreenCell;  // part kUnknown: the terminal's cell is not known
  static constexpr uint8_t kUnknown = 0xFF;

  void Normalise(const VisibleCell* cells);
  void SendScrolls(std::string& out);
  void ScrollRegion(int top, int bottom, int lines, std::string& out);
  uint64_t RowHash(const Shown* row) const;
  bool LineFeed();
  // The attribute whose style is the terminal's own.
  uint8_t DefaultAttr() const { return family_ == MachineFamily::Pc98 ? 0xE1 : 0x07; }
  void MarkDirty();
  void DrawRow(int row);
  void DrawCell(int col, int row, const Shown& cell, int width);
  void SetStyle(uint8_t attr, std::string& out);
  size_t GapRewriteCost(int fromCol, int toCol, int row) const;
  void AppendGapRewrite(int fromCol, int toCol, int row, std::string& out) const;
  void Forget(int col, int row);
  void DrawMarker(std::string& out);
  std::string MarkerText() const;
  Shown& shown(int col, int row) { return shown_[row * columns_ + col]; }
  const Shown& shown(int col, int row) const { return shown_[row * columns_ + col]; }
  // The index of a cell of the view (terminal coordinates) in the machine's screen.
  size_t At(int col, int row) const { return static_cast<size_t>(row + viewRow_) * columns_ + col + viewCol_; }

  MachineFamily family_;
  int columns_, rows_;
  int visibleColumns_, visibleRows_;
  int termColumns_, termRows_;
  TermStyle styles_[256];
  std::vector<Shown> shown_;
  std::vector<Shown> wanted_;
  std::vector<uint8_t> dirty_;
  std::string* out_ = nullptr;

  bool scrolls_ = true;
  bool cut_ = false;  // the view follows the cursor over a screen larger than the terminal
  int viewCol_ = 0, viewRow_ = 0;  // the machine's cell at the view's top left
  std::string markerShown_;
  bool cursorKnown_ = false;
  bool pendingWrap_ = false;  // the last column was written: the next character wraps
  int cursorCol_ = 0, cursorRow_ = 0;
  uint8_t sgrAttr_;  // an attribute whose style the terminal has now
  TermStyle sgr_;
};

// Bytes that bring a terminal of columns x rows from `before` to `after` with the terminal
// cursor unknown at the start; `before` == nullptr means nothing is known (a full redraw).
// For measuring the renderer.
void RenderScreenChange(MachineFamily family, int columns, int rows, const VisibleCell* before,
                        const VisibleCell* after, std::string& out);
