/*
 * Turns the raw bytes a terminal sends into TerminalKey entries appended to the caller's list.
 * Feed hands bytes singly to Take, which sends them to the paste reader, to the escape sequence
 * being collected, or to the UTF-8 text reader. A collected sequence is decoded again from its
 * start as it grows, until DecodeSequence calls it complete. Unfinished input stays in the decoder
 * between calls, so a key may be split over several reads; once no more input will come, Flush
 * must be called to release it. Modifier state reported by kitty-style events is kept in a
 * ModifierReport across sequences.
 */
#include "hosts/key_decoder.h"

#include <algorithm>
#include <string_view>

#include "hosts/text_to_utf8.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7F;
constexpr size_t kLongestSequence = 40;  // longer is no key: dropped
// Has no ESC because TryHeld compares it with the held bytes after their ESC; kPasteEnd has one
// because TakePasted matches the raw bytes.
constexpr std::string_view kPasteStart = "[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Keys named by the final byte of CSI or SS3 ("[A", "OA", "[1;5A"), with the modifiers the
// byte itself implies (rxvt sends Shift and Ctrl arrows as lower-case finals).
struct FinalKey {
  char final;
  NamedKey key;
  uint8_t mods;
};
constexpr FinalKey kCsiFinals[] = {
    {'A', NamedKey::Up, 0},     {'B', NamedKey::Down, 0},    {'C', NamedKey::Right, 0},
    {'D', NamedKey::Left, 0},   {'H', NamedKey::Home, 0},    {'F', NamedKey::End, 0},
    {'E', NamedKey::Begin, 0},  {'P', NamedKey::F1, 0},      {'Q', NamedKey::F2, 0},
    {'R', NamedKey::F3, 0},     {'S', NamedKey::F4, 0},      {'Z', NamedKey::BackTab, 0},
    {'a', NamedKey::Up, kModShift},    {'b', NamedKey::Down, kModShift},  // rxvt
    {'c', NamedKey::Right, kModShift}, {'d', NamedKey::Left, kModShift},
};
static_assert(sizeof(kCsiFinals) / sizeof(kCsiFinals[0]) == 16);

constexpr FinalKey kSs3Finals[] = {
    {'A', NamedKey::Up, 0},     {'B', NamedKey::Down, 0},    {'C', NamedKey::Right, 0},
    {'D', NamedKey::Left, 0},   {'H', NamedKey::Home, 0},    {'F', NamedKey::End, 0},
    {'E', NamedKey::Begin, 0},  {'P', NamedKey::F1, 0},      {'Q', NamedKey::F2, 0},
    {'R', NamedKey::F3, 0},     {'S', NamedKey::F4, 0},
    {'a', NamedKey::Up, kModCtrl},    {'b', NamedKey::Down, kModCtrl},  // rxvt
    {'c', NamedKey::Right, kModCtrl}, {'d', NamedKey::Left, kModCtrl},
};
static_assert(sizeof(kSs3Finals) / sizeof(kSs3Finals[0]) == 15);

// The keypad in application mode (SS3 "M", "j"-"y") types its characters.
constexpr std::string_view kSs3KeypadFinals = "Mjklmnopqrstuvwxy";
// Paired with the finals by position: "j" at index 1 types "*", "p" at index 7 types "0". Both
// strings must change together.
constexpr std::string_view kSs3KeypadCodes = "\r*+,-./0123456789";
static_assert(kSs3KeypadFinals.size() == kSs3KeypadCodes.size());

// Keys sent as CSI number "~"; rxvt's Shift+F3 and up have numbers of their own.
struct TildeKey {
  uint8_t number;
  NamedKey key;
  uint8_t mods;
};
// Number 27 must stay out of this table: with a plain "~" it introduces a modifyOtherKeys
// sequence.
constexpr TildeKey kTildeKeys[] = {
    {1, NamedKey::Home, 0},   {2, NamedKey::Insert, 0},  {3, NamedKey::Delete, 0},
    {4, NamedKey::End, 0},    {5, NamedKey::PageUp, 0},  {6, NamedKey::PageDown, 0},
    {7, NamedKey::Home, 0},   {8, NamedKey::End, 0},     // rxvt
    {11, NamedKey::F1, 0},    {12, NamedKey::F2, 0},     {13, NamedKey::F3, 0},
    {14, NamedKey::F4, 0},    {15, NamedKey::F5, 0},     {17, NamedKey::F6, 0},
    {18, NamedKey::F7, 0},    {19, NamedKey::F8, 0},     {20, NamedKey::F9, 0},
    {21, NamedKey::F10, 0},   {23, NamedKey::F11, 0},    {24, NamedKey::F12, 0},
    {25, NamedKey::F3, kModShift}, {26, NamedKey::F4, kModShift},  // rxvt
    {28, NamedKey::F5, kModShift}, {29, NamedKey::F6, kModShift},
    {31, NamedKey::F7, kModShift}, {32, NamedKey::F8, kModShift},
    {33, NamedKey::F9, kModShift}, {34, NamedKey::F10, kModShift},
};
static_assert(sizeof(kTildeKeys) / sizeof(kTildeKeys[0]) == 28);

// rxvt ends its modified "~" keys with these finals instead.
struct TildeFinal {
  char final;
  uint8_t mods;
};
// These bits are added to the key's own: "[3^" is Ctrl+Delete, and "[25^" is F3 with Shift from
// the table and Ctrl from the final.
constexpr TildeFinal kTildeFinals[] = {
    {'~', 0}, {'$', kModShift}, {'^', kModCtrl}, {'@', kModCtrl | kModShift},
};
static_assert(sizeof(kTildeFinals) / sizeof(kTildeFinals[0]) == 4);

// The kitty keyboard protocol's codes of the modifier keys, with their held bit.
struct ModifierKey {
  uint32_t code;
  uint8_t held;
};
// The two Shift keys have separate bits, while both Ctrl codes share one bit and so do both Alt
// codes.
constexpr ModifierKey kModifierKeys[] = {
    {57441, kHeldLeftShift}, {57447, kHeldRightShift}, {57442, kHeldCtrl},
    {57448, kHeldCtrl},      {57443, kHeldAlt},        {57449, kHeldAlt},
};
static_assert(sizeof(kModifierKeys) / sizeof(kModifierKeys[0]) == 6);

// 57344 is 0xE000, the start of Unicode's private use area, so no real character is lost when
// PushKeyCode drops this range.
constexpr uint32_t kFirstPrivateKey = 57344;  // kitty's keys without a character
constexpr uint32_t kKittyRelease = 3;         // event type of a key let go
constexpr uint32_t kKittyEventTypes = 2;      // the protocol's flag: presses, repeats and releases
constexpr uint32_t kModifyOtherKeys = 27;     // xterm: CSI 27 ; mods ; code "~"

// A CSI sequence taken apart: at most four parameters, each with two sub-parameters.
struct Csi {
  char marker = 0;  // '<', '=', '>' or '?' before the parameters
  // Indexed by parameter, then sub-parameter: "1:3" as second parameter fills value[1][0] with 1
  // and value[1][1] with 3. Empty places stay 0.
  uint32_t value[4][3] = {};
  // Parameters present, empty ones between semicolons included: "[A" has 0, "[1;5A" and "[;5A"
  // have 2.
  int count = 0;
  bool intermediate = false;
  char final = 0;

  // A missing parameter reads as 0, just like an empty one, so callers need no count check. sub
  // must be 0 to 2.
  uint32_t At(int p, int sub = 0) const { return p < count ? value[p][sub] : 0; }
  // The wire value is one plus a bit mask: 5 gives 4, which is Ctrl; 0 and 1 give none. The mask
  // drops bits above the lowest three, such as the lock keys. The result is used directly as kMod
  // bits, so those constants must keep the protocol's layout.
  uint8_t Mods() const { return At(1) > 1 ? static_cast<uint8_t>((At(1) - 1) & 7) : 0; }
  bool Released() const { return At(1, 1) == kKittyRelease; }
};

// The finals of the keys that the kitty protocol sends in their old forms ("[1;2P",
// "[3;1:3~"); not "R", which a cursor report ends with too.
constexpr bool IsKeyFinal(char f) { return std::string_view("~ABCDEFHPQS").find(f) != std::string_view::npos; }

// "$" lies below the normal final range and is accepted for rxvt's shifted "~" keys; without it
// the sequence would wait for more bytes.
constexpr bool IsCsiFinal(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

// `s` is "[" parameters final; false when it is no well-formed sequence.
bool ParseCsi(std::string_view s, Csi& csi) {
  int p = 0, sub = 0;
  bool any = false;
  // Starts after "[" and stops before the last byte, which is the final.
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    if (c >= '0' && c <= '9') {
      uint32_t& v = csi.value[p][sub];
      // The cap keeps the next step in range: 9999999 * 10 + 9 still fits 32 bits, so a long run
      // of digits cannot wrap around to a valid key number.
      v = std::min<uint32_t>(v * 10 + (c - '0'), 9999999);
      any = true;
    } else if (c == ';') {
      if (p == 3) return false;
      ++p;
      sub = 0;
      any = true;
    } else if (c == ':') {
      if (sub == 2) return false;
      ++sub;
    } else if ((c == '<' || c == '=' || c == '>' || c == '?') && i == 1) {
      csi.marker = static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x2F) {
      csi.intermediate = true;
    } else {
      return false;
    }
  }
  // A lone ";" also counts as parameters; only a sequence with neither digit nor ";" has none.
  csi.count = any ? p + 1 : 0;
  csi.final = s.back();
  return true;
}

void PushCode(uint8_t code, uint8_t mods, std::vector<TerminalKey>& keys) {
  TerminalKey k;
  k.code = code;
  k.mods = mods;
  keys.push_back(k);
}

void PushNamed(NamedKey key, uint8_t mods, std::vector<TerminalKey>& keys) {
  TerminalKey k;
  k.kind = TerminalKey::Kind::Named;
  k.key = key;
  k.mods = mods;
  keys.push_back(k);
}

// code carries the held bits for Held and the protocol flags for KeyProtocol; for NoShiftJis it is
// 0.
void PushKind(TerminalKey::Kind kind, uint8_t code, std::vector<TerminalKey>& keys) {
  TerminalKey k;
  k.kind = kind;
  k.code = code;
  keys.push_back(k);
}

// Callers cap cp at 0x10FFFF, so four bytes are enough. Example: 0x3042 becomes E3 81 82.
std::string Utf8Of(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// A character as the machine's codes: its Shift-JIS bytes, or a report that it has none.
void PushCharacter(std::string_view utf8, bool pasted, std::vector<TerminalKey>& keys) {
  // A double-byte character becomes two entries, lead byte first: UTF-8 E3 81 82 gives codes 82
  // and A0. Readers of the list must keep them adjacent and in order.
  std::string sjis;
  if (!Utf8ToShiftJis(utf8, sjis) || sjis.empty()) {
    PushKind(TerminalKey::Kind::NoShiftJis, 0, keys);
    keys.back().pasted = pasted;
    return;
  }
  for (char c : sjis) {
    PushCode(static_cast<uint8_t>(c), 0, keys);
    keys.back().pasted = pasted;
  }
}

// A key given by its character code (kitty's CSI u, xterm's modifyOtherKeys), as the
// terminal would have typed it without the protocol.
void PushKeyCode(uint32_t code, uint8_t mods, std::vector<TerminalKey>& keys) {
  // Only Alt is passed on with a code; Shift and Ctrl are worked into the code itself below.
  const uint8_t alt = mods & kModAlt;
  switch (code) {
    case 9:
      if (mods & kModShift) return PushNamed(NamedKey::BackTab, mods & ~kModShift, keys);
      return PushCode(0x09, alt, keys);
    case 13:
    case 27:
      return PushCode(static_cast<uint8_t>(code), alt, keys);
    case 8:
    case 127:
      return PushCode(kBackspace, alt, keys);
    default:
      break;
  }
  if (code >= 0x80) {
    if (code >= kFirstPrivateKey && code < 0xF900) return;  // keypad and media keys
    return PushCharacter(Utf8Of(std::min<uint32_t>(code, 0x10FFFF)), false, keys);
  }
  uint8_t c = static_cast<uint8_t>(code);
  // The protocols may give the unshifted letter, so Shift is applied here. Other characters are
  // left alone, because their shifted form depends on the keyboard layout.
  if ((mods & kModShift) && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  if (mods & kModCtrl) {
    // Ctrl+C: 0x63 & 0x1F is 3. Space and "2" give 0, the usual way to type NUL; other characters
    // below 0x40 keep their code.
    if (c >= 0x40 && c <= 0x7E) c &= 0x1F;
    else if (c == ' ' || c == '2') c = 0;
  }
  PushCode(c, alt, keys);
}

// A key event's modifier field against the modifier keys held: what differs was pressed or
// let go without its own event, and is reported before the key.
void TakeModifierField(const Csi& csi, ModifierReport& report, std::vector<TerminalKey>& keys) {
  // An event type proves that the terminal reports modifier events. Until that is known, the field
  // describes only this one key and must not change what is held.
  if (csi.At(1, 1) != 0) report.fromEvents = true;
  if (!report.fromEvents) return;
  const uint8_t mods = csi.Mods();
  uint8_t held = report.held;
  // Brings one modifier's bits in line with the field. The field does not tell left from right, so
  // a Shift already held on either side stays as it is, and one not yet known is taken as the
  // left.
  auto follow = [&held](bool down, uint8_t bits, uint8_t pressed) {
    if (!down) held &= static_cast<uint8_t>(~bits);
    else if ((held & bits) == 0) held |= pressed;
  };
  follow(mods & kModShift, kHeldLeftShift | kHeldRightShift, kHeldLeftShift);
  follow(mods & kModCtrl, kHeldCtrl, kHeldCtrl);
  follow(mods & kModAlt, kHeldAlt, kHeldAlt);
  if (held == report.held) return;
  report.held = held;
  PushKind(TerminalKey::Kind::Held, held, keys);
}

// kitty's CSI code ; mods:event ; text "u".
void DecodeKittyKey(const Csi& csi, ModifierReport& report, std::vector<TerminalKey>& keys) {
  const uint32_t code = csi.At(0);
  for (const ModifierKey& m : kModifierKeys) {
    if (m.code != code) continue;
    report.fromEvents = true;
    // The modifier key's own event sets or clears its bit exactly, so the field comparison is
    // skipped for it. A repeat reports the same state again.
    report.held = csi.Released() ? report.held & ~m.held : report.held | m.held;
    return PushKind(TerminalKey::Kind::Held, report.held, keys);
  }
  TakeModifierField(csi, report, keys);
  // Comes after the modifier update: a release types nothing, but its field may still show that a
  // modifier has changed.
  if (csi.Released()) return;
  const uint8_t mods = csi.Mods();
  // The text is what the keyboard layout really produced, so it wins over the key code:
  // "[97;2;65u" types "A". With Ctrl the control code has to be worked out from the key instead.
  if (csi.count >= 3 && csi.value[2][0] != 0 && !(mods & kModCtrl)) {
    std::string text;
    for (uint32_t cp : csi.value[2])
      if (cp != 0) text += Utf8Of(std::min<uint32_t>(cp, 0x10FFFF));
    // A one-byte text can carry Alt; anything longer goes through the Shift-JIS conversion, which
    // takes no modifiers.
    if (text.size() == 1) return PushCode(static_cast<uint8_t>(text[0]), mods & kModAlt, keys);
    return PushCharacter(text, false, keys);
  }
  PushKeyCode(code, mods, keys);
}

void DecodeCsi(const Csi& csi, ModifierReport& report, std::vector<TerminalKey>& keys) {
  if (csi.intermediate) return;
  if (csi.marker == '?' && csi.final == 'u') {  // the key protocol's flags
    if (csi.At(0) & kKittyEventTypes) report.fromEvents = true;
    // An answer "[?3u" reports flags 3, and bit 2 of it turns on event tracking above. The cap
    // makes the value fit the code byte.
    return PushKind(TerminalKey::Kind::KeyProtocol, static_cast<uint8_t>(std::min<uint32_t>(csi.At(0), 255)), keys);
  }
  if (csi.marker != 0) return;  // reports and mouse events: no keys
  if (csi.final == 'u') return DecodeKittyKey(csi, report, keys);
  if (IsKeyFinal(csi.final)) TakeModifierField(csi, report, keys);
  if (csi.Released()) return;
  for (const TildeFinal& f : kTildeFinals) {
    if (f.final != csi.final) continue;
    // "[27;5;99~" is code 99 with modifier field 5, so Ctrl+C, code 3.
    if (csi.At(0) == kModifyOtherKeys && f.final == '~') return PushKeyCode(csi.At(2), csi.Mods(), keys);
    for (const TildeKey& t : kTildeKeys)
      if (t.number == csi.At(0)) return PushNamed(t.key, t.mods | f.mods | csi.Mods(), keys);
    return;
  }
  for (const FinalKey& f : kCsiFinals)
    if (f.final == csi.final) return PushNamed(f.key, f.mods | csi.Mods(), keys);
}

SequenceResult DecodeSs3(std::string_view s, std::vector<TerminalKey>& keys) {
  // Some terminals put a modifier's number between "O" and the final.
  size_t i = 1;
  uint32_t modifier = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') modifier = std::min<uint32_t>(modifier * 10 + (s[i++] - '0'), 99);
  // Digits alone may still be followed by a final; after three of them the sequence is given up as
  // no key.
  if (i >= s.size()) return i > 3 ? SequenceResult::Complete : SequenceResult::Incomplete;
  const char final = s[i];
  if (i + 1 != s.size()) return SequenceResult::Complete;
  // Same encoding as in CSI: "O5A" gives 4, Ctrl+Up.
  const uint8_t mods = modifier > 1 ? static_cast<uint8_t>((modifier - 1) & 7) : 0;
  for (const FinalKey& f : kSs3Finals)
    if (f.final == final) {
      PushNamed(f.key, f.mods | mods, keys);
      return SequenceResult::Complete;
    }
  const size_t pad = kSs3KeypadFinals.find(final);
  if (pad != std::string_view::npos) PushCode(static_cast<uint8_t>(kSs3KeypadCodes[pad]), 0, keys);
  return SequenceResult::Complete;
}

}  // namespace

// sequence excludes the leading ESC. Complete means only that no more bytes are wanted; keys may
// be empty when nothing was recognised. TryHeld calls this again as the sequence grows, so an
// Incomplete return must leave mods and keys untouched.
SequenceResult DecodeSequence(const std::string& sequence, ModifierReport& mods, std::vector<TerminalKey>& keys) {
  const std::string_view s = sequence;
  if (s.size() < 2) return SequenceResult::Incomplete;
  if (s[0] == 'O') return DecodeSs3(s, keys);
  if (s[0] != '[') return SequenceResult::Complete;
  // Must precede the final test, since "[" itself lies in the range of CSI finals. "[[C" gives F3,
  // which needs F1 to F5 to be consecutive in NamedKey.
  if (s[1] == '[') {  // the Linux console's F1-F5
    if (s.size() < 3) return SequenceResult::Incomplete;
    if (s[2] >= 'A' && s[2] <= 'E') PushNamed(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (s[2] - 'A')), 0, keys);
    return SequenceResult::Complete;
  }
  const uint8_t last = static_cast<uint8_t>(s.back());
  if (!IsCsiFinal(last)) {
    // Parameter and intermediate bytes keep the sequence open; a control byte or one above 0x7E
    // ends it without a key.
    const bool grows = (last >= 0x20 && last <= 0x3F);
    return grows && s.size() < kLongestSequence ? SequenceResult::Incomplete : SequenceResult::Complete;
  }
  Csi csi;
  if (ParseCsi(s, csi)) DecodeCsi(csi, mods, keys);
  return SequenceResult::Complete;
}

namespace {

// Digits and ";" from `at` on; the first byte that is neither.
size_t SkipParameters(std::string_view s, size_t at) {
  while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || s[at] == ';')) ++at;
  return at;
}

}  // namespace

