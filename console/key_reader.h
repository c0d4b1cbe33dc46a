#pragma once
// The console's key reader: DOS's console poll, one code of look-ahead, the codes queued
// by function-key expansion, and the break check. On IBM an extended key (0, then its scan
// code) of the function-key list is expanded from the FunctionKeyTable; on PC-98 DOS
// expands its keys itself and every code passes unchanged.
#include <cstdint>

#include "runtime/str255.h"

// One code held: the next one delivered.
extern uint8_t keyHeld;
extern uint8_t heldKey;
// Codes still to deliver, oldest first.
extern Str255 TypeAheadBuffer;

// Position n (from 1) is the IBM scan code of function key n.
using ScanCodes = ShortString<35>;
extern const ScanCodes ScanCodeList;

// True when a code can be delivered without waiting (it is then held).
bool KeyWaiting();
// Keys found waiting one after another (a paste, typing ahead) are one run; this is its
// number, new once a poll finds no key, and at the start.
uint32_t KeyRun();
// The next waiting code, left waiting; false when none waits, and on IBM when the next
// code is part of an extended key (its 00h or its scan code).
bool PeekKey(uint8_t& code);
// The next code, with no break or function-key handling; waits for one.
uint8_t WaitRawKey();
// The next key: Ctrl-S pauses and Ctrl-C stops the program (exit code 1) under breakCheck;
// IBM function keys expand.
uint8_t GetKey();
// The code becomes the next one delivered, replacing one held.
void PushBackKey(uint8_t key);
// Appends the text to the TypeAheadBuffer: "~" is CR, "^" and a byte is that byte's control
// code; what passes 255 bytes is dropped.
void QueueKeyText(const Str255& text);
// Drops every key waiting, the rest of an expansion too.
void FlushKeys();
// IBM: the first code of key n's text, the rest queued; false for an empty definition.
bool ExpandFunctionKey(uint16_t n, uint8_t& key);

// The console's start: nothing held or queued.
void ResetKeyReader();
