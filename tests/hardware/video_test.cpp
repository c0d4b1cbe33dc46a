// The video primitives on every family and layout: the cells and planes after each call,
// and the BIOS calls where the screen goes through the BIOS.
#include "hardware/video.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine_fixture.h"

namespace {

// Checks the video primitives by drawing on a simulated machine, then reading the PC-98 planes or
// the IBM shadow buffer straight from memory and the BIOS calls from the interrupt log. A test
// starts a machine first, because CellOffset and the drawing calls take the layout from
// screenInfo. Direct PC-98 layouts must change the planes without an interrupt, BIOS text mode is
// judged by the registers it passes, and IBM by the shadow buffer plus its refresh or scroll
// calls. Much of the rest concerns double-width characters: overwriting one half must blank the
// other.
constexpr uint8_t kRow = 3;
constexpr uint8_t kStartAttr = 0xE1;  // the planes' attribute at start
constexpr uint16_t kBefore = 0x81;    // attribute of the cells written before the call
constexpr uint16_t kCall = 0x41;      // attribute of the call under test

// Text words of a JIS code's halves.
constexpr uint16_t Left(uint16_t jis) { return static_cast<uint16_t>(((jis & 0xFF) << 8) | ((jis >> 8) - 0x20)); }
// A right half is the left word with bit 7 set, which is how the two cells of one character are
// told apart.
constexpr uint16_t Right(uint16_t jis) { return Left(jis) | 0x0080; }
// Worked through: 0x2422 swaps its bytes and takes 0x20 off the row byte, 0x24 - 0x20 = 0x04,
// giving 0x2204, and 0x2284 for the right half.
static_assert(Left(0x2422) == 0x2204 && Right(0x2422) == 0x2284);

// The count is in characters, not cells: 0x2422 three times fills six cells, but 0x2A21 three
// times fills three.
struct Put {
  uint8_t col;
  uint16_t code;
  uint16_t count;
};

struct PutCellsCase {
  const char* name;
  std::vector<Put> before;  // written with attribute kBefore
  Put call;                 // written with attribute kCall
  // Must be as long as attr, since one loop over this vector indexes both. Columns past its end
  // are not checked.
  std::vector<uint16_t> text;  // cells 0.. of the row afterwards
  std::vector<uint16_t> attr;
};

// Cells not touched keep 0x20 with attribute 0xE1. A half blanked by a repair keeps its old
// attribute 0x81, which tells it from both an untouched cell and a newly written one. In
// JisAcrossTwoJis the pairs at 2-3 and 4-5 lose columns 3 and 4 to the new character, so 2 and 5
// are blanked.
const PutCellsCase kPutCellsCases[] = {
    {"SingleByteCount3", {}, {1, 'A', 3}, {0x20, 'A', 'A', 'A', 0x20}, {0xE1, 0x41, 0x41, 0x41, 0xE1}},
    {"HalfWidthKatakana", {}, {1, 0xB1, 1}, {0x20, 0xB1, 0x20}, {0xE1, 0x41, 0xE1}},
    {"JisTakesTwoCells", {}, {1, 0x2422, 1}, {0x20, Left(0x2422), Right(0x2422), 0x20}, {0xE1, 0x41, 0x41, 0xE1}},
    {"JisCount3FillsSixCells",
     {},
     {1, 0x2422, 3},
     {0x20, Left(0x2422), Right(0x2422), Left(0x2422), Right(0x2422), Left(0x2422), Right(0x2422), 0x20},
     {0xE1, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0xE1}},
    {"Row2ACount3FillsThreeCells",
     {},
     {1, 0x2A21, 3},
     {0x20, Left(0x2A21), Left(0x2A21), Left(0x2A21), 0x20},
     {0xE1, 0x41, 0x41, 0x41, 0xE1}},
    {"Row29OneCell", {}, {1, 0x2921, 1}, {0x20, Left(0x2921), 0x20}, {0xE1, 0x41, 0xE1}},
    {"Row2BOneCell", {}, {1, 0x2B7E, 1}, {0x20, Left(0x2B7E), 0x20}, {0xE1, 0x41, 0xE1}},
    {"Row28TakesTwoCells", {}, {1, 0x2821, 1}, {0x20, Left(0x2821), Right(0x2821), 0x20}, {0xE1, 0x41, 0x41, 0xE1}},
    {"OverLeftHalfBlanksRightHalf",
     {{2, 0x2422, 1}},
     {2, 'x', 1},
     {0x20, 0x20, 'x', 0x20, 0x20},
     {0xE1, 0xE1, 0x41, 0x81, 0xE1}},
    {"OverRightHalfBlanksLeftHalf",
     {{2, 0x2422, 1}},
     {3, 'x', 1},
     {0x20, 0x20, 0x20, 'x', 0x20},
     {0xE1, 0xE1, 0x81, 0x41, 0xE1}},
    {"JisAcrossTwoJisBlanksBothOuterHalves",
     {{2, 0x2422, 1}, {4, 0x2422, 1}},
     {3, 0x2421, 1},
     {0x20, 0x20, 0x20, Left(0x2421), Right(0x2421), 0x20, 0x20},
     {0xE1, 0xE1, 0x81, 0x41, 0x41, 0x81, 0xE1}},
    {"CodeZeroWritesNothingButRepairsAtOffset",
     {{2, 0x2422, 1}},
     {3, 0, 4},
     {0x20, 0x20, 0x20, 0x20, 0x20},
     {0xE1, 0xE1, 0x81, 0x81, 0xE1}},
    {"CountZeroRepairsOverRightHalf",
     {{2, 0x2422, 1}},
     {3, 'x', 0},
     {0x20, 0x20, 0x20, 0x20, 0x20},
     {0xE1, 0xE1, 0x81, 0x81, 0xE1}},
};

struct LayoutCase {
  const char* name;
  Pc98TextLayout layout;
};
// BIOS text mode is left out because it draws through INT 18h, while tests over this table look
// for changes made straight to the planes.
const LayoutCase kDirectLayouts[] = {{"A000", Pc98TextLayout::A000}, {"E000", Pc98TextLayout::E000}};

class Pc98PutCells : public testing::TestWithParam<std::tuple<LayoutCase, PutCellsCase>> {};

TEST_P(Pc98PutCells, CellsAndAttributes) {
  const auto& [layout, c] = GetParam();
  StartedMachine m(Pc98Config(layout.layout));
  // The earlier characters go through PutCells too, so their two halves are stored exactly as the
  // program would leave them.
  for (const Put& p : c.before) PutCells(CellOffset(p.col, kRow), p.code, kBefore, p.count);
  PutCells(CellOffset(c.call.col, kRow), c.call.code, kCall, c.call.count);
  for (size_t col = 0; col < c.text.size(); ++col) {
    EXPECT_EQ(m.Text(static_cast<uint16_t>(col), kRow), c.text[col]) << "text of column " << col;
    EXPECT_EQ(m.Attr(static_cast<uint16_t>(col), kRow), c.attr[col]) << "attribute of column " << col;
  }
  EXPECT_TRUE(m->IntrLog().empty()) << "these layouts write the planes themselves";
}

INSTANTIATE_TEST_SUITE_P(Cases, Pc98PutCells,
                         testing::Combine(testing::ValuesIn(kDirectLayouts), testing::ValuesIn(kPutCellsCases)),
                         [](const auto& info) {
                           // Each case runs once per layout, so the layout name in front is what
                           // keeps the test names unique.
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST(Pc98ReadCell, CodesOfEveryKindOfCell) {
  StartedMachine m(Pc98Config(Pc98TextLayout::A000));
  PutCells(CellOffset(0, 2), 0x2422, kCall, 1);
  PutCells(CellOffset(2, 2), 'A', kCall, 1);
  PutCells(CellOffset(3, 2), 0x2A21, kCall, 1);
  PutCells(CellOffset(4, 2), 0xDF, kCall, 1);
  const struct {
    uint8_t col;
    uint16_t code;
  } expected[] = {{0, 0x2422}, {1, 0xFFFF}, {2, 'A'}, {3, 0x2A21}, {4, 0xDF}, {5, 0x20}};
  // A left half gives back the whole JIS code and its right half 0xFFFF, so a caller can tell that
  // a column is the second cell of a character. 0x2A21 takes one cell and column 5, never written,
  // reads as a space.
  for (const auto& e : expected) EXPECT_EQ(ReadCell(CellOffset(e.col, 2)), e.code) << "column " << int{e.col};
}

TEST(Pc98ReadCell, BiosTextModeReadsThePlanesDirectly) {
  StartedMachine m(Pc98Config(Pc98TextLayout::BiosText));
  // The words go straight into the plane, since PutCells in this mode would call the BIOS and
  // spoil the check for an empty log.
  m.SetText(7, 1, Left(0x3021));
  m.SetText(8, 1, Right(0x3021));
  EXPECT_EQ(ReadCell(CellOffset(7, 1)), 0x3021);
  EXPECT_EQ(ReadCell(CellOffset(8, 1)), 0xFFFF);
  EXPECT_TRUE(m->IntrLog().empty());
}

TEST(IbmPutCells, WritesTheShadowBufferThenShowsTheCells) {
  StartedMachine m(IbmConfig());
  const uint16_t offset = CellOffset(5, 2);
  // The attribute goes into the high byte and the character into the low one: 0x1E and 0x41 make
  // 0x1E41.
  PutCells(offset, 0x1241, 0x1E, 3);  // only the code's low byte is the character
  for (uint16_t col = 5; col < 8; ++col) {
    EXPECT_EQ(m.Shadow(col, 2), 0x1E41);
    EXPECT_EQ(m->Cell(col, 2), (VisibleCell{0x41, 0x1E, 0}));
  }
  EXPECT_EQ(m.Shadow(8, 2), 0x0720);
  const auto calls = m.Calls(0x10);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].in.ah(), 0xFF);
  EXPECT_EQ(calls[0].in.es, kIbmShadowSegment);
  // The refresh call gets the address of the first changed cell, so the byte offset from
  // CellOffset, (2 * 80 + 5) * 2 = 330, is added to the buffer's start; CX counts cells, not
  // bytes.
  EXPECT_EQ(calls[0].in.di, kIbmShadowOffset + offset);
  EXPECT_EQ(calls[0].in.cx, 3);
  EXPECT_EQ(ReadCell(offset), 0x41);
}

TEST(IbmPutCells, CountZeroWritesNothingAndStillRefreshes) {
  StartedMachine m(IbmConfig());
  const uint16_t offset = CellOffset(5, 2);
  PutCells(offset, 'A', 0x1E, 0);
  EXPECT_EQ(m.Shadow(5, 2), 0x0720);
  const auto calls = m.Calls(0x10);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].in.ah(), 0xFF);
  EXPECT_EQ(calls[0].in.di, kIbmShadowOffset + offset);
  // The call is made even with nothing to show, so a caller cannot take a count of 0 to mean no
  // interrupt.
  EXPECT_EQ(calls[0].in.cx, 0);
}

