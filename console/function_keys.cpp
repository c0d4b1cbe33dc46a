/*
 * Keeps the texts of the programmable keys and draws the IBM label row. On PC-98 a read or change
 * of a text passes through the program's one service buffer and INT DCh; on IBM the same calls
 * work on FunctionKeyTable, and SetFunctionKey then rebuilds both label images and redraws a
 * visible row. consoleState.labelState (0 hidden, 1 normal, 2 shift) ties the main program to
 * KeyboardHook, which runs inside INT 09h and may redraw the row, so SetFunctionKey, SetKeyLine
 * and ClearFunctionKeys hold interrupts off while they work on that state.
 */
#include "console/function_keys.h"

#include <algorithm>
#include <cstring>

#include "base/key_numbers.h"
#include "base/services.h"
#include "console/control_codes.h"
#include "console/window.h"
#include "hardware/escape_writer.h"
#include "hardware/screen_info.h"
#include "hardware/video.h"

KeyText FunctionKeyTable[kFunctionKeys];
uint16_t normalLabels[kLabelCells];
uint16_t shiftLabels[kLabelCells];
uint8_t shiftMask = 0x03;
FarPtr savedKeyboardVector;

namespace {

constexpr uint16_t kSingleKeyBytes = 16;  // the key service's buffer for one key: text and a zero
static_assert(kKeyTableBytes <= kProgramServiceBufferBytes);

struct EditKeyDefault {
  uint8_t key;
  uint8_t code;
};
// In the order they are set.
constexpr EditKeyDefault kEditKeyDefaults[] = {
    {kKeyUp, kCodeCtrlE},     // row up
    {kKeyDown, kCodeCtrlX},   // row down
    {kKeyRight, kCodeCtrlD},
    {kKeyLeft, kCodeCtrlS},
    {kKeyRollUp, kCodeCtrlC},
    {kKeyRollDown, 0x12},     // Ctrl-R
    {kKeyIns, kCodeCtrlV},    // insert mode
    {kKeyDel, kCodeDelete},
    {kKeyClr, kCodeCtrlL},    // clear
    {kKeyHome, 0x0B},         // Ctrl-K
    {kKeyHelp, kCodeHook},    // the editor's hook
};
static_assert(sizeof(kEditKeyDefaults) / sizeof(kEditKeyDefaults[0]) == 11, "keys 21-31");

// The hook must not draw a half-built image: the keyboard interrupt waits meanwhile.
class KeyboardMasked {
 public:
  KeyboardMasked() { DisableInterrupts(); }
  // Interrupts are enabled without a look at their state before, so one instance should not live
  // inside another.
  ~KeyboardMasked() { EnableInterrupts(); }
  KeyboardMasked(const KeyboardMasked&) = delete;
  KeyboardMasked& operator=(const KeyboardMasked&) = delete;
};

void ToServiceBuffer(const uint8_t* bytes, uint16_t count) {
  const FarPtr b = kProgramServiceBufferRef;
  for (uint16_t i = 0; i < count; ++i) PokeByte(b.segment, static_cast<uint16_t>(b.offset + i), bytes[i]);
}

void FromServiceBuffer(uint8_t* bytes, uint16_t count) {
  const FarPtr b = kProgramServiceBufferRef;
  for (uint16_t i = 0; i < count; ++i) bytes[i] = PeekByte(b.segment, static_cast<uint16_t>(b.offset + i));
}

// Labels 1-10 map to keys 1-10 or 11-20, labels 11 and 12 to F11 and F12, whose numbers lie apart:
// with shift, j = 12 gives 34 + 1 = 35.
uint16_t LabelKey(bool shift, int j) {
  if (j <= 10) return static_cast<uint16_t>(shift ? j + 10 : j);
  return static_cast<uint16_t>((shift ? 34 : 32) + (j - 11));
}

// Gaps between labels stay 0. A marked text shows the five bytes after FEh, any other its first
// five; short ones are filled with spaces, so "A" at label 2 gives cell F041h and four of F020h
// from cell 6 on.
void BuildImage(uint16_t (&image)[kLabelCells], bool shift) {
  std::fill(std::begin(image), std::end(image), uint16_t{0});
  for (int j = 1; j <= 12; ++j) {
    KeyText s;
    GetFunctionKey(LabelKey(shift, j), s);
    const size_t first = (!s.empty() && s[0] == labelMarker) ? 1 : 0;
    for (size_t i = 0; i < kLabelWidth; ++i) {
      const uint8_t b = first + i < s.size() ? s[first + i] : ' ';
      image[LabelColumns[j - 1] + i] = static_cast<uint16_t>(kLabelAttr + b);
    }
  }
}

void Pc98SetFunctionKey(uint16_t key, const KeyText& t) {
  if (key < 1 || key > kPc98FunctionKeys) return;
  uint8_t buffer[kSingleKeyBytes] = {};
  // At most 15 bytes go into the 16, so a zero always ends the text.
  size_t n = t.size();
  if (key >= kFirstEditKey) n = std::min<size_t>(n, kEditKeyBytes);
  std::memcpy(buffer, t.data(), n);
  ToServiceBuffer(buffer, kSingleKeyBytes);
  CallKeyService(kProgramServiceBufferRef, key, kDcSetKeys);
}

void IbmSetFunctionKey(uint16_t key, const KeyText& t) {
  if (key < 1 || key > kFunctionKeys) return;
  KeyboardMasked masked;
  FunctionKeyTable[key - 1] = t;
  BuildKeyLabels();
  if (consoleState.labelState != 0) ShowKeyLabels(consoleState.labelState);
}

}  // namespace

