// The line writer: the normalised form of every code, and the reader and writer
// together on whole lines.
#include "converter/line_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "converter/command_reader.h"
#include "converter/conversion_run.h"
#include "converter/settings_store.h"
#include "tests/support/scratch_folder.h"

namespace {

// Checks the exact bytes that settings become when written as command lines. Values go into the
// global settings store, either directly or by reading a line of text, and the formatter then
// builds the line for a given code from that store. Nearly every test compares the whole result,
// including the CR LF that ends each written line. Because the store is shared, a case must reset
// it or set every value that its code writes. The last test sends the same lines through a file.
Real48 R(std::string_view text) {
  Real48 x;
  EXPECT_TRUE(ParseReal48(text, x)) << text;
  return x;
}

// The length check comes after the write, so it reports an overrun but does not prevent one.
// Building the string from the returned length keeps the CR LF and yields an empty string for
// codes that write nothing.
std::string Format(CommandCode code) {
  uint8_t line[kMaxCommandLineLength];
  size_t n = FormatCommandLine(code, line);
  EXPECT_LE(n, kMaxCommandLineLength);
  return std::string(reinterpret_cast<const char*>(line), n);
}

// Both are 17 bytes wide. The leading blank is the sign place, which a negative number fills with
// a minus.
constexpr const char* kZero = " 0.0000000000E+00";
constexpr const char* kOne = " 1.0000000000E+00";

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetConversionRun(); }
};

TEST_F(WriterTest, RealFieldIsSeventeenBytesOfExponentForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1.5", " 1.5000000000E+00"},  {"-0.25", "-2.5000000000E-01"},
      {"0", " 0.0000000000E+00"},    {"100", " 1.0000000000E+02"},
      {"12345.678", " 1.2345678000E+04"}, {"9.99999999999", " 1.0000000000E+01"},
  };
  // 9.99999999999 has one decimal more than the field holds, so rounding carries into the exponent
  // and gives 1.0000000000E+01, still 17 bytes.
  for (const auto& [text, field] : cases) {
    uint8_t out[kRealFieldLength + 1] = {};
    out[kRealFieldLength] = 0xEE;
    // The returned pointer is the position just after the field, where a caller can go on writing.
    EXPECT_EQ(RealField(R(text), out), out + kRealFieldLength);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), kRealFieldLength), field) << text;
    EXPECT_EQ(out[kRealFieldLength], 0xEE);  // nothing past the field
  }
}

struct LineCase {
  std::string name;
  std::function<void(SettingsStore&)> set;
  CommandCode code;
  std::string line;  // without CR LF
};