TEST(IbmPutCells, ShadowWritesShowOnlyAfterRefresh) {
  StartedMachine m(IbmConfig());
  ScreenBlock block{2, 1, nullptr};
  const std::vector<uint16_t> data = {0x1E61, 0x1E62};
  block.cells = data.data();
  // On IBM PutBlock changes the shadow buffer alone; whoever draws a block must call RefreshCells
  // for each row to make it visible.
  PutBlock(block, 4, 4);
  EXPECT_EQ(m.Shadow(4, 4), 0x1E61);
  EXPECT_EQ(m->Cell(4, 4).code, 0x20) << "the block is not shown before its refresh";
  RefreshCells(CellOffset(4, 4), 2);
  EXPECT_EQ(m->Cell(4, 4), (VisibleCell{0x61, 0x1E, 0}));
  EXPECT_EQ(m->Cell(5, 4), (VisibleCell{0x62, 0x1E, 0}));
}

// The keyboard hook draws with these while the main flow may be inside a BIOS call.
TEST(IbmPutCells, CellWritersLeaveBiosRegsAlone) {
  StartedMachine m(IbmConfig());
  Registers sentinel;
  sentinel.ax = 0x1111;
  sentinel.cx = 0x2222;
  sentinel.es = 0x3333;
  sentinel.di = 0x4444;
  // Set after the machine has started, because starting it resets screenInfo. The four values sit
  // in the registers that the refresh call loads, so using the shared block for that call would
  // overwrite them.
  screenInfo.biosRegs = sentinel;
  const std::vector<uint16_t> data = {0x0741, 0x0742};
  PutCells(CellOffset(0, 24), 'x', 0x70, 5);
  PutBlock(ScreenBlock{2, 1, data.data()}, 10, 24);
  RefreshCells(CellOffset(10, 24), 2);
  EXPECT_EQ(screenInfo.biosRegs.ax, 0x1111);
  EXPECT_EQ(screenInfo.biosRegs.cx, 0x2222);
  EXPECT_EQ(screenInfo.biosRegs.es, 0x3333);
  EXPECT_EQ(screenInfo.biosRegs.di, 0x4444);
}

