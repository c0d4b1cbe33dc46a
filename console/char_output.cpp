#include "console/char_output.h"

#include "base/shift_jis.h"
#include "console/control_codes.h"
#include "console/key_reader.h"
#include "console/window.h"
#include "hardware/timer.h"
#include "hardware/video.h"
#include "runtime/program.h"

namespace {

constexpr uint8_t kTabWidth = 8;
constexpr uint16_t kBellHz = 1760;  // the beep's pitch

uint8_t ownLeadPending = 0;
uint8_t ownLeadByte = 0;

uint8_t ReadRef(FarPtr ref) {
  if (ref == kOwnLeadPendingRef) return ownLeadPending;
  if (ref == kOwnLeadByteRef) return ownLeadByte;
  return PeekByte(ref.segment, ref.offset);
}

void WriteRef(FarPtr ref, uint8_t value) {
  if (ref == kOwnLeadPendingRef)
    ownLeadPending = value;
  else if (ref == kOwnLeadByteRef)
    ownLeadByte = value;
  else
    PokeByte(ref.segment, ref.offset, value);
}

uint16_t CursorOffset() { return CellOffset(consoleState.cursorCol, consoleState.cursorRow); }

// A two-cell character in the last column: the filler there, the character on the next
// row. In a window one column wide it fits nowhere: the filler stands for it.
bool MakeRoomForTwoCells(uint8_t attr) {
  const ConsoleState& s = consoleState;
  if (s.cursorCol != s.window.right) return true;
  PutCells(CursorOffset(), fillerCode, attr, 1);
  CursorAdvance();
  return s.window.left != s.window.right;
}

void PutPc98Pair(uint8_t lead, uint8_t trail, uint8_t attr) {
  const uint16_t jis = ShiftJisToJis(lead, trail);
  if (IsOneCellJisRow(static_cast<uint8_t>(jis >> 8))) {
    PutCells(CursorOffset(), jis, attr, 1);
    CursorAdvance();
    return;
  }
  if (!MakeRoomForTwoCells(attr)) return;
  PutCells(CursorOffset(), jis, attr, 1);  // both halves
  CursorAdvance();
  CursorAdvance();
}

void PutIbmPair(uint8_t lead, uint8_t trail, uint8_t attr) {
  if (!MakeRoomForTwoCells(attr)) return;
  const uint16_t offset = CursorOffset();
  const uint16_t at = static_cast<uint16_t>(screenInfo.textBase + offset);
  PokeWord(screenInfo.textSegment, at, static_cast<uint16_t>(attr << 8 | lead));
  PokeWord(screenInfo.textSegment, static_cast<uint16_t>(at + 2), static_cast<uint16_t>(attr << 8 | trail));
  RefreshCells(offset, 2);
  CursorAdvance();
  CursorAdvance();
}

// The run of keys whose bell has rung (see KeyRun); 0 is none.
uint32_t bellRun = 0;

// A bell while keys wait (a paste past a full line, one bell per key) must not hold the
// program: it sounds at once, and one bell stands for the whole run of keys, its last key
// included. A bell with nothing waiting and no run behind it keeps its full length.
void RingBell() {
  if (bellRun == KeyRun()) return;  // looked at first: the run's last key finds no key behind it
  const bool keysWait = KeyWaiting();
  if (keysWait) bellRun = KeyRun();
  if (screenInfo.isPc98) {
    Registers r;
    r.setAl(kCodeBell);
    Intr(kIntFastConsole, r);  // the DOS console's own bell
  } else if (keysWait) {
    ToneOn(kBellHz);
    ToneOff();
  } else {
    Beep();
  }
}

void PutSingle(uint8_t ch, uint8_t attr) {
  ConsoleState& s = consoleState;
  const ConsoleWindow& w = s.window;
  switch (ch) {
    case kCodeLineFeed:
      if (s.cursorRow >= w.bottom)
        ScrollUp(w.left, w.top, w.right, w.bottom, 1);
      else
        ++s.cursorRow;
      return;
    case kCodeReturn:
      s.cursorCol = w.left;
      return;
    case kCodeTab:
      for (int n = (s.cursorCol - w.left) & (kTabWidth - 1); n < kTabWidth; ++n) PutChar(' ');
      return;
    case kCodeBackspace:
      CursorLeft();
      return;
    case kCodeClearWindow:
      ClearWindow();
      return;
    case kCodeBell:
      RingBell();
      return;
    default:
      PutCells(CursorOffset(), ch, attr, 1);
      CursorAdvance();
      return;
  }
}

// Looks at the next waiting code and takes only Ctrl-S or Ctrl-C: every other key stays
// for the reader. Ctrl-S pauses until one more code comes, which is taken too.
void BreakCheck() {
  uint8_t k;
  if (!consoleState.breakCheck || !PeekKey(k)) return;
  if (k == kCodeCtrlS) {
    WaitRawKey();
    do k = WaitRawKey();
    while (k == kCodeCtrlS);
  }
  if (k == kCodeCtrlC) Halt(1);
}

// A byte that PutChar draws as one cell and the cursor's step right.
bool DrawnAsOneCell(uint8_t ch) {
  switch (ch) {
    case kCodeLineFeed:
    case kCodeReturn:
    case kCodeTab:
    case kCodeBackspace:
    case kCodeClearWindow:
    case kCodeBell:
      return false;
    default:
      return !IsShiftJisLead(ch);
  }
}

// Ctrl-S or Ctrl-C waits for the break check.
bool BreakKeyWaits() {
  uint8_t k;
  return consoleState.breakCheck && PeekKey(k) && (k == kCodeCtrlS || k == kCodeCtrlC);
}

}  // namespace

size_t PutRun(const uint8_t* bytes, size_t count) {
  ConsoleState& s = consoleState;
  if (!DrawnAsOneCell(bytes[0]) || LeadPending() || s.cursorCol > s.window.right) {
    PutChar(bytes[0]);
    return 1;
  }
  // Up to the row's last cell, whose step may wrap or scroll; a break key found after a
  // byte ends the run there, so that what came before it is shown before the check acts.
  const size_t most = std::min<size_t>(count, s.window.right - s.cursorCol + 1u);
  size_t n = 1;
  bool breakKey = BreakKeyWaits();
  while (!breakKey && n < most && DrawnAsOneCell(bytes[n])) {
    ++n;
    breakKey = BreakKeyWaits();
  }
  PutText(CursorOffset(), bytes, static_cast<uint16_t>(n), AttrByte());
  s.cursorCol = static_cast<uint8_t>(s.cursorCol + n - 1);
  CursorAdvance();
  if (breakKey) BreakCheck();
  return n;
}

uint8_t LeadPending() { return ReadRef(consoleState.leadPendingRef); }
void SetLeadPending(uint8_t value) { WriteRef(consoleState.leadPendingRef, value); }

void PutChar(uint8_t ch) {
  const uint8_t attr = AttrByte();
  if (LeadPending()) {
    SetLeadPending(0);
    const uint8_t lead = ReadRef(consoleState.leadByteRef);
    if (screenInfo.isPc98)
      PutPc98Pair(lead, ch, attr);
    else
      PutIbmPair(lead, ch, attr);
  } else if (IsShiftJisLead(ch)) {
    SetLeadPending(1);
    WriteRef(consoleState.leadByteRef, ch);
  } else {
    PutSingle(ch, attr);
  }
  BreakCheck();
}