// Called while a query is outstanding, on a sequence already complete. True means it was an answer
// and its decoded keys are to be dropped.
bool KeyDecoder::TakeAnswer(const std::string& sequence) {
  const std::string_view s = sequence;
  if (s.size() >= 3 && s[1] == '?' && s.back() == 'c' && SkipParameters(s, 2) == s.size() - 1) {
    awaitingAnswers_ = false;  // the last answer: nothing of the query comes after it
    return true;
  }
  // FindCursorReport removes the report it finds, so empty text proves the sequence was nothing
  // else. While answers are awaited, "[1;2R" is therefore a report and not Shift+F3.
  std::string text = "\x1b" + sequence;
  int col = 0, row = 0;
  return FindCursorReport(text, col, row) && text.empty();
}

// Also ends the wait for answers, so a query has to be announced after this call. timed_ is left
// as it is.
void KeyDecoder::Reset() {
  afterCr_ = false;
  awaitingAnswers_ = false;
  held_.clear();
  utf8_.clear();
  pasteEnd_.clear();
  pasting_ = false;
  mods_ = ModifierReport{};
}

void KeyDecoder::Feed(const uint8_t* bytes, size_t count, std::vector<TerminalKey>& keys) {
  for (size_t i = 0; i < count; ++i) Take(bytes[i], keys);
}

