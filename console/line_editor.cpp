/*
 * Edits one input line in the window: EditLine takes keys from GetKey, HandleKey acts on each, and
 * the loop ends when the key is, or has been turned into, CR. The text lives in the shared
 * EditBuffer and gets CR LF at its end. cursorIndex, the number of bytes before the cursor, and
 * the console cursor must move together, one cell a byte with fillers skipped. After a change of
 * the text RedrawTail draws what follows the cursor and blanks what is left up to the old end; the
 * rows remembered in EditState move along when the window scrolls.
 */
#include "console/line_editor.h"

#include <cstring>
#include <memory>
#include <new>

#include "base/shift_jis.h"
#include "console/char_output.h"
#include "console/control_codes.h"
#include "console/key_reader.h"
#include "console/window.h"
#include "hardware/attributes.h"
#include "hardware/video.h"
#include "runtime/program.h"

EditBufferRecord EditBuffer;
uint8_t LineMax = 255;
KeySet TerminatorKeys;
KeySet AcceptedKeys;
uint8_t ClearOnFirstKey = 0;
uint8_t InsertMode = 1;
EditProcedure EditHook = nullptr;
uint8_t HookByte = 0;
uint8_t LastTerminator = 0;

namespace {

constexpr uint8_t kNotDrawn = 0xFF;

constexpr uint16_t kInsertForm = 0x18C3;     // visible, blinking, half height
constexpr uint16_t kOverwriteForm = 0x20C3;  // visible, blinking, a full block
constexpr uint16_t kInsertHeight = 0x1800;
constexpr uint16_t kOverwriteHeight = 0x2000;

void NoHook() {}

// Save areas of the hook, innermost first; a hook may edit a line with a hook of its own.
struct SaveArea {
  uint8_t lineBytes[kLineBytes];
  int16_t lineLength;
  uint16_t lineMax;
  std::unique_ptr<SaveArea> outer;
};
std::unique_ptr<SaveArea> saveAreas;

uint8_t* Line() { return EditBuffer.lineBytes; }
int16_t& Length() { return EditBuffer.lineLength; }

uint8_t CellUnderCursor() { return static_cast<uint8_t>(ReadCell(CellOffset(consoleState.cursorCol, consoleState.cursorRow))); }

void MoveLeft() { CursorLeft(); }

// A filler in the last column stands for no byte of the line, so the cursor steps on to the next
// row's first cell.
void MoveRight() {
  CursorAdvance();
  if (CellUnderCursor() == fillerCode) CursorAdvance();
}

void Bell() { PutChar(kCodeBell); }

void PlaceCursor(uint8_t col, uint8_t row) {
  consoleState.cursorCol = col;
  consoleState.cursorRow = row;
}

// A remembered row moves up with the window; one that would leave it stays at its top.
void RowScrolled(uint8_t& row) {
  if (row > consoleState.window.top) --row;
}

// The line's start scrolled up by one row. Once it has left the window, the window's
// top-left cell is the first cell of the line still shown.
void StartScrolled(EditState& e) {
  if (e.startRow > consoleState.window.top)
    --e.startRow;
  else
    e.startCol = consoleState.window.left;
}

// Each scroll of the window is counted: every row the edit remembers moves with it.
void AccountScroll(EditState& e, uint8_t& savedRow) {
  if (!consoleState.windowScrolled) return;
  // Cleared here so that one scroll moves the remembered rows once; the flag cannot count two, so
  // callers check after each output.
  consoleState.windowScrolled = 0;
  RowScrolled(savedRow);
  StartScrolled(e);
  if (e.tailEndCol != kNotDrawn) RowScrolled(e.tailEndRow);
}

bool Before(uint8_t col, uint8_t row, uint8_t col2, uint8_t row2) {
  return row < row2 || (row == row2 && col < col2);
}

// Works with the old length, so InsertGap and RemoveBytes change Length only afterwards. With
// Length 5, InsertGap(2, 1) moves bytes 2-4 to 3-5 and leaves Length 6.
void MoveBytes(int16_t from, int16_t to) {
  std::memmove(Line() + to, Line() + from, static_cast<size_t>(Length() - from));
}

void InsertGap(int16_t at, int16_t width) {
  MoveBytes(at, static_cast<int16_t>(at + width));
  Length() = static_cast<int16_t>(Length() + width);
}

void RemoveBytes(int16_t at, int16_t width) {
  MoveBytes(static_cast<int16_t>(at + width), at);
  Length() = static_cast<int16_t>(Length() - width);
}

// The part of an initial text that typing could have entered (see the header).
Str255 EnterableText(const Str255& text) {
  Str255 kept;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = text[i];
    if (IsShiftJisLead(b)) {
      if (i + 1 >= text.size()) break;
      kept.Append(text.data() + i, 2);
      i += 2;
      continue;
    }
    if (b < 0x20 || b == kCodeDelete) break;
    kept.Append(b);
    ++i;
  }
  return kept;
}

