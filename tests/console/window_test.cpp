// The window and cursor model: clamping, ignored corners, the steps left and on.
#include "console_fixture.h"

#include <gtest/gtest.h>

namespace {

// Holds two kinds of coordinates: 0-based inclusive edges when read back through Window(), and
// 1-based corners when a test passes it to SetWindow.
struct Rect {
  int left, top, right, bottom;
};

Rect Window() {
  const ConsoleWindow& w = consoleState.window;
  return {w.left, w.top, w.right, w.bottom};
}

// A macro rather than a function, so that a failed edge is reported at the line of the test that
// used it.
#define EXPECT_WINDOW(l, t, r, b)                      \
  do {                                                 \
    const Rect got = Window();                         \
    EXPECT_EQ(got.left, l);                            \
    EXPECT_EQ(got.top, t);                             \
    EXPECT_EQ(got.right, r);                           \
    EXPECT_EQ(got.bottom, b);                          \
  } while (0)

TEST(Window, FullScreenLeavesTheIbmLabelRowOut) {
  ConsoleMachine c(Ibm());
  FullScreenWindow();
  EXPECT_WINDOW(0, 0, 79, 24);
  SetKeyLine(1);
  // SetKeyLine resizes the window itself: the bottom goes from 24 to 23 and back with no
  // FullScreenWindow call between.
  EXPECT_WINDOW(0, 0, 79, 23);
  SetKeyLine(0);
  EXPECT_WINDOW(0, 0, 79, 24);
}

TEST(Window, OneRowIbmScreenKeepsItsRowUnderTheLabels) {
  ConsoleMachine c(IbmConfig(80, 1));
  SetKeyLine(1);
  // Giving the only row to the labels would put the bottom at -1, above the top; it stays at 0.
  EXPECT_WINDOW(0, 0, 79, 0);
}

TEST(Window, Pc98FullScreenFollowsDosScrollRegion) {
  ConsoleMachine c(Pc98());
  // The byte holds the 0-based last row of the scroll region, and FullScreenWindow has to run
  // again after each change to pick it up.
  c.machine().WriteByte(0x60, 0x112, 23);  // DOS shows its key line
  FullScreenWindow();
  EXPECT_WINDOW(0, 0, 79, 23);
  c.machine().WriteByte(0x60, 0x112, 24);  // and hides it
  FullScreenWindow();
  EXPECT_WINDOW(0, 0, 79, 24);
}

TEST(Window, CornersThatMakeNoWindowChangeNothing) {
  ConsoleMachine c(Ibm());
  SetWindow(2, 2, 40, 10);
  SetCursorPos(5, 5);
  // In order: left beyond right, left 0, top 0, left past column 80, top past row 25, and top
  // below bottom.
  for (const Rect& r : {Rect{10, 5, 5, 20}, Rect{0, 1, 80, 25}, Rect{1, 0, 80, 25}, Rect{81, 1, 90, 25},
                        Rect{1, 26, 80, 30}, Rect{1, 9, 80, 8}}) {
    SetWindow(static_cast<uint8_t>(r.left), static_cast<uint8_t>(r.top), static_cast<uint8_t>(r.right),
              static_cast<uint8_t>(r.bottom));
    EXPECT_WINDOW(1, 1, 39, 9);
    // Column 5 in a window whose left edge is 1 is screen column 1 + 5 - 1 = 5. An accepted window
    // would have moved the cursor to its own corner.
    EXPECT_EQ(consoleState.cursorCol, 5);
    EXPECT_EQ(consoleState.cursorRow, 5);
  }
}

TEST(Window, FarCornerIsClampedAndTheCursorGoesToTheTopLeft) {
  ConsoleMachine c(Ibm());
  SetWindow(70, 1, 200, 10);
  EXPECT_WINDOW(69, 0, 79, 9);
  EXPECT_EQ(c.machine().Cursor().col, 69);
  EXPECT_EQ(c.machine().Cursor().row, 0);
}

TEST(Window, SetCursorPosClampsIntoEveryWindow) {
  ConsoleMachine c(Pc98());
  // The last window is a single cell, so both clamps must end on the same place.
  for (const Rect& r : {Rect{1, 1, 80, 25}, Rect{10, 5, 20, 8}, Rect{80, 25, 80, 25}}) {
    SetWindow(static_cast<uint8_t>(r.left), static_cast<uint8_t>(r.top), static_cast<uint8_t>(r.right),
              static_cast<uint8_t>(r.bottom));
    const Rect w = Window();
    SetCursorPos(0, 0);
    EXPECT_EQ(c.machine().Cursor().col, w.left);
    EXPECT_EQ(c.machine().Cursor().row, w.top);
    // 300 does not fit in a byte: cut to 44 it would land inside the 80-column window instead of
    // at its right edge.
    SetCursorPos(300, 300);
    EXPECT_EQ(c.machine().Cursor().col, w.right);
    EXPECT_EQ(c.machine().Cursor().row, w.bottom);
    int16_t x, y;
    GetCursorPos(x, y);
    EXPECT_EQ(x, w.right - w.left + 1);
    EXPECT_EQ(y, w.bottom - w.top + 1);
  }
}

TEST(Window, GetCursorPosIsRelativeAndMayLieOutside) {
  ConsoleMachine c(Ibm());
  SetWindow(11, 6, 30, 10);
  // Takes 0-based screen cells and does not clamp. Relative to the window's corner (10, 5) this
  // gives x = 2 - 10 + 1 = -7 and y = 3 - 5 + 1 = -1.
  SetHardwareCursor(2, 3);
  int16_t x, y;
  GetCursorPos(x, y);
  EXPECT_EQ(x, -7);
  EXPECT_EQ(y, -1);
  SetCursorPos(x, y);  // back: the nearest cell of the window
  EXPECT_EQ(consoleState.cursorCol, 10);
  EXPECT_EQ(consoleState.cursorRow, 5);
}

TEST(Window, CursorLeftWrapsToTheRowAboveAndPassesFillers) {
  ConsoleMachine c(Ibm());
  SetWindow(11, 6, 30, 10);
  consoleState.cursorCol = 10;
  consoleState.cursorRow = 6;
  CursorLeft();
  EXPECT_EQ(consoleState.cursorCol, 29);
  EXPECT_EQ(consoleState.cursorRow, 5);

  // The low byte is the character code, here 7Fh for a filler. Wrapping from column 10 of row 7
  // lands on this cell, so the cursor takes one more step, to column 28.
  c.started().SetShadow(29, 6, 0x077F);  // a filler in the last column
  consoleState.cursorCol = 10;
  consoleState.cursorRow = 7;
  CursorLeft();
  EXPECT_EQ(consoleState.cursorCol, 28);
  EXPECT_EQ(consoleState.cursorRow, 6);

  // Nothing lies before this cell in the window, so neither the wrap nor the filler rule may move
  // the cursor.
  c.started().SetShadow(10, 5, 0x077F);  // the top-left cell stays, whatever it holds
  consoleState.cursorCol = 10;
  consoleState.cursorRow = 5;
  CursorLeft();
  EXPECT_EQ(consoleState.cursorCol, 10);
  EXPECT_EQ(consoleState.cursorRow, 5);
}

TEST(Window, CursorAdvanceScrollsOnlyAtTheBottomRight) {
  ConsoleMachine c(Ibm());
  SetWindow(1, 1, 10, 3);
  c.started().SetShadow(0, 1, 0x0741);  // 'A' on the second row
  consoleState.windowScrolled = 0;
  // The window has 10 * 3 = 30 cells and SetWindow left the cursor on the first, so 29 steps reach
  // the last without scrolling; the 30th scrolls.
  for (int i = 0; i < 29; ++i) CursorAdvance();
  EXPECT_EQ(consoleState.cursorCol, 9);
  EXPECT_EQ(consoleState.cursorRow, 2);
  EXPECT_EQ(consoleState.windowScrolled, 0);
  CursorAdvance();
  EXPECT_EQ(consoleState.cursorCol, 0);
  EXPECT_EQ(consoleState.cursorRow, 2);
  EXPECT_EQ(consoleState.windowScrolled, 1);
  EXPECT_EQ(c.Code(0, 0), 'A');  // moved up a row
}

TEST(Window, ClearWindowBlanksOnlyTheWindow) {
  ConsoleMachine c(Pc98());
  c.Write("xxxxxxxxxx\r\nxxxxxxxxxx\r\nxxxxxxxxxx");
  // Covers 0-based columns 1 to 4 of rows 1 and 2: four blanks after the first x, with the five x
  // on the right kept.
  SetWindow(2, 2, 5, 3);
  ClearWindow();
  EXPECT_EQ(c.Row(0), "xxxxxxxxxx");
  EXPECT_EQ(c.Row(1), "x    xxxxx");
  EXPECT_EQ(c.Row(2), "x    xxxxx");
  EXPECT_EQ(c.machine().Cursor().col, 1);
  EXPECT_EQ(c.machine().Cursor().row, 1);
}

}  // namespace