TEST(BiosTextPutCells, OneBiosCallPerCellWithDosAttribute) {
  StartedMachine m(Pc98Config(Pc98TextLayout::BiosText));
  // This byte is the attribute DOS draws with. It differs from the 0x41 passed below, so the value
  // found in AL shows which of the two was used.
  m->WriteByte(0x0060, 0x011D, 0xC5);
  const uint16_t offset = CellOffset(2, 1);
  PutCells(offset, 0x2422, 0x41, 2);
  const auto calls = m.Calls(0x18);
  ASSERT_EQ(calls.size(), 2u);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].in.ah(), 0x28);
    EXPECT_EQ(calls[i].in.al(), 0xC5) << "the attribute argument is not used";
    // BX is the byte offset of the cell and moves on by two per call: 164, then 166.
    EXPECT_EQ(calls[i].in.bx, offset + 2 * i);
    EXPECT_EQ(calls[i].in.dx, 0x2422);
  }
  m->ClearLogs();
  PutCells(offset, 'A', 0x41, 0);
  EXPECT_TRUE(m->IntrLog().empty());
}

// Rows 0-5 of columns 0-9 hold distinct cells; the rectangle (2,1)-(5,4) scrolls.
struct ScrollCase {
  const char* name;
  uint8_t lines;
  // Indexed by row - 1. For TwoLines, row 1 holds what was in row 3, row 2 what was in row 4, and
  // rows 3 and 4 are blank.
  int source[4];  // for rows 1-4: the row whose cells it holds afterwards, -1 blank
  bool ibmBlanksAll;  // the IBM BIOS scroll blanks on 0 lines (no caller passes 0)
};

// The rectangle is four rows high, which makes 4 the largest count that still acts; 5 must leave
// the cells alone, not blank them.
const ScrollCase kScrollCases[] = {
    {"OneLine", 1, {2, 3, 4, -1}, false},
    {"TwoLines", 2, {3, 4, -1, -1}, false},
    {"LinesEqualHeightBlanksAll", 4, {-1, -1, -1, -1}, false},
    {"MoreLinesThanHeightChangesNothing", 5, {1, 2, 3, 4}, false},
    {"ZeroLinesChangesNothing", 0, {1, 2, 3, 4}, true},
};

struct ScrollFamily {
  const char* name;
  MachineConfig config;
};
// BIOS text mode is checked by its registers in BiosTextBlockCalls instead.
const ScrollFamily kScrollFamilies[] = {
    {"A000", Pc98Config(Pc98TextLayout::A000)},
    {"E000", Pc98Config(Pc98TextLayout::E000)},
    {"Ibm", IbmConfig()},
};

