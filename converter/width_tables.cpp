#include "converter/width_tables.h"

#include <cstddef>

// ---- Half width to full width ------------------------------------------------------

namespace {

constexpr TwoByteCode kTwoSpaces{0x20, 0x20};  // for bytes without a full-width form

struct SymbolEntry {
  uint8_t byte;
  TwoByteCode code;
};

// The ASCII characters that are neither letters nor digits nor the space. 0x5C and
// 0x7E are read as JIS X 0201 has them: the yen sign and the overline.
constexpr SymbolEntry kAsciiSymbols[] = {
    {0x21, {0x81, 0x49}},  // !  ！
    {0x22, {0x81, 0x68}},  // "  ” right double quotation mark
    {0x23, {0x81, 0x94}},  // #  ＃
    {0x24, {0x81, 0x90}},  // $  ＄
    {0x25, {0x81, 0x93}},  // %  ％
    {0x26, {0x81, 0x95}},  // &  ＆
    {0x27, {0x81, 0x66}},  // '  ’ right single quotation mark
    {0x28, {0x81, 0x69}},  // (  （
    {0x29, {0x81, 0x6A}},  // )  ）
    {0x2A, {0x81, 0x96}},  // *  ＊
    {0x2B, {0x81, 0x7B}},  // +  ＋
    {0x2C, {0x81, 0x43}},  // ,  ，
    {0x2D, {0x81, 0x7C}},  // -  －
    {0x2E, {0x81, 0x44}},  // .  ．
    {0x2F, {0x81, 0x5E}},  // /  ／
    {0x3A, {0x81, 0x46}},  // :  ：
    {0x3B, {0x81, 0x47}},  // ;  ；
    {0x3C, {0x81, 0x83}},  // <  ＜
    {0x3D, {0x81, 0x81}},  // =  ＝
    {0x3E, {0x81, 0x84}},  // >  ＞
    {0x3F, {0x81, 0x48}},  // ?  ？
    {0x40, {0x81, 0x97}},  // @  ＠
    {0x5B, {0x81, 0x6D}},  // [  ［
    {0x5C, {0x81, 0x8F}},  // yen  ￥
    {0x5D, {0x81, 0x6E}},  // ]  ］
    {0x5E, {0x81, 0x4F}},  // ^  ＾
    {0x5F, {0x81, 0x51}},  // _  ＿
    {0x60, kTwoSpaces},    // grave accent: no full-width form
    {0x7B, {0x81, 0x6F}},  // {  ｛
    {0x7C, {0x81, 0x62}},  // |  ｜
    {0x7D, {0x81, 0x70}},  // }  ｝
    {0x7E, {0x81, 0x50}},  // overline  ￣
};
static_assert(std::size(kAsciiSymbols) == 32);

// Half-width katakana 0xA1..0xDF in order; the sound marks become the spacing marks.
constexpr uint8_t kFirstHalfWidthKana = 0xA1;
constexpr TwoByteCode kHalfWidthKana[] = {
    {0x81, 0x42},  // A1 。
    {0x81, 0x75},  // A2 「
    {0x81, 0x76},  // A3 」
    {0x81, 0x41},  // A4 、
    {0x81, 0x45},  // A5 ・
    {0x83, 0x92},  // A6 ヲ
    {0x83, 0x40},  // A7 ァ
    {0x83, 0x42},  // A8 ィ
    {0x83, 0x44},  // A9 ゥ
    {0x83, 0x46},  // AA ェ
    {0x83, 0x48},  // AB ォ
    {0x83, 0x83},  // AC ャ
    {0x83, 0x85},  // AD ュ
    {0x83, 0x87},  // AE ョ
    {0x83, 0x62},  // AF ッ
    {0x81, 0x5B},  // B0 ー
    {0x83, 0x41},  // B1 ア
    {0x83, 0x43},  // B2 イ
    {0x83, 0x45},  // B3 ウ
    {0x83, 0x47},  // B4 エ
    {0x83, 0x49},  // B5 オ
    {0x83, 0x4A},  // B6 カ
    {0x83, 0x4C},  // B7 キ
    {0x83, 0x4E},  // B8 ク
    {0x83, 0x50},  // B9 ケ
    {0x83, 0x52},  // BA コ
    {0x83, 0x54},  // BB サ
    {0x83, 0x56},  // BC シ
    {0x83, 0x58},  // BD ス
    {0x83, 0x5A},  // BE セ
    {0x83, 0x5C},  // BF ソ
    {0x83, 0x5E},  // C0 タ
    {0x83, 0x60},  // C1 チ
    {0x83, 0x63},  // C2 ツ
    {0x83, 0x65},  // C3 テ
    {0x83, 0x67},  // C4 ト
    {0x83, 0x69},  // C5 ナ
    {0x83, 0x6A},  // C6 ニ
    {0x83, 0x6B},  // C7 ヌ
    {0x83, 0x6C},  // C8 ネ
    {0x83, 0x6D},  // C9 ノ
    {0x83, 0x6E},  // CA ハ
    {0x83, 0x71},  // CB ヒ
    {0x83, 0x74},  // CC フ
    {0x83, 0x77},  // CD ヘ
    {0x83, 0x7A},  // CE ホ
    {0x83, 0x7D},  // CF マ
    {0x83, 0x7E},  // D0 ミ
    {0x83, 0x80},  // D1 ム
    {0x83, 0x81},  // D2 メ
    {0x83, 0x82},  // D3 モ
    {0x83, 0x84},  // D4 ヤ
    {0x83, 0x86},  // D5 ユ
    {0x83, 0x88},  // D6 ヨ
    {0x83, 0x89},  // D7 ラ
    {0x83, 0x8A},  // D8 リ
    {0x83, 0x8B},  // D9 ル
    {0x83, 0x8C},  // DA レ
    {0x83, 0x8D},  // DB ロ
    {0x83, 0x8F},  // DC ワ
    {0x83, 0x93},  // DD ン
    {0x81, 0x4A},  // DE ゛
    {0x81, 0x4B},  // DF ゜
};
static_assert(std::size(kHalfWidthKana) == 0xDF - 0xA1 + 1);

struct VoicedPair {
  uint8_t kana;
  uint8_t mark;
  TwoByteCode code;
};

// Entries 256..281 of HalfToFullTable, in that order.
constexpr VoicedPair VoicedPairs[] = {
    {0xB3, kVoicedMark, {0x83, 0x94}},      // 256 ヴ
    {0xB6, kVoicedMark, {0x83, 0x4B}},      // 257 ガ
    {0xB7, kVoicedMark, {0x83, 0x4D}},      //     ギ
    {0xB8, kVoicedMark, {0x83, 0x4F}},      //     グ
    {0xB9, kVoicedMark, {0x83, 0x51}},      //     ゲ
    {0xBA, kVoicedMark, {0x83, 0x53}},      //     ゴ
    {0xBB, kVoicedMark, {0x83, 0x55}},      //     ザ
    {0xBC, kVoicedMark, {0x83, 0x57}},      //     ジ
    {0xBD, kVoicedMark, {0x83, 0x59}},      //     ズ
    {0xBE, kVoicedMark, {0x83, 0x5B}},      //     ゼ
    {0xBF, kVoicedMark, {0x83, 0x5D}},      //     ゾ
    {0xC0, kVoicedMark, {0x83, 0x5F}},      //     ダ
    {0xC1, kVoicedMark, {0x83, 0x61}},      //     ヂ
    {0xC2, kVoicedMark, {0x83, 0x64}},      //     ヅ
    {0xC3, kVoicedMark, {0x83, 0x66}},      //     デ
    {0xC4, kVoicedMark, {0x83, 0x68}},      // 271 ド
    {0xCA, kVoicedMark, {0x83, 0x6F}},      // 272 バ
    {0xCB, kVoicedMark, {0x83, 0x72}},      //     ビ
    {0xCC, kVoicedMark, {0x83, 0x75}},      //     ブ
    {0xCD, kVoicedMark, {0x83, 0x78}},      //     ベ
    {0xCE, kVoicedMark, {0x83, 0x7B}},      // 276 ボ
    {0xCA, kSemiVoicedMark, {0x83, 0x70}},  // 277 パ
    {0xCB, kSemiVoicedMark, {0x83, 0x73}},  //     ピ
    {0xCC, kSemiVoicedMark, {0x83, 0x76}},  //     プ
    {0xCD, kSemiVoicedMark, {0x83, 0x79}},  //     ペ
    {0xCE, kSemiVoicedMark, {0x83, 0x7C}},  // 281 ポ
};
static_assert(std::size(VoicedPairs) == kVoicedPairCount);

constexpr std::array<TwoByteCode, kHalfToFullEntries> MakeHalfToFullTable() {
  std::array<TwoByteCode, kHalfToFullEntries> table{};
  for (TwoByteCode& entry : table) entry = kTwoSpaces;  // control codes, 0x7F, 0xA0
  table[0x20] = {0x81, 0x40};                            // ideographic space
  for (int b = '0'; b <= '9'; ++b) table[b] = {0x82, static_cast<uint8_t>(b + 0x1F)};
  for (int b = 'A'; b <= 'Z'; ++b) table[b] = {0x82, static_cast<uint8_t>(b + 0x1F)};
  for (int b = 'a'; b <= 'z'; ++b) table[b] = {0x82, static_cast<uint8_t>(b + 0x20)};
  for (const SymbolEntry& symbol : kAsciiSymbols) table[symbol.byte] = symbol.code;
  for (size_t k = 0; k < std::size(kHalfWidthKana); ++k) table[kFirstHalfWidthKana + k] = kHalfWidthKana[k];
  for (size_t k = 0; k < std::size(VoicedPairs); ++k) table[kFirstVoicedPair + k] = VoicedPairs[k].code;
  return table;
}

// VoicedPairEntry must find each pair at its place, and nothing else.
constexpr bool VoicedPairsAgree() {
  for (size_t k = 0; k < std::size(VoicedPairs); ++k)
    if (VoicedPairEntry(VoicedPairs[k].kana, VoicedPairs[k].mark) != kFirstVoicedPair + static_cast<int>(k))
      return false;
  int joined = 0;
  for (int kana = 0; kana < 256; ++kana)
    for (int mark = 0; mark < 256; ++mark)
      joined += VoicedPairEntry(static_cast<uint8_t>(kana), static_cast<uint8_t>(mark)) >= 0;
  return joined == kVoicedPairCount;
}
static_assert(VoicedPairsAgree());

}  // namespace

