#include "platform/host/key_decoder.h"

#include "platform/host/text_to_utf8.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

// The keys of xterm-style terminals (tmux, VTE, the Linux console) with the PC scan codes.
constexpr SequenceKey kSequenceKeys[] = {
    // final, number, plain, shift, ctrl, alt
    {'A', 0, 0x48, 0x48, 0x8D, 0x98},   // Up
    {'B', 0, 0x50, 0x50, 0x91, 0xA0},   // Down
    {'C', 0, 0x4D, 0x4D, 0x74, 0x9D},   // Right
    {'D', 0, 0x4B, 0x4B, 0x73, 0x9B},   // Left
    {'H', 0, 0x47, 0x47, 0x77, 0x97},   // Home
    {'F', 0, 0x4F, 0x4F, 0x75, 0x9F},   // End
    {'P', 0, 0x3B, 0x54, 0x5E, 0x68},   // F1
    {'Q', 0, 0x3C, 0x55, 0x5F, 0x69},   // F2
    {'R', 0, 0x3D, 0x56, 0x60, 0x6A},   // F3
    {'S', 0, 0x3E, 0x57, 0x61, 0x6B},   // F4
    {'Z', 0, 0x0F, 0x0F, 0x0F, 0x0F},   // Shift-Tab
    {'~', 1, 0x47, 0x47, 0x77, 0x97},   // Home
    {'~', 2, 0x52, 0x52, 0x92, 0xA2},   // Insert
    {'~', 3, 0x53, 0x53, 0x93, 0xA3},   // Delete
    {'~', 4, 0x4F, 0x4F, 0x75, 0x9F},   // End
    {'~', 5, 0x49, 0x49, 0x84, 0x99},   // Page Up
    {'~', 6, 0x51, 0x51, 0x76, 0xA1},   // Page Down
    {'~', 7, 0x47, 0x47, 0x77, 0x97},   // Home (rxvt)
    {'~', 8, 0x4F, 0x4F, 0x75, 0x9F},   // End (rxvt)
    {'~', 11, 0x3B, 0x54, 0x5E, 0x68},  // F1
    {'~', 12, 0x3C, 0x55, 0x5F, 0x69},  // F2
    {'~', 13, 0x3D, 0x56, 0x60, 0x6A},  // F3
    {'~', 14, 0x3E, 0x57, 0x61, 0x6B},  // F4
    {'~', 15, 0x3F, 0x58, 0x62, 0x6C},  // F5
    {'~', 17, 0x40, 0x59, 0x63, 0x6D},  // F6
    {'~', 18, 0x41, 0x5A, 0x64, 0x6E},  // F7
    {'~', 19, 0x42, 0x5B, 0x65, 0x6F},  // F8
    {'~', 20, 0x43, 0x5C, 0x66, 0x70},  // F9
    {'~', 21, 0x44, 0x5D, 0x67, 0x71},  // F10
    {'~', 23, 0x85, 0x87, 0x89, 0x8B},  // F11
    {'~', 24, 0x86, 0x88, 0x8A, 0x8C},  // F12
};
static_assert(sizeof(kSequenceKeys) / sizeof(kSequenceKeys[0]) == 31);

// The Linux console's F1-F5: ESC "[[" A-E.
constexpr uint8_t kLinuxConsoleF1 = 0x3B;

constexpr bool IsParameterByte(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
constexpr bool IsIntermediateByte(uint8_t b) { return b >= 0x20 && b <= 0x2F; }
constexpr bool IsFinalByte(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 0;
}

constexpr size_t kLongestSequence = 16;

}  // namespace

uint8_t ScanCodeOfSequence(const std::string& seq) {
  if (seq.size() < 2 || (seq[0] != '[' && seq[0] != 'O')) return 0;
  const char final = seq.back();
  int params[2] = {0, 0};
  int count = 0;
  for (size_t i = 1; i + 1 < seq.size(); ++i) {
    const char c = seq[i];
    if (c >= '0' && c <= '9') {
      if (count == 0) count = 1;
      if (count <= 2) params[count - 1] = params[count - 1] * 10 + (c - '0');
      if (params[count - 1] > 1000) return 0;
    } else if (c == ';') {
      count = count == 0 ? 2 : count + 1;
    } else {
      return 0;  // private or intermediate bytes: no key
    }
  }
  const int number = final == '~' ? params[0] : 0;
  const int modifier = count >= 2 ? params[1] - 1 : 0;  // 1 Shift, 2 Alt, 4 Ctrl
  for (const SequenceKey& k : kSequenceKeys) {
    if (k.final != final || k.number != number) continue;
    if (modifier & 4) return k.ctrl;
    if (modifier & 2) return k.alt;
    if (modifier & 1) return k.shift;
    return k.plain;
  }
  return 0;
}

void KeyDecoder::Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>& keys) {
  for (size_t i = 0; i < count; ++i) Take(bytes[i], keys);
}

void KeyDecoder::Take(uint8_t byte, std::vector<uint8_t>& keys) {
  if (held_.empty()) {
    if (byte == kEsc || Utf8Length(byte) != 0) held_ += static_cast<char>(byte);
    else if (byte < 0x80) keys.push_back(byte);
    // a stray continuation byte is dropped
    return;
  }
  if (static_cast<uint8_t>(held_[0]) == kEsc) {
    held_ += static_cast<char>(byte);
    TryEscape(keys);
    return;
  }
  if ((byte & 0xC0) != 0x80) {  // a broken character: drop it, start again with this byte
    held_.clear();
    Take(byte, keys);
    return;
  }
  held_ += static_cast<char>(byte);
  TryUtf8(keys);
}

// Decides the held ESC sequence when it can; true when it did.
bool KeyDecoder::TryEscape(std::vector<uint8_t>& keys) {
  const std::string s = held_;
  const uint8_t second = static_cast<uint8_t>(s[1]);
  if (second != '[' && second != 'O') {
    // ESC and an ordinary key (Alt held, or Escape typed quickly): both as typed.
    held_.clear();
    keys.push_back(kEsc);
    Take(second, keys);
    return true;
  }
  if (s.size() == 2) return false;
  const uint8_t last = static_cast<uint8_t>(s.back());
  if (second == '[' && s[2] == '[') {  // the Linux console's F1-F5
    if (s.size() == 3) return false;
    held_.clear();
    if (last >= 'A' && last <= 'E') {
      keys.push_back(0);
      keys.push_back(static_cast<uint8_t>(kLinuxConsoleF1 + (last - 'A')));
    }
    return true;
  }
  if (IsFinalByte(last)) {
    held_.clear();
    if (const uint8_t scan = ScanCodeOfSequence(s.substr(1))) {
      keys.push_back(0);
      keys.push_back(scan);
    }
    return true;  // a sequence of a key the machine does not have is dropped
  }
  if ((IsParameterByte(last) || IsIntermediateByte(last)) && s.size() < kLongestSequence) return false;
  held_.clear();  // not a sequence any terminal sends
  return true;
}

bool KeyDecoder::TryUtf8(std::vector<uint8_t>& keys) {
  if (held_.size() < Utf8Length(static_cast<uint8_t>(held_[0]))) return false;
  std::string sjis;
  if (Utf8ToShiftJis(held_, sjis))
    for (char c : sjis) keys.push_back(static_cast<uint8_t>(c));
  held_.clear();
  return true;
}

void KeyDecoder::Flush(std::vector<uint8_t>& keys) {
  if (!held_.empty() && static_cast<uint8_t>(held_[0]) == kEsc)
    for (char c : held_) keys.push_back(static_cast<uint8_t>(c));
  held_.clear();  // half a UTF-8 character is nothing
}
