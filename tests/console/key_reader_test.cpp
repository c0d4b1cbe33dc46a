// The key reader: look-ahead order, IBM function-key expansion, the break check, and the
// two families' difference for keys whose texts are control codes.
#include "console_fixture.h"

#include <gtest/gtest.h>

namespace {

std::string Keys(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(GetKey());
  return out;
}

void Define(uint16_t key, std::string_view text) { SetFunctionKey(key, Str255(text)); }

TEST(KeyReader, PushedBackThenQueuedThenNewKeys) {
  ConsoleMachine c(Ibm());
  c.Type("n");
  QueueKeyText(Str255("q"));
  PushBackKey('p');
  EXPECT_EQ(Keys(3), "pqn");
  EXPECT_FALSE(KeyWaiting());
}

TEST(KeyReader, IbmExtendedKeysWithoutDefinitionGiveZeroThenTheScanCode) {
  ConsoleMachine c(Ibm());
  c.Type(std::string("\0\x3B\0\x1E", 4));  // F1, Alt+A
  EXPECT_EQ(Keys(4), std::string("\0\x3B\0\x1E", 4));
}

struct Expansion {
  const char* name;
  std::string definition;
  std::string delivered;
};

class IbmExpansion : public testing::TestWithParam<Expansion> {};

TEST_P(IbmExpansion, DeliversTheDefinition) {
  ConsoleMachine c(Ibm());
  Define(1, GetParam().definition);
  c.Type(std::string("\0\x3B", 2));
  EXPECT_EQ(Keys(static_cast<int>(GetParam().delivered.size())), GetParam().delivered);
  EXPECT_FALSE(KeyWaiting());
}

INSTANTIATE_TEST_SUITE_P(
    Definitions, IbmExpansion,
    testing::Values(Expansion{"LabelledText", "\xFE" "DIR  " "  dir~", "dir\r"},
                    Expansion{"OnlyALabel", "\xFE" "LABEL", " "},
                    Expansion{"LeadingTildeStays", "~a~", "~a\r"},
                    Expansion{"CaretsMakeControlCodes", "x^a^A^^^~", std::string("x\x01\x01\x1E\x1E")},
                    Expansion{"TrailingCaretAddsNothing", "ab^", "ab"}),
    [](const testing::TestParamInfo<Expansion>& i) { return i.param.name; });

TEST(KeyReader, IbmZeroZeroIsKey30) {
  ConsoleMachine c(Ibm());
  c.Type(std::string("\0\0", 2));
  EXPECT_EQ(GetKey(), 0x1E);
}

TEST(KeyReader, TypeAheadHolds255Bytes) {
  ConsoleMachine c(Ibm());
  QueueKeyText(Str255(std::string(100, 'a')));
  QueueKeyText(Str255(std::string(200, 'b')));
  EXPECT_EQ(TypeAheadBuffer.size(), 255u);
  EXPECT_EQ(TypeAheadBuffer[254], 'b');
}

TEST(KeyReader, BreakCheckOffDeliversCtrlSAndCtrlC) {
  ConsoleMachine c(Ibm());
  c.Type("\x13\x03");
  EXPECT_EQ(Keys(2), "\x13\x03");
}

TEST(KeyReader, BreakCheckCtrlSPausesUntilTheNextKey) {
  ConsoleMachine c(Pc98());
  consoleState.breakCheck = 1;
  c.Type("\x13x");
  EXPECT_EQ(GetKey(), 'x');
}

// A program run whose body reads n keys; its exit code.
int RunReadingKeys(ConsoleMachine& c, std::string_view typed, int n) {
  static int count;
  count = n;
  c.Type(typed);
  const char* argv[] = {"test"};
  return RunProgram(1, argv, [] {
    consoleState.breakCheck = 1;
    for (int i = 0; i < count; ++i) GetKey();
  });
}

TEST(KeyReader, BreakCheckCtrlCStopsWithCode1) {
  {
    ConsoleMachine c(Ibm());
    EXPECT_EQ(RunReadingKeys(c, "\x13\x03", 1), 1);
  }
  {
    ConsoleMachine c(Ibm());
    QueueKeyText(Str255("^c"));  // queued, stops when delivered
    EXPECT_EQ(RunReadingKeys(c, "", 1), 1);
  }
  {
    ConsoleMachine c(Ibm());
    EXPECT_EQ(RunReadingKeys(c, "ab", 2), 0);
  }
}

// Left and key 21 send Ctrl-S and Ctrl-C. On IBM the key reader expands them after its
// break check; on PC-98 DOS sends them as ordinary codes.
TEST(KeyReader, IbmLeftAndPgUpPassTheBreakCheck) {
  ConsoleMachine c(Ibm());
  consoleState.breakCheck = 1;
  c.Type(std::string("\0\x4B\0\x49", 4));
  EXPECT_EQ(Keys(2), "\x13\x03");
}

TEST(KeyReader, Pc98LeftPausesAndKey21Stops) {
  ConsoleMachine c(Pc98());
  c.machine().TypeFunctionKey(26);  // left: DOS sends Ctrl-S
  c.machine().TypeKey('a');
  c.machine().TypeFunctionKey(21);  // ROLL UP: Ctrl-C
  static uint8_t first;
  first = 0;
  const char* argv[] = {"test"};
  EXPECT_EQ(RunProgram(1, argv, [] {
              consoleState.breakCheck = 1;
              first = GetKey();
              GetKey();
            }),
            1);
  EXPECT_EQ(first, 'a');  // the pause ended with it
}

TEST(KeyReader, FlushDropsQueuedAndWaitingKeys) {
  ConsoleMachine c(Ibm());
  Define(2, "hello");
  c.Type(std::string("\0\x3C" "xy", 4));
  FlushKeys();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_TRUE(TypeAheadBuffer.empty());
}

}  // namespace
