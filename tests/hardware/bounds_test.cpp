// Bad values at the primitives' interface: coordinates past the screen, counts past the
// buffer. Nothing outside the screen's cells may change, and the block data is read only
// within its size (AddressSanitizer watches the reads).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hardware/video.h"
#include "machine_fixture.h"

namespace {

// A half-open range of linear addresses: first belongs to it, end does not.
struct Region {
  uint32_t first, end;
};

// Where the screen's cells are in the address space.
std::vector<Region> ScreenRegions(const Machine& m) {
  // Widened before multiplying; a cell takes two bytes in a plane, so 80 x 25 gives 4000 bytes and
  // 132 x 43 gives 11352.
  const uint32_t bytes = uint32_t{m.ScreenColumns()} * m.ScreenRows() * 2;
  std::vector<Region> regions;
  // The family and addresses come from the simulated machine, not from screenInfo, so a wrong
  // screenInfo cannot hide a stray write. PC-98 has separate text and attribute planes and
  // therefore two regions; IBM keeps character and attribute together in one shadow buffer.
  if (m.Family() == MachineFamily::Pc98) {
    for (FarPtr plane : {m.Pc98TextPlane(), m.Pc98AttrPlane()}) {
      const uint32_t at = Machine::Linear(plane.segment, plane.offset);
      regions.push_back({at, at + bytes});
    }
  } else {
    const FarPtr b = m.ShadowBuffer();
    const uint32_t at = Machine::Linear(b.segment, b.offset);
    regions.push_back({at, at + bytes});
  }
  return regions;
}

// Linear addresses outside the screen's cells whose bytes changed.
std::vector<uint32_t> ChangedOutside(const Machine& m, const std::vector<uint8_t>& before) {
  std::vector<Region> screen = ScreenRegions(m);
  // The loop below takes the gap from the end of one region to the start of the next. Out of
  // order, a gap would end before it begins and its unsigned length would become huge.
  std::sort(screen.begin(), screen.end(), [](const Region& a, const Region& b) { return a.first < b.first; });
  std::vector<Region> outside;
  uint32_t from = 0;
  for (const Region& r : screen) {
    outside.push_back({from, r.first});
    from = r.end;
  }
  outside.push_back({from, Machine::kMemorySize});
  std::vector<uint32_t> changed;
  for (const Region& r : outside) {
    // Compares a whole gap at once and walks it byte by byte just when something differs, which
    // keeps the many cases quick.
    if (std::memcmp(m.Memory() + r.first, before.data() + r.first, r.end - r.first) == 0) continue;
    for (uint32_t a = r.first; a < r.end; ++a)
      if (m.Memory()[a] != before[a]) changed.push_back(a);
  }
  return changed;
}

// A block of width x height cells in the family's layout, sized exactly.
std::vector<uint16_t> Block(uint16_t width, uint16_t height) {
  // On PC-98 a row holds its text words and then as many attribute words, hence the factor 2. The
  // exact size matters: with spare words at the end, a read past the block would go unnoticed.
  const size_t words = size_t{width} * height * (screenInfo.isPc98 ? 2 : 1);
  return std::vector<uint16_t>(words, 0x0741);
}

// Depends on screenInfo, so it may be called only once a StartedMachine exists.
uint8_t LastRow() { return static_cast<uint8_t>(screenInfo.rows - 1); }
uint8_t LastCol() { return static_cast<uint8_t>(screenInfo.columns - 1); }

// The call is a function pointer so that its arguments are worked out inside the test, after the
// machine has started, and not while the table is built.
struct BadCall {
  const char* name;
  void (*call)();
};

// Offsets are in bytes: columns * rows * 2 is the first one past the screen, and one less is the
// odd half of the last cell. 0xFFFE is the top even offset, where adding a cell's two bytes wraps
// round 16 bits to 0. 0x2422 takes two cells and 0x2A22 one, so the last cell has room for the
// second but not for the first.
const BadCall kBadCalls[] = {
    {"PutCellsRunningPastLastCell", [] { PutCells(CellOffset(LastCol(), LastRow()), 'x', 0x41, 10); }},
    {"PutCellsHugeCount", [] { PutCells(0, 'x', 0x41, 0xFFFF); }},
    {"PutCellsJisHugeCount", [] { PutCells(2, 0x2422, 0x41, 0xFFFF); }},
    {"PutCellsOneCellJisHugeCount", [] { PutCells(2, 0x2A22, 0x41, 0xFFFF); }},
    {"PutCellsJisInLastCell", [] { PutCells(CellOffset(LastCol(), LastRow()), 0x2422, 0x41, 1); }},
    {"PutCellsOffsetPastScreen",
     [] { PutCells(static_cast<uint16_t>(screenInfo.columns * screenInfo.rows * 2), 'x', 0x41, 3); }},
    {"PutCellsOffsetAtTop", [] { PutCells(0xFFFE, 0x2422, 0x41, 5); }},
    {"PutCellsOddOffsetAtEnd",
     [] { PutCells(static_cast<uint16_t>(screenInfo.columns * screenInfo.rows * 2 - 1), 'x', 0x41, 2); }},
    {"RefreshCellsHugeCount", [] { RefreshCells(CellOffset(0, LastRow()), 0xFFFF); }},
    {"ScrollUpCornerPastScreen", [] { ScrollUp(0, 0, 255, 255, 1); }},
    {"ScrollUpManyLines", [] { ScrollUp(0, 0, 255, 255, 255); }},
    {"ScrollUpWhollyPastScreen", [] { ScrollUp(200, 200, 255, 255, 1); }},
    {"ClearRectCornerPastScreen", [] { ClearRect(3, 2, 255, 255); }},
    {"ClearRectStartPastScreen", [] { ClearRect(254, 0, 255, 3); }},
    {"ClearRectInverted", [] { ClearRect(5, 5, 2, 2); }},
    {"PutBlockPastRightAndBottom",
     [] {
       // Starts at the fifth column from the right in the last row but one: on 80 x 25, five of
       // the ten columns and two of the four rows fit. With a single row, LastRow() - 1 is -1 and
       // the cast makes it row 255, wholly past the screen.
       const std::vector<uint16_t> data = Block(10, 4);
       PutBlock(ScreenBlock{10, 4, data.data()}, static_cast<uint8_t>(LastCol() - 4), static_cast<uint8_t>(LastRow() - 1));
     }},
    {"PutBlockHuge",
     [] {
       // Larger than any screen in kScreens and than 8 bits can hold; kept in a byte, 300 would
       // turn into 44.
       const std::vector<uint16_t> data = Block(300, 300);
       PutBlock(ScreenBlock{300, 300, data.data()}, 0, 0);
     }},
    {"PutBlockColumnPastScreen",
     [] {
       // Column 255 plus width 3 is 258, which in 8 bits would wrap to 2 and look like a column on
       // the screen.
       const std::vector<uint16_t> data = Block(3, 3);
       PutBlock(ScreenBlock{3, 3, data.data()}, 255, 0);
     }},
    {"PutBlockRowPastScreen",
     [] {
       const std::vector<uint16_t> data = Block(3, 3);
       PutBlock(ScreenBlock{3, 3, data.data()}, 0, 255);
     }},
    {"ShadowDbcsStatePastScreen", [] { EXPECT_EQ(ShadowDbcsState(255, 255), 0); }},
    {"ReadCellPastScreen", [] { EXPECT_EQ(ReadCell(0xFFFE), 0x20); }},
};

struct Screen {
  const char* name;
  MachineConfig config;
};

MachineConfig Pc98KeyLine() {
  MachineConfig c = Pc98Config(Pc98TextLayout::A000);
  // The row with index 24 still has cells in the text plane but no longer belongs to the console,
  // so a write there counts as outside.
  c.rows = 24;
  return c;
}

// 132 x 43 checks that limits come from the detected size and not from 80 x 25; with 40 x 1 the
// first row is also the last.
const Screen kScreens[] = {
    {"Pc98A000", Pc98Config(Pc98TextLayout::A000)},  {"Pc98E000", Pc98Config(Pc98TextLayout::E000)},
    {"Pc98BiosText", Pc98Config(Pc98TextLayout::BiosText)}, {"Pc98KeyLineShown", Pc98KeyLine()},
    {"Ibm80x25", IbmConfig()},                       {"Ibm132x43", IbmConfig(132, 43)},
    {"Ibm40x1", IbmConfig(40, 1)},
};

class BadValues : public testing::TestWithParam<std::tuple<Screen, BadCall>> {};

TEST_P(BadValues, WriteNothingOutsideTheScreen) {
  const auto& [screen, bad] = GetParam();
  StartedMachine m(screen.config);
  // Taken after the start, so what starting the machine writes does not count as a change.
  const std::vector<uint8_t> before(m->Memory(), m->Memory() + Machine::kMemorySize);
  bad.call();
  const std::vector<uint32_t> outside = ChangedOutside(*m, before);
  EXPECT_TRUE(outside.empty()) << outside.size() << " bytes changed outside the screen, first at linear "
                               << std::hex << (outside.empty() ? 0 : outside[0]);
}

// Runs each bad call on each screen; the test name joins both names, so names must be unique
// within their own table.
INSTANTIATE_TEST_SUITE_P(Cases, BadValues, testing::Combine(testing::ValuesIn(kScreens), testing::ValuesIn(kBadCalls)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// What is left of the bad calls is what lies on the screen.
TEST(Clamps, Pc98CountIsCutAtTheLastCell) {
  StartedMachine m(Pc98Config(Pc98TextLayout::A000));
  // Two cells are left, 78 and 79, of the ten asked for.
  PutCells(CellOffset(78, 24), 'x', 0x41, 10);
  EXPECT_EQ(m.Text(78, 24), 'x');
  EXPECT_EQ(m.Text(79, 24), 'x');
  EXPECT_EQ(m.Attr(79, 24), 0x41);
}

TEST(Clamps, Pc98DoubleByteThatDoesNotFitIsNotWritten) {
  StartedMachine m(Pc98Config(Pc98TextLayout::A000));
  // The count is in characters, not cells. The first takes 77 and 78; the second would need 79 and
  // 80, so it is dropped whole and 79 keeps its space. ReadCell gives 0xFFFF for the second half
  // of a double-byte character.
  PutCells(CellOffset(77, 24), 0x2422, 0x41, 2);
  EXPECT_EQ(ReadCell(CellOffset(77, 24)), 0x2422);
  EXPECT_EQ(ReadCell(CellOffset(78, 24)), 0xFFFF);
  EXPECT_EQ(m.Text(79, 24), 0x20);
}

TEST(Clamps, Pc98KeyLineRowIsOutsideTheConsolesRows) {
  StartedMachine m(Pc98KeyLine());
  m.SetText(0, 24, 'k');
  // The cell after (79, 23) in memory is (0, 24), so a limit based on 25 rows would overwrite the
  // 'k'.
  PutCells(CellOffset(79, 23), 'x', 0x41, 5);
  EXPECT_EQ(m.Text(79, 23), 'x');
  EXPECT_EQ(m.Text(0, 24), 'k');
}

TEST(Clamps, IbmRefreshCountIsCutAtTheBuffersEnd) {
  StartedMachine m(IbmConfig());
  // On IBM this already refreshes the cells it wrote, so it makes the first INT 10h call, with CX
  // cut from 10 to 2. The refresh from column 75 makes the second, cut from 1000 to 5.
  PutCells(CellOffset(78, 24), 'x', 0x41, 10);
  RefreshCells(CellOffset(75, 24), 1000);
  const auto calls = m.Calls(0x10);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].in.cx, 2);
  EXPECT_EQ(calls[1].in.cx, 5);
  EXPECT_EQ(m->Cell(79, 24), (VisibleCell{'x', 0x41, 0}));
}

TEST(Clamps, BiosTextCallsStopAtTheLastCell) {
  StartedMachine m(Pc98Config(Pc98TextLayout::BiosText));
  PutCells(CellOffset(77, 24), 'x', 0x41, 50);
  // One INT 18h for each cell from 77 to 79.
  EXPECT_EQ(m.Calls(0x18).size(), 3u);
  ClearRect(70, 20, 255, 255);
  const auto calls = m.Calls(0x18);
  // The log keeps growing, so these are the three calls from before plus one for the whole
  // rectangle: columns 70 to 79 are 10 and rows 20 to 24 are 5.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].in.cl(), 10);
  EXPECT_EQ(calls[3].in.ch(), 5);
}

TEST(Clamps, ScrollCornerIsCutToTheScreen) {
  StartedMachine m(IbmConfig(40, 10));
  ScrollUp(5, 3, 200, 200, 1);
  const auto calls = m.Calls(0x10);
  ASSERT_EQ(calls.size(), 1u);
  // The corner is inclusive, so on 40 x 10 it is cut to 39 and 9.
  EXPECT_EQ(calls[0].in.dl(), 39);
  EXPECT_EQ(calls[0].in.dh(), 9);
}

TEST(Clamps, BlockColumnsPastTheRightEdgeAreCut) {
  StartedMachine m(Pc98Config(Pc98TextLayout::E000));
  std::vector<uint16_t> data;  // 4 cells wide, 2 rows: text words then attribute words
  for (uint16_t r = 0; r < 2; ++r) {
    for (uint16_t i = 0; i < 4; ++i) data.push_back(static_cast<uint16_t>('a' + 4 * r + i));
    for (uint16_t i = 0; i < 4; ++i) data.push_back(0x45);
  }
  // Two of the four columns fit, yet the source must still advance by a full row of 8 words, text
  // and attributes, for the second row to begin at 'e'.
  PutBlock(ScreenBlock{4, 2, data.data()}, 78, 5);
  EXPECT_EQ(m.Text(78, 5), 'a');
  EXPECT_EQ(m.Text(79, 5), 'b');
  EXPECT_EQ(m.Text(78, 6), 'e') << "the next row starts at its own data";
  EXPECT_EQ(m.Text(79, 6), 'f');
  EXPECT_EQ(m.Attr(79, 6), 0x45);
  EXPECT_EQ(m.Text(0, 6), 0x20) << "nothing wraps into the next row";
  // Uncut, the second row's last cell 'h' would fall at column 81 of row 6, which in memory is (1,
  // 7).
  EXPECT_EQ(m.Text(1, 7), 0x20);
}

}  // namespace
