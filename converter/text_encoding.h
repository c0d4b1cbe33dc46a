#pragma once
// Telling a UTF-8 file from Shift-JIS text before the converter reads it as Shift-JIS: a
// UTF-8 file read that way comes out as mojibake and its original is gone.
//
// The rule, on the bytes up to the first Ctrl-Z (where the converter's input ends too):
//   1. they are well-formed UTF-8: no overlong form, no surrogate, nothing above U+10FFFF;
//   2. they hold at least one three-byte sequence of U+3000-30FF (kana, CJK symbols),
//      U+4E00-9FFF (kanji) or U+FF00-FFEF (full-width and half-width forms);
//   3. read as Shift-JIS (the converter's lead bytes 80h-9Fh, E0h-FFh, a CR ending a
//      line), they either hold a code CP932 does not define (a pair, a lone lead byte at a
//      line end or at the end, or the single byte A0h), or mix half-width katakana with
//      double-byte characters where the UTF-8 reading holds no two-byte sequence.
// Rules 1 and 2 alone would take some Shift-JIS text for UTF-8; rule 3 is what CP932 text
// does not hold. Half-width katakana C2h-DFh beside kanji can be well-formed UTF-8, but
// only as two-byte sequences (U+0080-07FF), which Japanese UTF-8 text seldom holds. What is
// left is a file whose only Japanese is a level-2 kanji (E0h-EFh, trail 80h-BFh) right
// before a half-width A1h-BFh: its three bytes are also one UTF-8 kanji.
#include <cstdint>
#include <string_view>

// Looks at a file piece by piece as it is read, so that a piece may end anywhere, also
// inside a character. One pass, no allocation; after a Ctrl-Z the rest is not looked at.
class Utf8TextScan {
 public:
  void Feed(std::string_view bytes);

  // Whether the bytes fed so far are UTF-8 text by the rule. complete: they are the whole
  // file. A prefix (complete false) may end inside a UTF-8 sequence, which is then no
  // fault, and a lead byte at its end may still find its trail byte. Up to a Ctrl-Z the
  // bytes are whole whatever complete says.
  bool LooksLikeUtf8(bool complete) const;

  // Not UTF-8 whatever follows: feeding more can stop.
  bool NotUtf8() const { return malformed_; }
  // The first Ctrl-Z was seen: nothing after it counts.
  bool SawEndOfFile() const { return sawEndOfFile_; }

 private:
  // UTF-8: continuation bytes still due, the range the next one must fall in, the code
  // point so far and the sequence's length.
  uint8_t due_ = 0;
  uint8_t low_ = 0x80;
  uint8_t high_ = 0xBF;
  uint8_t length_ = 0;
  uint32_t codePoint_ = 0;
  bool malformed_ = false;
  bool sawTwoByteSequence_ = false;
  bool sawJapanese_ = false;
  // The Shift-JIS reading: a lead byte waiting for its trail byte.
  bool leadPending_ = false;
  uint8_t lead_ = 0;
  bool sawUndefined_ = false;
  bool sawDoubleByte_ = false;
  bool sawHalfWidthKana_ = false;
  bool sawEndOfFile_ = false;
};

// The rule on one buffer: the whole file (complete), or its first bytes.
bool LooksLikeUtf8Text(std::string_view bytes, bool complete = true);

// Whether CP932 defines the double-byte code lead, trail, and the single byte b. Taken
// from glibc's iconv once, at first use, from any thread; where iconv has no CP932,
// every pair of Shift-JIS's lead and trail ranges counts as defined (refusing less).
bool Cp932DefinesPair(uint8_t lead, uint8_t trail);
bool Cp932DefinesByte(uint8_t b);
