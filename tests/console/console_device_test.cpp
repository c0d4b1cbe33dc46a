// The console device behind Input, Output and KeyFile, and the console's start and exit
// at every end of a program.
#include "console_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// A program run on the machine: the console starts first, then the body's steps.
ConsoleMachine* current = nullptr;
void (*steps)() = nullptr;
// The lambda given to RunProgram captures nothing, so the machine and the body reach it through
// the file-level pointers, which must be set before the call.
int RunWithConsole(ConsoleMachine& c, void (*body)()) {
  current = &c;
  steps = body;
  const char* argv[] = {"test"};
  return RunProgram(1, argv, [] {
    ConsoleStart();
    steps();
  });
}

TEST(ConsoleDevice, OutputGoesToTheScreenEvenWhenRedirected) {
  StartedMachine m(IbmConfig());
  // Column and row of page 0's cursor in the BIOS data area.
  m->WriteByte(0x40, 0x50, 5);  // the program starts with the cursor at (5, 2)
  m->WriteByte(0x40, 0x51, 2);
  char path[] = "/tmp/console-out-XXXXXX";
  const int fd = mkstemp(path);
  // The saved descriptor lets standard output be put back before the checks, so that their reports
  // do not land in the temporary file.
  const int saved = dup(1);
  dup2(fd, 1);
  const char* argv[] = {"test"};
  RunProgram(1, argv, [] {
    ConsoleStart();
    WriteTextLine(StandardOutput(), "hello");
  });
  dup2(saved, 1);
  close(saved);
  close(fd);
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
  std::remove(path);
  // Two empty rows, five blanks, "hello" and a line end make 13 characters: the console's start
  // left the cursor at (5, 2) and the text began there.
  EXPECT_EQ(ScreenText(*m).substr(0, 13), "\n\n     hello\n");
  EXPECT_EQ(m->Cursor().col, 0);
  EXPECT_EQ(m->Cursor().row, 3);
}

TEST(ConsoleDevice, LongWriteReachesTheScreenInChunksWithOneCursorPlacementEach) {
  ConsoleMachine c(Ibm());
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('A' + i % 26);
  // Drops the calls logged by the console's start, so that only the write's own placements are
  // counted.
  c.machine().ClearLogs();
  c.Write(text);
  EXPECT_EQ(c.Row(0) + c.Row(1) + c.Row(2) + c.Row(3), text);
  int placements = 0;
  // INT 10h with AH=02h sets the cursor position.
  for (const IntrRecord& r : c.started().Calls(0x10)) placements += r.in.ah() == 0x02;
  EXPECT_EQ(placements, 3);  // 128 + 128 + 44
  EXPECT_EQ(c.machine().Cursor().col, 300 % 80);
}

TEST(ConsoleDevice, AWriteFromOutsideTheWindowBeginsAtItsNearestCell) {
  ConsoleMachine c(Ibm());
  // The window is given from 1 and cells are read from 0, so it covers columns 10 to 29 and rows 5
  // to 9. The cell nearest to (2, 20) is therefore (10, 9).
  SetWindow(11, 6, 30, 10);
  SetHardwareCursor(2, 20);  // moved by something else than the console
  c.Write("x");
  EXPECT_EQ(c.Code(2, 20), ' ');
  EXPECT_EQ(c.Code(10, 9), 'x');
}

// Ctrl-C stops a write statement: what is left of it is not drawn again when the runtime
// closes Output after the console's exit, and a second Ctrl-C typed ahead stops nothing
// there.
TEST(ConsoleDevice, CtrlCStopsAWriteAndTheEndDrawsNothingOfIt) {
  for (const char* keys : {"\x03", "\x03\x03"}) {
    ConsoleMachine c(Ibm());
    // RunWithConsole starts the console itself, so the fixture's start is undone first.
    ConsoleExit();
    c.Type(keys);
    EXPECT_EQ(RunWithConsole(c, [] {
                consoleState.breakCheck = 1;
                WriteText(StandardOutput(), "stopped here");
              }),
              1);
    EXPECT_EQ(c.Row(0), "s") << "the first character is drawn before the check";
  }
}

TEST(ConsoleDevice, InputRefillsWithOneEditedLineAndItsCrLf) {
  ConsoleMachine c(Pc98());
  // The first carriage return ends "abc" and the second ends an empty line, so the second refill
  // holds nothing but CR LF.
  c.Type("abc\r\r");
  Str255 line;
  ReadLine(StandardInput(), line);
  EXPECT_EQ(line.view(), "abc");
  const TextStream& in = StandardInput();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.buffer), in.bufEnd), "abc\r\n");
  ReadLine(StandardInput(), line);
  EXPECT_EQ(line.view(), "");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.buffer), in.bufEnd), "\r\n");
}

