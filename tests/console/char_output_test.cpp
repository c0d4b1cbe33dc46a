// Character output: pairs, fillers, control codes, wrap and scroll, on both families.
#include "console_fixture.h"

#include <gtest/gtest.h>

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

}  // namespace
