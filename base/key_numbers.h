#pragma once
// The keys that more than one layer knows, each named once: the DOS programmable key numbers
// (the PC-98 DOS's 1-31, which the console keeps on IBM too, with 32-35 of its own) and the
// IBM scan codes of the extended keys behind them. Depends on nothing, like machine_map.h.
#include <cstdint>

// --- programmable key numbers -----------------------------------------------------------
constexpr uint8_t kKeyF1 = 1;              // F1-F10: 1-10
constexpr uint8_t kKeyShiftF1 = 11;        // Shift+F1-F10: 11-20
constexpr uint8_t kShiftedKeyDistance = kKeyShiftF1 - kKeyF1;
constexpr uint8_t kKeyRollUp = 21;         // PgUp
constexpr uint8_t kKeyRollDown = 22;       // PgDn
constexpr uint8_t kKeyIns = 23;
constexpr uint8_t kKeyDel = 24;
constexpr uint8_t kKeyUp = 25;
constexpr uint8_t kKeyLeft = 26;
constexpr uint8_t kKeyRight = 27;
constexpr uint8_t kKeyDown = 28;
constexpr uint8_t kKeyClr = 29;            // End
constexpr uint8_t kKeyHelp = 30;
constexpr uint8_t kKeyHome = 31;
constexpr uint8_t kKeyF11 = 32;            // IBM only: 32 F11, 33 F12, 34 Shift+F11, 35 Shift+F12
constexpr uint8_t kFirstEditKey = kKeyRollUp;  // the editing keys 21-31
constexpr uint8_t kLastPc98Key = kKeyHome;
constexpr uint8_t kFunctionKeyBytes = 15;  // the most a key's text holds; the editing keys:
constexpr uint8_t kEditKeyBytes = 5;

// --- IBM scan codes of the extended keys (code 00h) ---------------------------------------
constexpr uint8_t kScanF1 = 0x3B;          // F1-F10: 3Bh-44h
constexpr uint8_t kScanShiftF1 = 0x54;     // Shift+F1-F10: 54h-5Dh
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanPgUp = 0x49;
constexpr uint8_t kScanLeft = 0x4B;
constexpr uint8_t kScanBegin = 0x4C;       // the keypad's 5
constexpr uint8_t kScanRight = 0x4D;
constexpr uint8_t kScanEnd = 0x4F;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanPgDn = 0x51;
constexpr uint8_t kScanIns = 0x52;
constexpr uint8_t kScanDel = 0x53;
constexpr uint8_t kScanF11 = 0x85;
constexpr uint8_t kScanF12 = 0x86;
constexpr uint8_t kScanShiftF11 = 0x87;
constexpr uint8_t kScanShiftF12 = 0x88;