constexpr std::array<TwoByteCode, kHalfToFullEntries> HalfToFullTable = MakeHalfToFullTable();
static_assert(HalfToFullTable.size() == 282);

// ---- Full width to half width ------------------------------------------------------

namespace {

constexpr HalfWidthForm kUnchanged{0, {0, 0}};
constexpr HalfWidthForm One(int b) { return {1, {static_cast<uint8_t>(b), 0}}; }
constexpr HalfWidthForm WithMark(int kana, uint8_t mark) { return {2, {static_cast<uint8_t>(kana), mark}}; }

struct Row81Entry {
  uint8_t trail;
  uint8_t half;
};

// The converted codes of the 0x81 row (punctuation and symbols); every trail byte not
// listed stays full width, the middle dot and the corner brackets among them.
constexpr Row81Entry FullToHalfTable[] = {
    {0x40, 0x20},  // ideographic space
    {0x41, 0xA4},  // 、
    {0x42, 0xA1},  // 。
    {0x43, 0x2C},  // ，
    {0x44, 0x2E},  // ．
    {0x46, 0x3A},  // ：
    {0x47, 0x3B},  // ；
    {0x48, 0x3F},  // ？
    {0x49, 0x21},  // ！
    {0x4A, 0xDE},  // ゛
    {0x4B, 0xDF},  // ゜
    {0x4C, 0x27},  // ´ acute accent
    {0x4D, 0x27},  // ｀ grave accent
    {0x4E, 0x22},  // ¨ diaeresis
    {0x4F, 0x5E},  // ＾
    {0x51, 0x5F},  // ＿
    {0x5B, 0x2D},  // ー prolonged sound mark, as a hyphen
    {0x5E, 0x2F},  // ／
    {0x65, 0x27},  // ‘
    {0x66, 0x27},  // ’
    {0x67, 0x22},  // “
    {0x68, 0x22},  // ”
    {0x69, 0x28},  // （
    {0x6A, 0x29},  // ）
    {0x6D, 0x5B},  // ［
    {0x6E, 0x5D},  // ］
    {0x6F, 0x7B},  // ｛
    {0x70, 0x7D},  // ｝
    {0x7B, 0x2B},  // ＋
    {0x7C, 0x2D},  // －
    {0x81, 0x3D},  // ＝
    {0x83, 0x3C},  // ＜
    {0x84, 0x3E},  // ＞
    {0x8B, 0xDF},  // ° degree sign, as the semi-voiced mark
    {0x8C, 0x27},  // ′
    {0x8D, 0x22},  // ″
    {0x8F, 0x5C},  // ￥
    {0x90, 0x24},  // ＄
    {0x93, 0x25},  // ％
    {0x94, 0x23},  // ＃
    {0x95, 0x26},  // ＆
    {0x96, 0x2A},  // ＊
    {0x97, 0x40},  // ＠
};
static_assert(std::size(FullToHalfTable) == 43);

// FullToHalfTable by trail byte; 0 (never a result) marks a code that stays.
constexpr std::array<uint8_t, 256> kRow81ByTrail = [] {
  std::array<uint8_t, 256> byTrail{};
  for (const Row81Entry& entry : FullToHalfTable) byTrail[entry.trail] = entry.half;
  return byTrail;
}();

constexpr bool Row81TrailsAreDistinct() {
  int listed = 0;
  for (uint8_t half : kRow81ByTrail) listed += half != 0;
  return listed == static_cast<int>(std::size(FullToHalfTable));
}
static_assert(Row81TrailsAreDistinct());

constexpr HalfWidthForm PunctuationToHalf(uint8_t t) {
  return kRow81ByTrail[t] != 0 ? One(kRow81ByTrail[t]) : kUnchanged;
}

// Row 0x82: digits and Latin letters; hiragana and the rest stay.
constexpr HalfWidthForm AlphanumericToHalf(uint8_t t) {
  if (t >= 0x4F && t <= 0x58) return One(t - 0x1F);  // ０ .. ９
  if (t >= 0x60 && t <= 0x79) return One(t - 0x1F);  // Ａ .. Ｚ
  if (t >= 0x81 && t <= 0x9A) return One(t - 0x20);  // ａ .. ｚ
  return kUnchanged;
}

// Row 0x83: katakana. The JIS X 0208 order interleaves voiced and semi-voiced kana
// with their base kana, which is what the divisions undo.
constexpr HalfWidthForm KatakanaToHalf(uint8_t t) {
  if (t >= 0x40 && t <= 0x49)  // ァ ア ィ イ ゥ ウ ェ エ ォ オ
    return t % 2 == 0 ? One(0xA7 + (t - 0x40) / 2) : One(0xB1 + (t - 0x41) / 2);
  if (t >= 0x4A && t <= 0x61) {  // カ ガ .. チ ヂ
    int base = 0xB6 + (t - 0x4A) / 2;
    return t % 2 == 1 ? WithMark(base, kVoicedMark) : One(base);
  }
  if (t == 0x62) return One(0xAF);  // ッ
  if (t >= 0x63 && t <= 0x68) {     // ツ ヅ テ デ ト ド
    int base = 0xC2 + (t - 0x63) / 2;
    return t % 2 == 0 ? WithMark(base, kVoicedMark) : One(base);
  }
  if (t >= 0x69 && t <= 0x6D) return One(t + 0x5C);  // ナ .. ノ
  if (t >= 0x6E && t <= 0x7C) {                       // ハ バ パ .. ホ ボ ポ
    int base = 0xCA + (t - 0x6E) / 3;
    switch ((t - 0x6E) % 3) {
      case 1: return WithMark(base, kVoicedMark);
      case 2: return WithMark(base, kSemiVoicedMark);
      default: return One(base);
    }
  }
  if (t == 0x7D || t == 0x7E) return One(t + 0x52);  // マ ミ
  if (t >= 0x80 && t <= 0x82) return One(t + 0x51);  // ム メ モ
  if (t >= 0x83 && t <= 0x88)                         // ャ ヤ ュ ユ ョ ヨ
    return t % 2 == 1 ? One(0xAC + (t - 0x83) / 2) : One(0xD4 + (t - 0x84) / 2);
  if (t >= 0x89 && t <= 0x8D) return One(t + 0x4E);  // ラ .. ロ
  switch (t) {
    case 0x8F: return One(0xDC);                   // ワ
    case 0x92: return One(0xA6);                   // ヲ
    case 0x93: return One(0xDD);                   // ン
    case 0x94: return WithMark(0xB3, kVoicedMark);  // ヴ
    default: return kUnchanged;                    // ヮ ヰ ヱ ヵ ヶ and the rest
  }
}

constexpr HalfWidthForm FindHalfWidth(uint8_t lead, uint8_t trail) {
  switch (lead) {
    case 0x81: return PunctuationToHalf(trail);
    case 0x82: return AlphanumericToHalf(trail);
    case 0x83: return KatakanaToHalf(trail);
    default: return kUnchanged;
  }
}


// The row rules and the katakana table were written apart; each kana must come back.
// Not the corner brackets and the middle dot (they stay full width), nor the
// prolonged sound mark (it becomes a hyphen).
constexpr bool KatakanaComeBack() {
  for (int kana = kFirstHalfWidthKana; kana <= 0xDF; ++kana) {
    if (kana == 0xA2 || kana == 0xA3 || kana == 0xA5 || kana == 0xB0) continue;
    const TwoByteCode code = HalfToFullTable[kana];
    if (FindHalfWidth(code.lead, code.trail) != One(kana)) return false;
  }
  for (const VoicedPair& pair : VoicedPairs)
    if (FindHalfWidth(pair.code.lead, pair.code.trail) != WithMark(pair.kana, pair.mark)) return false;
  return true;
}
static_assert(KatakanaComeBack());

}  // namespace

HalfWidthForm HalfWidthOf(uint8_t lead, uint8_t trail) { return FindHalfWidth(lead, trail); }
