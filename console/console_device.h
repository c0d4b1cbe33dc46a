#pragma once
// The console's text device behind Input, Output and KeyFile, and the console's start and
// exit. After ConsoleStart a write statement on Output is drawn in the window from the
// hardware cursor on, a read of Input gets one line from the line editor, and each
// character read from KeyFile is one key, not echoed. ConsoleExit runs at every end as an
// exit procedure and gives back what the start changed.
#include <cstdint>

#include "console/function_keys.h"
#include "runtime/program.h"
#include "runtime/standard_streams.h"

extern TextStream KeyFile;

extern ExitProcedure savedExitProc;
extern uint8_t savedKeyLine;                  // PC-98: the key line at start
extern uint8_t savedKeyTable[kKeyTableBytes]; // PC-98: DOS's key definitions at start
extern uint8_t startCursorCol, startCursorRow;

void AssignConsole(TextStream& f);
void AssignKeyFile(TextStream& f);
uint16_t ConsoleOpen(TextStream& f);
uint16_t ConsoleWrite(TextStream& f);
uint16_t ConsoleReadLine(TextStream& f);
uint16_t ConsoleReadKey(TextStream& f);
uint16_t ConsoleNoOp(TextStream& f);

// Once, after DetectMachine. On IBM it hooks INT 09h and INT 1Ch.
void ConsoleStart();
void ConsoleExit();