TEST_F(WriterTest, EachCodeWritesItsLine) {
  const std::string minusTwo = "-2.0000000000E+00";
  // The lg and ly values are written as one lower-case hex digit, 10 as "a", while lt, lc, pn and
  // cn are written in decimal, so 12 gives "lt12".
  const std::vector<LineCase> cases = {
      {"hk 5", [](SettingsStore& s) { s.hkValue = Real48FromInt(5); }, CodeHk, "hk  5.0000000000E+00"},
      {"hk -1.5", [](SettingsStore& s) { s.hkValue = R("-1.5"); }, CodeHk, "hk -1.5000000000E+00"},
      {"lg 10", [](SettingsStore& s) { s.lgValue = 10; }, CodeLg, "lga"},
      {"lg 9", [](SettingsStore& s) { s.lgValue = 9; }, CodeLg, "lg9"},
      {"lg 15", [](SettingsStore& s) { s.lgValue = 15; }, CodeLg, "lgf"},
      {"lg 0", [](SettingsStore& s) { s.lgValue = 0; }, CodeLg, "lg0"},
      {"ly 11", [](SettingsStore& s) { s.lyValue = 11; }, CodeLy, "lyb"},
      {"lt 12", [](SettingsStore& s) { s.ltValue = 12; }, CodeLt, "lt12"},
      {"lt -3", [](SettingsStore& s) { s.ltValue = -3; }, CodeLt, "lt-3"},
      {"lc 0", [](SettingsStore& s) { s.lcValue = 0; }, CodeLc, "lc0"},
      {"pn 15", [](SettingsStore& s) { s.pnValue = 15; }, CodePn, "pn15"},
      {"cn 12", [](SettingsStore& s) { s.cnValue = 12; }, CodeCn, "cn12"},
      {"cn -32768", [](SettingsStore& s) { s.cnValue = -32768; }, CodeCn, "cn-32768"},
      {"cn 32767", [](SettingsStore& s) { s.cnValue = 32767; }, CodeCn, "cn32767"},
      {"ci positive first",
       [](SettingsStore& s) {
         // Arguments count from 1. No separator follows the keyword: the blank in "ci 1.5" is the
         // sign place, which is why -1.5 gives "ci-1.5".
         s.lineArgs[1] = R("1.5");
         s.lineArgs[2] = R("-2");
         s.lineArgs[3] = R("0");
       },
       CodeCi, "ci 1.5000000000E+00 " + minusTwo + " " + kZero},
      {"ci negative first",
       [](SettingsStore& s) {
         s.lineArgs[1] = R("-1.5");
         s.lineArgs[4] = R("4");  // not part of a three-number line
       },
       CodeCi, std::string("ci-1.5000000000E+00 ") + kZero + " " + kZero},
      {"ci seven",
       [](SettingsStore& s) {
         // Only the seventh value is 1, so a dropped or reordered field would show.
         for (int i = 1; i <= 7; ++i) s.lineArgs[i] = Real48FromInt(i == 7 ? 1 : 0);
       },
       CodeCiExtended,
       std::string("ci") + kZero + " " + kZero + " " + kZero + " " + kZero + " " + kZero + " " + kZero +
           " " + kOne},
      {"ch example",
       [](SettingsStore& s) {
         s.lineArgs[1] = R("1");
         s.lineArgs[2] = R("-2");
         s.lineArgs[3] = R("0.5");
         s.lineArgs[4] = R("0");
         // The text follows an opening quote and its bytes pass through unchanged. The writer adds
         // no closing quote; one appears only if the text itself ends with it, as in the cz case.
         s.textArg = Str255("\x82\x60\x82\x61");
       },
       CodeCh, "ch 1.0000000000E+00 -2.0000000000E+00  5.0000000000E-01  0.0000000000E+00 \"\x82\x60\x82\x61"},
      {"c2 empty text", [](SettingsStore&) {}, 25,
       std::string("c2") + kZero + " " + kZero + " " + kZero + " " + kZero + " \""},
      {"cz text with closing quote", [](SettingsStore& s) { s.textArg = Str255("A\""); }, 24,
       std::string("cz") + kZero + " " + kZero + " " + kZero + " " + kZero + " \"A\""},
      {"data line example",
       [](SettingsStore& s) {
         s.lineArgs[3] = R("100");
         s.lineArgs[4] = R("200");
       },
       CodeDataLine, " 0.0000000000E+00  0.0000000000E+00  1.0000000000E+02  2.0000000000E+02"},
      {"data line negative first", [](SettingsStore& s) { s.lineArgs[1] = R("-2"); }, CodeDataLine,
       minusTwo + " " + kZero + " " + kZero + " " + kZero},
      {"pt", [](SettingsStore& s) { s.lineArgs[2] = R("1"); }, CodePt, std::string("pt") + kZero + " " + kOne},
  };
  for (const LineCase& c : cases) {
    // Cases set only the values they care about and expect zero in the other fields, so the reset
    // has to come before the setter.
    ResetSettingsStore();
    c.set(settings);
    EXPECT_EQ(Format(c.code), c.line + "\r\n") << c.name;
  }
}

TEST_F(WriterTest, ValueListsHaveASpaceBeforeEachField) {
  // hsValues is indexed from 0 to 15, the other three lists from 1 to 10. The single 1 sits at a
  // different place in each list, so swapped lists or an index off by one would fail.
  for (int i = 0; i < 16; ++i) settings.hsValues[i] = Real48FromInt(i == 15 ? 1 : 0);
  for (int i = 1; i <= 10; ++i) {
    settings.hcwValues[i] = Real48FromInt(i == 1 ? 1 : 0);
    settings.hchValues[i] = Real48FromInt(i == 10 ? 1 : 0);
    settings.hcdValues[i] = Real48FromInt(i == 2 ? 1 : 0);
  }
  // oneAt is the zero-based position in the line, so hcwValues[1] corresponds to 0 here.
  auto list = [](std::string keyword, int count, int oneAt) {
    for (int i = 0; i < count; ++i) keyword += std::string(" ") + (i == oneAt ? kOne : kZero);
    return keyword + "\r\n";
  };
  EXPECT_EQ(Format(CodeHs), list("hs", 16, 15));
  EXPECT_EQ(Format(CodeHcw), list("hcw", 10, 0));
  EXPECT_EQ(Format(CodeHch), list("hch", 10, 9));
  EXPECT_EQ(Format(CodeHcd), list("hcd", 10, 1));
  // Two keyword bytes, 16 fields of a space plus 17 bytes, and CR LF: 292 in all.
  EXPECT_EQ(Format(CodeHs).size(), 2 + 16 * 18 + 2u);
}

