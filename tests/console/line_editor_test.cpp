// The line editor as a user meets it: keys typed, the line and the screen checked.
#include "console_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr char kEnter[] = "\r";
constexpr char kEsc[] = "\x1b";

// Bells rung so far: PC-98 through the DOS console, IBM through the speaker.
int Bells(ConsoleMachine& c) {
  if (c.machine().Family() == MachineFamily::Pc98) return static_cast<int>(c.machine().BellCount());
  int n = 0;
  for (const PortWrite& w : c.machine().PortLog()) n += w.port == 0x61 && (w.value & 3) == 3;
  return n;
}

std::string Edit(ConsoleMachine& c, std::string_view keys, std::string_view initial = "", int16_t startPos = 1) {
  c.Type(keys);
  EditLine(Str255(initial), startPos);
  return c.Line();
}

// Each key typed once the editor waits for it, so that each bell rings on its own.
std::string EditKeyByKey(ConsoleMachine& c, std::string_view keys, std::string_view initial = "", int16_t startPos = 1) {
  c.TypeLater(keys);
  EditLine(Str255(initial), startPos);
  return c.Line();
}

TEST(LineEditor, EnterEscAndPlainLetters) {
  ConsoleMachine c(Ibm());
  EXPECT_EQ(Edit(c, kEnter), "\r\n");
  EXPECT_EQ(EditBuffer.lineLength, 2);
  EXPECT_EQ(Edit(c, "abc\r"), "abc\r\n");
  EXPECT_EQ(EditBuffer.lineLength, 5);
  EXPECT_EQ(LastTerminator, 0x0D);
  EXPECT_EQ(Edit(c, "xyz\x1b"), "\r\n");
  EXPECT_EQ(LastTerminator, 0x1B);
  EXPECT_EQ(c.Row(1), "abc");
  EXPECT_EQ(c.Row(2), "");
}

struct Start {
  std::string initial;
  int16_t startPos;
  std::string line;  // after typing X and Enter
};

TEST(LineEditor, InitialTextAndStartPosition) {
  const Start cases[] = {
      {"abc", 2, "aXbc"},  {"abc", 1, "Xabc"},  {"abc", 0, "Xabc"},     {"abc", -5, "Xabc"},
      {"abc", 4, "abcX"},  {"abc", 99, "abcX"}, {"\x82\xA0" "b", 2, "X\x82\xA0" "b"},
      {"\x82\xA0" "b", 3, "\x82\xA0X" "b"},
  };
  for (const Start& s : cases) {
    ConsoleMachine c(Ibm());
    EXPECT_EQ(Edit(c, "X\r", s.initial, s.startPos), s.line + "\r\n") << s.initial << " " << s.startPos;
  }
}

TEST(LineEditor, InitialTextKeepsOnlyWhatTypingCouldEnter) {
  const std::pair<std::string, std::string> cases[] = {
      {"ab\rcd", "ab"}, {"ab\x82", "ab"}, {"a\x7F" "b", "a"}, {"\x82\xA0\x88", "\x82\xA0"}, {"a\x82\r", "a\x82\r"},
  };
  for (const auto& [initial, kept] : cases) {
    ConsoleMachine c(Pc98());
    EXPECT_EQ(Edit(c, kEsc, initial), kept + "\r\n");
    EXPECT_EQ(LeadPending(), 0);
  }
}

TEST(LineEditor, LineMaxLeavesRoomForWholeCharactersOnly) {
  ConsoleMachine c(Pc98());
  LineMax = 10;
  const int bells = Bells(c);
  EXPECT_EQ(Edit(c, "\x82\xA0" "X\r", "123456789", 99), "123456789X\r\n");  // no room for two
  EXPECT_EQ(Bells(c), bells);
  LineMax = 10;
  EXPECT_EQ(Edit(c, "Y\r", "1234567890", 99), "1234567890\r\n");
  EXPECT_EQ(Bells(c), bells + 1);
  EXPECT_EQ(LineMax, 255);  // after every edit
}

TEST(LineEditor, OverwriteReplacesWholeCharacters) {
  ConsoleMachine c(Ibm());
  InsertMode = 0;
  EXPECT_EQ(Edit(c, "x\r", "\x82\xA0" "b", 1), "xb\r\n");
  InsertMode = 0;
  EXPECT_EQ(Edit(c, "\x82\xA0\r", "abc", 1), "\x82\xA0" "c\r\n");
  InsertMode = 0;
  EXPECT_EQ(Edit(c, "de\r", "abc", 3), "abde\r\n");
  EXPECT_EQ(Edit(c, "x\r", "abc", 1), "xabc\r\n");  // the next line inserts again
}

