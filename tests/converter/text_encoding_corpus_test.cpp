// The UTF-8 rule on real Japanese words: the candidates of Debian's skkdic dictionary
// (SKK-JISYO.L, EUC-JP). No CP932 file of them is refused, one word or a few lines per
// file, nor one that mixes half-width katakana with kanji; and the share of their UTF-8
// files that is caught is printed. Skipped where the dictionary is not installed
// (.ci/run installs it); PXG_SKK_JISYO names another copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/shift_jis.h"
#include "converter/text_encoding.h"
#include "converter/width_conversion.h"
#include "converter/width_tables.h"
#include "tests/support/recode.h"

namespace {

struct Word {
  std::string utf8;
  std::string cp932;
};

struct Corpus {
  std::string path;
  size_t candidates = 0;      // every candidate of the dictionary
  size_t notInCp932 = 0;      // of them, those CP932 cannot hold
  std::vector<Word> words;    // the rest, in the dictionary's order
};

std::string DictionaryPath() {
  const char* path = std::getenv("PXG_SKK_JISYO");
  return path != nullptr ? path : "/usr/share/skk/SKK-JISYO.L";
}

// A line is "reading /candidate/candidate;annotation/.../"; lines of ';' are comments.
Corpus ReadCorpus() {
  Corpus corpus;
  corpus.path = DictionaryPath();
  std::ifstream in(corpus.path, std::ios::binary);
  if (!in) return corpus;
  Recoder fromEucJp("UTF-8", "EUC-JP");
  Recoder toCp932("CP932", "UTF-8");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == ';') continue;
    const size_t slash = line.find(" /");
    if (slash == std::string::npos) continue;
    std::optional<std::string> text = fromEucJp(std::string_view(line).substr(slash + 2));
    if (!text) {
      ADD_FAILURE() << "not EUC-JP: " << line;
      continue;
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
      const size_t end = rest.find('/');
      std::string_view candidate = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      candidate = candidate.substr(0, candidate.find(';'));
      if (candidate.empty()) continue;
      ++corpus.candidates;
      std::optional<std::string> cp932 = toCp932(candidate);
      if (!cp932) {
        ++corpus.notInCp932;
        continue;
      }
      corpus.words.push_back({std::string(candidate), *cp932});
    }
  }
  return corpus;
}

const Corpus& TheCorpus() {
  static const Corpus corpus = ReadCorpus();
  return corpus;
}

// Whether UTF-8 text (well-formed, as iconv wrote it) holds a character of the rule's
// Japanese ranges: the files the rule could catch at all.
bool HoldsJapanese(std::string_view utf8) {
  for (size_t i = 0; i + 2 < utf8.size(); ++i) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(utf8[i + k]); };
    if ((b(0) & 0xF0) != 0xE0) continue;
    const uint32_t c = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
  }
  return false;
}

// The files of `per` consecutive words each, joined by lineEnd (and ended by it too when
// ended), of the CP932 or the UTF-8 forms.
template <typename Visit>
void ForEachFile(const std::vector<Word>& words, size_t per, std::string_view lineEnd, bool ended, bool cp932,
                 Visit visit) {
  std::string file;
  for (size_t first = 0; first + per <= words.size(); first += per) {
    file.clear();
    for (size_t k = 0; k < per; ++k) {
      if (k > 0) file += lineEnd;
      file += cp932 ? words[first + k].cp932 : words[first + k].utf8;
    }
    if (ended) file += lineEnd;
    visit(file, first);
  }
}

class Utf8TextCorpusTest : public testing::Test {
 protected:
  void SetUp() override {
    if (TheCorpus().words.empty()) GTEST_SKIP() << TheCorpus().path << " is not there (Debian's skkdic)";
  }
  const std::vector<Word>& words() const { return TheCorpus().words; }
};

struct Layout {
  const char* what;
  size_t per;
  std::string_view lineEnd;
  bool ended;
  double leastCaught;  // percent of the UTF-8 files with Japanese, somewhat below the measure
};

constexpr Layout kLayouts[] = {
    {"one word, no line end", 1, "\r\n", false, 92},
    {"one word, CR LF", 1, "\r\n", true, 92},
    {"one word, LF", 1, "\n", true, 92},
    {"two words, CR LF", 2, "\r\n", true, 98},
    {"two words, LF", 2, "\n", true, 98},
    {"five words, CR LF", 5, "\r\n", true, 99.5},
    {"five words, LF", 5, "\n", true, 99.5},
};

TEST_F(Utf8TextCorpusTest, NoCp932FileIsRefused) {
  std::printf("%s: %zu candidates, %zu of them not in CP932, %zu words\n", TheCorpus().path.c_str(),
              TheCorpus().candidates, TheCorpus().notInCp932, words().size());
  for (const Layout& layout : kLayouts) {
    size_t refused = 0;
    ForEachFile(words(), layout.per, layout.lineEnd, layout.ended, true, [&](const std::string& file, size_t first) {
      if (!LooksLikeUtf8Text(file)) return;
      if (++refused <= 5) ADD_FAILURE() << layout.what << ": " << words()[first].utf8 << ": " << Hex(file);
    });
    EXPECT_EQ(refused, 0u) << layout.what;
  }
}

// Katakana words in half width beside the next word's kanji, as a CP932 editor may save
// them: the mix that the rule takes as a sign of UTF-8 read as Shift-JIS.
TEST_F(Utf8TextCorpusTest, NoHalfWidthKatakanaBesideKanjiIsRefused) {
  size_t mixes = 0;
  size_t refused = 0;
  for (size_t i = 0; i + 1 < words().size(); ++i) {
    if (words()[i].cp932.size() + words()[i + 1].cp932.size() > 250) continue;
    const std::string half(ToHalfWidth(Str255(words()[i].cp932)).view());
    const std::string file = half + words()[i + 1].cp932 + "\r\n";
    // Only files that hold both, read as the converter reads them.
    bool kana = false;
    bool doubleByte = false;
    for (size_t k = 0; k < file.size(); ++k) {
      const uint8_t b = static_cast<uint8_t>(file[k]);
      if (IsLeadByte(b)) {
        doubleByte = true;
        ++k;
      } else {
        kana = kana || IsHalfWidthKatakana(b);
      }
    }
    if (!kana || !doubleByte) continue;
    ++mixes;
    if (LooksLikeUtf8Text(file) && ++refused <= 5) ADD_FAILURE() << words()[i].utf8 << ": " << Hex(file);
  }
  std::printf("half-width katakana beside double-byte characters: %zu files, %zu refused\n", mixes, refused);
  EXPECT_GT(mixes, 10000u);  // the dictionary's katakana words are many
  EXPECT_EQ(refused, 0u);
}

TEST_F(Utf8TextCorpusTest, MostUtf8FilesAreCaught) {
  for (const Layout& layout : kLayouts) {
    size_t japanese = 0;
    size_t caught = 0;
    ForEachFile(words(), layout.per, layout.lineEnd, layout.ended, false, [&](const std::string& file, size_t) {
      if (!HoldsJapanese(file)) return;
      ++japanese;
      if (LooksLikeUtf8Text(file)) ++caught;
    });
    const double share = japanese == 0 ? 0 : 100.0 * static_cast<double>(caught) / static_cast<double>(japanese);
    std::printf("UTF-8, %-22s %7zu of %7zu files with Japanese caught: %6.2f %%\n", layout.what, caught, japanese,
                share);
    EXPECT_GT(japanese, 0u) << layout.what;
    EXPECT_GE(share, layout.leastCaught) << layout.what;
  }
}

}  // namespace