TEST_F(WriterTest, CodesWithoutOutputWriteNothing) {
  // With text in the store, an empty result has to come from the code and not from a lack of data.
  settings.textArg = Str255("x");
  for (CommandCode code : {CodeMissingFile, CodeEndOfFile, CodeReady, CodeUnrecognised, CodeComment,
                           CodeHq, CodeHn, CodeHp})
    EXPECT_EQ(Format(code), "") << code;
}

TEST_F(WriterTest, LongestLineFitsTheBuffer) {
  // Of the 300 bytes, 255 fit the string. The line is then 2 for the keyword, 17 + 3 * 18 for the
  // numbers, 2 for the space and quote, 255 for the text and 2 for CR LF, 332 in all.
  settings.textArg.Assign(std::string(300, '\x82'));
  for (int i = 1; i <= 4; ++i) settings.lineArgs[i] = R("-1.2345678901E-38");
  std::string line = Format(CodeCh);
  EXPECT_EQ(line.size(), kMaxCommandLineLength);
  EXPECT_EQ(line.substr(line.size() - 4), "\x82\x82\r\n");
}

// The reader and the writer together: one line in, its normalised form out.
TEST_F(WriterTest, LinesReadAndWrittenBack) {
  // The single value must touch its keyword: "hk5" gives 5 but "hk 5" gives 0. It is read as one
  // hex digit, so "hkc" gives 12. A trailing blank turns a three-number ci into the seven-number
  // form, padded with zeros. "ld" is taken as a data line whose first field reads as 0, which
  // pushes the 4 out.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hk5", "hk  5.0000000000E+00"},
      {"hk 5", "hk  0.0000000000E+00"},
      {"hkc", "hk  1.2000000000E+01"},
      {"lgn12", "lg0"},
      {"lga", "lga"},
      {"lg12", "lg0"},
      {"lt9", "lt9"},
      {"ltf", "lt15"},
      {"cnc", "cn12"},
      {"  12 34 56 78",
       " 1.2000000000E+01  3.4000000000E+01  5.6000000000E+01  7.8000000000E+01"},
      {"ld 1 2 3 4", std::string(kZero) + " " + kOne + "  2.0000000000E+00  3.0000000000E+00"},
      {"ci 1 2 3", std::string("ci") + kOne + "  2.0000000000E+00  3.0000000000E+00"},
      {"ci 1 2 3 ", std::string("ci") + kOne + "  2.0000000000E+00  3.0000000000E+00 " + kZero + " " + kZero +
                        " " + kZero + " " + kZero},
      {"pt -1 12345.678", "pt-1.0000000000E+00  1.2345678000E+04"},
      {"ch 1 2 3 4 \"ABC\"",
       std::string("ch") + kOne + "  2.0000000000E+00  3.0000000000E+00  4.0000000000E+00 \"ABC\""},
      {"ch 1 2 \"AB CD\"", std::string("ch") + kOne + "  2.0000000000E+00 " + kZero + " " + kZero + " \""},
      {"HK5", ""},
      {"hd", ""},
      {"# note", ""},
      {"hq 1 2", ""},
      {"hn 3", ""},
      {"hp", ""},
      {"", ""},
      {"   ", ""},
  };
  // Parsing fills the store and returns the code that Format then uses. The loop does no reset, so
  // the reader itself must overwrite old values, as "hk 5" shows right after "hk5".
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(Format(ParseCommandText(in)), out.empty() ? "" : out + "\r\n") << "line '" << in << "'";
  }
}

class WriterFileTest : public CurrentScratchFolderTest {};

TEST_F(WriterFileTest, WritesToTheNewCopy) {
  // This fixture does not derive from WriterTest, so the reset is done here.
  ResetConversionRun();
  Assign(newCopy, "new.txt");
  Rewrite(newCopy);
  // An empty text leaves just the keyword and CR LF. Keyword and text are joined without a
  // separator, so the blank in "# text" belongs to the text.
  WriteHeaderLine(newCopy, KeywordOf(kHeaderKeyword), Str255());
  WriteHeaderLine(newCopy, KeywordString("#"), Str255(" text"));
  settings.lgValue = 11;
  WriteCommandLine(newCopy, CodeLg);
  // A code without output adds no bytes, not even an empty line, so hk follows lgb directly.
  WriteCommandLine(newCopy, CodeComment);
  settings.hkValue = Real48FromInt(5);
  WriteCommandLine(newCopy, CodeHk);
  // The file is closed before it is read back, so that all written output has reached it.
  Close(newCopy);
  EXPECT_EQ(ReadFile("new.txt"), "hd\r\n# text\r\nlgb\r\nhk  5.0000000000E+00\r\n");
}

}  // namespace
