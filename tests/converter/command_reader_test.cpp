// The reader: recognition of each line, the values it leaves in the settings store,
// and reading the old copy with its line rules.
#include "converter/command_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/conversion_run.h"
#include "converter/line_writer.h"
#include "converter/settings_store.h"
#include "runtime/program.h"
#include "tests/support/captured_report.h"
#include "tests/support/scratch_folder.h"

namespace {

// Runs lines through the reader and compares both the returned code and what the global settings
// store holds afterwards. Table tests hand strings to ParseCommandText, tests of the single steps
// put text into the shared buffer with SetLine and then shorten parseLine call by call, and the
// file tests write old.txt and read it through oldCopy until CodeEndOfFile. Since settings, the
// line buffer and oldCopy are globals, state survives from one line to the next. The fixtures and
// loops therefore reset it, or first fill a field with a value the line must replace.
double D(const Real48& x) { return Real48ToDouble(x); }

// Gives the exact text of a value, so a stray minus sign or a wrong last digit shows where a
// comparison of doubles could pass. The length is passed explicitly, so the field needs no
// terminator.
std::string Field(const Real48& x) {
  char out[kRealFieldLength];
  FormatRealField(x, out);
  return std::string(out, kRealFieldLength);
}

// The line the steps below work on, as a line being parsed.
LineView parseLine;
// The buffer must be filled first, because parseLine is built from its address and size. A view
// from an earlier call is no longer valid once the buffer holds a new line.
void SetLine(std::string_view text) {
  lineRead.Assign(text);
  parseLine = {lineRead.data(), lineRead.size()};
}

class ReaderTest : public ::testing::Test {
 protected:
  // The values under test are globals, so without this a test would start with what the previous
  // one left.
  void SetUp() override { ResetConversionRun(); }
};

struct CodeCase {
  std::string line;
  CommandCode code;
};

TEST_F(ReaderTest, RecognisesEachLineByFirstMatch) {
  // The pairs of near-equal lines mark the borders. One space after the third number already turns
  // "ci 1 2 3" into the extended form, keywords count in lower case only, and leading spaces, but
  // not tabs, are passed over.
  const std::vector<CodeCase> cases = {
      {"# comment", CodeComment},
      {"#", CodeComment},
      {"hq", CodeHq},
      {"hq 1 2 3", CodeHq},
      {"hk5", CodeHk},
      {"hs 1", CodeHs},
      {"lg5", CodeLg},
      {"lgn12", CodeLg},  // first match: "lg"
      {"ly1", CodeLy},
      {"lyn1", CodeLy},
      {"hcw 1", CodeHcw},
      {"hch 1", CodeHch},
      {"hcd 1", CodeHcd},
      {"hn", CodeHn},
      {"hp 1 2", CodeHp},
      {"lt1", CodeLt},
      {"lc1", CodeLc},
      {"pn1", CodePn},
      {"cn1", CodeCn},
      {"ci 1 2 3", CodeCi},
      {"ci 1 2 3 ", CodeCiExtended},
      {"ci 1 2 3 4 5 6 7", CodeCiExtended},
      {"ch 1 2 3 4 \"x", CodeCh},
      {"cv", CodeCv},
      {"cs", CodeCs},
      {"cr", CodeCr},
      {"co", CodeCo},
      {"cp", CodeCp},
      {"ct", CodeCt},
      {"ck", CodeCk},
      {"cz", CodeCz},
      {"c2", CodeC2},
      {"pt 1 2", CodePt},
      {"ld 1 2 3 4", CodeDataLine},
      {"  12 34 56 78", CodeDataLine},
      {"+1", CodeDataLine},
      {"-1", CodeDataLine},
      {".5", CodeDataLine},
      {"9", CodeDataLine},
      {"#", CodeComment},
      // never matched or no keyword at all
      {"HK5", CodeUnrecognised},
      {"Lg5", CodeUnrecognised},
      {"hd", CodeUnrecognised},
      {"he", CodeUnrecognised},
      {"h#", CodeUnrecognised},
      {"hz", CodeUnrecognised},
      {"hc", CodeUnrecognised},  // shorter than "hcw"
      {"h", CodeUnrecognised},
      {"l", CodeUnrecognised},
      {"x 1 2", CodeUnrecognised},
      {"\tlg5", CodeUnrecognised},  // a tab is no space
      {"\t1 2", CodeUnrecognised},
      {"", CodeUnrecognised},
      {"   ", CodeUnrecognised},
      {"  # indented comment", CodeComment},
      {"  lg5", CodeLg},
  };
  // EXPECT rather than ASSERT lets the remaining lines run after a mismatch, and the quoted line
  // in the message shows its spaces.
  for (const CodeCase& c : cases) {
    EXPECT_EQ(ParseCommandText(c.line), c.code) << "line '" << c.line << "'";
  }
}

struct OneCharacterCase {
  std::string line;
  // A member pointer lets one table cover fields of different commands.
  int16_t SettingsStore::*field;
  int16_t value;
};

// A value counts only when exactly one character follows the keyword and it is 0 to 9 or a
// lower-case a to f. "lgf" gives 15, while "lgF", "lg12" and "lg5 " give 0.
TEST_F(ReaderTest, OneCharacterFormGivesZeroToFifteen) {
  const std::vector<OneCharacterCase> cases = {
      {"lg5", &SettingsStore::lgValue, 5},
      {"lg9", &SettingsStore::lgValue, 9},
      {"lga", &SettingsStore::lgValue, 10},
      {"lgf", &SettingsStore::lgValue, 15},
      {"lgF", &SettingsStore::lgValue, 0},
      {"lg-", &SettingsStore::lgValue, 0},
      {"lg.", &SettingsStore::lgValue, 0},
      {"lg+", &SettingsStore::lgValue, 0},
      {"lgg", &SettingsStore::lgValue, 0},
      {"lg 5", &SettingsStore::lgValue, 0},
      {"lg5 ", &SettingsStore::lgValue, 0},
      {"lg12", &SettingsStore::lgValue, 0},
      {"lgn12", &SettingsStore::lgValue, 0},
      {"lg", &SettingsStore::lgValue, 0},
      {"   lg7", &SettingsStore::lgValue, 7},  // leading spaces go before the length test
      {"ly3", &SettingsStore::lyValue, 3},
      {"lyb", &SettingsStore::lyValue, 11},
      {"lt12", &SettingsStore::ltValue, 0},
      {"lt8", &SettingsStore::ltValue, 8},
      {"lcd", &SettingsStore::lcValue, 13},
      {"pne", &SettingsStore::pnValue, 14},
      {"cnc", &SettingsStore::cnValue, 12},
      {"cn 1", &SettingsStore::cnValue, 0},
  };
  for (const OneCharacterCase& c : cases) {
    // Each line starts from a fresh store, so no result can come from the line before it.
    ResetSettingsStore();
    settings.*c.field = 7;  // must be overwritten, also with 0
    ParseCommandText(c.line);
    EXPECT_EQ(settings.*c.field, c.value) << "line '" << c.line << "'";
  }
}

TEST_F(ReaderTest, OneCharacterFieldsKeepEachOther) {
  ParseCommandText("lg5");
  ParseCommandText("ly6");
  ParseCommandText("cn7");
  ParseCommandText("# other lines leave them alone");
  // A data line stores its numbers in lineArgs and must not reach the one-character fields.
  ParseCommandText("1 2 3 4");
  EXPECT_EQ(settings.lgValue, 5);
  EXPECT_EQ(settings.lyValue, 6);
  EXPECT_EQ(settings.cnValue, 7);
}

TEST_F(ReaderTest, HkValueTakesOneCharacterOnly) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"hk5", 5.0}, {"hk 5", 0.0}, {"hka", 10.0}, {"hkf", 15.0}, {"hk0", 0.0}, {"hk12", 0.0}};
  for (const auto& [line, value] : cases) {
    // 99 lies outside 0 to 15, so a value that was not overwritten cannot pass as a result.
    settings.hkValue = Real48FromInt(99);
    EXPECT_EQ(ParseCommandText(line), CodeHk);
    EXPECT_EQ(D(settings.hkValue), value) << "line '" << line << "'";
  }
}

