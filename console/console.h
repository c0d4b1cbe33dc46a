#pragma once
// What a program includes to use the console, once DetectMachine has run and ConsoleStart
// has taken over the screen, the keys and the standard streams:
//   window and cursor   SetWindow, FullScreenWindow, GetCursorPos, SetCursorPos, ClearWindow
//   output              PutChar, or write statements on StandardOutput() (WriteText,
//                       WriteTextLine), drawn in the window from the hardware cursor on
//   colour and style    SetColour, SetStyle, ShowCursor, SetCursorForm (hardware/attributes.h)
//   keys                GetKey, KeyWaiting, QueueKeyText, FlushKeys; consoleState.breakCheck
//                       makes Ctrl-S pause and Ctrl-C end the program with exit code 1
//   function keys       GetFunctionKey, SetFunctionKey, GetKeyLine, SetKeyLine
//   line input          ReadLine(StandardInput(), line) runs EditLine; its options
//                       LineMax, TerminatorKeys, AcceptedKeys, ClearOnFirstKey, InsertMode
//                       apply to the next line, EditHook to 1Eh; LastTerminator tells what
//                       ended the line
//   single keys         ReadChar(KeyFile): one key, not echoed
#include "console/char_output.h"
#include "console/console_device.h"
#include "console/function_keys.h"
#include "console/key_reader.h"
#include "console/line_editor.h"
#include "console/window.h"
#include "hardware/attributes.h"
#include "hardware/screen_info.h"
#include "runtime/program.h"
#include "runtime/standard_streams.h"
