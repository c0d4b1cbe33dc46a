#pragma once
// The machine kind and the screen's geometry and memory, decided once at start.
#include <cstdint>

#include "base/services.h"

enum class MachineKind : uint8_t { PC98, IbmDosV };

struct ScreenInfo {
  uint8_t isPc98 = 0;
  uint8_t isIbmDosV = 0;
  uint8_t biosTextMode = 0;   // PC-98 whose text screen goes through INT 18h
  uint16_t textSegment = 0;   // PC-98: text plane; IBM: shadow buffer
  uint16_t textBase = 0;      // offset of cell (0,0) in textSegment
  uint16_t attrSegment = 0;   // PC-98: attribute plane
  uint8_t columns = 0;
  uint8_t rows = 0;           // rows the console may use
  FarPtr attrRef;             // where the current hardware attribute lives
  uint8_t modeFlags = 0;      // published to the console's start
  uint16_t bytesPerRow = 0;   // columns * 2
  uint8_t ibmAttr = 0;        // IBM: the current hardware attribute
  Registers biosRegs;         // in/out block of the BIOS calls; a call sets only what it names
  uint16_t pc98BiosBits = 0;  // PC-98: word 0000:0500 AND 3801h
};

extern ScreenInfo screenInfo;

// The program's own variables are not in the machine's memory. A far reference to one of
// them carries this segment and the variable's number as offset; the accessors below and
// in the timer tell it from a machine address.
constexpr uint16_t kProgramDataSegment = 0xFFFF;
constexpr FarPtr kIbmAttrRef{kProgramDataSegment, 0};

// The byte at attrRef. Each character written reads it: the program's own byte stays inline.
uint8_t MachineAttrByte();
inline uint8_t AttrByte() {
  if (screenInfo.attrRef == kIbmAttrRef) return screenInfo.ibmAttr;
  return MachineAttrByte();
}
void SetAttrByte(uint8_t value);

// Bytes of the screen from cell (0,0): the end that no cell offset may reach.
inline uint32_t ScreenBytes() {
  // Offsets are 16-bit: a screen larger than that is addressed only as far as they reach.
  const uint32_t bytes = uint32_t{screenInfo.columns} * screenInfo.rows * 2;
  return bytes > 0x10000 ? 0x10000 : bytes;
}

MachineKind CurrentMachineKind();

void DetectMachine();
bool ProbeMachineKind();
void GetShadowBuffer();
void ReadIbmVideoState();