void KeyDecoder::Take(uint8_t byte, std::vector<TerminalKey>& keys) {
  // Only an LF directly after the CR may be taken as part of the same line end.
  if (byte != '\r' && byte != '\n') afterCr_ = false;
  if (pasting_) return TakePasted(byte, keys);
  if (!held_.empty()) {
    held_ += static_cast<char>(byte);
    TryHeld(keys);
    return;
  }
  if (byte == kEsc) {
    // A character cut short by the ESC is reported before the key that follows, keeping the typed
    // order.
    EndText(keys);
    held_ += static_cast<char>(byte);
    return;
  }
  TakeText(byte, keys);
}

void KeyDecoder::EndText(std::vector<TerminalKey>& keys) {
  if (utf8_.empty()) return;
  utf8_.clear();  // a character cut short
  PushKind(TerminalKey::Kind::NoShiftJis, 0, keys);
  keys.back().pasted = pasting_;
}

void KeyDecoder::TakeText(uint8_t byte, std::vector<TerminalKey>& keys) {
  if (!utf8_.empty()) {
    if ((byte & 0xC0) != 0x80) {
      EndText(keys);
      // The byte is read afresh as the start of something new; utf8_ is now empty, so this
      // recurses only once.
      return TakeText(byte, keys);
    }
    utf8_ += static_cast<char>(byte);
    const uint8_t lead = static_cast<uint8_t>(utf8_[0]);
    // Only lead bytes C2 to F4 get into utf8_, so these thresholds give the length: E3 means three
    // bytes.
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (utf8_.size() < length) return;
    PushCharacter(utf8_, pasting_, keys);
    utf8_.clear();
    return;
  }
  if (byte < 0x80) {
    const bool control = byte < 0x20 || byte == kDelete;
    if (pasting_ && control && byte != '\r' && byte != '\n' && byte != '\t') return;  // a paste is text
    // Where lines end in LF, an LF becomes Enter, and CR LF gives one Enter, not two. "\r\n\n"
    // gives two: the first LF belongs to the CR and clears afterCr_, the second stands alone.
    if (byte == '\n' && LinesEndInLf()) {
      const bool ofCr = afterCr_;
      afterCr_ = false;
      if (ofCr) return;
      byte = '\r';
    } else {
      afterCr_ = byte == '\r';
    }
    PushCode(byte == kDelete ? kBackspace : byte, 0, keys);
    keys.back().pasted = pasting_;
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    utf8_ += static_cast<char>(byte);
  } else {
    PushKind(TerminalKey::Kind::NoShiftJis, 0, keys);  // no character starts so
    keys.back().pasted = pasting_;
  }
}