struct ArgsCase {
  std::string line;
  CommandCode code;
  // The length of this list sets how many arguments are compared: two for "pt", three for plain
  // "ci", seven for the extended form. Later slots are not looked at.
  std::vector<double> args;  // lineArgs from 1 on
};

TEST_F(ReaderTest, LineArgumentsOfDataCiPtAndTextLines) {
  // Tokens are taken strictly in order, and a bad one still uses up its place. In "1\t2 3 4" the
  // first token is "1\t2", which is no number and gives 0, then come 3 and 4, and the missing
  // fourth gives 0. "ci1 2 3" works because the keyword is removed by its length, not up to a
  // space.
  const std::vector<ArgsCase> cases = {
      {"ld 1 2 3 4", CodeDataLine, {0, 1, 2, 3}},  // the first token is "ld"
      {"10 20 100 200", CodeDataLine, {10, 20, 100, 200}},
      {"0 0 1.5 -12", CodeDataLine, {0, 0, 1.5, -12}},
      {"  12 34 56 78", CodeDataLine, {12, 34, 56, 78}},
      {"5", CodeDataLine, {5, 0, 0, 0}},          // values the line does not supply are 0
      {"1    2", CodeDataLine, {1, 2, 0, 0}},     // runs of spaces separate once
      {"1 x 3 4", CodeDataLine, {1, 0, 3, 4}},    // not a number: 0
      {"1 2 3 4 5 6", CodeDataLine, {1, 2, 3, 4}},
      {"1\t2 3 4", CodeDataLine, {0, 3, 4, 0}},  // a tab does not separate
      {"1.5x 2e 3E5 -.5", CodeDataLine, {0, 0, 300000, -0.5}},  // a number cut short is none
      {"1E5.5 2.5.5 -- 7", CodeDataLine, {0, 0, 0, 7}},
      {"12345678.5 -1234567.5E+1 1e$a 1E$1G", CodeDataLine, {12345678.5, -12345675, 1e10, 0}},
      {"ci 1 2 3", CodeCi, {1, 2, 3}},
      {"ci1 2 3", CodeCi, {1, 2, 3}},
      {"ci 1 2 3 ", CodeCiExtended, {1, 2, 3, 0, 0, 0, 0}},
      {"ci 1 2 3 4 5 6 7", CodeCiExtended, {1, 2, 3, 4, 5, 6, 7}},
      {"ci 1 2 3 4 5 6 7 8", CodeCiExtended, {1, 2, 3, 4, 5, 6, 7}},
      {"ci", CodeCi, {0, 0, 0}},
      {"pt 1.5 -2", CodePt, {1.5, -2}},
      {"pt 7", CodePt, {7, 0}},
      {"ch 1 2 3 4 \"ABC\"", CodeCh, {1, 2, 3, 4}},
      {"ch 1 2 \"AB CD\"", CodeCh, {1, 2, 0, 0}},
  };
  for (const ArgsCase& c : cases) {
    ResetSettingsStore();
    // No expected value is 9, so a slot the reader fails to write shows up, also where 0 is
    // expected.
    for (Real48& a : settings.lineArgs) a = Real48FromInt(9);
    EXPECT_EQ(ParseCommandText(c.line), c.code) << "line '" << c.line << "'";
    for (size_t i = 0; i < c.args.size(); ++i)
      EXPECT_EQ(D(settings.lineArgs[i + 1]), c.args[i]) << "line '" << c.line << "' arg " << i + 1;
  }
}