void SetLineTo(const Str255& text) {
  std::memcpy(Line(), text.data(), text.size());
  Length() = static_cast<int16_t>(text.size());
}

void BackToStart(EditState& e) {
  e.cursorIndex = 0;
  PlaceCursor(e.startCol, e.startRow);
  RedrawTail(e);
}

void Cancel(EditState& e) {
  SetLineTo(e.initial);
  BackToStart(e);
  FinishLine(e);
}

void ClearLine(EditState& e) {
  Length() = 0;
  BackToStart(e);
}

void ToggleInsert(EditState& e) {
  e.insert = !e.insert;
  SetCursorForm(e.insert ? kInsertHeight : kOverwriteHeight);
}

// State 1 means the byte before cursorIndex is a lead, so the cursor would stand on a trail byte.
// In 41h 82h A0h from index 3: index 2 gives state 1, index 1 gives 0, and the step ends there.
void CharacterLeft(EditState& e) {
  if (e.cursorIndex < 1) return;
  do {
    --e.cursorIndex;
    MoveLeft();
  } while (e.cursorIndex != 0 && DbcsByteState(Line(), e.cursorIndex) == 1);
}

void CharacterRight(EditState& e) {
  if (e.cursorIndex >= Length()) return;
  do {
    ++e.cursorIndex;
    MoveRight();
  } while (DbcsByteState(Line(), e.cursorIndex) == 1);
}

// One byte left, and over a filler that the step left stopped on.
void ByteLeftOverFiller(EditState& e) {
  --e.cursorIndex;
  MoveLeft();
  if (CellUnderCursor() == fillerCode) CursorLeft();
}

void ToStart(EditState& e) {
  while (e.cursorIndex > 0) ByteLeftOverFiller(e);
}

void ToEnd(EditState& e) {
  while (e.cursorIndex < Length()) {
    ++e.cursorIndex;
    MoveRight();
  }
}

int16_t WindowWidth() { return static_cast<int16_t>(consoleState.window.right - consoleState.window.left + 1); }

void OffTrailByte(EditState& e) {
  if (DbcsByteState(Line(), e.cursorIndex) == 1) {
    --e.cursorIndex;
    MoveLeft();
  }
}

// One row is a window's width of bytes: with width 80, index 100 goes to 20, while index 79 has no
// full row before it and rings.
void RowUp(EditState& e) {
  const int16_t w = WindowWidth();
  if (e.cursorIndex < w) return Bell();
  for (int16_t i = 0; i < w; ++i) ByteLeftOverFiller(e);
  OffTrailByte(e);
}

void RowDown(EditState& e) {
  const int16_t w = WindowWidth();
  if (Length() - e.cursorIndex < w) return Bell();
  for (int16_t i = 0; i < w; ++i) {
    ++e.cursorIndex;
    MoveRight();
  }
  OffTrailByte(e);
}

// CR LF after the text, the cursor behind them.
void AppendLineEnd(EditState& e) {
  // The two bytes come on top of LineMax: a full line of 255 ends at Length 257, which the buffer
  // must hold.
  Length() = static_cast<int16_t>(Length() + 2);
  e.cursorIndex = Length();
  Line()[Length() - 2] = kCodeReturn;
  Line()[Length() - 1] = kCodeLineFeed;
}

