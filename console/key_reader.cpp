#include "console/key_reader.h"

#include <array>
#include <bitset>

#include "base/key_numbers.h"
#include "base/services.h"
#include "console/control_codes.h"
#include "console/function_keys.h"
#include "console/window.h"
#include "hardware/screen_info.h"
#include "runtime/program.h"

uint8_t keyHeld = 0;
uint8_t heldKey = 0;
Str255 TypeAheadBuffer;

namespace {

// Keys that came one after another, each found waiting, are one run; the run ends when a
// poll finds none.
uint32_t keyRunNumber = 1;
bool runGoing = false;

constexpr uint8_t kLabelWordEnd = 0x20;  // the label word is the bytes above a space

// Key number n's scan code at n - 1.
constexpr std::array<uint8_t, kFunctionKeys> MakeScanCodes() {
  std::array<uint8_t, kFunctionKeys> t{};
  for (uint8_t i = 0; i < kShiftedKeyDistance; ++i) {
    t[kKeyF1 - 1 + i] = static_cast<uint8_t>(kScanF1 + i);
    t[kKeyShiftF1 - 1 + i] = static_cast<uint8_t>(kScanShiftF1 + i);
  }
  t[kKeyRollUp - 1] = kScanPgUp;
  t[kKeyRollDown - 1] = kScanPgDn;
  t[kKeyIns - 1] = kScanIns;
  t[kKeyDel - 1] = kScanDel;
  t[kKeyUp - 1] = kScanUp;
  t[kKeyLeft - 1] = kScanLeft;
  t[kKeyRight - 1] = kScanRight;
  t[kKeyDown - 1] = kScanDown;
  t[kKeyClr - 1] = kScanEnd;
  t[kKeyHelp - 1] = 0x00;  // no IBM key: the scan code 0
  t[kKeyHome - 1] = kScanHome;
  t[kKeyF11 - 1] = kScanF11;
  t[kKeyF11] = kScanF12;
  t[kKeyF11 + 1] = kScanShiftF11;
  t[kKeyF11 + 2] = kScanShiftF12;
  return t;
}
constexpr std::array<uint8_t, kFunctionKeys> kScanCodes = MakeScanCodes();
static_assert(kScanCodes[22] == 0x52 && kScanCodes[34] == 0x88);

ScanCodes MakeScanCodeList() {
  ScanCodes list;
  list.Append(kScanCodes.data(), kScanCodes.size());
  return list;
}

// The console poll: INT 21h AH=06h DL=FFh, which never waits; ZF set: no key.
bool PollDos(uint8_t& code) {
  Registers r;
  r.setAh(kDosDirectConsole);
  r.setDl(kDosPollKey);
  Intr(kIntDos, r);
  if (r.flags & kZeroFlag) return false;
  code = r.al();
  return true;
}

void DosIdle() {
  Registers r;
  Intr(kIntDosIdle, r);
}

uint16_t FunctionKeyOfScan(uint8_t scan) {
  for (uint16_t n = 1; n <= ScanCodeList.size(); ++n)
    if (ScanCodeList[n - 1] == scan) return n;
  return 0;
}

// Which codes of the TypeAheadBuffer a function key's expansion queued, by position: they
// are delivered as they are, so a text that queues 00h is not taken for a key to expand.
std::bitset<Str255::kCapacity> fromExpansion;
// Where the held code came from.
bool heldFromExpansion = false;
bool heldIsScanCode = false;  // IBM: the scan code of an extended key, given back by GetKey

void TakeFromTypeAhead() {
  heldKey = TypeAheadBuffer[0];
  heldFromExpansion = fromExpansion[0];
  heldIsScanCode = false;
  std::memmove(TypeAheadBuffer.bytes, TypeAheadBuffer.bytes + 1, TypeAheadBuffer.length - 1u);
  --TypeAheadBuffer.length;
  fromExpansion >>= 1;
  keyHeld = 1;
}

void Queue(uint8_t code, bool expansion) {
  if (TypeAheadBuffer.length >= Str255::kCapacity) return;
  fromExpansion[TypeAheadBuffer.length] = expansion;
  TypeAheadBuffer.Append(code);
}

void QueueText(const Str255& text, bool expansion) {
  bool caret = false;
  for (uint8_t b : text.view()) {
    if (caret) {
      Queue(b & 0x1F, expansion);
      caret = false;
    } else if (b == '~') {
      Queue(kCodeReturn, expansion);
    } else if (b == '^') {
      caret = true;
    } else {
      Queue(b, expansion);
    }
  }
}

// WaitRawKey, also saying whether an expansion queued the code.
uint8_t WaitCode(bool& expansion) {
  const uint8_t k = WaitRawKey();
  expansion = heldFromExpansion;
  return k;
}

}  // namespace