TEST(LineEditor, BackspaceRemovesADoubleByteCharacterWhole) {
  ConsoleMachine c(Ibm());
  c.Type("a\x82\xA0");
  c.Type("\b");
  c.Type("\r");
  EditLine(Str255(), 1);
  EXPECT_EQ(c.Line(), "a\r\n");
  EXPECT_EQ(c.Row(0), "a");
}

TEST(LineEditor, MovingAndDeletingInTheMiddle) {
  ConsoleMachine c(Ibm());
  // Ctrl-A to the start, Ctrl-D right over a pair, DEL, Ctrl-F to the end.
  EXPECT_EQ(Edit(c, "\x01\x04\x7F" "\x06" "!\r", "\x82\xA0" "bc"), "\x82\xA0" "c!\r\n");
  EXPECT_EQ(c.Row(0), "あc!");
  EXPECT_EQ(Edit(c, "\x13\x13" "X\x0C" "new\r", "abc"), "new\r\n");  // Ctrl-L clears
  EXPECT_EQ(c.Row(1), "new");
}

TEST(LineEditor, LeadByteTerminatorLeavesItsTrailForTheNextReader) {
  ConsoleMachine c(Ibm());
  TerminatorKeys.Add(0x82);
  EXPECT_EQ(Edit(c, "a\x82\xA0"), "a\r\n");
  EXPECT_EQ(LastTerminator, 0x82);
  EXPECT_EQ(GetKey(), 0xA0);
}

TEST(LineEditor, KeyOutsideTheAcceptedSetRingsAndDropsTypeAhead) {
  ConsoleMachine c(Pc98());
  AcceptedKeys.Clear();
  AcceptedKeys.AddRange('a', 'z');
  const int bells = Bells(c);
  c.Type("a1bc\r");   // typed ahead: dropped with the 1
  c.TypeLater("x\r");  // typed after the bell
  EditLine(Str255(), 1);
  EXPECT_EQ(c.Line(), "ax\r\n");
  EXPECT_EQ(Bells(c), bells + 1);
}

TEST(LineEditor, UnhandledControlCodesRingUnlessTheyEndTheLine) {
  ConsoleMachine c(Pc98());
  const int bells = Bells(c);
  EXPECT_EQ(EditKeyByKey(c, "a\t\n\x1A" "b\r"), "ab\r\n");
  EXPECT_EQ(Bells(c), bells + 3);
  TerminatorKeys.Add(0x1A);
  EXPECT_EQ(Edit(c, "a\x1A"), "a\r\n");
  EXPECT_EQ(LastTerminator, 0x1A);
}

TEST(LineEditor, IbmLeftArrivesUnderBreakCheck) {
  ConsoleMachine c(Ibm());
  consoleState.breakCheck = 1;
  c.TypeLater(std::string("b\0\x4B" "a\r", 5));
  EditLine(Str255(), 1);
  EXPECT_EQ(c.Line(), "ab\r\n");
}

TEST(LineEditor, Pc98LeftUnderBreakCheckIsAPause) {
  ConsoleMachine c(Pc98());
  consoleState.breakCheck = 1;
  c.Type("b");
  c.machine().TypeFunctionKey(26);  // waits behind b: DOS sends Ctrl-S
  c.TypeLater("a\r");
  EditLine(Str255(), 1);
  EXPECT_EQ(c.Line(), "b\r\n");  // b's echo found it waiting: the pause swallowed the a
}

TEST(LineEditor, IbmUndefinedKeysRingAndTheirScanCodesFollow) {
  ConsoleMachine c(Ibm());
  const int bells = Bells(c);
  // F1 (no definition: 0 rings, 3Bh is a semicolon), Home rings, End clears.
  EXPECT_EQ(EditKeyByKey(c, std::string("a\0\x3B\0\x47\r", 6)), "a;\r\n");
  EXPECT_EQ(Bells(c), bells + 2);
  EXPECT_EQ(Edit(c, std::string("abc\0\x4F" "d\r", 7)), "d\r\n");
}

TEST(LineEditor, Pc98EditingKeysComeFromDosDefinitions) {
  ConsoleMachine c(Pc98());
  c.machine().TypeKey('b');
  c.machine().TypeFunctionKey(26);  // left
  c.machine().TypeKey('a');
  c.machine().TypeFunctionKey(24);  // DEL
  c.machine().TypeKey('\r');
  EditLine(Str255(), 1);
  EXPECT_EQ(c.Line(), "a\r\n");
}

