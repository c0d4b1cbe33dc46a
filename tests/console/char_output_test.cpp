// Character output: pairs, fillers, control codes, wrap and scroll, on both families.
#include "console_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

void Put(std::string_view bytes) {
  for (char b : bytes) PutChar(static_cast<uint8_t>(b));
}

void At(uint8_t col, uint8_t row) {
  consoleState.cursorCol = col;
  consoleState.cursorRow = row;
}

class BothFamilies : public testing::TestWithParam<bool> {
 protected:
  MachineConfig Config() const { return GetParam() ? Pc98() : Ibm(); }
};

TEST_P(BothFamilies, LineFeedOnTheBottomRowScrollsAndKeepsTheColumn) {
  ConsoleMachine c(Config());
  SetWindow(1, 1, 80, 3);
  At(0, 2);
  Put("AB\n");
  EXPECT_EQ(consoleState.cursorCol, 2);
  EXPECT_EQ(consoleState.cursorRow, 2);
  EXPECT_EQ(c.Row(1), "AB");
  EXPECT_EQ(consoleState.windowScrolled, 0);
}

TEST_P(BothFamilies, TwoCellCharacterInTheLastColumnMovesOnAfterAFiller) {
  ConsoleMachine c(Config());
  SetWindow(1, 1, 10, 3);
  At(9, 0);
  Put("\x82\xA0");
  EXPECT_EQ(c.Code(9, 0), 0x7F);
  EXPECT_EQ(c.Row(1), "あ");
  EXPECT_EQ(consoleState.cursorCol, 2);
  EXPECT_EQ(consoleState.cursorRow, 1);

  At(9, 2);  // on the bottom row the window scrolls first
  Put("\x82\xA0");
  EXPECT_EQ(c.Code(9, 1), 0x7F);
  EXPECT_EQ(c.Row(2), "あ");
  EXPECT_EQ(consoleState.cursorRow, 2);
}

TEST_P(BothFamilies, LeadByteWaitsAcrossWrites) {
  ConsoleMachine c(Config());
  c.Write("\x82");
  EXPECT_EQ(c.Row(0), "");
  c.Write("\xA0" "x");
  EXPECT_EQ(c.Row(0), "あx");
}

TEST_P(BothFamilies, LeadByteTakesACarriageReturnAsItsTrail) {
  ConsoleMachine c(Config());
  At(5, 0);
  Put("\x82\r");
  EXPECT_EQ(consoleState.cursorCol, 7);  // two cells drawn, no return
}

struct Tab {
  uint8_t from;
  uint8_t to;
  uint8_t row;
};

TEST_P(BothFamilies, TabStopsEveryEightColumnsFromTheWindowLeft) {
  ConsoleMachine c(Config());
  SetWindow(3, 1, 20, 5);  // left column 2, width 18
  for (const Tab& t : {Tab{5, 10, 0}, Tab{2, 10, 0}, Tab{18, 8, 1}}) {
    At(t.from, 0);
    Put("\t");
    EXPECT_EQ(consoleState.cursorCol, t.to) << int(t.from);
    EXPECT_EQ(consoleState.cursorRow, t.row) << int(t.from);
  }
}

TEST_P(BothFamilies, BackspaceAndBellMoveNothingAtTheirLimits) {
  ConsoleMachine c(Config());
  SetWindow(5, 5, 20, 10);
  Put("\b\a");
  EXPECT_EQ(consoleState.cursorCol, 4);
  EXPECT_EQ(consoleState.cursorRow, 4);
  EXPECT_EQ(c.Row(4), "");
}

TEST_P(BothFamilies, ClearCodeSendsTheRestToTheTopLeft) {
  ConsoleMachine c(Config());
  SetWindow(1, 1, 20, 5);
  c.Write("one\r\ntwo\x1A" "three");
  EXPECT_EQ(c.Row(0), "three");
  EXPECT_EQ(c.Row(1), "");
}

TEST_P(BothFamilies, KeysTypedDuringOutputStayQueuedWithBreakCheckOff) {
  ConsoleMachine c(Config());
  c.Type("k");
  c.Write("output");
  EXPECT_EQ(GetKey(), 'k');
}

