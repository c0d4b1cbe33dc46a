#pragma once
// The control codes the console's output, key reader and line editor act on.
#include <cstdint>

constexpr uint8_t kCodeCtrlA = 0x01;      // editor: to the line's start
constexpr uint8_t kCodeCtrlC = 0x03;      // stops the program under breakCheck
constexpr uint8_t kCodeCtrlD = 0x04;      // editor: one character right
constexpr uint8_t kCodeCtrlE = 0x05;      // editor: one window row up
constexpr uint8_t kCodeCtrlF = 0x06;      // editor: to the line's end
constexpr uint8_t kCodeBell = 0x07;
constexpr uint8_t kCodeBackspace = 0x08;
constexpr uint8_t kCodeTab = 0x09;
constexpr uint8_t kCodeLineFeed = 0x0A;
constexpr uint8_t kCodeCtrlL = 0x0C;      // editor: clear the line
constexpr uint8_t kCodeReturn = 0x0D;
constexpr uint8_t kCodeCtrlS = 0x13;      // pauses under breakCheck; editor: one character left
constexpr uint8_t kCodeCtrlV = 0x16;      // editor: insert or overwrite
constexpr uint8_t kCodeCtrlX = 0x18;      // editor: one window row down
constexpr uint8_t kCodeClearWindow = 0x1A;
constexpr uint8_t kCodeEscape = 0x1B;
constexpr uint8_t kCodeHook = 0x1E;       // editor: EditHook
constexpr uint8_t kCodeDelete = 0x7F;
