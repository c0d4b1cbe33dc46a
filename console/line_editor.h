#pragma once
// The console's line editor: one line from the keyboard, shown while it is typed, aware
// of Shift-JIS (a lead byte and its trail byte move, go and are overwritten together; a
// double-byte character is two bytes and two cells). A program steers the next line
// through the one-shot options below; 1Eh calls EditHook.
//
// Editing codes (the default key definitions give them to the cursor and editing keys):
//   CR Enter accepts; ESC gives the initial text back; BS and DEL (7Fh) delete left and
//   at the cursor; Ctrl-S / Ctrl-D one character left / right; Ctrl-A / Ctrl-F to the
//   start / end; Ctrl-E / Ctrl-X one window row up / down; Ctrl-L clears; Ctrl-V switches
//   insert and overwrite. Ctrl-S, Ctrl-D, Ctrl-E, Ctrl-X and the other control codes end
//   the line when they are in TerminatorKeys; other control codes ring the bell.
//
// An initial text is taken up to the first byte that typing could not put into a line:
// a control code (below 20h) or 7Fh standing as a single byte, or a lead byte without its
// trail byte at the end. So the line's bytes and the screen agree and no lead byte is left
// waiting for the next output.
#include <cstdint>

#include "runtime/str255.h"

// 257 bytes: 255 of text, and the CR LF after the edit.
constexpr int16_t kLineBytes = 257;

struct EditBufferRecord {
  uint8_t lineBytes[kLineBytes] = {};  // byte n of the line at lineBytes[n - 1]
  int16_t lineLength = 0;              // the CR LF included after the edit
};
extern EditBufferRecord EditBuffer;

// A set of byte codes, a bit per code.
struct KeySet {
  uint8_t bits[32] = {};
  bool Has(uint8_t code) const { return (bits[code >> 3] >> (code & 7)) & 1; }
  void Add(uint8_t code) { bits[code >> 3] = static_cast<uint8_t>(bits[code >> 3] | 1 << (code & 7)); }
  void AddRange(uint8_t first, uint8_t last) {
    for (int c = first; c <= last; ++c) Add(static_cast<uint8_t>(c));
  }
  void Clear() {
    for (uint8_t& b : bits) b = 0;
  }
};

using EditProcedure = void (*)();

// Options for the next line. LineMax goes back to 255 as the edit ends, the four after it
// to their defaults as it starts.
extern uint8_t LineMax;
extern KeySet TerminatorKeys;   // codes that end the line besides CR and ESC; empty
extern KeySet AcceptedKeys;     // codes that may be entered; 20h-FCh
extern uint8_t ClearOnFirstKey; // an accepted first key replaces the initial text; 0
extern uint8_t InsertMode;      // 1 insert, 0 overwrite; 1
extern EditProcedure EditHook;  // called for 1Eh; kept until changed
extern uint8_t HookByte;        // unchanged across each call of EditHook
extern uint8_t LastTerminator;  // what ended the last line: 0Dh, 1Bh or a terminator

// Edits a line starting from initial with the cursor before byte startPos; on return
// EditBuffer holds the line and CR LF.
void EditLine(const Str255& initial, int16_t startPos);

// Shift-JIS state of byte n of a run: 0 single, 1 lead, 2 trail; 0 for n = 0.
uint8_t DbcsByteState(const uint8_t* run, int16_t n);

void ResetEditOptions();
// The console's start: every option at its default, the buffer empty.
void ResetLineEditor();

// The state of one edit, its own in a nested edit from EditHook.
struct EditState {
  int16_t cursorIndex = 0;
  uint8_t startCol = 0, startRow = 0;
  uint8_t tailEndCol = 0xFF, tailEndRow = 0xFF;  // 0xFF: not drawn yet
  KeySet terminators;
  KeySet accepted;
  bool clearFlag = false;
  bool insert = true;
  Str255 initial;
  uint8_t key = 0;
  uint8_t trail = 0;
};

// The steps of an edit.
void SaveEditLine();
void RestoreEditLine();
void RedrawTail(EditState& e);
void DeleteLeft(EditState& e);
void DeleteAtCursor(EditState& e);
void FinishLine(EditState& e);
