/*
 * Keeps the console's window and the cursor inside it. The window's edges and consoleState's
 * cursor are screen cells counted from 0, while callers give and get positions counted from 1 at
 * the window's corner. CursorLeft and CursorAdvance move only consoleState's cursor, so their
 * callers must set the hardware cursor afterwards; TakeHardwareCursor goes the other way.
 */
#include "console/window.h"

#include "base/services.h"
#include "console/char_output.h"
#include "hardware/screen_info.h"
#include "hardware/video.h"

ConsoleState consoleState;

void SetWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  uint8_t maxCol, maxRow;
  GetScreenMax(maxCol, maxRow);
  // The bottom row belongs to the labels; a screen of one row keeps it.
  if (screenInfo.isIbmDosV && consoleState.labelState != 0 && maxRow > 0) --maxRow;
  const int width = maxCol + 1, height = maxRow + 1;
  // A bad rectangle leaves the old window in place. Checking the first corner against the screen
  // before the second is cut keeps the window from turning inside out. On 80 by 25 cells with the
  // labels shown, 1, 1, 255, 255 gives columns 0-79 and rows 0-23.
  if (y1 > height || y1 > y2 || x1 > width || x1 > x2 || x1 == 0 || y1 == 0) return;
  if (y2 > height) y2 = static_cast<uint8_t>(height);
  if (x2 > width) x2 = static_cast<uint8_t>(width);
  ConsoleWindow& w = consoleState.window;
  w.left = static_cast<uint8_t>(x1 - 1);
  w.top = static_cast<uint8_t>(y1 - 1);
  w.right = static_cast<uint8_t>(x2 - 1);
  w.bottom = static_cast<uint8_t>(y2 - 1);
  SetCursorPos(1, 1);
}

void FullScreenWindow() {
  // DOS's scroll region is one row shorter while its function-key line is shown.
  if (screenInfo.isPc98) screenInfo.rows = static_cast<uint8_t>(PeekByteAt(kPc98LastScrollRowRef) + 1);
  SetWindow(1, 1, 255, 255);
}

// Reads the hardware cursor, which may lie outside the window: column 4 with left = 10 gives x =
// -5.
void GetCursorPos(int16_t& x, int16_t& y) {
  uint8_t c, r;
  GetHardwareCursor(c, r);
  x = static_cast<int16_t>(c - consoleState.window.left + 1);
  y = static_cast<int16_t>(r - consoleState.window.top + 1);
}

void SetCursorPos(int16_t x, int16_t y) {
  const ConsoleWindow& w = consoleState.window;
  int c = x + w.left - 1, r = y + w.top - 1;
  if (c > w.right)
    c = w.right;
  else if (c < w.left)
    c = w.left;
  if (r > w.bottom)
    r = w.bottom;
  else if (r < w.top)
    r = w.top;
  consoleState.cursorCol = static_cast<uint8_t>(c);
  consoleState.cursorRow = static_cast<uint8_t>(r);
  SetHardwareCursor(consoleState.cursorCol, consoleState.cursorRow);
}

void TakeHardwareCursor() {
  int16_t x, y;
  GetCursorPos(x, y);
  const ConsoleWindow& w = consoleState.window;
  // Outside the window the position is clamped and the hardware cursor moved too; inside, it is
  // only copied.
  if (x < 1 || y < 1 || x > w.right - w.left + 1 || y > w.bottom - w.top + 1) {
    SetCursorPos(x, y);
    return;
  }
  consoleState.cursorCol = static_cast<uint8_t>(w.left + x - 1);
  consoleState.cursorRow = static_cast<uint8_t>(w.top + y - 1);
}

void CursorLeft() {
  ConsoleState& s = consoleState;
  do {
    if (s.cursorCol > s.window.left) {
      --s.cursorCol;
    } else if (s.cursorRow > s.window.top) {
      --s.cursorRow;
      s.cursorCol = s.window.right;
    } else {
      return;  // the window's top-left cell
    }
  } while (ReadCell(CellOffset(s.cursorCol, s.cursorRow)) == fillerCode);
}

void CursorAdvance() {
  ConsoleState& s = consoleState;
  const ConsoleWindow& w = s.window;
  if (s.cursorCol < w.right) {
    ++s.cursorCol;
  } else if (s.cursorRow < w.bottom) {
    ++s.cursorRow;
    s.cursorCol = w.left;
  } else {
    ScrollUp(w.left, w.top, w.right, w.bottom, 1);
    s.cursorCol = w.left;
    s.cursorRow = w.bottom;
    // Stays set until a reader clears it, so code that remembers rows can move them up.
    s.windowScrolled = 1;
  }
}

void ClearWindow() {
  ConsoleState& s = consoleState;
  const ConsoleWindow& w = s.window;
  ClearRect(w.left, w.top, w.right, w.bottom);
  SetHardwareCursor(w.left, w.top);
  s.cursorCol = w.left;
  s.cursorRow = w.top;
}