void WriteLineEnd() {
  PutChar(kCodeReturn);
  PutChar(kCodeLineFeed);
}

void Accept(EditState& e) {
  AppendLineEnd(e);
  WriteLineEnd();
  LastTerminator = kCodeReturn;
}

void CallHook() {
  uint8_t hc, hr;
  GetHardwareCursor(hc, hr);
  const uint8_t h = HookByte;
  // The hook may edit a line itself, in the same EditBuffer and with its own LineMax, so both are
  // put aside first. EditState is local to EditLine and needs no saving.
  SaveEditLine();
  LineMax = 255;
  EditHook();
  RestoreEditLine();
  HookByte = h;
  // EditLine sets the hardware cursor after each key, so the place read before the hook is the
  // editing position.
  PlaceCursor(hc, hr);
}

// Overwriting the byte at cursorIndex (1-based: the last one written over): when it was a
// lead byte, its trail byte goes too.
void OverwriteUpTo(EditState& e, int16_t width) {
  // The test below reads the old bytes, so the new ones are written afterwards. With 82h A0h 41h,
  // index 0 and width 1, state 1 at index 1 drops A0h; the caller then replaces 82h.
  e.cursorIndex = static_cast<int16_t>(e.cursorIndex + width);
  if (e.cursorIndex < Length() && DbcsByteState(Line(), e.cursorIndex) == 1) RemoveBytes(e.cursorIndex, 1);
  if (e.cursorIndex > Length()) Length() = e.cursorIndex;
}

void MakeRoom(EditState& e, int16_t width) {
  if (e.insert) {
    InsertGap(e.cursorIndex, width);
    e.cursorIndex = static_cast<int16_t>(e.cursorIndex + width);
  } else {
    OverwriteUpTo(e, width);
  }
}

void DoubleByte(EditState& e) {
  const uint8_t lead = e.key;
  if (e.terminators.Has(lead)) return FinishLine(e);  // the trail byte is the next key
  // Taken before the lead is tested, so a refused character does not leave its trail byte behind
  // as a key.
  e.trail = GetKey();
  if (!e.accepted.Has(lead)) return Bell();
  if (LineMax - 1 <= Length()) return;  // no room: dropped without a bell
  MakeRoom(e, 2);
  Line()[e.cursorIndex - 2] = lead;
  Line()[e.cursorIndex - 1] = e.trail;
  PutChar(lead);
  PutChar(e.trail);
  RedrawTail(e);
}

void SingleByte(EditState& e) {
  if (LineMax <= Length()) return Bell();
  MakeRoom(e, 1);
  Line()[e.cursorIndex - 1] = e.key;
  PutChar(e.key);
  RedrawTail(e);
}

bool EndsHere(EditState& e) {
  if (!e.terminators.Has(e.key)) return false;
  FinishLine(e);
  return true;
}

// TerminatorKeys counts for the four cursor codes, lead bytes and the control codes without a case
// of their own; Escape, Backspace, Delete, Ctrl-L, Ctrl-A, Ctrl-F, Ctrl-V and the hook code keep
// their action even when listed.
void HandleKey(EditState& e) {
  switch (e.key) {
    case kCodeHook:
      return CallHook();
    case kCodeEscape:
      return Cancel(e);
    case kCodeCtrlV:
      return ToggleInsert(e);
    case kCodeCtrlS:
      if (!EndsHere(e)) CharacterLeft(e);
      return;
    case kCodeBackspace:
      if (e.cursorIndex > 0) DeleteLeft(e);
      return;
    case kCodeDelete:
      if (e.cursorIndex < Length()) DeleteAtCursor(e);
      return;
    case kCodeCtrlL:
      return ClearLine(e);
    case kCodeCtrlA:
      return ToStart(e);
    case kCodeCtrlD:
      if (!EndsHere(e)) CharacterRight(e);
      return;
    case kCodeCtrlF:
      return ToEnd(e);
    case kCodeCtrlE:
      if (!EndsHere(e)) RowUp(e);
      return;
    case kCodeCtrlX:
      if (!EndsHere(e)) RowDown(e);
      return;
    case kCodeReturn:
      return Accept(e);
    default:
      break;
  }
  if (IsShiftJisLead(e.key)) return DoubleByte(e);
  if (e.key < 0x20) {
    if (!EndsHere(e)) Bell();
    return;
  }
  if (e.accepted.Has(e.key)) return SingleByte(e);
  Bell();
  // The keys waiting behind a refused one go too, so pasted text does not carry on with a gap.
  FlushKeys();
}

