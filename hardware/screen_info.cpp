#include "hardware/screen_info.h"

#include "base/services.h"
#include "runtime/program.h"
#include "runtime/standard_streams.h"

ScreenInfo screenInfo;

uint8_t MachineAttrByte() { return PeekByte(screenInfo.attrRef.segment, screenInfo.attrRef.offset); }

void SetAttrByte(uint8_t value) {
  if (screenInfo.attrRef == kIbmAttrRef) {
    screenInfo.ibmAttr = value;
    return;
  }
  PokeByte(screenInfo.attrRef.segment, screenInfo.attrRef.offset, value);
}

MachineKind CurrentMachineKind() { return screenInfo.isPc98 ? MachineKind::PC98 : MachineKind::IbmDosV; }

static void RecordMachineKind(MachineKind kind) {
  if (kind == MachineKind::PC98)
    screenInfo.isPc98 = 1;
  else
    screenInfo.isIbmDosV = 1;
}

namespace {

// One family's console cursor in its work area.
struct ConsoleCursorBytes {
  FarPtr column, row, lastRow;
  uint8_t columns;  // 0: read from columnsRef
  FarPtr columnsRef;
};

struct CursorPlace {
  uint8_t col, row;
};

CursorPlace ReadPlace(const ConsoleCursorBytes& c) { return {PeekByteAt(c.column), PeekByteAt(c.row)}; }

// The space moved the column by exactly one and the backspace took it back; a column of
// 255 never matches.
bool MovedByOneAndBack(CursorPlace before, CursorPlace afterSpace, CursorPlace afterBackspace) {
  return before.col + 1 == afterSpace.col && before.col == afterBackspace.col;
}

// From the last column the space wraps to the first column of the next row (or of the last
// row, which scrolled): that too is one cell. The backspace cannot go back across the row.
bool WrappedByOne(const ConsoleCursorBytes& c, CursorPlace before, CursorPlace afterSpace,
                  CursorPlace afterBackspace) {
  const uint8_t columns = c.columns != 0 ? c.columns : PeekByteAt(c.columnsRef);
  const uint8_t lastRow = PeekByteAt(c.lastRow);
  const bool nextRow = afterSpace.row == before.row + 1 || (before.row == lastRow && afterSpace.row == before.row);
  return columns != 0 && before.col == columns - 1 && afterSpace.col == 0 && nextRow &&
         afterBackspace.col == 0 && afterBackspace.row == afterSpace.row;
}

}  // namespace

bool ProbeMachineKind() {
  const ConsoleCursorBytes pc98{kPc98CursorColumnRef, kPc98CursorRowRef, kPc98LastScrollRowRef, kPc98Columns, {}};
  const ConsoleCursorBytes ibm{kIbmCursorColumnRef, kIbmCursorRowRef, kIbmLastRowRef, 0, kIbmColumnsRef};
  const CursorPlace p = ReadPlace(pc98), q = ReadPlace(ibm);
  static constexpr uint8_t kSpace = 0x20;
  static constexpr uint8_t kBackspace = 0x08;
  WriteConsoleDevice(&kSpace, 1);
  const CursorPlace p2 = ReadPlace(pc98), q2 = ReadPlace(ibm);
  WriteConsoleDevice(&kBackspace, 1);
  const CursorPlace p3 = ReadPlace(pc98), q3 = ReadPlace(ibm);
  // A plain move decides first, PC-98 before IBM; a wrap only when neither moved plainly.
  if (MovedByOneAndBack(p, p2, p3)) {
    RecordMachineKind(MachineKind::PC98);
  } else if (MovedByOneAndBack(q, q2, q3)) {
    RecordMachineKind(MachineKind::IbmDosV);
  } else if (WrappedByOne(pc98, p, p2, p3)) {
    RecordMachineKind(MachineKind::PC98);
  } else if (WrappedByOne(ibm, q, q2, q3)) {
    RecordMachineKind(MachineKind::IbmDosV);
  } else {
    return false;
  }
  return true;
}

void GetShadowBuffer() {
  Registers& r = screenInfo.biosRegs;
  r.es = kIbmTextSegment;
  r.di = 0;
  r.setAh(kIbmGetShadowBuffer);
  Intr(kIntIbmVideo, r);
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
  r.setAh(kIbmReadCell);
  r.setBh(0);
  Intr(kIntIbmVideo, r);
  screenInfo.ibmAttr = r.ah();
}

static void DetectPc98Layout() {
  ScreenInfo& s = screenInfo;
  s.columns = kPc98Columns;
  s.bytesPerRow = kPc98Columns * 2;
  s.rows = static_cast<uint8_t>(PeekByteAt(kPc98LastScrollRowRef) + 1);
  s.textBase = 0;
  s.attrRef = kPc98AttributeRef;
  s.modeFlags = (PeekByteAt(kPc98ModeByteRef) & kPc98ModeBit) == 0 ? 1 : 0;
  s.pc98BiosBits = PeekWordAt(kPc98LayoutWordRef) & kPc98LayoutMask;
  Registers& r = s.biosRegs;
  if (s.pc98BiosBits == kPc98LayoutBiosText) {  // exactly: 3800h is the E000h layout
    s.biosTextMode = 1;
    r.setAh(kPc98TextPlanes);
    r.setAl(kPc98TextPlanesWhere);
    Intr(kIntPc98Bios, r);
    s.textSegment = r.dx;
    s.attrSegment = static_cast<uint16_t>(r.dx + (r.cx >> 4));
    return;
  }
  s.modeFlags = static_cast<uint8_t>(s.modeFlags + 4);
  if (s.pc98BiosBits & kPc98LayoutE000) {
    s.textSegment = kPc98TextSegmentE000;
    r.setAh(kPc98CrtMode);
    Intr(kIntPc98Bios, r);
    if (r.al() & kPc98CrtBit4) s.modeFlags = static_cast<uint8_t>((s.modeFlags & 0xFE) + 2);
  } else {
    s.textSegment = kPc98TextSegmentA000;
  }
  s.attrSegment = static_cast<uint16_t>(s.textSegment + (kPc98AttrSegmentA000 - kPc98TextSegmentA000));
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
