#pragma once
// Programmable function keys and the IBM key-label line. On PC-98 the definitions are
// DOS's (INT DCh) and DOS draws its own function-key line, which the console switches on
// and off; on IBM the console keeps the 35 definitions itself, the key reader expands
// them, and the label line on the bottom row follows the Shift keys through an INT 09h hook.
//
// Key numbers: 1-10 F1-F10, 11-20 Shift+F1-F10, 21 PgUp (ROLL UP), 22 PgDn (ROLL DOWN),
// 23 Ins, 24 Del, 25 Up, 26 Left, 27 Right, 28 Down, 29 End (CLR), 30 HELP, 31 Home;
// IBM only: 32 F11, 33 F12, 34 Shift+F11, 35 Shift+F12.
#include <cstdint>

#include "base/key_numbers.h"
#include "base/machine_map.h"
#include "runtime/str255.h"

using KeyText = ShortString<kFunctionKeyBytes>;
static_assert(sizeof(KeyText) == 16, "a length byte and 15 text bytes");

constexpr uint16_t kFunctionKeys = 35;
constexpr uint16_t kPc98FunctionKeys = kLastPc98Key;
constexpr uint16_t kKeyTableBytes = 560;

// IBM: entry k - 1 holds the text of key k; an empty text is a key not programmed.
extern KeyText FunctionKeyTable[kFunctionKeys];
static_assert(sizeof(FunctionKeyTable) == kKeyTableBytes);

// A text that starts with the marker carries its label in the 5 bytes after it.
constexpr uint8_t labelMarker = 0xFE;
constexpr uint16_t kLabelCells = 74;   // one image: 12 labels of 5 cells and the gaps
constexpr uint8_t kLabelColumn = 4;    // the image's first screen column
constexpr uint8_t kLabelWidth = 5;
// Label j (1-12) starts at cell LabelColumns[j - 1] of the image.
constexpr uint8_t LabelColumns[12] = {0, 6, 12, 18, 25, 31, 37, 43, 50, 56, 62, 68};
constexpr uint16_t kLabelAttr = 0xF000;  // a label cell: attribute F0h, the label byte

extern uint16_t normalLabels[kLabelCells];
extern uint16_t shiftLabels[kLabelCells];
// The shift-state bits that count as a held Shift key.
extern uint8_t shiftMask;
// IBM: the INT 09h vector before the console's start; the hook calls it first.
extern FarPtr savedKeyboardVector;

void GetFunctionKey(uint16_t key, KeyText& text);
// Cut to 15 bytes (PC-98 keys 21-31: 5); numbers outside the family's keys change nothing.
void SetFunctionKey(uint16_t key, const Str255& text);
// All definitions in the machine's own form, only to be given back on the same machine.
void SaveFunctionKeys(uint8_t (&buffer)[kKeyTableBytes]);
void RestoreFunctionKeys(const uint8_t (&buffer)[kKeyTableBytes]);
// Non-zero while the key line is shown.
uint8_t GetKeyLine();
// Shows (on non-zero) or hides the key line; the window becomes the whole usable screen,
// the cursor keeps its place in it.
void SetKeyLine(uint8_t on);
// Keys 21-31 send the editor's control codes.
void SetDefaultEditKeys();
// IBM: every text empty, the label line marked hidden; the screen is not touched.
void ClearFunctionKeys();
// IBM: both label images from the table.
void BuildKeyLabels();
// IBM: the bottom row blank (which = 0), or with the normal (1) or shift (2) labels.
void ShowKeyLabels(int16_t which);
// IBM INT 09h handler: the previous handler first, then the labels follow Shift.
void KeyboardHook();
uint8_t GetShiftState();
// PC-98 INT DCh: CL = function, AX = ax, DS:DX = buffer.
void CallKeyService(FarPtr buffer, uint16_t ax, uint8_t function);