TEST(LineEditor, ClearOnFirstKeyReplacesOnlyOnAnAcceptedKey) {
  ConsoleMachine c(Ibm());
  ClearOnFirstKey = 1;
  EXPECT_EQ(Edit(c, "x\r", "old"), "x\r\n");
  EXPECT_EQ(c.Row(0), "x");
  ClearOnFirstKey = 1;
  EXPECT_EQ(Edit(c, std::string("\0\x4B" "x\r", 4), "old", 99), "olxd\r\n");
}

TEST(LineEditor, RowUpAndDownMoveAWindowWidthOrRing) {
  ConsoleMachine c(Pc98());
  SetWindow(1, 1, 10, 5);
  const int bells = Bells(c);
  EXPECT_EQ(EditKeyByKey(c, "\x01\x05" "\x06\x18" "\x05" "X\r", "abcdefghijklmno", 99), "abcdeXfghijklmno\r\n");
  EXPECT_EQ(Bells(c), bells + 2);
}

TEST(LineEditor, Pc98OneCellPairStillCountsTwoCellsForMoves) {
  ConsoleMachine c(Pc98());
  c.Type("ab\x85\x40");
  c.Type("\x13");  // left over the pair: two cells back
  c.Type("\r");
  EditLine(Str255(), 1);
  EXPECT_EQ(c.machine().Cursor().row, 1);
  EXPECT_EQ(c.Line(), "ab\x85\x40\r\n");
  c.Type("ab\x85\x40\x13");
  c.Type("\x7F\r");
  EditLine(Str255(), 1);
  EXPECT_EQ(c.Line(), "ab\r\n");
}

TEST(LineEditor, ALineThatScrollsTheWindowKeepsItsStart) {
  ConsoleMachine c(Ibm());
  SetWindow(1, 1, 10, 3);
  SetCursorPos(1, 3);
  c.Type("abcdefghijklmnopqrstuvwxyz");  // from the bottom row: two scrolls
  c.Type("\x0C" "new\r");
  EditLine(Str255(), 1);
  EXPECT_EQ(c.Line(), "new\r\n");
  EXPECT_EQ(c.Row(0), "new");  // the line's true first row, after the Enter scrolled once
  EXPECT_EQ(c.Row(1), "");
}

TEST(LineEditor, EscRedrawsTheInitialTextAtTheLinesStart) {
  ConsoleMachine c(Pc98());
  SetWindow(1, 1, 10, 4);
  SetCursorPos(3, 2);
  EXPECT_EQ(Edit(c, "123456789012\x1b", "ab"), "ab\r\n");
  EXPECT_EQ(c.Row(1), "  ab");
  EXPECT_EQ(c.Row(2), "");
}

// The mend: a line far longer than a one-row window stays inside the window.
TEST(LineEditor, LongLineInAOneRowWindowWritesNothingOutside) {
  for (bool pc98 : {false, true}) {
    for (const char* end : {kEsc, "\x0C\r"}) {
      ConsoleMachine c(pc98 ? Pc98() : Ibm());
      c.Write(std::string(80 * 24, '.'));
      SetWindow(11, 6, 50, 6);
      c.Type(std::string(200, 'w'));
      c.Type(end);
      EditLine(Str255("init"), 1);
      for (int row = 0; row < 24; ++row)
        for (int col = 0; col < 80; ++col) {
          if (row == 5 && col >= 10 && col <= 49) continue;
          ASSERT_EQ(c.Code(col, row), '.') << col << "," << row << (pc98 ? " pc98" : " ibm");
        }
      EXPECT_EQ(c.machine().Cursor().row, 5);
      EXPECT_GE(c.machine().Cursor().col, 10);
      EXPECT_LE(c.machine().Cursor().col, 49);
      EXPECT_EQ(c.Line(), std::string(end == kEsc ? "init" : "") + "\r\n");
    }
  }
}

std::string hookSaw;
TEST(LineEditor, HookRunsWithTheLineSavedAndMayEditALineItself) {
  ConsoleMachine c(Ibm());
  hookSaw.clear();
  HookByte = 7;
  EditHook = [] {
    hookSaw = std::string(reinterpret_cast<const char*>(EditBuffer.lineBytes), 2);
    HookByte = 9;
    EditLine(Str255(), 1);  // a nested line from the hook's own keys
    hookSaw += "|" + std::string(reinterpret_cast<const char*>(EditBuffer.lineBytes), 5);
  };
  LineMax = 20;
  EXPECT_EQ(Edit(c, "ab\x1E" "inner\r" "c\r"), "abc\r\n");
  EXPECT_EQ(hookSaw, "ab|inner");
  EXPECT_EQ(HookByte, 7);
}

}  // namespace