void ShowInitialText(EditState& e, int16_t startPos) {
  const int16_t n = static_cast<int16_t>(e.initial.size());
  SetLineTo(e.initial);
  e.cursorIndex = n;
  uint8_t unused = consoleState.cursorRow;
  for (int16_t i = 0; i < n; ++i) {
    PutChar(e.initial[i]);
    AccountScroll(e, unused);
  }
  RedrawTail(e);
  SetHardwareCursor(consoleState.cursorCol, consoleState.cursorRow);
  // startPos counts from 1: with n = 10, startPos 4 takes 7 steps back to index 3, and startPos 11
  // takes none.
  int c = n - startPos + 1;
  c = c < 0 ? 0 : (c > n ? n : c);
  for (int i = 0; i < c; ++i) {
    --e.cursorIndex;
    MoveLeft();
    SetHardwareCursor(consoleState.cursorCol, consoleState.cursorRow);
  }
  if (c > 0 && DbcsByteState(Line(), e.cursorIndex) == 1) {
    --e.cursorIndex;
    MoveLeft();
    SetHardwareCursor(consoleState.cursorCol, consoleState.cursorRow);
  }
}
}  // namespace

// State of byte n - 1: 0 single, 1 lead, 2 trail; 0 for n = 0. The scan starts at the line's first
// byte because a trail byte can have a lead's value: in 82h 81h 41h the states are 1, 2, 0.
uint8_t DbcsByteState(const uint8_t* run, int16_t n) {
  uint8_t s = 0;
  for (int16_t i = 0; i < n; ++i) s = s == 1 ? 2 : (IsShiftJisLead(run[i]) ? 1 : 0);
  return s;
}

void ResetEditOptions() {
  TerminatorKeys.Clear();
  AcceptedKeys.Clear();
  AcceptedKeys.AddRange(0x20, 0xFC);
  ClearOnFirstKey = 0;
  InsertMode = 1;
}

void ResetLineEditor() {
  LineMax = 255;
  Length() = 0;
  ResetEditOptions();
  HookByte = 0;
  EditHook = NoHook;
  saveAreas.reset();
}

void SaveEditLine() {
  std::unique_ptr<SaveArea> area(new (std::nothrow) SaveArea);
  if (!area) RunError(kErrorHeapOverflow, kSiteHeap);
  std::memcpy(area->lineBytes, Line(), kLineBytes);
  area->lineLength = Length();
  area->lineMax = LineMax;
  // The old top must move into the new area first; assigning over saveAreas would free it.
  area->outer = std::move(saveAreas);
  saveAreas = std::move(area);
}

void RestoreEditLine() {
  if (!saveAreas) return;
  std::memcpy(Line(), saveAreas->lineBytes, kLineBytes);
  Length() = saveAreas->lineLength;
  LineMax = static_cast<uint8_t>(saveAreas->lineMax);
  saveAreas = std::move(saveAreas->outer);
}

