/*
 * Turns successive states of a machine's screen into terminal bytes, appended to the caller's
 * string. The constructor gives the renderer the picture of a cleared terminal, and the first
 * Frame sends the clear that makes it true. Each later Frame sends only differences, so its bytes
 * must reach the terminal complete and in order.
 */
#include "hosts/terminal_feed.h"

#include "hosts/terminal_sequences.h"

TerminalFeed::TerminalFeed(const Machine& machine, int termColumns, int termRows)
    : termColumns_(termColumns),
      termRows_(termRows),
      renderer_(machine.Family(), machine.ScreenColumns(), machine.ScreenRows(), termColumns, termRows),
      cells_(static_cast<size_t>(machine.ScreenColumns()) * machine.ScreenRows()),
      startCursor_(machine.Cursor()) {
  // The cleared terminal shows blanks in the start attribute, its cursor at the top left.
  const uint8_t blank = machine.Config().family == MachineFamily::Pc98 ? machine.Config().pc98StartAttribute
                                                                       : machine.Config().startAttribute;
  std::fill(cells_.begin(), cells_.end(), VisibleCell{0x20, blank, 0});
  renderer_.AssumeShown(cells_.data());
  renderer_.AssumeCursor(0, 0);
  placed_.col = placed_.row = 0;
}

void TerminalFeed::Frame(const Machine& machine, std::string& out) {
  if (first_) out += term::kClearScreen;
  const int columns = machine.ScreenColumns(), rows = machine.ScreenRows();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      cells_[static_cast<size_t>(r) * columns + c] = machine.Cell(static_cast<uint16_t>(c), static_cast<uint16_t>(r));
  // Measured after the clear, so growth means that Render drew something.
  const size_t before = out.size();
  renderer_.Render(cells_.data(), out);
  const MachineCursor cursor = machine.Cursor();
  // Drawing leaves the terminal cursor elsewhere, so any drawn bytes call for placing it again
  // even when the machine's cursor stood still.
  if (first_ || out.size() != before || cursor.col != placed_.col || cursor.row != placed_.row) {
    renderer_.MoveCursor(cursor.col, cursor.row, out);
    placed_ = cursor;
  }
  first_ = false;
  if (!cursor.visible != hidden_) {
    hidden_ = !cursor.visible;
    out += hidden_ ? term::kHideCursor : term::kShowCursor;
  }
  // A shape set while hidden waits for the next visible frame.
  if (!cursor.visible) return;
  // The terminal's own cursor stands for the machine's start shape until the program
  // changes it, as on the terminal host.
  shapeChanged_ = shapeChanged_ || !SameCursorShape(machine.Family(), cursor, startCursor_);
  // Once changed, a return to the start shape sends that shape's own code, not 0.
  const int style = shapeChanged_ ? CursorStyleCode(machine.Family(), cursor) : 0;
  if (style != cursorStyle_) {
    out += term::kCsi;
    out += std::to_string(style);
    out += term::kCursorStyleEnd;
    cursorStyle_ = style;
  }
}
