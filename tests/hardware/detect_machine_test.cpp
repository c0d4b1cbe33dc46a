// Machine detection on every family and layout, the probe's decisions, and the stop on
// a machine of neither family.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "hardware/screen_info.h"
#include "machine_fixture.h"
#include "runtime/program.h"

namespace {

// Takes the configuration by value and returns the changed copy, so a table row can vary one
// setting inside an initializer.
MachineConfig With(MachineConfig c, const std::function<void(MachineConfig&)>& change) {
  change(c);
  return c;
}

// A machine and the screenInfo expected after detection on it. The name becomes part of the test's
// name, so it must be unique and hold only letters, digits and underscores.
struct DetectCase {
  const char* name;
  MachineConfig config;
  uint8_t isPc98, isIbmDosV, biosTextMode;
  uint16_t textSegment, textBase, attrSegment;
  uint8_t columns, rows;
  FarPtr attrRef;
  uint8_t modeFlags;
  uint16_t bytesPerRow;
  uint8_t ibmAttr;
  uint16_t pc98BiosBits;
};

// The attrRef expected on all PC-98 rows, whatever the text layout.
constexpr FarPtr kDosAttr{0x0060, 0x011D};

// Most rows change one setting of a base machine, so the differing column shows its effect. The
// mode bit lowers modeFlags from 5 to 4 on A000 and from 1 to 0 on BiosText; CRT bit 4 gives 6 on
// E000, with or without the mode bit, and changes nothing on A000. A shown key line takes one row,
// 25 to 24. The BiosText attribute segment adds the distance >> 4 because segments count in units
// of 16 bytes. bytesPerRow is two bytes per column: 80 gives 160, 132 gives 264.
const DetectCase kDetectCases[] = {
    {"Pc98A000", Pc98Config(Pc98TextLayout::A000), 1, 0, 0, 0xA000, 0, 0xA200, 80, 25, kDosAttr, 5, 160, 0, 0x0000},
    {"Pc98A000ModeBitSet", With(Pc98Config(Pc98TextLayout::A000), [](auto& c) { c.pc98ModeBit = true; }), 1, 0, 0,
     0xA000, 0, 0xA200, 80, 25, kDosAttr, 4, 160, 0, 0x0000},
    {"Pc98A000KeyLineShown", With(Pc98Config(Pc98TextLayout::A000), [](auto& c) { c.pc98KeyLineShown = true; }), 1, 0, 0, 0xA000,
     0, 0xA200, 80, 24, kDosAttr, 5, 160, 0, 0x0000},
    {"Pc98A000AsksNoCrtMode", With(Pc98Config(Pc98TextLayout::A000), [](auto& c) { c.pc98CrtBit4 = true; }), 1, 0, 0,
     0xA000, 0, 0xA200, 80, 25, kDosAttr, 5, 160, 0, 0x0000},
    {"Pc98Layout3001IsA000", With(Pc98Config(Pc98TextLayout::A000), [](auto& c) { c.pc98LayoutWord = 0x3001; }), 1, 0,
     0, 0xA000, 0, 0xA200, 80, 25, kDosAttr, 5, 160, 0, 0x3001},
    {"Pc98E000", Pc98Config(Pc98TextLayout::E000), 1, 0, 0, 0xE000, 0, 0xE200, 80, 25, kDosAttr, 5, 160, 0, 0x0800},
    {"Pc98E000CrtBit4", With(Pc98Config(Pc98TextLayout::E000), [](auto& c) { c.pc98CrtBit4 = true; }), 1, 0, 0,
     0xE000, 0, 0xE200, 80, 25, kDosAttr, 6, 160, 0, 0x0800},
    {"Pc98E000CrtBit4ModeBitSet",
     With(Pc98Config(Pc98TextLayout::E000), [](auto& c) { c.pc98CrtBit4 = c.pc98ModeBit = true; }), 1, 0, 0, 0xE000,
     0, 0xE200, 80, 25, kDosAttr, 6, 160, 0, 0x0800},
    {"Pc98Layout3800IsE000", With(Pc98Config(Pc98TextLayout::E000), [](auto& c) { c.pc98LayoutWord = 0x3800; }), 1,
     0, 0, 0xE000, 0, 0xE200, 80, 25, kDosAttr, 5, 160, 0, 0x3800},
    {"Pc98BiosText", Pc98Config(Pc98TextLayout::BiosText), 1, 0, 1, kPc98BiosTextSegment, 0,
     kPc98BiosTextSegment + (kPc98BiosAttrDistance >> 4), 80, 25, kDosAttr, 1, 160, 0, 0x3000},
    {"Pc98BiosTextModeBitSet", With(Pc98Config(Pc98TextLayout::BiosText), [](auto& c) { c.pc98ModeBit = true; }), 1,
     0, 1, kPc98BiosTextSegment, 0, kPc98BiosTextSegment + (kPc98BiosAttrDistance >> 4), 80, 25, kDosAttr, 0, 160, 0,
     0x3000},
    {"Pc98BiosTextFastClock", With(Pc98Config(Pc98TextLayout::BiosText), [](auto& c) { c.pc98FastClock = true; }), 1,
     0, 1, kPc98BiosTextSegment, 0, kPc98BiosTextSegment + (kPc98BiosAttrDistance >> 4), 80, 25, kDosAttr, 1, 160, 0,
     0x3000},
    {"Ibm80x25", IbmConfig(), 0, 1, 0, kIbmShadowSegment, kIbmShadowOffset, 0, 80, 25, kIbmAttrRef, 0x03, 160, 0x07, 0},
    {"Ibm132x43Mode83Attr1E",
     With(IbmConfig(132, 43),
          [](auto& c) {
            // Neither this mode nor the size changes the expected modeFlags of 0x03; the start
            // attribute must come back as ibmAttr.
            c.ibmVideoMode = 0x83;
            c.startAttribute = 0x1E;
          }),
     0, 1, 0, kIbmShadowSegment, kIbmShadowOffset, 0, 132, 43, kIbmAttrRef, 0x03, 264, 0x1E, 0},
    {"IbmLastRowByteZeroGivesOneRow", IbmConfig(80, 1), 0, 1, 0, kIbmShadowSegment, kIbmShadowOffset, 0, 80, 1,
     kIbmAttrRef, 0x03, 160, 0x07, 0},
};

class DetectMachineTable : public testing::TestWithParam<DetectCase> {};

TEST_P(DetectMachineTable, FillsScreenInfo) {
  const DetectCase& c = GetParam();
  // Building it runs the whole detection, and its destructor detaches the machine again, also when
  // a check fails.
  StartedMachine m(c.config);
  const ScreenInfo& s = screenInfo;
  EXPECT_EQ(s.isPc98, c.isPc98);
  EXPECT_EQ(s.isIbmDosV, c.isIbmDosV);
  EXPECT_EQ(s.biosTextMode, c.biosTextMode);
  EXPECT_EQ(s.textSegment, c.textSegment);
  EXPECT_EQ(s.textBase, c.textBase);
  EXPECT_EQ(s.attrSegment, c.attrSegment);
  EXPECT_EQ(s.columns, c.columns);
  EXPECT_EQ(s.rows, c.rows);
  EXPECT_EQ(s.attrRef, c.attrRef);
  EXPECT_EQ(s.modeFlags, c.modeFlags);
  EXPECT_EQ(s.bytesPerRow, c.bytesPerRow);
  EXPECT_EQ(s.ibmAttr, c.ibmAttr);
  EXPECT_EQ(s.pc98BiosBits, c.pc98BiosBits);
  // The kind reported to callers has to agree with the flag in screenInfo.
  EXPECT_EQ(CurrentMachineKind(), c.isPc98 ? MachineKind::PC98 : MachineKind::IbmDosV);
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, DetectMachineTable, testing::ValuesIn(kDetectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Does StartedMachine's steps by hand, because that class clears the logs after detection and the
// interrupt log is what this test reads.
TEST(DetectMachine, IbmShadowBufferIsAskedForWithTextMemoryAddress) {
  auto machine = Machine::Build(IbmConfig());
  AttachMachine(machine.get());
  screenInfo = ScreenInfo{};
  DetectMachine();
  bool asked = false;
  for (const IntrRecord& r : machine->IntrLog()) {
    // Other interrupts and other INT 10h functions are passed over; AH = FE is the request for the
    // shadow buffer.
    if (r.number != 0x10 || r.in.ah() != 0xFE) continue;
    asked = true;
    EXPECT_EQ(r.in.es, 0xB800);
    EXPECT_EQ(r.in.di, 0x0000);
  }
  // Without this check the loop would pass when no such call was made at all.
  EXPECT_TRUE(asked);
  // Detached while the machine still exists; the unique_ptr destroys it when the test returns.
  AttachMachine(nullptr);
}

// What the probe alone should answer: its return value and the two family flags, both 0 when
// nothing is recognised.
struct ProbeCase {
  const char* name;
  MachineConfig config;
  bool recognised;
  uint8_t isPc98, isIbmDosV;
};

// When both cursor columns move, PC-98 wins, whichever family the machine is. UnknownMachine below
// picks the NothingMoves and NeitherFamily rows by index, 4 and 5, so new rows belong after them
// or those indexes must change.
const ProbeCase kProbeCases[] = {
    {"Pc98", Pc98Config(Pc98TextLayout::A000), true, 1, 0},
    {"Ibm", IbmConfig(), true, 0, 1},
    {"BothMoveOnIbmTakesPc98",
     With(IbmConfig(), [](auto& c) { c.consoleCursorBytes = ConsoleCursorBytes::Both; }), true, 1, 0},
    {"BothMoveOnPc98TakesPc98",
     With(Pc98Config(Pc98TextLayout::E000), [](auto& c) { c.consoleCursorBytes = ConsoleCursorBytes::Both; }), true,
     1, 0},
    {"NothingMoves", With(IbmConfig(), [](auto& c) { c.consoleCursorBytes = ConsoleCursorBytes::None; }), false, 0, 0},
    {"NeitherFamily", With(IbmConfig(), [](auto& c) { c.family = MachineFamily::Neither; }), false, 0, 0},
    // From the last column the space wraps to the next row: one cell all the same.
    {"Pc98CursorInLastColumnWraps", With(Pc98Config(Pc98TextLayout::A000), [](auto& c) { c.cursorCol = 79; }), true,
     1, 0},
    {"IbmCursorInLastColumnWraps", With(IbmConfig(), [](auto& c) { c.cursorCol = 79; }), true, 0, 1},
    {"IbmNarrowScreenLastColumn", With(IbmConfig(40, 25), [](auto& c) { c.cursorCol = 39; }), true, 0, 1},
    {"IbmLastCellScrolls",
     With(IbmConfig(),
          [](auto& c) {
            // In the last cell there is no next row to wrap to: the screen scrolls and the row
            // number stays 24, yet the move still has to count.
            c.cursorCol = 79;
            c.cursorRow = 24;
          }),
     true, 0, 1},
    // A plain move decides before a wrap.
    {"Pc98ColumnWrapsIbmColumnMoves",
     With(Pc98Config(Pc98TextLayout::A000),
          [](auto& c) {
            // Both columns react, but from 79 the PC-98 one can only wrap while the IBM one takes
            // a plain step, so the usual preference for PC-98 gives way here.
            c.consoleCursorBytes = ConsoleCursorBytes::Both;
            c.cursorCol = 79;
          }),
     true, 0, 1},
};

class ProbeTable : public testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeTable, DecidesByTheColumnThatMovesByOne) {
  const ProbeCase& c = GetParam();
  // Calls the probe directly rather than DetectMachine, which would end the program on the
  // unrecognised rows.
  auto machine = Machine::Build(c.config);
  AttachMachine(machine.get());
  // The global still holds what an earlier test left, and a stale flag would look like a result of
  // this probe.
  screenInfo = ScreenInfo{};
  EXPECT_EQ(ProbeMachineKind(), c.recognised);
  EXPECT_EQ(screenInfo.isPc98, c.isPc98);
  EXPECT_EQ(screenInfo.isIbmDosV, c.isIbmDosV);
  AttachMachine(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Machines, ProbeTable, testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A console whose column does not follow a space and a backspace the usual way: the
// observer runs inside the write and moves the PC-98 column further.
struct OddConsole : public MachineObserver {
  // Both are added to the console's own step, so 0 leaves the usual movement alone.
  int extraOnSpace = 0;
  int extraOnBackspace = 0;
  void ConsoleOutput(const uint8_t* bytes, size_t count) override {
    Machine* m = AttachedMachine();
    for (size_t i = 0; i < count; ++i) {
      const int extra = bytes[i] == ' ' ? extraOnSpace : bytes[i] == '\b' ? extraOnBackspace : 0;
      // The sum is cut back to a byte, so a negative extra works as a step to the left: 21 - 1
      // gives 20.
      m->WriteByte(0x0060, 0x011C, static_cast<uint8_t>(m->ReadByte(0x0060, 0x011C) + extra));
    }
  }
};

struct OddConsoleCase {
  const char* name;
  int extraOnSpace, extraOnBackspace;
  bool recognised;
};

// From column 20 a usual space and backspace go 21, 20. With 1 and -1 the column goes 22, 20: back
// in place, but by two. With 0 and 1 it goes 21, 21 and does not return. With -1 and 1 it stays at
// 20 throughout.
const OddConsoleCase kOddConsoleCases[] = {
    {"Usual", 0, 0, true},
    {"MovesByTwoAndBack", 1, -1, false},
    {"DoesNotComeBack", 0, 1, false},
    {"DoesNotMove", -1, 1, false},
};

class ProbeOddConsole : public testing::TestWithParam<OddConsoleCase> {};

TEST_P(ProbeOddConsole, ColumnMustMoveByExactlyOneAndComeBack) {
  const OddConsoleCase& c = GetParam();
  MachineConfig config = Pc98Config(Pc98TextLayout::A000);
  // Away from both edges, so no wrap plays a part in the result.
  config.cursorCol = 20;
  auto machine = Machine::Build(config);
  AttachMachine(machine.get());
  OddConsole console;
  console.extraOnSpace = c.extraOnSpace;
  console.extraOnBackspace = c.extraOnBackspace;
  machine->SetObserver(&console);
  screenInfo = ScreenInfo{};
  EXPECT_EQ(ProbeMachineKind(), c.recognised);
  EXPECT_EQ(screenInfo.isPc98, c.recognised ? 1 : 0);
  // The console is declared after the machine and so destroyed before it; the pointer has to be
  // taken out first.
  machine->SetObserver(nullptr);
  AttachMachine(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Consoles, ProbeOddConsole, testing::ValuesIn(kOddConsoleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A wrap that does not land on the first column of the next row is no move by one.
struct WrongRowConsole : public MachineObserver {
  // How many rows the wrap seems to go down; 1 is the normal wrap.
  int rowStep = 1;
  void ConsoleOutput(const uint8_t* bytes, size_t count) override {
    Machine* m = AttachedMachine();
    // The -1 takes back the machine's own step and rowStep replaces it: from row 10 the wrap gives
    // 11, which ends as 11, 10 or 12 for steps of 1, 0 and 2. The backspace is left alone.
    if (count == 1 && bytes[0] == ' ') m->WriteByte(0x0040, 0x0051, static_cast<uint8_t>(m->ReadByte(0x0040, 0x0051) - 1 + rowStep));
  }
};

TEST(ProbeWrap, CountsOnlyAWrapToTheNextRow) {
  // The step of 1 is the control: it changes nothing and must be recognised, so the refusals of 0
  // and 2 come from the row alone.
  for (int rowStep : {1, 0, 2}) {
    auto machine = Machine::Build(With(IbmConfig(), [](auto& c) {
      c.cursorCol = 79;
      c.cursorRow = 10;
    }));
    AttachMachine(machine.get());
    WrongRowConsole console;
    console.rowStep = rowStep;
    machine->SetObserver(&console);
    screenInfo = ScreenInfo{};
    EXPECT_EQ(ProbeMachineKind(), rowStep == 1) << rowStep;
    machine->SetObserver(nullptr);
    AttachMachine(nullptr);
  }
}

// Carries the wrap through the whole detection, to show that the size is still read correctly
// after it.
TEST(ProbeWrap, IbmInTheLastColumnStartsAsIbm) {
  StartedMachine machine(With(IbmConfig(), [](auto& c) { c.cursorCol = 79; }));
  EXPECT_EQ(screenInfo.isIbmDosV, 1);
  EXPECT_EQ(screenInfo.columns, 80);
  EXPECT_EQ(screenInfo.rows, 25);
}

class ConsoleBytes : public MachineObserver {
 public:
  // Adds to what came before, so the test sees the full output in order however many writes it
  // took.
  void ConsoleOutput(const uint8_t* bytes, size_t count) override { seen.append(bytes, bytes + count); }
  std::string seen;
};

struct CursorCase {
  const char* name;
  MachineConfig config;
};

class ProbeLeavesCursor : public testing::TestWithParam<CursorCase> {};

TEST_P(ProbeLeavesCursor, InPlaceWithASpaceUnderIt) {
  MachineConfig config = GetParam().config;
  config.cursorCol = 10;
  config.cursorRow = 5;
  auto machine = Machine::Build(config);
  AttachMachine(machine.get());
  ConsoleBytes console;
  machine->SetObserver(&console);
  const bool pc98 = config.family == MachineFamily::Pc98;
  const FarPtr cell = pc98 ? machine->Pc98TextPlane() : machine->ShadowBuffer();
  // Two bytes per cell: (5 * 80 + 10) * 2 = 820 bytes into the buffer. The 80 holds because all
  // the cursor cases use screens of 80 columns.
  const uint16_t at = static_cast<uint16_t>(cell.offset + (5 * 80 + 10) * 2);
  // Puts an 'A' under the cursor. An IBM cell carries its attribute, 0x1E, in the high byte; PC-98
  // attributes live in a plane of their own, so its word is the character alone.
  machine->WriteWord(cell.segment, at, pc98 ? 0x0041 : 0x1E41);

  screenInfo = ScreenInfo{};
  DetectMachine();

  // One space and one backspace are all that detection may send to the console.
  EXPECT_EQ(console.seen, std::string(" \b"));
  const MachineCursor cursor = machine->Cursor();
  EXPECT_EQ(cursor.col, 10);
  EXPECT_EQ(cursor.row, 5);
  EXPECT_EQ(machine->ReadWord(cell.segment, at), pc98 ? 0x0020 : 0x1E20);  // IBM keeps the attribute
  if (!pc98) {
    EXPECT_EQ(screenInfo.ibmAttr, 0x1E);  // the colours of the cell under the cursor
  }
  machine->SetObserver(nullptr);
  AttachMachine(nullptr);
}

const CursorCase kCursorCases[] = {
    {"Pc98A000", Pc98Config(Pc98TextLayout::A000)},
    {"Pc98E000", Pc98Config(Pc98TextLayout::E000)},
    {"Pc98BiosText", Pc98Config(Pc98TextLayout::BiosText)},
    {"Ibm", IbmConfig()},
};

INSTANTIATE_TEST_SUITE_P(Families, ProbeLeavesCursor, testing::ValuesIn(kCursorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's start as far as detection: a run on an unknown machine.
bool reachedAfterDetection = false;
// On an unknown machine DetectMachine must not return, so the flag stays false; RunProgram then
// hands back the exit code.
void StartProgram() {
  DetectMachine();
  reachedAfterDetection = true;
}

struct RunResult {
  int exitCode;
  std::string output;
};

// Redirects descriptor 1 itself rather than a stream, so output is caught whichever way the
// program writes to it.
RunResult RunWithStandardOutputCaptured() {
  // A writable array, because mkstemp replaces the X's in place; unlink needs the finished name
  // later.
  char path[] = "/tmp/pxg_detect_stdout_XXXXXX";
  const int file = mkstemp(path);
  EXPECT_GE(file, 0);
  // Empties the stream first, so text the test runner has buffered does not land in the file.
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(file, 1);
  const char* argv[] = {"pxgconv"};
  const int code = RunProgram(1, argv, StartProgram);
  // Standard output is put back before anything else is done, so later test reports appear in
  // their usual place.
  dup2(saved, 1);
  close(saved);
  std::string output;
  // The duplicated descriptor shares its position with this one, so it stands at the end of the
  // output after the run.
  lseek(file, 0, SEEK_SET);
  char buffer[256];
  // Ends at 0, the end of the file, and also on an error, which read reports as -1.
  for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  close(file);
  unlink(path);
  return {code, output};
}

class UnknownMachine : public testing::TestWithParam<ProbeCase> {};

TEST_P(UnknownMachine, SaysSoOnStandardOutputAndEndsWithCode1) {
  auto machine = Machine::Build(GetParam().config);
  AttachMachine(machine.get());
  screenInfo = ScreenInfo{};
  // Cleared for each case, since the flag is global and a run that got past detection would leave
  // it set.
  reachedAfterDetection = false;

  const RunResult run = RunWithStandardOutputCaptured();

  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "Unknown Computer type.\r\n");
  EXPECT_FALSE(reachedAfterDetection);
  EXPECT_TRUE(machine->IntrLog().empty()) << "nothing but the probe may touch the machine";
  // The sum is 0 only when neither family flag is set.
  EXPECT_EQ(screenInfo.isPc98 + screenInfo.isIbmDosV, 0);
  AttachMachine(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Unrecognised, UnknownMachine,
                         testing::Values(kProbeCases[4], kProbeCases[5]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
