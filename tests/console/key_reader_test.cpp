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

// The codes an expansion queued are delivered as they are: a text that queues 00h and a
// scan code is not that function key again. A program's own QueueKeyText codes are keys
// like any other and still expand.
struct QueuedCase {
  const char* name;
  std::string f1;          // F1's definition
  std::string typed;
  std::string programQueue;  // QueueKeyText after the first key
  bool breakCheck;
  std::string delivered;
};
void PrintTo(const QueuedCase& c, std::ostream* os) { *os << c.name; }


class IbmQueuedCodes : public testing::TestWithParam<QueuedCase> {};

TEST_P(IbmQueuedCodes, AreDeliveredByTheirOrigin) {
  const QueuedCase& q = GetParam();
  ConsoleMachine c(Ibm());
  consoleState.breakCheck = q.breakCheck;
  Define(1, q.f1);
  c.Type(q.typed);
  std::string got(1, static_cast<char>(GetKey()));
  if (!q.programQueue.empty()) QueueKeyText(Str255(q.programQueue));
  got += Keys(static_cast<int>(q.delivered.size()) - 1);
  EXPECT_EQ(got, q.delivered);
  EXPECT_FALSE(KeyWaiting());
  consoleState.breakCheck = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Origins, IbmQueuedCodes,
    testing::Values(
        QueuedCase{"TextThatQueuesItsOwnKey", std::string("X\0\x3B", 3), std::string("\0\x3B", 2), "", false,
                   std::string("X\0\x3B", 3)},
        QueuedCase{"TextThatQueuesZeroZero", std::string("X\0\0", 3), std::string("\0\x3B", 2), "", false,
                   std::string("X\0\0", 3)},
        QueuedCase{"ProgramQueueExpands", "ab", "z", std::string("\0\x3B", 2), false, "zab"},
        QueuedCase{"ProgramQueueBehindAnExpansionsCode", std::string("X\0", 2), std::string("\0\x3B", 2),
                   std::string("\0\x3B", 2), false, std::string("X\0X\0", 4)},
        QueuedCase{"BreakCheckStillSeesQueuedCodes", "a^Sbc", std::string("\0\x3B", 2), "", true, "abc"}),
    [](const testing::TestParamInfo<QueuedCase>& i) { return i.param.name; });

}  // namespace