TEST_F(ReaderTest, ALineIsReadFromItsOwnBytesOnly) {
  // The longer line before leaves its digits behind the shorter one in the buffer.
  ParseCommandText("1234567 2345678 3.456789 4.5678E12");
  // This line is 11 bytes long, and the longer one has "5678" from its twelfth byte on. A number
  // read past the end of the line would become 4.55678 instead of 4.5.
  ASSERT_EQ(ParseCommandText("1 2 3.4 4.5"), CodeDataLine);
  const char* expected[] = {" 1.0000000000E+00", " 2.0000000000E+00", " 3.4000000000E+00",
                            " 4.5000000000E+00"};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(Field(settings.lineArgs[i]), expected[i - 1]) << i;
  // A line of all 255 bytes ends in a number.
  ParseCommandText(std::string(250, ' ') + "1 2 3");
  // 250 spaces and the five bytes of "1 2 3" make 255, so the last digit is also the last byte a
  // line can hold.
  EXPECT_EQ(D(settings.lineArgs[3]), 3);
  ParseCommandText(std::string(249, ' ') + "1 2 3.");
  // Here 249 spaces and six bytes make 255, and the number ends in its decimal point.
  EXPECT_EQ(D(settings.lineArgs[3]), 3);
}

TEST_F(ReaderTest, TextIsEverythingAfterTheFirstQuote) {
  // The search for the quote starts only after four numbers have been taken. In the line with "AB
  // CD" those tokens are used up as numbers three and four, so no text is left. Without a quote
  // the rest keeps its leading space, because taking a number stops before the space that ends it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ch 1 2 3 4 \"ABC\"", "ABC\""},       // the closing quote stays
      {"ch 1 2 \"AB CD\"", ""},              // the words were the third and fourth numbers
      {"ch 1 2 3 4 hello", " hello"},        // no quote: the whole rest
      {"ch 1 2 3 4 \"a\"b\"", "a\"b\""},
      {"ch 1 2 3 4", ""},
      {"ch 1 2 3 4 \"", ""},
      {"ch1 2 3 4 \"  spaced  ", "  spaced  "},
      {"c2 1 2 3 4 \"\xB6\xDE\x82\x60", "\xB6\xDE\x82\x60"},  // not converted by the reader
  };
  for (const auto& [line, text] : cases) {
    // The old text makes the empty results meaningful: a line without text must clear the field,
    // not leave it.
    settings.textArg = Str255("old");
    EXPECT_TRUE(IsTextCommand(ParseCommandText(line))) << "line '" << line << "'";
    EXPECT_EQ(std::string(settings.textArg.view()), text) << "line '" << line << "'";
  }
}