// The largest code is 'A' + 59 = 0x7C, so these are all one-cell characters below the double-byte
// lead range, and filling the screen sets off no repairs.
uint16_t FilledCode(int col, int row) { return static_cast<uint16_t>('A' + row * 10 + col); }
// The largest value is 0x40 + 59 = 0x7B, which still fits the attribute byte of an IBM word.
uint16_t FilledAttr(int col, int row) { return static_cast<uint16_t>(0x40 + row * 10 + col); }

class ScrollUpTable : public testing::TestWithParam<std::tuple<ScrollFamily, ScrollCase>> {};

TEST_P(ScrollUpTable, MovesRowsAndBlanksFreedOnes) {
  const auto& [family, c] = GetParam();
  const bool pc98 = family.config.family == MachineFamily::Pc98;
  StartedMachine m(family.config);
  for (int row = 0; row < 6; ++row)
    for (int col = 0; col < 10; ++col) PutCells(CellOffset(col, row), FilledCode(col, row), FilledAttr(col, row), 1);
  // Freed rows take their attribute from here on PC-98 and from ibmAttr on IBM. Both values lie
  // outside what a moved cell could be mistaken for at its place, so a wrong source shows up.
  m->WriteByte(0x0060, 0x011D, 0x85);
  screenInfo.ibmAttr = 0x1F;

  ScrollUp(2, 1, 5, 4, c.lines);

  for (int row = 0; row < 6; ++row) {
    for (int col = 0; col < 10; ++col) {
      const bool inside = row >= 1 && row <= 4 && col >= 2 && col <= 5;
      // Cells outside the rectangle must keep their own row. Inside, for TwoLines at column 3 of
      // row 2, the source is row 4, so the code is 'A' + 43 = 'l' and the attribute 0x6B.
      const int from = !inside ? row : (!pc98 && c.ibmBlanksAll) ? -1 : c.source[row - 1];
      const uint16_t code = from < 0 ? 0x20 : FilledCode(col, from);
      const uint16_t attr = from < 0 ? (pc98 ? 0x85 : 0x1F) : FilledAttr(col, from);
      if (pc98) {
        EXPECT_EQ(m.Text(col, row), code) << "col " << col << " row " << row;
        EXPECT_EQ(m.Attr(col, row), attr) << "col " << col << " row " << row;
      } else {
        EXPECT_EQ(m.Shadow(col, row), attr << 8 | code) << "col " << col << " row " << row;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrollUpTable,
                         testing::Combine(testing::ValuesIn(kScrollFamilies), testing::ValuesIn(kScrollCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

TEST(IbmScrollUp, CallsTheBiosScrollWithTheRectangle) {
  StartedMachine m(IbmConfig());
  screenInfo.ibmAttr = 0x1F;
  ScrollUp(2, 1, 5, 4, 1);
  ScrollUp(2, 1, 5, 4, 5);  // more lines than rows: no call
  ScrollUp(6, 1, 5, 4, 1);  // x1 > x2: no call
  const auto calls = m.Calls(0x10);
  // One call for three scrolls shows that the other two were dropped before reaching the BIOS,
  // where a count above the height or a reversed rectangle would be left to the BIOS to interpret.
  ASSERT_EQ(calls.size(), 1u);
  const Registers& r = calls[0].in;
  EXPECT_EQ(r.ah(), 0x06);
  EXPECT_EQ(r.al(), 1);
  EXPECT_EQ(r.bh(), 0x1F);
  EXPECT_EQ(r.ch(), 1);
  EXPECT_EQ(r.cl(), 2);
  EXPECT_EQ(r.dh(), 4);
  EXPECT_EQ(r.dl(), 5);
}

TEST(IbmClearRect, BlanksThroughTheBiosScrollWithZeroLines) {
  StartedMachine m(IbmConfig());
  screenInfo.ibmAttr = 0x2E;
  ClearRect(3, 2, 9, 6);
  const auto calls = m.Calls(0x10);
  ASSERT_EQ(calls.size(), 1u);
  const Registers& r = calls[0].in;
  // AL = 0 asks the BIOS to blank the whole window instead of moving it. The corners are packed
  // row first: 0x0203 is row 2, column 3, and 0x0609 row 6, column 9.
  EXPECT_EQ(r.ax, 0x0600);
  EXPECT_EQ(r.bh(), 0x2E);
  EXPECT_EQ(r.cx, 0x0203);
  EXPECT_EQ(r.dx, 0x0609);
  EXPECT_EQ(m.Shadow(3, 2), 0x2E20);
  EXPECT_EQ(m.Shadow(9, 6), 0x2E20);
}

struct BiosBlockCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table capture nothing; the call is made only
  // after the machine has started.
  void (*call)();
  uint8_t al, bl, cl, ch, dl;
  uint16_t si;
};

// A scroll puts the line count in BL, the width in CL and the height less one in CH, with SI at
// the row below the top: rows 10 to 24 give CH = 14 and SI at row 11. A clear has AL = 0, the full
// height in BL and CH, and SI at the top left cell.
const BiosBlockCase kBiosBlockCases[] = {
    {"ScrollUpOneLine", [] { ScrollUp(2, 1, 5, 4, 1); }, 1, 1, 4, 3, 0x20, (2 * 80 + 2) * 2},
    {"ScrollUpTwoLines", [] { ScrollUp(0, 10, 79, 24, 2); }, 1, 2, 80, 14, 0x20, (11 * 80) * 2},
    {"ClearRect", [] { ClearRect(2, 1, 5, 4); }, 0, 4, 4, 4, 0x20, (1 * 80 + 2) * 2},
    {"ClearOneCell", [] { ClearRect(79, 24, 79, 24); }, 0, 1, 1, 1, 0x20, (24 * 80 + 79) * 2},
};

class BiosTextBlockCalls : public testing::TestWithParam<BiosBlockCase> {};

TEST_P(BiosTextBlockCalls, Registers) {
  const BiosBlockCase& c = GetParam();
  StartedMachine m(Pc98Config(Pc98TextLayout::BiosText));
  m->WriteByte(0x0060, 0x011D, 0xA5);
  screenInfo.biosRegs.flags = kDirectionFlag;  // left by an earlier call: must be cleared
  c.call();
  const auto calls = m.Calls(0x18);
  ASSERT_EQ(calls.size(), 1u);
  const Registers& r = calls[0].in;
  EXPECT_EQ(r.ah(), 0x27);
  EXPECT_EQ(r.al(), c.al);
  EXPECT_EQ(r.bl(), c.bl);
  EXPECT_EQ(r.cl(), c.cl);
  EXPECT_EQ(r.ch(), c.ch);
  EXPECT_EQ(r.dl(), c.dl);
  EXPECT_EQ(r.dh(), 0xA5);
  EXPECT_EQ(r.si, c.si);
  EXPECT_EQ(r.flags & kDirectionFlag, 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, BiosTextBlockCalls, testing::ValuesIn(kBiosBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BiosTextBlock, SetsTheDirectionFlagFromTheBlocksFlagsWord) {
  // Here the caller's flags word is a plain yes or no: 1 is not the processor's direction bit,
  // 0x0400, so the call has to translate it. AH is filled in too, turning 0x0001 into 0x2701,
  // while AL is passed through.
  StartedMachine m(Pc98Config(Pc98TextLayout::BiosText));
  Registers r;
  r.ax = 0x0001;
  r.flags = 0x0001;
  BiosTextBlock(r);
  r.flags = 0;
  BiosTextBlock(r);
  const auto calls = m.Calls(0x18);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].in.ax, 0x2701);
  EXPECT_NE(calls[0].in.flags & kDirectionFlag, 0);
  EXPECT_EQ(calls[1].in.flags & kDirectionFlag, 0);
}

class Pc98ClearRect : public testing::TestWithParam<LayoutCase> {};

TEST_P(Pc98ClearRect, BlanksInDosAttributeAndRepairsCutCharacters) {
  StartedMachine m(Pc98Config(GetParam().layout));
  PutCells(CellOffset(1, 2), 0x2422, kBefore, 1);  // cells 1-2, cut by the left edge
  PutCells(CellOffset(5, 2), 0x2422, kBefore, 1);  // cells 5-6, cut by the right edge
  m->WriteByte(0x0060, 0x011D, 0x85);
  ClearRect(2, 1, 5, 3);
  for (int row = 1; row <= 3; ++row) {
    for (int col = 2; col <= 5; ++col) {
      EXPECT_EQ(m.Text(col, row), 0x20);
      EXPECT_EQ(m.Attr(col, row), 0x85);
    }
    // In row 2 column 1 held the left half of a cut character, so it keeps 0x81 although its text
    // is blanked; in rows 1 and 3 it was never written.
    EXPECT_EQ(m.Attr(1, row), row == 2 ? kBefore : kStartAttr);
  }
  EXPECT_EQ(m.Text(1, 2), 0x20);
  EXPECT_EQ(m.Text(6, 2), 0x20);
  EXPECT_EQ(m.Attr(6, 2), kBefore);
  EXPECT_EQ(m.Text(2, 0), 0x20);
  EXPECT_EQ(m.Attr(2, 0), kStartAttr);
  // Rows 0 and 4 border the rectangle and catch a clear that runs one row too far.
  EXPECT_EQ(m.Attr(2, 4), kStartAttr);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Pc98ClearRect, testing::ValuesIn(kDirectLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// A PC-98 block: each row its text words, then its attribute words.
std::vector<uint16_t> Pc98Block(uint16_t width, uint16_t height) {
  std::vector<uint16_t> data;
  for (uint16_t r = 0; r < height; ++r) {
    for (uint16_t i = 0; i < width; ++i) data.push_back(static_cast<uint16_t>('a' + r * width + i));
    for (uint16_t i = 0; i < width; ++i) data.push_back(static_cast<uint16_t>(0x21 + r * width + i));
  }
  return data;
}

// One word per cell, attribute in the high byte, so a row is half as long as in a PC-98 block. The
// letters must stay below 0x80 to be single-byte characters.
std::vector<uint16_t> IbmBlock(uint16_t width, uint16_t height) {
  std::vector<uint16_t> data;
  for (uint16_t r = 0; r < height; ++r)
    for (uint16_t i = 0; i < width; ++i) data.push_back(static_cast<uint16_t>(0x1E00 | ('a' + r * width + i)));
  return data;
}

struct BlockClipCase {
  const char* name;
  MachineConfig config;
  uint8_t row;
  // Out of the three rows of the block: on a 25-row screen, row 23 leaves room for rows 23 and 24,
  // hence 2.
  int rowsWritten;
};

MachineConfig Pc98Rows(Pc98TextLayout layout, uint8_t rows) {
  MachineConfig c = Pc98Config(layout);
  c.rows = rows;
  return c;
}

const BlockClipCase kBlockClipCases[] = {
    {"A000Inside", Pc98Config(Pc98TextLayout::A000), 10, 3},
    {"A000BelowLastRow", Pc98Config(Pc98TextLayout::A000), 23, 2},
    {"A000KeyLineRowIsNotWritten", Pc98Rows(Pc98TextLayout::A000, 24), 22, 2},
    {"E000BelowLastRow", Pc98Config(Pc98TextLayout::E000), 24, 1},
    {"BiosTextBelowLastRow", Pc98Config(Pc98TextLayout::BiosText), 23, 2},
    {"IbmInside", IbmConfig(), 0, 3},
    {"IbmBelowLastRow", IbmConfig(), 23, 2},
    {"IbmShortScreen", IbmConfig(80, 12), 11, 1},
};

class PutBlockClipping : public testing::TestWithParam<BlockClipCase> {};

TEST_P(PutBlockClipping, WritesOnlyRowsDownToTheScreensLast) {
  const BlockClipCase& c = GetParam();
  StartedMachine m(c.config);
  const bool pc98 = screenInfo.isPc98;
  const std::vector<uint16_t> data = pc98 ? Pc98Block(3, 3) : IbmBlock(3, 3);
  const uint16_t screenRows = m->ScreenRows();
  PutBlock(ScreenBlock{3, 3, data.data()}, 10, c.row);
  for (int i = 0; i < 3; ++i) {
    const int row = c.row + i;
    // Rows the machine does not have cannot be read back as cells, so the check ends there.
    if (row >= screenRows) break;
    for (int col = 10; col < 13; ++col) {
      const bool written = i < c.rowsWritten;
      // The middle cell of the second row, i = 1 and column 11, must be 'a' + 3 + 1 = 'e', with
      // attribute 0x25 on PC-98. If clipping skipped rows at the top instead of the bottom, these
      // values would shift.
      const uint16_t code = written ? static_cast<uint16_t>('a' + i * 3 + (col - 10)) : 0x20;
      if (pc98) {
        EXPECT_EQ(m.Text(col, row), code) << "row " << row;
        EXPECT_EQ(m.Attr(col, row), written ? 0x21 + i * 3 + (col - 10) : kStartAttr) << "row " << row;
      } else {
        EXPECT_EQ(m.Shadow(col, row), written ? 0x1E00 | code : 0x0720) << "row " << row;
      }
    }
  }
  const auto biosCalls = m.Calls(0x18);
  if (screenInfo.biosTextMode) {
    ASSERT_EQ(biosCalls.size(), 1u);
    // The whole block goes out in one BIOS call however many rows are clipped, unlike PutCells,
    // which makes one call per cell.
    EXPECT_EQ(biosCalls[0].in.ah(), 0x26);
  } else {
    EXPECT_TRUE(biosCalls.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PutBlockClipping, testing::ValuesIn(kBlockClipCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Pc98PutBlock : public testing::TestWithParam<LayoutCase> {};

TEST_P(Pc98PutBlock, BlanksTheOuterHalvesOfCutCharacters) {
  StartedMachine m(Pc98Config(GetParam().layout));
  PutCells(CellOffset(8, 5), 0x2422, kBefore, 1);   // 8-9, right half under the block
  PutCells(CellOffset(11, 5), 0x2422, kBefore, 1);  // 11-12, left half under the block
  const std::vector<uint16_t> data = Pc98Block(3, 1);
  // The block covers columns 9 to 11. What those columns held before decides the repair: 9 was a
  // right half, so 8 is blanked, and 11 a left half, so 12 is blanked.
  PutBlock(ScreenBlock{3, 1, data.data()}, 9, 5);
  EXPECT_EQ(m.Text(8, 5), 0x20);
  EXPECT_EQ(m.Attr(8, 5), kBefore);
  EXPECT_EQ(m.Text(9, 5), 'a');
  EXPECT_EQ(m.Text(11, 5), 'c');
  EXPECT_EQ(m.Text(12, 5), 0x20);
  EXPECT_EQ(m.Attr(12, 5), kBefore);
}

TEST_P(Pc98PutBlock, LeavesWholeNeighboursAlone) {
  StartedMachine m(Pc98Config(GetParam().layout));
  PutCells(CellOffset(7, 5), 0x2422, kBefore, 1);   // 7-8
  PutCells(CellOffset(12, 5), 0x2422, kBefore, 1);  // 12-13
  const std::vector<uint16_t> data = Pc98Block(3, 1);
  PutBlock(ScreenBlock{3, 1, data.data()}, 9, 5);
  // Both characters touch the block without being under it, so looking at the neighbour's own word
  // is not enough: column 8 is a right half and column 12 a left half, yet both must stay.
  EXPECT_EQ(m.Text(7, 5), Left(0x2422));
  EXPECT_EQ(m.Text(8, 5), Right(0x2422));
  EXPECT_EQ(m.Text(12, 5), Left(0x2422));
  EXPECT_EQ(m.Text(13, 5), Right(0x2422));
}

INSTANTIATE_TEST_SUITE_P(Layouts, Pc98PutBlock, testing::ValuesIn(kDirectLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Shadow row 5 before a 3-cell block at column 9: character bytes from column 0.
struct IbmNeighbourCase {
  const char* name;
  std::vector<uint8_t> row;  // columns 0.. ; the rest are spaces
  uint8_t expectLeft;        // character byte of column 8 afterwards
  uint8_t expectRight;       // character byte of column 12 afterwards
};

// In the first row the pairs 8-9 and 11-12 each lose one byte to the block, leaving a lone half to
// be blanked. In the second the pairs 7-8 and 12-13 lie wholly outside it and stay.
const IbmNeighbourCase kIbmNeighbourCases[] = {
    {"PairsCutOnBothSides", {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x82, 0xA0, ' ', 0x88, 0x9F}, 0x20, 0x20},
    {"WholePairsOutside", {' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x82, 0xA0, ' ', ' ', ' ', 0x88, 0x9F}, 0xA0, 0x88},
    // 82h at column 7 leads, so column 8's 82h is its trail byte and column 9 a single byte.
    {"LeadBytesCountedFromColumnZero", {' ', ' ', ' ', ' ', ' ', ' ', ' ', 0x82, 0x82, 'x'}, 0x82, 0x20},
    // The pair 10-11 lies inside the block; column 12 is a lead, not a trail byte.
    {"LeadRightOfAPairIsNoTrail", {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0xE0, 0xE0, 0xFC}, 0x20, 0xFC},
};

class IbmPutBlock : public testing::TestWithParam<IbmNeighbourCase> {};

TEST_P(IbmPutBlock, RepairsDoubleByteNeighbours) {
  const IbmNeighbourCase& c = GetParam();
  StartedMachine m(IbmConfig());
  // Written directly, so that no repair takes place while the row is being built, even where it
  // holds a lead byte with no trail.
  for (size_t col = 0; col < c.row.size(); ++col) m.SetShadow(static_cast<uint16_t>(col), 5, 0x0700 | c.row[col]);
  const std::vector<uint16_t> data = IbmBlock(3, 1);
  PutBlock(ScreenBlock{3, 1, data.data()}, 9, 5);
  EXPECT_EQ(m.Shadow(8, 5), 0x0700 | c.expectLeft) << "the attribute stays";
  EXPECT_EQ(m.Shadow(12, 5), 0x0700 | c.expectRight);
  EXPECT_EQ(m.Shadow(9, 5), 0x1E61);
  EXPECT_EQ(m.Shadow(11, 5), 0x1E63);
}

INSTANTIATE_TEST_SUITE_P(Cases, IbmPutBlock, testing::ValuesIn(kIbmNeighbourCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The state is 0 for a single-byte cell, 1 for a lead byte and 2 for a trail byte, and n counts
// cells from 0.
struct DbcsCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint16_t n;
  uint8_t state;
};

// Lead bytes are 81h-9Fh and E0h-FCh, tested at both ends and just outside. A byte after a lead is
// a trail whatever its value, so 82h three times reads lead, trail, lead, and the state at 2 is 1.
const DbcsCase kDbcsCases[] = {
    {"Ascii", {'A'}, 0, 0},
    {"Lead81", {0x81}, 0, 1},
    {"Lead9F", {0x9F}, 0, 1},
    {"LeadE0", {0xE0}, 0, 1},
    {"LeadFC", {0xFC}, 0, 1},
    {"NotLead80", {0x80}, 0, 0},
    {"NotLeadA0", {0xA0}, 0, 0},
    {"NotLeadFD", {0xFD}, 0, 0},
    {"Katakana", {0xB1}, 0, 0},
    {"Trail", {0x82, 0xA0}, 1, 2},
    {"LeadAsTrail", {0x82, 0x82}, 1, 2},
    {"LeadAfterPair", {0x82, 0x82, 0x82}, 2, 1},
    {"SingleAfterPair", {0x82, 0xA0, 'x'}, 2, 0},
    {"OnlyUpToN", {'x', 0x82, 0xA0}, 1, 1},
};

class DbcsCellStateTable : public testing::TestWithParam<DbcsCase> {};

TEST_P(DbcsCellStateTable, StateAfterCellN) {
  const DbcsCase& c = GetParam();
  StartedMachine m(IbmConfig());
  // An offset other than 0 shows that the scan starts at the address given, not at the start of
  // the segment.
  const FarPtr cells{0x5000, 0x0010};
  for (size_t i = 0; i < c.bytes.size(); ++i)
    m->WriteWord(cells.segment, static_cast<uint16_t>(cells.offset + 2 * i), 0x4700 | c.bytes[i]);
  EXPECT_EQ(DbcsCellState(cells, c.n), c.state);
}

INSTANTIATE_TEST_SUITE_P(Cases, DbcsCellStateTable, testing::ValuesIn(kDbcsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShadowDbcsState, ScansTheRowOfTheShadowBuffer) {
  // With 40 columns, row 3 starts at cell 120; an offset computed for 80 columns would look at the
  // wrong cells.
  StartedMachine m(IbmConfig(40, 10));
  m.SetShadow(38, 3, 0x0782);
  m.SetShadow(39, 3, 0x0740);
  m.SetShadow(0, 4, 0x0781);  // a lead in the next row does not count for row 3
  EXPECT_EQ(ShadowDbcsState(38, 3), 1);
  // 40h alone would be a plain character; it counts as a trail byte because column 38 holds a
  // lead.
  EXPECT_EQ(ShadowDbcsState(39, 3), 2);
  EXPECT_EQ(ShadowDbcsState(0, 4), 1);
  EXPECT_EQ(ShadowDbcsState(1, 4), 2);
  EXPECT_EQ(ShadowDbcsState(2, 4), 0);
}

TEST(MoveWords, OverlappingMovesComeOutRightBothWays) {
  StartedMachine m(IbmConfig());
  const uint16_t seg = 0x5000;
  auto fill = [&] {
    for (uint16_t i = 0; i < 10; ++i) m->WriteWord(seg, static_cast<uint16_t>(2 * i), static_cast<uint16_t>(i + 1));
  };
  auto word = [&](uint16_t i) { return m->ReadWord(seg, static_cast<uint16_t>(2 * i)); };

  fill();
  // The count is in bytes, so 12 moves six words. The target starts inside the source, so the copy
  // must run from the end: from the front, word 2 would be overwritten with 1 before it was read.
  MoveWords(FarPtr{seg, 0}, FarPtr{seg, 4}, 12);  // up by two words
  for (uint16_t i = 0; i < 6; ++i) EXPECT_EQ(word(i + 2), i + 1);
  EXPECT_EQ(word(8), 9) << "nothing past the count";

  // Filled again because the first move left words 2 to 7 changed.
  fill();
  MoveWords(FarPtr{seg, 4}, FarPtr{seg, 0}, 12);  // down by two words
  for (uint16_t i = 0; i < 6; ++i) EXPECT_EQ(word(i), i + 3);
  EXPECT_EQ(word(6), 7);

  fill();
  // 7 bytes are three words and a half: the third word arrives as 3, and the fourth keeps the 0 it
  // had.
  MoveWords(FarPtr{seg, 0}, FarPtr{0x6000, 0}, 7);  // an odd count moves whole words only
  EXPECT_EQ(m->ReadWord(0x6000, 4), 3);
  EXPECT_EQ(m->ReadWord(0x6000, 6), 0);
}

struct CursorFamily {
  const char* name;
  MachineConfig config;
};
const CursorFamily kCursorFamilies[] = {
    {"Pc98A000", Pc98Config(Pc98TextLayout::A000)},
    {"Pc98BiosText", Pc98Config(Pc98TextLayout::BiosText)},
    {"Ibm", IbmConfig()},
};

class HardwareCursor : public testing::TestWithParam<CursorFamily> {};

TEST_P(HardwareCursor, SetThenGetGivesThePlace) {
  StartedMachine m(GetParam().config);
  SetHardwareCursor(12, 7);
  // The machine's own cursor is read first, so a fault shared by the setter and the getter cannot
  // hide behind a matching pair.
  const MachineCursor cursor = m->Cursor();
  EXPECT_EQ(cursor.col, 12);
  EXPECT_EQ(cursor.row, 7);
  uint8_t col = 0, row = 0;
  GetHardwareCursor(col, row);
  EXPECT_EQ(col, 12);
  EXPECT_EQ(row, 7);

  const bool pc98 = screenInfo.isPc98;
  // Collected after both calls: on IBM the list holds the set, function 02h, and then the read,
  // function 03h, whereas on PC-98 the read adds nothing.
  const auto set = m.Calls(pc98 ? 0xDC : 0x10);
  ASSERT_FALSE(set.empty());
  const Registers& r = set[0].in;
  if (pc98) {
    EXPECT_EQ(r.cl(), 0x10);
    EXPECT_EQ(r.ah(), 0x03);
    EXPECT_EQ(m->IntrLog().size(), 1u) << "the PC-98 cursor is read from DOS's work area";
  } else {
    EXPECT_EQ(r.ah(), 0x02);
    EXPECT_EQ(r.bh(), 0);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[1].in.ah(), 0x03);
    EXPECT_EQ(set[1].in.bh(), 0);
  }
  EXPECT_EQ(r.dl(), 12);
  EXPECT_EQ(r.dh(), 7);
}

INSTANTIATE_TEST_SUITE_P(Families, HardwareCursor, testing::ValuesIn(kCursorFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GetScreenMax, LastColumnAndRow) {
  {
    // Each machine gets its own scope because the destructor detaches whichever machine is
    // attached; if the first outlived the start of the second, it would detach the second.
    StartedMachine m(Pc98Rows(Pc98TextLayout::A000, 24));
    uint8_t col = 0, row = 0;
    GetScreenMax(col, row);
    EXPECT_EQ(col, 79);
    EXPECT_EQ(row, 23);
  }
  {
    StartedMachine m(IbmConfig(132, 60));
    uint8_t col = 0, row = 0;
    GetScreenMax(col, row);
    EXPECT_EQ(col, 131);
    EXPECT_EQ(row, 59);
  }
}

TEST(CellOffset, RowTimesColumnsPlusColumnTimesTwo) {
  StartedMachine m(IbmConfig(132, 43));
  EXPECT_EQ(CellOffset(0, 0), 0);
  // Two bytes per cell, counted along rows of the real width: (264 + 5) * 2 = 538. An 80-column
  // assumption would give 330.
  EXPECT_EQ(CellOffset(5, 2), (2 * 132 + 5) * 2);
  EXPECT_EQ(CellOffset(131, 42), (42 * 132 + 131) * 2);
}

}  // namespace
