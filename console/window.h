#pragma once
// The console's text window and its cursor. The interface is 1-based and relative to the
// window (SetWindow takes screen positions); inside, everything is 0-based screen cells,
// the form the video primitives take.
#include <cstdint>

#include "base/machine_map.h"

// An inclusive rectangle of screen cells.
struct ConsoleWindow {
  uint8_t left = 0;
  uint8_t top = 0;
  uint8_t right = 0;
  uint8_t bottom = 0;
};

struct ConsoleState {
  ConsoleWindow window;
  uint8_t cursorCol = 0;       // where the next character goes
  uint8_t cursorRow = 0;
  uint8_t windowScrolled = 0;  // set by CursorAdvance when it scrolled; the editor clears it
  uint8_t breakCheck = 0;      // 1: output and key reading pause on Ctrl-S, stop on Ctrl-C
  FarPtr leadPendingRef;       // the byte that says a Shift-JIS lead byte waits
  FarPtr leadByteRef;          // the waiting lead byte
  uint8_t labelState = 0;      // IBM key-label line: 0 hidden, 1 normal, 2 shift labels
};

extern ConsoleState consoleState;

// Corners that make no window are ignored; a far corner past the screen is clamped.
void SetWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
// The whole usable screen: without the IBM label row while it is shown; on PC-98 as many
// rows as DOS's scroll region has.
void FullScreenWindow();
// The hardware cursor relative to the window; 0 or less, or past the window, when outside.
void GetCursorPos(int16_t& x, int16_t& y);
// Both cursors, clamped into the window.
void SetCursorPos(int16_t x, int16_t y);
// The console cursor one cell back (over filler cells) or one on (wrapping, scrolling at
// the bottom right). The hardware cursor stays.
void CursorLeft();
void CursorAdvance();
// The console cursor := the hardware cursor, moved to the window's nearest cell (and the
// hardware cursor with it) when it stands outside: writes and edits begin there and never
// draw outside the window.
void TakeHardwareCursor();
// Blanks the window and puts both cursors in its top-left cell.
void ClearWindow();