TEST_F(ReaderTest, KeywordLinesWithManyValues) {
  ASSERT_EQ(ParseCommandText("hcw 1 2 3 "), CodeHcw);
  // Slots 4 to 10 must be set to 0, although the line ends after its third value and a space.
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(D(settings.hcwValues[i]), i <= 3 ? i : 0) << i;

  ASSERT_EQ(ParseCommandText("hch 0.5 1 2 3 4 5 6 7 8 9 10 11"), CodeHch);
  EXPECT_EQ(D(settings.hchValues[1]), 0.5);
  // The values start at 0.5, 1, 2, so slot 10 receives the tenth value, 9. The 10 and 11 that
  // follow are dropped.
  EXPECT_EQ(D(settings.hchValues[10]), 9);

  ASSERT_EQ(ParseCommandText("hs 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"), CodeHs);
  // hsValues is counted from 0 and has 16 places, unlike hcwValues and hchValues, which are used
  // from 1 to 10.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(D(settings.hsValues[i]), i) << i;
  ParseCommandText("hs1 -2");
  EXPECT_EQ(D(settings.hsValues[0]), 1);
  EXPECT_EQ(D(settings.hsValues[1]), -2);
  // The line before left 15 here, so a shorter line must also zero the places it does not fill.
  EXPECT_EQ(D(settings.hsValues[15]), 0);
}

TEST_F(ReaderTest, HcdValuesAreCutTowardZero) {
  ASSERT_EQ(ParseCommandText("hcd 1.9 -2.7 -0.5 2147483647.9 -2147483647.9 1E3 .25"), CodeHcd);
  // The fraction is dropped, not rounded: 1.9 gives 1, -2.7 gives -2 and .25 gives 0. The last
  // three slots have no value in the line and are 0 too.
  const double expected[] = {1, -2, 0, 2147483647, -2147483647, 1000, 0, 0, 0, 0};
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(D(settings.hcdValues[i]), expected[i - 1]) << i;
  EXPECT_EQ(Field(settings.hcdValues[3]), " 0.0000000000E+00");  // -0.5 leaves no minus sign
}

