// What a check tells of a line: everything the run drops or changes without a word, and
// nothing for a line it takes whole.
#include "converter/command_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/conversion_run.h"

namespace {

// Each case pairs a line with the exact findings expected for it, in order, and an empty list
// demands silence. The table goes through FindingsOf, which cuts at a plain 255 bytes. The parted
// double-byte character needs a shorter cut, so that test calls FindingsOfLine itself.
struct CheckCase {
  std::string line;
  std::vector<std::string> findings;
};

// Passes the kept bytes together with the uncut length, since the length alone shows that
// something was cut off.
std::vector<std::string> FindingsOf(const std::string& line) {
  std::vector<std::string> findings;
  const std::string kept = line.substr(0, 255);
  FindingsOfLine(kept, line.size(), findings);
  return findings;
}

// The last case is 12 + 200 = 212 bytes, so the line itself is not cut; its 200 letters take 400
// bytes in full width, past 255.
TEST(CommandCheckTest, TellsWhatTheRunDropsOrReadsAsZero) {
  ResetConversionRun();
  const std::vector<CheckCase> cases = {
      {"1 2 3 4", {}},
      {"ch 1 2 3 4 \"text\"", {}},
      {"lg5", {}},
      {"lgf", {}},
      {"ci 1 2 3 ", {}},     // the four more values are missing: 0, as the line says nothing
      {"hcw 1 2 3", {}},
      {"1E38 -2.5e-3 .5 7.", {}},
      {"", {"empty line, dropped"}},
      {"   ", {"empty line, dropped"}},
      {"# note", {"comment, dropped"}},
      {"hq", {"'hq' line, dropped"}},
      {"hp 1 2", {"'hp' line, dropped"}},
      {"zz top", {"unknown line, dropped"}},
      {"1 x 3 1,5", {"'x' is no number, read as 0", "'1,5' is no number, read as 0"}},
      {"ld 1 2 3", {"'ld' is no number, read as 0"}},
      {"1E39 2 3 4", {"'1E39' is beyond the 6-byte real's range (1.7E+38, exponents -63..63), read as 0"}},
      {"1E64 2 3 4", {"'1E64' is beyond the 6-byte real's range (1.7E+38, exponents -63..63), read as 0"}},
      {"1E-50 2 3 4", {"'1E-50' is below the smallest 6-byte real (2.9E-39), read as 0"}},
      {"0.0E-50 2 3 4", {}},  // a zero is a zero
      {"lg 5", {"'lg 5': only lg and one character (0-9, a-f) is read; read as 0"}},
      {"lg12", {"'lg12': only lg and one character (0-9, a-f) is read; read as 0"}},
      {"lgF", {"'lgF': 'F' is no value (0-9, a-f); read as 0"}},
      {"ch 1 2 \"AB CD\"", {"'\"AB' is no number, read as 0", "'CD\"' is no number, read as 0"}},
      {"hcd 1 99999999999", {"hcd 99999999999 is too large (at most 2147483647): the run stops here with error 207"}},
      {"ch 1 2 3 4 \"" + std::string(200, 'A'), {"text cut at 255 bytes in full width"}},
  };
  for (const CheckCase& c : cases) EXPECT_EQ(FindingsOf(c.line), c.findings) << "line '" << c.line << "'";
}

TEST(CommandCheckTest, TellsALineCutAndADoubleByteCharacterThatWouldBeParted) {
  ResetConversionRun();
  // 7 + 300 = 307 bytes; the part cut off is only spaces, so the cut is the single finding.
  const std::string longData = "1 2 3 4" + std::string(300, ' ');
  EXPECT_EQ(FindingsOf(longData), std::vector<std::string>{"line of 307 bytes; only its first 255 are read"});

  // 1 + 253 bytes come before the lead byte, and 254 + 2 + 4 make the 260 reported.
  std::string parted = "#" + std::string(253, 'x') + "\x88\x9F" + "tail";  // a lead byte as the 255th
  std::vector<std::string> findings;
  FindingsOfLine(std::string_view(parted).substr(0, 254), parted.size(), findings);
  ASSERT_FALSE(findings.empty());
  // Only the first finding is compared, so others may follow it for the same line.
  EXPECT_EQ(findings[0], "line of 260 bytes; only its first 254 are read (a double-byte character would be cut)");
}

}  // namespace