TEST(ConsoleDevice, AWholeLineOf255BytesArrivesWhole) {
  ConsoleMachine c(Ibm());
  c.Type(std::string(300, 'z') + "\r");
  Str255 line;
  ReadLine(StandardInput(), line);
  EXPECT_EQ(line.view(), std::string(255, 'z'));
  // The 255 characters kept plus CR LF; the other 45 typed are dropped.
  EXPECT_EQ(StandardInput().bufEnd, 257);
}

TEST(ConsoleDevice, KeyFileGivesOneKeyPerCharacterWithoutEcho) {
  ConsoleMachine c(Ibm());
  c.Type("x\x1Az");  // Ctrl-Z is a key like any other here
  std::string got;
  for (int i = 0; i < 3; ++i) got += static_cast<char>(ReadChar(KeyFile));
  EXPECT_EQ(got, "x\x1Az");
  // 25 empty rows, one line end each: nothing was echoed.
  EXPECT_EQ(ScreenText(c.machine()), std::string(25, '\n'));
}

// What an IBM end must give back.
struct IbmStart {
  FarPtr keyboard, timer;
  uint16_t shape;
};

// Vector 09h is the keyboard interrupt and 1Ch the timer tick.
IbmStart IbmNow() { return {GetIntVec(0x09), GetIntVec(0x1C), GetCursorShape()}; }

void ExpectIbmGivenBack(ConsoleMachine& c, const IbmStart& before) {
  const IbmStart after = IbmNow();
  EXPECT_EQ(after.keyboard, before.keyboard);
  EXPECT_EQ(after.timer, before.timer);
  EXPECT_EQ(after.shape, before.shape);
  EXPECT_EQ(consoleState.labelState, 0);
  EXPECT_EQ(c.Row(24), "");
}

// One way for a program to end: finish runs as its last step, and code is the exit code expected
// from it.
struct End {
  const char* name;
  void (*finish)();
  int code;
};

const End kEnds[] = {
    {"Normal", [] {}, 0},
    {"RunTimeError", [] { RunError(101, kSiteWrite); }, 101},
    {"CtrlCUnderBreakCheck",
     [] {
       consoleState.breakCheck = 1;
       current->Type("\x03");
       WriteText(StandardOutput(), "stopped here");
     },
     1},
};
// Set by SetUp before the test body runs, because the step lambdas capture nothing and could not
// reach GetParam's case otherwise.
const End* end = nullptr;

class EveryEnd : public testing::TestWithParam<End> {
 protected:
  void SetUp() override { end = &GetParam(); }
};

TEST_P(EveryEnd, IbmGivesBackVectorsCursorShapeAndTheLabelRow) {
  ConsoleMachine c(Ibm());
  ConsoleExit();  // the fixture's own start, undone
  // Taken while the console is stopped, so it describes the machine as the program will find it.
  const IbmStart before = IbmNow();
  EXPECT_EQ(RunWithConsole(c, [] {
              // Label line, key text and cursor form are all changed first, so that the exit has
              // something to undo.
              SetFunctionKey(1, Str255("label"));
              SetKeyLine(1);
              SetCursorForm(0x2000);
              end->finish();
            }),
            GetParam().code);
  ExpectIbmGivenBack(c, before);
}

// Joins the texts of keys 1 to 31 with a bar after each, so that one comparison covers them all
// and a text cannot pass for its neighbour's.
std::string Definitions() {
  std::string all;
  for (uint16_t k = 1; k <= 31; ++k) {
    KeyText t;
    GetFunctionKey(k, t);
    all += std::string(t.view()) + "|";
  }
  return all;
}

TEST_P(EveryEnd, Pc98GivesBackKeyDefinitionsAndTheKeyLine) {
  for (bool shown : {true, false}) {
    MachineConfig config = Pc98WithKeyLine();
    config.pc98KeyLineShown = shown;
    ConsoleMachine c(config);
    ConsoleExit();
    const std::string before = Definitions();
    // Shows that the machine starts with real definitions; comparing empty texts later would prove
    // nothing.
    EXPECT_EQ(before.substr(0, 5), "dir |");
    EXPECT_EQ(RunWithConsole(c, [] {
                // Flips the line from whichever state it started in, so both rounds need a real
                // restore at the exit.
                SetKeyLine(GetKeyLine() == 0 ? 1 : 0);
                SetFunctionKey(1, Str255("changed"));
                // Checked inside the program, since after its end the old texts are back.
                EXPECT_EQ(Definitions().substr(0, 8), "changed|");
                end->finish();
              }),
              GetParam().code);
    EXPECT_EQ(GetKeyLine() != 0, shown);
    EXPECT_EQ(Definitions(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, EveryEnd, testing::ValuesIn(kEnds),
                         [](const testing::TestParamInfo<End>& i) { return i.param.name; });

}  // namespace