TEST_F(ReaderTest, HcdNumberBeyondThirtyTwoBitsStopsWithError207) {
  // The limit applies to the number after its fraction is cut, and it is the same on both sides of
  // zero. So -2147483647.5 passes as -2147483647, while -2147483648 is refused.
  const std::vector<std::pair<std::string, int>> cases = {
      {"hcd 2147483647", 0},
      {"hcd -2147483647.5", 0},
      {"hcd 2147483648", 207},
      {"hcd -2147483648", 207},  // -2^31 does not fit either
      {"hcd 1 2 3 1E10", 207},
      {"hcd 1E38", 207},
  };
  for (const auto& [line, exitCode] : cases) {
    // The overflow ends the run rather than returning a code, so the parse is run through the
    // capturing helper, which hands back the exit code and keeps the report.
    EXPECT_EQ(RunCapturingReport([&] { ParseCommandText(line); }), exitCode) << line;
    if (exitCode == 0)
      EXPECT_EQ(capturedReport, "") << line;
    else
      EXPECT_EQ(capturedReport, "Runtime error 207 at 0002:0010.\r\n") << line;
  }
}

struct NumberCase {
  std::string token;
  std::string field;
};

TEST_F(ReaderTest, NumberOrZeroReadsTheWholeTokenOrGivesZero) {
  // Sixty ones with E-30 amount to about 1.1E29, which would fit, but the digits before the
  // exponent is applied are about 1.1E59.
  const std::string sixtyDigits(60, '1');
  // The range is tested on intermediate steps as well as on the result. "0.01E39" is accepted
  // because it comes to 1E37, but "2E38" is above the largest Real48, about 1.7E38. A value too
  // small, such as 1E-50, becomes 0, and "-0" loses its sign.
  const std::vector<NumberCase> cases = {
      {"1E38", " 1.0000000000E+38"},
      {"1E39", " 0.0000000000E+00"},
      {"2E38", " 0.0000000000E+00"},
      {"0.01E39", " 1.0000000000E+37"},
      {"0.0000000000000000000000000001E64", " 0.0000000000E+00"},  // exponent past 63
      {"1e$A", " 1.0000000000E+10"},
      {"1E-50", " 0.0000000000E+00"},
      {sixtyDigits + "E-30", " 0.0000000000E+00"},  // the digits alone exceed the range
      {"5.", " 5.0000000000E+00"},
      {".", " 0.0000000000E+00"},
      {".5", " 5.0000000000E-01"},
      {"-.25", "-2.5000000000E-01"},
      {"+12", " 1.2000000000E+01"},
      {"-0", " 0.0000000000E+00"},
      {"", " 0.0000000000E+00"},
      {"+", " 0.0000000000E+00"},
      {"-", " 0.0000000000E+00"},
      {"5 ", " 5.0000000000E+00"},   // one space at the end is dropped
      {"5  ", " 0.0000000000E+00"},  // only one
      {"1x", " 0.0000000000E+00"},
      {"1,5", " 0.0000000000E+00"},
      {"lg5", " 0.0000000000E+00"},
  };
  for (const NumberCase& c : cases)
    EXPECT_EQ(Field(NumberOrZero(c.token)), c.field) << "token '" << c.token << "'";
}

TEST_F(ReaderTest, NextValueLeavesTheLineFromTheEndingSpaceOn) {
  SetLine("  12  34");
  EXPECT_EQ(D(NextValue(parseLine)), 12);
  // The spaces before a token are skipped when it is read, not after the previous one, which is
  // why both spaces are still here.
  EXPECT_EQ(parseLine.view(), "  34");
  EXPECT_EQ(D(NextValue(parseLine)), 34);
  EXPECT_TRUE(parseLine.empty());
  EXPECT_EQ(D(NextValue(parseLine)), 0);  // nothing left: 0
  EXPECT_TRUE(parseLine.empty());

  SetLine("hk 5");
  // The one-character form takes the line with its keyword still in front. "hk 5" has four
  // characters instead of three, so the value is 0, and the line is left from the space on.
  EXPECT_EQ(D(NextValue(parseLine, ValueForm::OneCharacter)), 0);
  EXPECT_EQ(parseLine.view(), " 5");

  SetLine("lg7");
  // Exactly three characters: the third is the value, and the whole line is used up.
  EXPECT_EQ(D(NextValue(parseLine, ValueForm::OneCharacter)), 7);
  EXPECT_TRUE(parseLine.empty());

  SetLine("lg7");
  EXPECT_EQ(D(NextValue(parseLine)), 0);  // the token form reads "lg7" as one token
}