void CallKeyService(FarPtr buffer, uint16_t ax, uint8_t function) {
  Registers r;
  r.setCl(function);
  r.ax = ax;
  r.ds = buffer.segment;
  r.dx = buffer.offset;
  Intr(kIntPc98DosExt, r);
}

void GetFunctionKey(uint16_t key, KeyText& text) {
  // Cleared first, so a number outside the range and an unprogrammed key both give an empty text.
  text.Clear();
  if (!screenInfo.isPc98) {
    if (key >= 1 && key <= kFunctionKeys) text = FunctionKeyTable[key - 1];
    return;
  }
  // Key 0 would ask for the whole record: it is no key, and the buffer holds one.
  if (key < 1 || key > kPc98FunctionKeys) return;
  CallKeyService(kProgramServiceBufferRef, key, kDcGetKeys);
  uint8_t buffer[kSingleKeyBytes];
  FromServiceBuffer(buffer, kSingleKeyBytes);
  for (size_t i = 0; i < KeyText::kCapacity && buffer[i] != 0; ++i) text.Append(buffer[i]);
}

void SetFunctionKey(uint16_t key, const Str255& text) {
  KeyText t;
  t.Append(text.data(), text.size());  // the first 15 bytes
  if (screenInfo.isPc98)
    Pc98SetFunctionKey(key, t);
  else
    IbmSetFunctionKey(key, t);
}

void SaveFunctionKeys(uint8_t (&buffer)[kKeyTableBytes]) {
  if (!screenInfo.isPc98) {
    std::memcpy(buffer, static_cast<const void*>(FunctionKeyTable), kKeyTableBytes);
    return;
  }
  CallKeyService(kProgramServiceBufferRef, 0, kDcGetKeys);
  FromServiceBuffer(buffer, kKeyTableBytes);
}

void RestoreFunctionKeys(const uint8_t (&buffer)[kKeyTableBytes]) {
  if (!screenInfo.isPc98) {
    // Only the table changes here; the label images follow at the next BuildKeyLabels, as in
    // SetKeyLine(1).
    std::memcpy(static_cast<void*>(FunctionKeyTable), buffer, kKeyTableBytes);
    return;
  }
  ToServiceBuffer(buffer, kKeyTableBytes);
  CallKeyService(kProgramServiceBufferRef, 0, kDcSetKeys);
}

uint8_t GetKeyLine() {
  if (screenInfo.isPc98) return PeekByteAt(kPc98KeyLineStateRef);
  return consoleState.labelState != 0 ? 1 : 0;
}

void SetKeyLine(uint8_t on) {
  int16_t x, y;
  GetCursorPos(x, y);
  if (screenInfo.isPc98) {
    PutEscapeSequence(Str255(on == 0 ? "[>1h" : "[>1l"));
  } else {
    KeyboardMasked masked;
    if (on != 0) {
      BuildKeyLabels();
      const ConsoleWindow& w = consoleState.window;
      // The window's text moves up a row before the labels take the screen's bottom row. With the
      // labels already showing, a second call must not scroll again.
      if (consoleState.labelState == 0) ScrollUp(w.left, w.top, w.right, w.bottom, 1);
      ShowKeyLabels(1);
    } else if (consoleState.labelState != 0) {
      ShowKeyLabels(0);
    }
  }
  FullScreenWindow();
  // FullScreenWindow replaces the window, so the position read at the top is set again in the new
  // one.
  SetCursorPos(x, y);
}

void SetDefaultEditKeys() {
  for (const EditKeyDefault& d : kEditKeyDefaults) {
    Str255 text;
    text.Append(d.code);
    SetFunctionKey(d.key, text);
  }
}

void ClearFunctionKeys() {
  KeyboardMasked masked;
  // With the state at 0 KeyboardHook draws nothing, whatever the old images still hold.
  consoleState.labelState = 0;
  for (KeyText& t : FunctionKeyTable) t = KeyText();
}

void BuildKeyLabels() {
  BuildImage(normalLabels, false);
  BuildImage(shiftLabels, true);
}

void ShowKeyLabels(int16_t which) {
  const uint8_t row = static_cast<uint8_t>(screenInfo.rows - 1);
  PutCells(CellOffset(0, row), 0x20, 0x00, screenInfo.columns);
  if (which >= 1) {
    // On a screen narrower than the image the labels are cut at its right edge.
    PutBlock(ScreenBlock{kLabelCells, 1, which == 1 ? normalLabels : shiftLabels}, kLabelColumn, row);
    // The guard keeps the subtraction from wrapping. With 80 columns 76 remain and all 74 cells
    // are refreshed; with 40 columns only 36.
    if (screenInfo.columns > kLabelColumn)
      RefreshCells(CellOffset(kLabelColumn, row),
                   std::min<uint16_t>(kLabelCells, static_cast<uint16_t>(screenInfo.columns - kLabelColumn)));
  }
  consoleState.labelState = static_cast<uint8_t>(which);
}

void KeyboardHook() {
  CallInterruptCode(savedKeyboardVector);  // the BIOS handles the key first
  // Asked only after the previous handler has run, since that handler brings the shift flags up to
  // date. The row is redrawn only when Shift changes state, and not at all while labelState is 0.
  const bool shifted = (GetShiftState() & shiftMask) != 0;
  if (consoleState.labelState == 1 && shifted)
    ShowKeyLabels(2);
  else if (consoleState.labelState == 2 && !shifted)
    ShowKeyLabels(1);
}

uint8_t GetShiftState() {
  Registers r;
  if (screenInfo.isPc98) {
    r.setAh(kPc98ShiftKeys);
    Intr(kIntPc98Bios, r);
  } else {
    r.setAh(kIbmExtShiftFlags);
    Intr(kIntIbmKeyboard, r);
  }
  return r.al();
}