// Inside a paste everything is text, up to the end marker.
void KeyDecoder::TakePasted(uint8_t byte, std::vector<TerminalKey>& keys) {
  // pasteEnd_ holds the bytes that match the end marker so far; they are withheld until the marker
  // is whole or fails.
  pasteEnd_ += static_cast<char>(byte);
  if (kPasteEnd.substr(0, pasteEnd_.size()) == pasteEnd_) {
    if (pasteEnd_.size() == kPasteEnd.size()) {
      pasteEnd_.clear();
      // Before pasting_ is cleared, so that the report of a cut character is still flagged as
      // pasted.
      EndText(keys);
      pasting_ = false;
    }
    return;
  }
  // Copied and cleared first, because the replay below may fill pasteEnd_ again.
  const std::string text = pasteEnd_;
  pasteEnd_.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && static_cast<uint8_t>(text[i]) == kEsc) {  // the marker may begin again here
      // With two ESCs and then "[201~", the second ESC breaks the first match but starts the real
      // marker. The first byte is never retried, so the recursion gets shorter and ends.
      for (size_t j = i; j < text.size(); ++j) TakePasted(static_cast<uint8_t>(text[j]), keys);
      return;
    }
    TakeText(static_cast<uint8_t>(text[i]), keys);
  }
}