TEST_F(ReaderTest, StripMatchAndSkip) {
  SetLine("\t x");
  StripLeadingSpaces(parseLine);
  // Only spaces are stripped. The tab comes first, so even the space behind it stays.
  EXPECT_EQ(parseLine.view(), "\t x");
  SetLine("    ");
  StripLeadingSpaces(parseLine);
  EXPECT_TRUE(parseLine.empty());

  SetLine("7hcw");
  CommandCode code = CodeHcw;
  EXPECT_TRUE(MatchKeyword(parseLine, code));
  // The code is both input and output. A line that starts like a number matches whichever keyword
  // was asked for, and the code is then changed to CodeDataLine.
  EXPECT_EQ(code, CodeDataLine);

  SetLine("hcw1");
  code = CodeHcw;
  EXPECT_TRUE(MatchKeyword(parseLine, code));
  EXPECT_EQ(code, CodeHcw);
  SkipKeyword(parseLine, code);
  // The code tells SkipKeyword how much to remove, here the three letters of "hcw".
  EXPECT_EQ(parseLine.view(), "1");

  SetLine("hc");
  code = CodeHcw;
  // A line shorter than the keyword is no match, even though all its characters agree.
  EXPECT_FALSE(MatchKeyword(parseLine, code));
  SetLine("");
  code = CodeComment;
  // An empty line does not match even the one-character comment keyword.
  EXPECT_FALSE(MatchKeyword(parseLine, code));
}

// Reading the old copy itself: line ends, over-long lines, Ctrl-Z.
class ReaderFileTest : public CurrentScratchFolderTest {
 protected:
  // Returns the codes of all lines, with CodeEndOfFile last. The settings keep the values of the
  // lines read, so a test can inspect them after the call.
  std::vector<CommandCode> ReadAll(const std::string& content) {
    WriteFile("old.txt", content);
    ResetConversionRun();
    Assign(oldCopy, "old.txt");
    Reset(oldCopy);
    std::vector<CommandCode> codes;
    // The end of the file is itself a code, so an empty file still gives one entry. The bound of
    // 100 stops the loop if the end is never reported.
    do {
      codes.push_back(ReadCommandLine(oldCopy));
    } while (codes.back() != CodeEndOfFile && codes.size() < 100);
    Close(oldCopy);
    return codes;
  }
};

TEST_F(ReaderFileTest, ReadsEveryLineThenEndOfFile) {
  // Empty and blank lines are not skipped: each gives its own CodeUnrecognised.
  EXPECT_EQ(ReadAll("lg5\r\n\r\n   \r\nhd\r\n12\r\n"),
            (std::vector<CommandCode>{CodeLg, CodeUnrecognised, CodeUnrecognised, CodeUnrecognised,
                                      CodeDataLine, CodeEndOfFile}));
  EXPECT_EQ(ReadAll(""), (std::vector<CommandCode>{CodeEndOfFile}));
  EXPECT_EQ(ReadAll("lg5"), (std::vector<CommandCode>{CodeLg, CodeEndOfFile}));  // no line end
  // Ctrl-Z at the start of a line ends the input without adding a line. In the next check it
  // stands inside a line, and the part before it still counts as one.
  EXPECT_EQ(ReadAll("lg5\r\n\x1Alg6\r\n"), (std::vector<CommandCode>{CodeLg, CodeEndOfFile}));
  EXPECT_EQ(ReadAll("lg5\x1Alg6\r\n"), (std::vector<CommandCode>{CodeLg, CodeEndOfFile}));
  // a lone LF is a byte of the line: "\nlg5" starts with no keyword
  EXPECT_EQ(ReadAll("1\n" "lg5\r\n"), (std::vector<CommandCode>{CodeDataLine, CodeEndOfFile}));
  // A CR alone ends a line. The first CR closes "lg5", and the second, with its LF, closes an
  // empty line.
  EXPECT_EQ(ReadAll("lg5\r\r\nlg6\r\n"),
            (std::vector<CommandCode>{CodeLg, CodeUnrecognised, CodeLg, CodeEndOfFile}));
  // Ctrl-Z ends the input also in the skipped part of an over-long line
  std::string longLine(300, 'x');
  // Index 270 lies past the 255 bytes that are kept, so the mark is met only while the rest of the
  // line is being skipped. The "lg5" after it must not be read.
  longLine[270] = '\x1A';
  EXPECT_EQ(ReadAll(longLine + "\r\nlg5\r\n"), (std::vector<CommandCode>{CodeUnrecognised, CodeEndOfFile}));
}