TEST_P(BothFamilies, OneColumnWindowKeepsTwoCellCharactersInside) {
  ConsoleMachine c(Config());
  c.Write(std::string(80 * 5, '.'));
  SetWindow(40, 2, 40, 3);
  Put("\x88\x9F\x88\x9F\x88\x9F");
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 80; ++col) {
      if (col == 39 && (row == 1 || row == 2)) continue;
      ASSERT_EQ(c.Code(col, row), '.') << col << "," << row;
    }
  EXPECT_EQ(consoleState.cursorCol, 39);
}

INSTANTIATE_TEST_SUITE_P(Families, BothFamilies, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Pc98" : "Ibm"; });

// PutRun leaves the screen, the cursor and the scroll flag exactly as PutChar byte by byte
// does: runs that wrap, scroll, meet controls, pairs, a lead byte left from before, and a
// narrow window.
TEST_P(BothFamilies, ARunDrawsWhatTheBytesOneByOneDraw) {
  struct Case {
    const char* name;
    uint8_t left, top, right, bottom;  // the window, 1-based
    uint8_t col, row;                  // the start, 0-based
    std::string bytes;
  };
  std::string letters;
  for (int i = 0; i < 200; ++i) letters += static_cast<char>('A' + i % 26);
  const Case cases[] = {
      {"wraps and scrolls", 1, 1, 80, 3, 70, 1, letters},
      {"narrow window", 11, 2, 20, 4, 12, 3, letters.substr(0, 45)},
      {"one column", 5, 1, 5, 2, 4, 0, "abc"},
      {"controls between", 1, 1, 80, 25, 75, 24, "ab\tcd\bx\ry\nz\x07q" + letters.substr(0, 12)},
      {"pairs between", 1, 1, 40, 5, 36, 0, "ab\x82\xa0" "cd\x88\x9f" + letters.substr(0, 30) + "\x81"},
      {"low codes and DEL", 1, 1, 80, 25, 0, 10, std::string("\x01\x02\x7f\xa0\xdf", 5) + letters.substr(0, 5)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<uint32_t> cells[2];
    uint8_t col[2], row[2], scrolled[2];
    for (int way = 0; way < 2; ++way) {
      ConsoleMachine c(Config());
      SetWindow(k.left, k.top, k.right, k.bottom);
      At(k.col, k.row);
      consoleState.windowScrolled = 0;
      const auto* bytes = reinterpret_cast<const uint8_t*>(k.bytes.data());
      if (way == 0) Put(k.bytes);
      else
        for (size_t i = 0; i < k.bytes.size();) i += PutRun(bytes + i, k.bytes.size() - i);
      for (uint16_t r = 0; r < c.machine().ScreenRows(); ++r)
        for (uint16_t x = 0; x < c.machine().ScreenColumns(); ++x) {
          const VisibleCell v = c.machine().Cell(x, r);
          cells[way].push_back(static_cast<uint32_t>(v.part) << 24 | static_cast<uint32_t>(v.code) << 8 | v.attr);
        }
      col[way] = consoleState.cursorCol;
      row[way] = consoleState.cursorRow;
      scrolled[way] = consoleState.windowScrolled;
    }
    EXPECT_EQ(cells[1], cells[0]);
    EXPECT_EQ(col[1], col[0]);
    EXPECT_EQ(row[1], row[0]);
    EXPECT_EQ(scrolled[1], scrolled[0]);
  }
}

TEST(CharOutput, Pc98OneCellRowsNeverMakeAFiller) {
  ConsoleMachine c(Pc98());
  SetWindow(1, 1, 10, 3);
  At(9, 0);
  Put("\x85\x40");
  EXPECT_NE(c.Code(9, 0), 0x7F);
  EXPECT_EQ(consoleState.cursorCol, 0);
  EXPECT_EQ(consoleState.cursorRow, 1);
}

TEST(CharOutput, IbmPairGoesIntoTheShadowBufferAsItsBytes) {
  ConsoleMachine c(Ibm());
  Put("\x88\x9F");
  EXPECT_EQ(c.started().Shadow(0, 0) & 0xFF, 0x88);
  EXPECT_EQ(c.started().Shadow(1, 0) & 0xFF, 0x9F);
}

TEST(CharOutput, BellRingsOnBothFamilies) {
  {
    ConsoleMachine c(Pc98());
    Put("\a");
    EXPECT_EQ(c.started().FastConsoleBytes().back(), '\a');
  }
  {
    ConsoleMachine c(Ibm());
    Put("\a");
    EXPECT_FALSE(c.machine().ToneOn());
    bool toned = false;
    for (const PortWrite& w : c.machine().PortLog()) toned = toned || (w.port == 0x61 && (w.value & 3) == 3);
    EXPECT_TRUE(toned);
  }
}

TEST(CharOutput, CtrlCDuringOutputUnderBreakCheckEndsTheProgram) {
  ConsoleMachine c(Ibm());
  c.Type("\x03");
  const char* argv[] = {"test"};
  static int written;
  written = 0;
  const int code = RunProgram(1, argv, [] {
    consoleState.breakCheck = 1;
    for (; written < 10; ++written) PutChar('x');
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(written, 0);
}

// The break check looks at the next waiting code and takes only Ctrl-S (with the code that
// ends its pause) and Ctrl-C; every other key stays for the reader, in its order.
struct BreakCase {
  const char* name;
  bool pc98;
  std::string typed;        // waiting before the write
  std::string later;        // typed once the program waits (the pause)
  int pc98FunctionKey;      // PC-98: a DOS key typed behind the codes, 0 none
  int exitCode;             // 0: the write ends and the keys below are read
  std::string left;         // what the reader gets afterwards (raw codes)
};
void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }


const BreakCase kBreakCases[] = {
    {"LettersStay", false, "xy\r", "", 0, 0, "xy\r"},
    {"Pc98LettersStay", true, "xy\r", "", 0, 0, "xy\r"},
    {"CtrlSPausesAndTakesTheNextCode", false, "\x13" "ab", "", 0, 0, "b"},
    {"CtrlSWaitsForTheNextCode", false, "\x13", "ab", 0, 0, "b"},
    {"SecondCtrlSPausesAgain", false, "\x13\x13" "ab", "", 0, 0, "b"},
    {"CtrlCAfterCtrlSStops", false, "\x13\x03" "a", "", 0, 1, ""},
    {"CtrlCStops", false, "\x03", "", 0, 1, ""},
    {"CtrlCBehindALetterWaitsForTheReader", false, "a\x03", "", 0, 0, "a\x03"},
    {"IbmExtendedKeyIsNotLookedInto", false, std::string("\0\x13\0\x2E", 4), "", 0, 0,
     std::string("\0\x13\0\x2E", 4)},
    {"IbmGreyKeyIsNotLookedInto", false, std::string("\0\x03", 2), "", 0, 0, std::string("\0\x03", 2)},
    {"Pc98LeftPauses", true, "", "", 26, 0, ""},
    {"Pc98Key21Stops", true, "", "", 21, 1, ""},
};

class BreakCheckOfOutput : public testing::TestWithParam<BreakCase> {};

std::string keysAfterWrite;

// "hello" written under the break check by `write`, then the keys it left read: the same
// case whichever way the text goes out.
using HelloWriter = void (*)();
void ExpectBreakCase(const BreakCase& b, HelloWriter write) {
  ConsoleMachine c(b.pc98 ? Pc98() : Ibm());
  c.Type(b.typed);
  if (b.pc98FunctionKey) {
    c.machine().TypeFunctionKey(static_cast<uint8_t>(b.pc98FunctionKey));
    c.TypeLater("z");  // ends a pause
  }
  c.TypeLater(b.later);
  static size_t leftCount;
  static HelloWriter writer;
  leftCount = b.left.size();
  writer = write;
  keysAfterWrite.clear();
  const char* argv[] = {"test"};
  const int code = RunProgram(1, argv, [] {
    consoleState.breakCheck = 1;
    writer();
    consoleState.breakCheck = 0;
    for (size_t i = 0; i < leftCount; ++i) keysAfterWrite += static_cast<char>(WaitRawKey());
  });
  EXPECT_EQ(code, b.exitCode);
  EXPECT_EQ(keysAfterWrite, b.left);
  if (code == 0) {
    EXPECT_FALSE(KeyWaiting()) << "no key left behind";
    EXPECT_EQ(c.Row(0), "hello");
  } else {
    EXPECT_EQ(c.Row(0), "h") << "stopped after the byte that found the break";
  }
}

TEST_P(BreakCheckOfOutput, TakesOnlyCtrlSAndCtrlC) {
  ExpectBreakCase(GetParam(), [] {
    for (char ch : std::string("hello")) PutChar(static_cast<uint8_t>(ch));
  });
}

// The same through PutRun, which draws a run of characters at once.
TEST_P(BreakCheckOfOutput, ARunChecksAfterEachByteToo) {
  ExpectBreakCase(GetParam(), [] {
    const std::string text = "hello";
    for (size_t i = 0; i < text.size();)
      i += PutRun(reinterpret_cast<const uint8_t*>(text.data()) + i, text.size() - i);
  });
}

INSTANTIATE_TEST_SUITE_P(Keys, BreakCheckOfOutput, testing::ValuesIn(kBreakCases),
                         [](const testing::TestParamInfo<BreakCase>& i) { return i.param.name; });

// A bell while keys wait (a paste past a full line) sounds at once, and one bell stands
// for the whole run of keys typed without a wait; a lone bell keeps its full length.
int Tones(ConsoleMachine& c) {
  int n = 0;
  for (const PortWrite& w : c.machine().PortLog()) n += w.port == 0x61 && (w.value & 3) == 3;
  return n;
}

TEST(CharOutput, BellsOfOneRunOfKeysRingOnceWithoutHolding) {
  struct Case {
    const char* name;
    bool pc98;
    std::string typed;  // waiting while the bells are written
    int bells;          // written, one after another
    int rung;
    bool holds;         // the program waited for a beep's ticks
  };
  const Case cases[] = {
      {"IbmLoneBell", false, "", 1, 1, true},
      {"IbmBellsWithoutKeysEachHold", false, "", 3, 3, true},
      {"IbmBellsWhileKeysWait", false, "abc", 50, 1, false},
      {"Pc98LoneBell", true, "", 1, 1, false},
      {"Pc98BellsWhileKeysWait", true, "abc", 50, 1, false},
  };
  for (const Case& k : cases) {
    ConsoleMachine c(k.pc98 ? Pc98() : Ibm());
    c.Type(k.typed);
    c.machine().ClearLogs();
    const uint64_t start = c.machine().NowMicros();
    for (int i = 0; i < k.bells; ++i) PutChar(0x07);
    const uint64_t took = c.machine().NowMicros() - start;
    const std::string dos = c.started().FastConsoleBytes();
    const int rung = k.pc98 ? static_cast<int>(std::count(dos.begin(), dos.end(), '\a')) : Tones(c);
    EXPECT_EQ(rung, k.rung) << k.name;
    EXPECT_EQ(took >= 54925u * k.bells, k.holds) << k.name << ": " << took << " us";
    EXPECT_FALSE(c.machine().ToneOn()) << k.name;
  }
}

// The run's last key finds no key behind it: its bell is still the run's, so a paste past
// a full line costs no beep's wait at all. Keys typed after a wait are a new run.
TEST(CharOutput, ThePastesLastBellBelongsToItsRun) {
  ConsoleMachine c(Ibm());
  LineMax = 3;
  c.Type(std::string("abcdefghij\r"));
  const uint64_t start = c.machine().NowMicros();
  EditLine(Str255(), 1);
  EXPECT_EQ(c.Line(), "abc\r\n");
  EXPECT_EQ(Tones(c), 1);
  EXPECT_LT(c.machine().NowMicros() - start, 54925u);
  LineMax = 3;
  c.PasteLater("abcdefg\r");
  EditLine(Str255(), 1);
  EXPECT_EQ(Tones(c), 2) << "a paste after a wait is a new run";
  LineMax = 3;
  c.TypeLater("abcd\r");
  const uint64_t lone = c.machine().NowMicros();
  EditLine(Str255(), 1);
  EXPECT_EQ(Tones(c), 3);
  EXPECT_GE(c.machine().NowMicros() - lone, 54925u) << "typed key by key: a lone bell waits";
}

}  // namespace
