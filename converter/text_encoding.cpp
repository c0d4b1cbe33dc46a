#include "converter/text_encoding.h"

#include <iconv.h>

#include <array>
#include <cstring>

#include "base/shift_jis.h"
#include "converter/width_tables.h"

namespace {

constexpr uint8_t kEndOfFileByte = 0x1A;  // Ctrl-Z
constexpr uint8_t kCarriageReturnByte = 0x0D;

// One bit per double-byte code (lead * 256 + trail: 8 KiB) and per single byte.
struct Cp932Codes {
  std::array<uint64_t, 65536 / 64> pairs{};
  std::array<uint64_t, 256 / 64> bytes{};
  void SetPair(unsigned code) { pairs[code >> 6] |= uint64_t{1} << (code & 63); }
  void SetByte(unsigned b) { bytes[b >> 6] |= uint64_t{1} << (b & 63); }
  bool Pair(uint8_t lead, uint8_t trail) const {
    const unsigned code = lead * 256u + trail;
    return (pairs[code >> 6] >> (code & 63)) & 1;
  }
  bool Byte(uint8_t b) const { return (bytes[b >> 6] >> (b & 63)) & 1; }
};

// Whether iconv reads these bytes as exactly one character.
bool OneCharacter(iconv_t cd, const uint8_t* code, size_t length) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2];
  std::memcpy(in, code, length);
  char out[16];
  char* src = in;
  size_t srcLeft = length;
  char* dst = out;
  size_t dstLeft = sizeof out;
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return false;
  return sizeof out - dstLeft == 4;  // one UTF-32 unit: the bytes were one code, not two
}

Cp932Codes BuildCp932Codes() {
  Cp932Codes codes;
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  const bool haveIconv = cd != reinterpret_cast<iconv_t>(-1);
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    if (IsLeadByte(byte)) {
      // Only the converter's lead bytes begin a pair in its reading; no other row is asked.
      for (unsigned t = 0; t < 256; ++t) {
        const uint8_t code[2] = {byte, static_cast<uint8_t>(t)};
        const bool defined = haveIconv ? OneCharacter(cd, code, 2)
                                       : IsShiftJisLead(byte) && IsShiftJisTrail(code[1]);
        if (defined) codes.SetPair(b * 256 + t);
      }
    } else if (!haveIconv || OneCharacter(cd, &byte, 1)) {
      codes.SetByte(b);
    }
  }
  if (haveIconv) iconv_close(cd);
  return codes;
}

const Cp932Codes& Codes() {
  static const Cp932Codes codes = BuildCp932Codes();  // built once, thread-safe
  return codes;
}

// The three-byte sequences that Japanese text is made of.
constexpr bool IsJapaneseCodePoint(uint32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Eight bytes at once: none has its top bit set and none is a Ctrl-Z.
bool AllPlainAscii(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kTops = 0x8080808080808080;
  const uint64_t x = w ^ (kOnes * kEndOfFileByte);
  const bool hasEndOfFile = ((x - kOnes) & ~x & kTops) != 0;
  return (w & kTops) == 0 && !hasEndOfFile;
}

}  // namespace

bool Cp932DefinesPair(uint8_t lead, uint8_t trail) { return Codes().Pair(lead, trail); }
bool Cp932DefinesByte(uint8_t b) { return Codes().Byte(b); }

void Utf8TextScan::Feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto* const end = p + bytes.size();
  // The table is looked up only where a byte is still UTF-8 too: Shift-JIS text stops at
  // its first byte that is not, so it never costs the table's building.
  while (p < end && !sawEndOfFile_ && !malformed_) {
    // Between characters of both readings, ASCII other than Ctrl-Z changes nothing.
    if (due_ == 0 && !leadPending_) {
      for (uint64_t w; end - p >= 8; p += 8) {
        std::memcpy(&w, p, 8);
        if (!AllPlainAscii(w)) break;
      }
      while (p < end && *p < 0x80 && *p != kEndOfFileByte) ++p;
      if (p == end) break;
    }
    const uint8_t b = *p++;
    if (b == kEndOfFileByte) {
      sawEndOfFile_ = true;
      if (due_ != 0) malformed_ = true;           // a sequence cut by the end
      if (leadPending_) sawUndefined_ = true;     // a lone lead byte at the end
      leadPending_ = false;
      break;
    }

    // The UTF-8 reading, by the ranges of well-formed sequences (the second byte's range
    // keeps out overlong forms, surrogates and code points above U+10FFFF).
    if (due_ == 0) {
      if (b >= 0x80) {
        if (b >= 0xC2 && b <= 0xDF) {
          due_ = 1, length_ = 2, low_ = 0x80, high_ = 0xBF, codePoint_ = b & 0x1F;
          sawTwoByteSequence_ = true;
        } else if (b >= 0xE0 && b <= 0xEF) {
          due_ = 2, length_ = 3, codePoint_ = b & 0x0F;
          low_ = b == 0xE0 ? 0xA0 : 0x80;
          high_ = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
          due_ = 3, length_ = 4, codePoint_ = b & 0x07;
          low_ = b == 0xF0 ? 0x90 : 0x80;
          high_ = b == 0xF4 ? 0x8F : 0xBF;
        } else {
          malformed_ = true;
          break;
        }
      }
    } else if (b < low_ || b > high_) {
      malformed_ = true;
      break;
    } else {
      codePoint_ = (codePoint_ << 6) | (b & 0x3F);
      low_ = 0x80, high_ = 0xBF;
      if (--due_ == 0 && length_ == 3 && IsJapaneseCodePoint(codePoint_)) sawJapanese_ = true;
    }

    // Once a code CP932 lacks is seen beside Japanese, only well-formed UTF-8 is left to see.
    if (sawUndefined_ && sawJapanese_) {
      leadPending_ = false;
      continue;
    }

    // The Shift-JIS reading, as the converter cuts lines: a CR ends the line, also right
    // after a lead byte, which is then left alone.
    if (leadPending_) {
      leadPending_ = false;
      if (b != kCarriageReturnByte) {
        sawDoubleByte_ = true;
        if (!Codes().Pair(lead_, b)) sawUndefined_ = true;
        continue;
      }
      sawUndefined_ = true;
    }
    if (IsLeadByte(b)) {
      leadPending_ = true;
      lead_ = b;
    } else if (IsHalfWidthKatakana(b)) {
      sawHalfWidthKana_ = true;
    } else if (!Codes().Byte(b)) {
      sawUndefined_ = true;
    }
  }
}

bool Utf8TextScan::LooksLikeUtf8(bool complete) const {
  if (malformed_ || !sawJapanese_) return false;
  const bool whole = complete || sawEndOfFile_;
  if (whole && due_ != 0) return false;  // the file ends inside a sequence
  const bool undefined = sawUndefined_ || (whole && leadPending_);
  return undefined || (sawHalfWidthKana_ && sawDoubleByte_ && !sawTwoByteSequence_);
}

bool LooksLikeUtf8Text(std::string_view bytes, bool complete) {
  Utf8TextScan scan;
  scan.Feed(bytes);
  return scan.LooksLikeUtf8(complete);
}
