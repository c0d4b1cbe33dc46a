/*
 * Ties the console to the text streams by filling each record's function pointers: a write drains
 * the buffer through PutChar, a read of Input fills it with one edited line, and KeyFile gets one
 * key per refill. ConsoleStart saves the state of keys and cursor before changing it and puts
 * ConsoleExit in the exit chain, which gives that state back.
 */
#include "console/console_device.h"

#include <algorithm>
#include <cstring>

#include "base/services.h"
#include "console/char_output.h"
#include "console/key_reader.h"
#include "console/line_editor.h"
#include "console/window.h"
#include "hardware/attributes.h"
#include "hardware/screen_info.h"
#include "hardware/timer.h"
#include "hardware/video.h"

TextStream KeyFile;
ExitProcedure savedExitProc = nullptr;
uint8_t savedKeyLine = 0;
uint8_t savedKeyTable[kKeyTableBytes];
uint8_t startCursorCol = 0, startCursorRow = 0;

namespace {

constexpr uint8_t kIbmShiftKeys = 0x03;  // either Shift key
constexpr uint16_t kKeyFileBufferBytes = 1;

void StartPc98() {
  consoleState.leadPendingRef = kPc98LeadPendingRef;
  consoleState.leadByteRef = kPc98LeadByteRef;
  savedKeyLine = GetKeyLine();
  SaveFunctionKeys(savedKeyTable);
  CursorFormParams = kStartCursorForm;
  consoleState.labelState = 0;  // an IBM line only
}

void StartIbm() {
  consoleState.leadPendingRef = kOwnLeadPendingRef;
  consoleState.leadByteRef = kOwnLeadByteRef;
  shiftMask = kIbmShiftKeys;
  // The old vector is stored before the hook goes in, since KeyboardHook calls through it on the
  // very first key.
  savedKeyboardVector = GetIntVec(kIntKeyboard);
  SetIntVec(kIntKeyboard, HandlerAddress(KeyboardHook));
  savedTimerVector = GetIntVec(kIntTimer);
  SetIntVec(kIntTimer, HandlerAddress(TimerTick));
  ClearFunctionKeys();
  StartCursorShape = GetCursorShape();
}


}  // namespace

void AssignConsole(TextStream& f) {
  f.open = ConsoleOpen;
  f.mode = StreamMode::Closed;  // a stream open on a handle is left as it is
  f.bufSize = kStreamChunkBytes;
  f.buffer = f.ownBuffer;
  f.name.Clear();
}

uint16_t ConsoleOpen(TextStream& f) {
  if (f.mode == StreamMode::Input) {
    f.inOut = ConsoleReadLine;
    f.flush = ConsoleNoOp;
  } else {
    f.mode = StreamMode::Output;
    f.inOut = ConsoleWrite;
    f.flush = ConsoleWrite;
  }
  f.close = ConsoleNoOp;
  return 0;
}

uint16_t ConsoleWrite(TextStream& f) {
  // PutChar moves only the console cursor, so the hardware cursor is taken over once before the
  // run and placed once after it.
  TakeHardwareCursor();
  // The bytes leave the buffer before they are drawn: a Ctrl-C that stops the program in
  // between leaves nothing for the close of Output to draw again after the console's exit.
  const uint16_t count = f.bufPos;
  f.bufPos = 0;
  for (uint16_t i = 0; i < count; ++i) PutChar(f.buffer[i]);
  SetHardwareCursor(consoleState.cursorCol, consoleState.cursorRow);
  return 0;
}

uint16_t ConsoleReadLine(TextStream& f) {
  EditLine(Str255(), 1);
  // The whole line and its CR LF fit the record's buffer.
  const uint16_t n = static_cast<uint16_t>(std::min<int>(EditBuffer.lineLength, kStreamBufferBytes));
  std::memcpy(f.buffer, EditBuffer.lineBytes, n);
  f.bufPos = 0;
  f.bufEnd = n;
  return 0;
}

void AssignKeyFile(TextStream& f) {
  f.open = ConsoleNoOp;
  f.inOut = ConsoleReadKey;
  f.flush = ConsoleNoOp;
  f.close = ConsoleNoOp;
  f.mode = StreamMode::Closed;
  f.bufSize = kKeyFileBufferBytes;
  f.buffer = f.ownBuffer;
  f.name.Clear();
}

uint16_t ConsoleReadKey(TextStream& f) {
  // One byte per refill: no further key is taken from the reader until the program asks for it.
  f.buffer[0] = GetKey();
  f.bufPos = 0;
  f.bufEnd = 1;
  return 0;
}

uint16_t ConsoleNoOp(TextStream&) { return 0; }

void ConsoleStart() {
  savedExitProc = exitProc;
  exitProc = ConsoleExit;
  if (screenInfo.isPc98)
    StartPc98();
  else
    StartIbm();
  // Comes after the machine's own start: on PC-98 DOS's table must be saved first, and on IBM
  // ClearFunctionKeys would wipe these keys.
  SetDefaultEditKeys();
  ResetKeyReader();
  AssignKeyFile(KeyFile);
  OpenForReading(KeyFile);
  AssignConsole(StandardInput());
  OpenForReading(StandardInput());
  AssignConsole(StandardOutput());
  OpenForWriting(StandardOutput());
  // Goes through leadPendingRef, which the machine's start has just set. A flag left at 1 would
  // make PutChar take the first character as a trail byte.
  SetLeadPending(0);
  consoleState.breakCheck = 0;
  consoleState.windowScrolled = 0;
  ResetLineEditor();
  SetColour(GetColour());
  SetStyle(GetStyle());
  GetHardwareCursor(startCursorCol, startCursorRow);
  FullScreenWindow();
  SetHardwareCursor(startCursorCol, startCursorRow);
  InitClockConstants();
}

void ConsoleExit() {
  // Put back first, so the exit chain goes on with the procedure that stood there before the
  // start.
  exitProc = savedExitProc;
  if (screenInfo.isPc98) {
    SetKeyLine(savedKeyLine);
    RestoreFunctionKeys(savedKeyTable);
    ShowCursor(true);
    return;
  }
  // Blanks the label row if it is shown and leaves labelState at 0, so a Shift press before the
  // vector goes back draws nothing.
  SetKeyLine(0);
  SetCursorShape(StartCursorShape);
  SetIntVec(kIntKeyboard, savedKeyboardVector);
  SetIntVec(kIntTimer, savedTimerVector);
}
