#include "hardware/screen_info.h"

#include "hardware/work_area.h"
#include "platform/runtime/program.h"
#include "platform/runtime/standard_streams.h"

ScreenInfo screenInfo;

uint8_t AttrByte() {
  if (screenInfo.attrRef == kIbmAttrRef) return screenInfo.ibmAttr;
  return PeekByte(screenInfo.attrRef.segment, screenInfo.attrRef.offset);
}

void SetAttrByte(uint8_t value) {
  if (screenInfo.attrRef == kIbmAttrRef) {
    screenInfo.ibmAttr = value;
    return;
  }
  PokeByte(screenInfo.attrRef.segment, screenInfo.attrRef.offset, value);
}

uint32_t ScreenBytes() {
  // Offsets are 16-bit: a screen larger than that is addressed only as far as they reach.
  uint32_t bytes = uint32_t{screenInfo.columns} * screenInfo.rows * 2;
  return bytes > 0x10000 ? 0x10000 : bytes;
}

MachineKind CurrentMachineKind() { return screenInfo.isPc98 ? MachineKind::PC98 : MachineKind::IbmDosV; }

static void RecordMachineKind(MachineKind kind) {
  if (kind == MachineKind::PC98)
    screenInfo.isPc98 = 1;
  else
    screenInfo.isIbmDosV = 1;
}

bool ProbeMachineKind() {
  const uint16_t p = PeekByteAt(kPc98CursorColumnRef);
  const uint16_t q = PeekByteAt(kIbmCursorColumnRef);
  static constexpr uint8_t kSpace = 0x20;
  static constexpr uint8_t kBackspace = 0x08;
  WriteConsoleDevice(&kSpace, 1);
  const uint16_t p2 = PeekByteAt(kPc98CursorColumnRef);
  const uint16_t q2 = PeekByteAt(kIbmCursorColumnRef);
  WriteConsoleDevice(&kBackspace, 1);
  // The column must move by exactly one and come back; a column of 255 never matches.
  if (p + 1 == p2 && p == PeekByteAt(kPc98CursorColumnRef)) {
    RecordMachineKind(MachineKind::PC98);
    return true;
  }
  if (q + 1 == q2 && q == PeekByteAt(kIbmCursorColumnRef)) {
    RecordMachineKind(MachineKind::IbmDosV);
    return true;
  }
  return false;
}

void GetShadowBuffer() {
  Registers& r = screenInfo.biosRegs;
  r.es = 0xB800;
  r.di = 0x0000;
  r.setAh(0xFE);
  Intr(0x10, r);
  screenInfo.textSegment = r.es;
  screenInfo.textBase = r.di;
}

void ReadIbmVideoState() {
  screenInfo.modeFlags = PeekByteAt(kIbmVideoModeRef) & 0x7F;
  screenInfo.columns = PeekByteAt(kIbmColumnsRef);
  screenInfo.bytesPerRow = static_cast<uint16_t>(screenInfo.columns * 2);
  screenInfo.rows = static_cast<uint8_t>(PeekByteAt(kIbmLastRowRef) + 1);
  // The program starts with the colours of the cell under the cursor.
  Registers& r = screenInfo.biosRegs;
  r.setAh(0x08);
  r.setBh(0);
  Intr(0x10, r);
  screenInfo.ibmAttr = r.ah();
}

static void DetectPc98Layout() {
  ScreenInfo& s = screenInfo;
  s.columns = 80;
  s.bytesPerRow = 160;
  s.rows = static_cast<uint8_t>(PeekByteAt(kPc98LastScrollRowRef) + 1);
  s.textBase = 0;
  s.attrRef = kPc98AttributeRef;
  s.modeFlags = (PeekByteAt(kPc98ModeByteRef) & 0x01) == 0 ? 1 : 0;
  s.pc98BiosBits = PeekWordAt(kPc98LayoutWordRef) & 0x3801;
  Registers& r = s.biosRegs;
  if (s.pc98BiosBits == 0x3000) {  // exactly: 3800h is the E000h layout
    s.biosTextMode = 1;
    r.setAh(0x25);
    r.setAl(0x01);
    Intr(0x18, r);
    s.textSegment = r.dx;
    s.attrSegment = static_cast<uint16_t>(r.dx + (r.cx >> 4));
    return;
  }
  s.modeFlags = static_cast<uint8_t>(s.modeFlags + 4);
  if (s.pc98BiosBits & 0x0800) {
    s.textSegment = 0xE000;
    r.setAh(0x0B);
    Intr(0x18, r);
    if (r.al() & 0x10) s.modeFlags = static_cast<uint8_t>((s.modeFlags & 0xFE) + 2);
  } else {
    s.textSegment = 0xA000;
  }
  s.attrSegment = static_cast<uint16_t>(s.textSegment + 0x200);
}

void DetectMachine() {
  screenInfo.isPc98 = 0;
  screenInfo.isIbmDosV = 0;
  screenInfo.biosTextMode = 0;
  if (!ProbeMachineKind()) {
    // The console is not started: the runtime's own output carries the message.
    WriteStandardOutputLine("Unknown Computer type.");
    Halt(1);
  }
  if (screenInfo.isPc98) {
    DetectPc98Layout();
    return;
  }
  screenInfo.attrRef = kIbmAttrRef;
  GetShadowBuffer();
  ReadIbmVideoState();
}