// Tries to settle the held bytes; false means they must stay held until another byte comes or
// Flush is called.
bool KeyDecoder::TryHeld(std::vector<TerminalKey>& keys) {
  if (held_.size() < 2) return false;
  const uint8_t second = static_cast<uint8_t>(held_[1]);
  if (second == '[' || second == 'O') {
    const std::string sequence = held_.substr(1);
    // Checked before decoding, which would complete the marker as an unknown "~" number and drop
    // it.
    if (sequence == kPasteStart) {
      held_.clear();
      pasting_ = true;
      return true;
    }
    // Collected apart, so that an answer from the terminal can be discarded: a cursor report also
    // decodes as F3.
    std::vector<TerminalKey> got;
    if (DecodeSequence(sequence, mods_, got) == SequenceResult::Incomplete) return false;
    held_.clear();
    if (awaitingAnswers_ && TakeAnswer(sequence)) return true;
    keys.insert(keys.end(), got.begin(), got.end());
    return true;
  }
  if (second == kEsc && timed_) {
    // ESC before a whole sequence: the key with Alt (rxvt).
    if (held_.size() == 2) return false;
    const uint8_t third = static_cast<uint8_t>(held_[2]);
    if (third == '[' || third == 'O') {
      std::vector<TerminalKey> got;
      // Worked on as a copy and stored only once the sequence is complete.
      ModifierReport mods = mods_;
      if (DecodeSequence(held_.substr(2), mods, got) == SequenceResult::Incomplete) return false;
      mods_ = mods;
      held_.clear();
      for (TerminalKey& k : got) {
        // The other kinds are state reports, not keys, and take no Alt.
        if (k.kind == TerminalKey::Kind::Named || k.kind == TerminalKey::Kind::Code) k.mods |= kModAlt;
        keys.push_back(k);
      }
      return true;
    }
  }
  if (timed_ && second >= 0x20 && second < 0x7F) {  // ESC and a character at once: Alt
    held_.clear();
    PushCode(second, kModAlt, keys);
    return true;
  }
  // The Escape key, then what follows as typed.
  PushCode(kEsc, 0, keys);
  // Replayed through Take after held_ is emptied, so a second ESC is held again and may start a
  // sequence of its own.
  const std::string rest = held_.substr(1);
  held_.clear();
  for (char c : rest) Take(static_cast<uint8_t>(c), keys);
  return true;
}