const ScanCodes ScanCodeList = MakeScanCodeList();

bool KeyWaiting() {
  if (keyHeld) return true;
  if (!TypeAheadBuffer.empty()) {
    TakeFromTypeAhead();
    return true;
  }
  if (!PollDos(heldKey)) {
    if (runGoing) ++keyRunNumber;
    runGoing = false;
    return false;
  }
  heldFromExpansion = heldIsScanCode = false;
  keyHeld = 1;
  runGoing = true;
  return true;
}

uint32_t KeyRun() { return keyRunNumber; }

bool PeekKey(uint8_t& code) {
  if (!KeyWaiting()) return false;
  // IBM: the code after an extended key's 00h is its scan code, not a key of its own.
  if (heldIsScanCode || (!screenInfo.isPc98 && heldKey == 0)) return false;
  code = heldKey;
  return true;
}

uint8_t WaitRawKey() {
  // Between polls DOS hears that the program is idle, as in DOS's own console input: the
  // machine can tell a wait for a key from a poll that only asks.
  while (!KeyWaiting()) DosIdle();
  keyHeld = 0;
  return heldKey;
}

uint8_t GetKey() {
  bool expansion;
  uint8_t k = WaitCode(expansion);
  if (consoleState.breakCheck) {
    if (k == kCodeCtrlS) k = WaitCode(expansion);  // the pause ends with the next code, delivered instead
    if (k == kCodeCtrlC) Halt(1);
  }
  // A code that an expansion queued is delivered as it is: read again as a key to expand,
  // a text that queues 00h and a scan code would expand for ever.
  if (screenInfo.isPc98 || k != 0 || expansion) return k;
  const uint8_t scan = WaitRawKey();
  const uint16_t n = FunctionKeyOfScan(scan);
  uint8_t expanded;
  if (n > 0 && ExpandFunctionKey(n, expanded)) return expanded;
  PushBackKey(scan);
  heldIsScanCode = true;
  return 0;
}

void PushBackKey(uint8_t key) {
  heldKey = key;
  heldFromExpansion = heldIsScanCode = false;
  keyHeld = 1;
}

void QueueKeyText(const Str255& text) { QueueText(text, false); }

void FlushKeys() {
  while (KeyWaiting()) GetKey();
}

bool ExpandFunctionKey(uint16_t n, uint8_t& key) {
  KeyText d;
  GetFunctionKey(n, d);
  if (d.empty()) return false;
  size_t i = 0;
  if (d[0] == labelMarker) {  // skip the marker, the label word and the spaces after it
    while (i < d.size() && d[i] > kLabelWordEnd) ++i;
    while (i < d.size() && d[i] == kLabelWordEnd) ++i;
  }
  key = i < d.size() ? d[i] : ' ';
  Str255 rest;
  if (i + 1 < d.size()) rest.Append(d.data() + i + 1, d.size() - i - 1);
  QueueText(rest, true);
  return true;
}

void ResetKeyReader() {
  keyHeld = 0;
  heldKey = 0;
  heldFromExpansion = heldIsScanCode = false;
  TypeAheadBuffer.Clear();
  fromExpansion.reset();
  ++keyRunNumber;
  runGoing = false;
}
