// Function-key definitions and the key-label line: capacities per family, the IBM labels
// and their Shift hook, the PC-98 key line, saving and restoring every definition.
#include "console_fixture.h"

#include <gtest/gtest.h>

namespace {

// Checks function-key definitions and the key line on simulated IBM and PC-98 machines. Each test
// first builds a ConsoleMachine, which starts the console, then changes definitions through Define
// and reads them back through Text. IBM labels are read from the shadow buffer, mostly through
// LabelRow, while the PC-98 line is judged by its reported state, the window's bottom row and the
// bytes sent to DOS. Shift changes reach the labels only when a later service call delivers them.
std::string Text(uint16_t key) {
  KeyText t;
  GetFunctionKey(key, t);
  return std::string(t.view());
}

void Define(uint16_t key, std::string_view text) { SetFunctionKey(key, Str255(text)); }

// The 74 cells of the label image as shown at column 4 of the bottom row.
std::string LabelRow(ConsoleMachine& c) {
  std::string row;
  // A shadow cell holds the character in its low byte and the attribute in its high byte.
  for (int col = 4; col < 78; ++col) row += static_cast<char>(c.started().Shadow(static_cast<uint16_t>(col), 24) & 0xFF);
  return row;
}

// A text to define for a key, and what must be read back on each family; an empty expectation
// means that the key takes no text there.
struct Capacity {
  uint16_t key;
  std::string text;
  std::string pc98;
  std::string ibm;
};

TEST(FunctionKeys, TextsAreCutToEachFamilysCapacity) {
  // Key 25 keeps five characters on PC-98 but all seven here on IBM, key 5 is cut to 15 on both,
  // and key 32 takes a text on IBM only. Keys 0 and 36 lie just outside the range of 1 to 35.
  const Capacity cases[] = {
      {25, "1234567", "12345", "1234567"},
      {5, std::string(20, 'x'), std::string(15, 'x'), std::string(15, 'x')},
      {32, "f11", "", "f11"},
      {0, "none", "", ""},
      {36, "none", "", ""},
  };
  for (bool pc98 : {false, true}) {
    ConsoleMachine c(pc98 ? Pc98() : Ibm());
    for (const Capacity& k : cases) {
      Define(k.key, k.text);
      EXPECT_EQ(Text(k.key), pc98 ? k.pc98 : k.ibm) << "key " << k.key << (pc98 ? " pc98" : " ibm");
    }
  }
}

TEST(FunctionKeys, ConsoleStartSetsTheEditingKeys) {
  const std::string expected[] = {"\x03", "\x12", "\x16", "\x7F", "\x05", "\x13", "\x04", "\x18", "\x0C", "\x1E", "\x0B"};
  for (bool pc98 : {false, true}) {
    ConsoleMachine c(pc98 ? Pc98() : Ibm());
    // The table begins with key 21: key 26, for example, is entry 5, the Ctrl-S code 13h.
    for (uint16_t key = 21; key <= 31; ++key) EXPECT_EQ(Text(key), expected[key - 21]) << key;
  }
}

TEST(FunctionKeys, IbmLabelsRightAfterTheStartAreBlankAndNotShown) {
  ConsoleMachine c(Ibm());
  EXPECT_EQ(consoleState.labelState, 0);
  for (uint8_t col : LabelColumns)
    for (int i = 0; i < 5; ++i) EXPECT_EQ(normalLabels[col + i], 0xF020);
  EXPECT_EQ(normalLabels[5], 0);
  EXPECT_EQ(c.started().Shadow(4, 24) >> 8, 0x07);  // the bottom row is untouched
}

TEST(FunctionKeys, IbmLabelsFromMarkedAndPlainTexts) {
  ConsoleMachine c(Ibm());
  Define(3, "\xFE" "LABEL" "abc");
  Define(4, "abc");
  SetKeyLine(1);
  const std::string row = LabelRow(c);
  // After a leading FEh the next five characters are the label, and the "abc" behind them is not
  // shown. A plain text such as key 4's is filled with blanks to five cells.
  EXPECT_EQ(row.substr(LabelColumns[2], 5), "LABEL");
  EXPECT_EQ(row.substr(LabelColumns[3], 5), "abc  ");
  EXPECT_EQ(row.substr(LabelColumns[0], 5), "     ");
  EXPECT_EQ(c.started().Shadow(4 + LabelColumns[2], 24) >> 8, 0xF0);
  EXPECT_EQ(c.started().Shadow(4 + 5, 24), 0x0000);  // between labels
  Define(32, "F11!");  // a shown line follows a change at once
  EXPECT_EQ(LabelRow(c).substr(LabelColumns[10], 5), "F11! ");
}

TEST(FunctionKeys, IbmShiftShowsTheShiftLabelsWhileHeld) {
  ConsoleMachine c(Ibm());
  Define(1, "one");
  Define(11, "s-one");
  Define(35, "s-f12");
  SetKeyLine(1);
  c.machine().TypeShift(0x02);
  KeyWaiting();  // a service call delivers the event
  // labelState is 0 with the line off, 1 with the normal labels and 2 with the Shift labels.
  EXPECT_EQ(consoleState.labelState, 2);
  EXPECT_EQ(LabelRow(c).substr(0, 5), "s-one");
  EXPECT_EQ(LabelRow(c).substr(LabelColumns[11], 5), "s-f12");
  c.machine().TypeShift(0);
  KeyWaiting();
  EXPECT_EQ(consoleState.labelState, 1);
  EXPECT_EQ(LabelRow(c).substr(0, 5), "one  ");

  // With the line off, Shift must neither change the state nor draw on the bottom row.
  SetKeyLine(0);
  c.machine().TypeShift(0x01);
  KeyWaiting();
  EXPECT_EQ(consoleState.labelState, 0);
  EXPECT_EQ(c.Row(24), "");
}

TEST(FunctionKeys, IbmKeysTypedThroughTheHookStillReachTheProgram) {
  ConsoleMachine c(Ibm());
  SetKeyLine(1);
  c.machine().TypeKey('a', 0x1E);
  // A key without a character arrives as two codes, 0 and then its scan code.
  c.machine().TypeKey(0, 0x3B);
  EXPECT_EQ(GetKey(), 'a');
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(GetKey(), 0x3B);
}

TEST(FunctionKeys, IbmShowingTheLineScrollsTheWindowAndKeepsTheCursorColumn) {
  ConsoleMachine c(Ibm());
  c.Write("top\r\n");
  // Positions are given from 1, so "last" starts at column 6 of row 24. Showing the line moves it
  // up to row 23 and pushes "top" off the screen.
  SetCursorPos(7, 25);
  c.Write("last");
  SetCursorPos(11, 25);
  SetKeyLine(1);
  EXPECT_EQ(c.Row(23), "      last");
  EXPECT_EQ(c.Row(0), "");
  EXPECT_EQ(consoleState.window.bottom, 23);
  EXPECT_EQ(c.machine().Cursor().col, 10);
  EXPECT_EQ(c.machine().Cursor().row, 23);

  SetKeyLine(0);  // the row is blanked with attribute 00h and given back
  EXPECT_EQ(c.started().Shadow(4, 24), 0x0020);
  EXPECT_EQ(consoleState.window.bottom, 24);
}

TEST(FunctionKeys, NarrowIbmScreenCutsTheLabels) {
  ConsoleMachine c(IbmConfig(40, 25));
  Define(5, "five");
  SetKeyLine(1);
  EXPECT_EQ(c.Row(24).substr(4 + LabelColumns[4], 5), "five");
  EXPECT_EQ(c.machine().ScreenColumns(), 40);
}

TEST(FunctionKeys, Pc98KeyLineGoesThroughDos) {
  ConsoleMachine c(Pc98WithKeyLine());
  EXPECT_NE(GetKeyLine(), 0);  // DOS starts with it shown
  EXPECT_EQ(consoleState.window.bottom, 23);
  SetKeyLine(0);
  EXPECT_EQ(GetKeyLine(), 0);
  EXPECT_EQ(consoleState.window.bottom, 24);
  EXPECT_NE(c.started().FastConsoleBytes().find("\x1b[>1h"), std::string::npos);
  SetKeyLine(1);
  EXPECT_NE(GetKeyLine(), 0);
  EXPECT_EQ(consoleState.window.bottom, 23);
}

TEST(FunctionKeys, SaveAndRestoreGiveEveryDefinitionBack) {
  for (bool pc98 : {false, true}) {
    ConsoleMachine c(pc98 ? Pc98() : Ibm());
    // Keys count from 1, so entry 0 stays unused.
    std::string before[36];
    for (uint16_t k = 1; k <= 35; ++k) before[k] = Text(k);
    uint8_t saved[kKeyTableBytes];
    SaveFunctionKeys(saved);
    for (uint16_t k = 1; k <= 35; ++k) Define(k, "changed");
    RestoreFunctionKeys(saved);
    for (uint16_t k = 1; k <= 35; ++k) EXPECT_EQ(Text(k), before[k]) << k << (pc98 ? " pc98" : " ibm");
  }
}

TEST(FunctionKeys, Pc98DosExpandsAProgrammedKeyWithItsTextAtThatMoment) {
  ConsoleMachine c(Pc98());
  // The key is pressed before its text changes, yet "new" is read: the text is looked up when the
  // program reads, not when the key is typed.
  c.machine().TypeFunctionKey(1);
  Define(1, "new");
  EXPECT_EQ(GetKey(), 'n');
  EXPECT_EQ(GetKey(), 'e');
  EXPECT_EQ(GetKey(), 'w');
}

}  // namespace