void KeyDecoder::Flush(std::vector<TerminalKey>& keys) {
  if (!held_.empty()) {
    PushCode(kEsc, 0, keys);
    const std::string rest = held_.substr(1);
    held_.clear();
    // TakeText rather than Take, so that nothing is held again: a held ESC "[" comes out as Escape
    // and "[".
    for (char c : rest) TakeText(static_cast<uint8_t>(c), keys);
  }
  // An unfinished end marker was pasted text after all. Its ESC is still dropped by the paste rule
  // for control bytes.
  if (pasting_ && !pasteEnd_.empty()) {
    const std::string rest = pasteEnd_;
    pasteEnd_.clear();
    for (char c : rest) TakeText(static_cast<uint8_t>(c), keys);
  }
  EndText(keys);
}

// Finds the first complete report anywhere in text and cuts out just that, leaving bytes typed
// around it. "\x1b[5;10R" gives row 4 and col 9, counted from 0. Without a complete report nothing
// is changed, so the caller can append more bytes and ask again.
bool FindCursorReport(std::string& text, int& col, int& row) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b' || i + 1 >= text.size() || text[i + 1] != '[') continue;
    size_t j = i + 2;
    int values[2] = {0, 0};
    int index = 0;
    bool digits = false;
    for (; j < text.size(); ++j) {
      const char c = text[j];
      if (c >= '0' && c <= '9') {
        values[index] = std::min(values[index] * 10 + (c - '0'), 100000);
        digits = true;
      } else if (c == ';' && index == 0 && digits) {
        index = 1;
        // Cleared so that the second number needs a digit of its own.
        digits = false;
      } else {
        break;
      }
    }
    if (j < text.size() && text[j] == 'R' && index == 1 && digits) {
      // A reported 0 is treated as 1, so the result is never negative.
      row = std::max(values[0], 1) - 1;
      col = std::max(values[1], 1) - 1;
      text.erase(i, j + 1 - i);
      return true;
    }
  }
  return false;
}

// On success text keeps what came before the answer and after gets what followed it; the answer
// itself is gone. On failure both are unchanged.
bool FindDeviceAttributes(std::string& text, std::string& after) {
  for (size_t i = text.find("\x1b[?"); i != std::string::npos; i = text.find("\x1b[?", i + 1)) {
    const size_t end = SkipParameters(text, i + 3);
    // Other "?" sequences, such as the key protocol's "[?3u", are passed over and the search goes
    // on behind them.
    if (end >= text.size() || text[end] != 'c') continue;
    after = text.substr(end + 1);
    text.erase(i);
    return true;
  }
  return false;
}