// Needs the console cursor at cursorIndex's cell and leaves it there, its row corrected for
// scrolls. After one byte of a 10-byte line is deleted, the new end lies one cell before the old,
// and one blank wipes the rest.
void RedrawTail(EditState& e) {
  ConsoleState& s = consoleState;
  if (s.windowScrolled) {
    StartScrolled(e);
    s.windowScrolled = 0;
  }
  const uint8_t sc = s.cursorCol;
  uint8_t sr = s.cursorRow;
  for (int16_t i = e.cursorIndex; i < Length();) {
    i = static_cast<int16_t>(i + PutRun(Line() + i, static_cast<size_t>(Length() - i)));
    AccountScroll(e, sr);  // a run scrolls at most once, at its end
  }
  const uint8_t ec = s.cursorCol, er = s.cursorRow;
  if (e.tailEndCol != kNotDrawn && Before(ec, er, e.tailEndCol, e.tailEndRow)) {
    // The old end lies in the window after the cursor; the bound keeps a stale end from
    // blanking for ever.
    const int cells = WindowWidth() * (s.window.bottom - s.window.top + 1);
    for (int i = 0; i < cells && (s.cursorCol != e.tailEndCol || s.cursorRow != e.tailEndRow); ++i) PutChar(' ');
    s.windowScrolled = 0;
  }
  e.tailEndCol = ec;
  e.tailEndRow = er;
  PlaceCursor(sc, sr);
}

void DeleteLeft(EditState& e) {
  MoveLeft();
  int16_t w = 1;
  // State 1 at cursorIndex - 1 makes the byte left of the cursor a trail byte, so its lead goes
  // with it.
  if (e.cursorIndex >= 2 && DbcsByteState(Line(), static_cast<int16_t>(e.cursorIndex - 1)) == 1) {
    w = 2;
    MoveLeft();
  }
  e.cursorIndex = static_cast<int16_t>(e.cursorIndex - w);
  RemoveBytes(e.cursorIndex, w);
  RedrawTail(e);
}

void DeleteAtCursor(EditState& e) {
  int16_t w = DbcsByteState(Line(), static_cast<int16_t>(e.cursorIndex + 1)) == 1 ? 2 : 1;
  // A width beyond the end would give MoveBytes a negative count, huge as size_t.
  if (w > Length() - e.cursorIndex) w = static_cast<int16_t>(Length() - e.cursorIndex);
  RemoveBytes(e.cursorIndex, w);
  RedrawTail(e);
}

void FinishLine(EditState& e) {
  AppendLineEnd(e);
  // Kept before e.key becomes CR, which is what ends EditLine's loop.
  LastTerminator = e.key;
  e.key = kCodeReturn;
  WriteLineEnd();
}

void EditLine(const Str255& initial, int16_t startPos) {
  EditState e;
  e.initial = EnterableText(initial);
  consoleState.windowScrolled = 0;
  // Copied, then reset, before the first key is read, so the options serve one line and a line
  // edited by the hook starts from the defaults.
  e.terminators = TerminatorKeys;
  e.accepted = AcceptedKeys;
  e.clearFlag = ClearOnFirstKey != 0;
  e.insert = InsertMode != 0;
  ResetEditOptions();
  SetCursorForm(e.insert ? kInsertForm : kOverwriteForm);
  TakeHardwareCursor();
  e.startCol = consoleState.cursorCol;
  e.startRow = consoleState.cursorRow;
  if (e.initial.empty()) {
    Length() = 0;
    e.cursorIndex = 0;
  } else {
    ShowInitialText(e, startPos);
  }
  // The first key is looked at once: given again through GetKey it would pass the break
  // check twice. A scan code GetKey left held stays behind it.
  bool firstTaken = false;
  if (e.clearFlag) {
    e.key = GetKey();
    firstTaken = true;
    // A first key that enters text replaces the initial one; a key not accepted, or a terminator,
    // leaves it for editing.
    if (e.accepted.Has(e.key) && !e.terminators.Has(e.key)) ClearLine(e);
  }
  do {
    if (!firstTaken) e.key = GetKey();
    firstTaken = false;
    HandleKey(e);
    SetHardwareCursor(consoleState.cursorCol, consoleState.cursorRow);
  } while (e.key != kCodeReturn);
  // LineMax is read live while keys come, unlike the copied options, so it goes back only now.
  LineMax = 255;
}