TEST_F(ReaderFileTest, EndOfFileChangesNothingElse) {
  ReadAll("lg5\r\nch 1 2 3 4 \"AB\r\n");
  // ReadAll has read on to the end of the file by now, so these values have outlived that last
  // call.
  EXPECT_EQ(settings.lgValue, 5);
  EXPECT_EQ(std::string(settings.textArg.view()), "AB");
  EXPECT_EQ(D(settings.lineArgs[4]), 4);
}

TEST_F(ReaderFileTest, LongLineIsParsedFromItsFirst255Bytes) {
  const std::string head = "ch 1 2 3 4 \"";
  std::string text(300 - head.size(), 'A');
  ReadAll(head + text + "\r\nlg6\r\n");
  // The head is 12 bytes long, so 243 of the 288 letters fit into the 255 bytes.
  EXPECT_EQ(settings.textArg.size(), 255 - head.size());
  EXPECT_EQ(std::string(settings.textArg.view()), text.substr(0, 255 - head.size()));
  EXPECT_EQ(settings.lgValue, 6);  // the next line is read from its start

  // a data line whose fourth number is cut at byte 255
  std::string data = std::string(248, ' ') + "1 2 3 456789";
  ReadAll(data + "\r\n");
  EXPECT_EQ(D(settings.lineArgs[1]), 1);
  EXPECT_EQ(D(settings.lineArgs[3]), 3);
  // 248 spaces and "1 2 3 4" make 255 bytes, so only the first digit of 456789 is kept.
  EXPECT_EQ(D(settings.lineArgs[4]), 4);
}

TEST_F(ReaderFileTest, LinesAcrossTheBufferEdgesReadAndWriteBackAsAlone) {
  // Over two buffers in and out, lines of every length from a few bytes to 255 and more,
  // so that both buffers' edges fall everywhere in a line.
  std::string content, expected;
  // Two and a half buffers of input, so edges are crossed more than once.
  for (int i = 0; content.size() < 5 * TextFile::kBufferSize / 2; ++i) {
    // The lengths vary with i: up to six extra spaces, and a tail of i * 37 % 300 characters. For
    // i = 1 the line is "1 -1.1e-3  1E$1 " followed by 37 times "x".
    std::string line = std::to_string(i % 1000) + " -" + std::to_string(i % 977) + "." + std::to_string(i) +
                       "e-3" + std::string(i % 7, ' ') + " 1E$" + std::to_string(i % 3) + " " +
                       std::string(static_cast<size_t>(i * 37 % 300), i % 2 == 0 ? '5' : 'x');
    // Every fifth line becomes a text line, so text is also cut by the edges and, when long
    // enough, by the 255-byte limit.
    if (i % 5 == 0) line = "ch 1 2 3 4 \"" + std::string(static_cast<size_t>(i % 260), 'A');
    const CommandCode code = ParseCommandText(line);
    uint8_t out[kMaxCommandLineLength];
    // Formatting takes only the code and reads the values from the settings, so it has to follow
    // the parse of the same line directly.
    expected.append(reinterpret_cast<const char*>(out), FormatCommandLine(code, out));
    content += line + "\r\n";
  }
  WriteFile("old.txt", content);
  // The pass above left its last values in the globals. The run over the files must start without
  // them.
  ResetConversionRun();
  Assign(oldCopy, "old.txt");
  Reset(oldCopy);
  Assign(newCopy, "new.txt");
  Rewrite(newCopy);
  // Each line is written before the next is read, because the next read replaces the settings it
  // is written from.
  for (CommandCode code = ReadCommandLine(oldCopy); code != CodeEndOfFile; code = ReadCommandLine(oldCopy))
    WriteCommandLine(newCopy, code);
  Close(oldCopy);
  // The output is buffered, so the file is complete only after this and can be compared then.
  Close(newCopy);
  EXPECT_EQ(ReadFile("new.txt"), expected);
}

}  // namespace
