// The IBM DOS/V machine: its start bytes, the shadow buffer against the visible screen,
// INT 10h scrolls and cursor, the DOS console and the clamps of bad values.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/services.h"
#include "simulator/machine.h"

namespace {

// Drives an IBM text machine through software interrupts and console device writes, then checks
// its visible cells, its damage spans and the bytes of its BIOS work area. Text usually travels in
// two steps: PutShadow pokes cells into the shadow buffer, and Refresh brings a run of them to the
// visible screen, where VisibleRow reads them. Scrolls and console output reach the visible screen
// without a Refresh. The helpers act on whichever machine is attached, so Build has to run before
// them. Damage gathers until TakeDamage empties it, so a test that compares spans must first take
// what its setup left.
class IbmMachine : public ::testing::Test {
 protected:
  // SetUp has already built an 80x25 machine, so a test calls this again for another size or
  // cursor place. The new machine replaces the old one, and whatever was set on that, such as an
  // observer, must be set again.
  void Build(uint8_t columns = 80, uint8_t rows = 25, uint8_t col = 0, uint8_t row = 0) {
    MachineConfig config;
    config.columns = columns;
    config.rows = rows;
    config.cursorCol = col;
    config.cursorRow = row;
    machine = Machine::Build(config);
    AttachMachine(machine.get());
  }
  void SetUp() override { Build(); }
  // Runs before the fixture's members are destroyed, so the services let go of the machine while
  // it still exists.
  void TearDown() override { AttachMachine(nullptr); }

  // AH=FEh takes the text memory's address in ES:DI and answers in the same registers with the
  // address of the shadow buffer.
  FarPtr Shadow() {
    Registers regs;
    regs.ax = 0xFE00;
    regs.es = kIbmTextSegment;
    regs.di = 0;
    Intr(0x10, regs);
    return {regs.es, regs.di};
  }
  // Writes a row of text into the shadow buffer at (col, row), attribute attr.
  void PutShadow(uint16_t col, uint16_t row, const std::string& text, uint8_t attr = 0x07) {
    FarPtr shadow = Shadow();
    for (size_t i = 0; i < text.size(); ++i) {
      // Two bytes a cell, row by row: column 3 of row 2 on 80 columns is cell 163, so 326 bytes
      // into the buffer.
      uint16_t offset =
          static_cast<uint16_t>(shadow.offset + ((row * machine->ScreenColumns()) + col + i) * 2);
      // The character goes in the low byte and the attribute in the high byte, so 'a' with 1Eh is
      // the word 1E61h.
      PokeWord(shadow.segment, offset, static_cast<uint16_t>(attr << 8 | uint8_t(text[i])));
    }
  }
  // Both arguments count cells from the top left of the screen, not bytes, and a run may cross row
  // ends.
  void Refresh(uint32_t firstCell, uint16_t count) {
    FarPtr shadow = Shadow();
    Registers regs;
    regs.ax = 0xFF00;
    regs.es = shadow.segment;
    regs.di = static_cast<uint16_t>(shadow.offset + firstCell * 2);
    regs.cx = count;
    Intr(0x10, regs);
  }
  // The corners are inclusive, and zero lines blanks the whole rectangle. The fill attribute
  // travels in BH.
  void Scroll(uint8_t lines, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right,
              uint8_t fill = 0x1F, bool down = false) {
    Registers regs;
    regs.ax = static_cast<uint16_t>((down ? 0x0700 : 0x0600) | lines);
    regs.bx = static_cast<uint16_t>(fill << 8);
    regs.cx = static_cast<uint16_t>(top << 8 | left);
    regs.dx = static_cast<uint16_t>(bottom << 8 | right);
    Intr(0x10, regs);
  }
  std::string VisibleRow(uint16_t row, uint16_t from = 0, uint16_t count = 0) {
    std::string text;
    // A count of 0 stands for the rest of the row.
    if (count == 0) count = static_cast<uint16_t>(machine->ScreenColumns() - from);
    for (uint16_t col = from; col < from + count; ++col)
      text += static_cast<char>(machine->Cell(col, row).code);
    return text;
  }
  uint8_t Column() { return PeekByteAt(kIbmCursorColumnRef); }

  std::unique_ptr<Machine> machine;
};

TEST_F(IbmMachine, StartBytesFollowTheConfiguredScreen) {
  Build(132, 43, 5, 7);
  EXPECT_EQ(PeekByteAt(kIbmVideoModeRef), 0x03);
  EXPECT_EQ(PeekWordAt(kIbmColumnsRef), 132);
  EXPECT_EQ(PeekByteAt(kIbmLastRowRef), 42);
  EXPECT_EQ(PeekByteAt(kIbmCursorColumnRef), 5);
  EXPECT_EQ(PeekByteAt(kIbmCursorRowRef), 7);
  EXPECT_EQ(PeekWordAt(kIbmCursorShapeRef), 0x0607);
  EXPECT_EQ(machine->ScreenColumns(), 132);
  EXPECT_EQ(machine->ScreenRows(), 43);
  Registers regs;
  regs.ax = 0x0300;
  Intr(0x10, regs);
  // DH is the row and DL the column: row 7, column 5 reads as 0705h.
  EXPECT_EQ(regs.dx, 0x0705);
  EXPECT_EQ(regs.cx, 0x0607);
  regs.ax = 0x0800;
  Intr(0x10, regs);
  EXPECT_EQ(regs.ax, 0x0720);  // attribute 07h, a space
}

TEST_F(IbmMachine, ShadowBufferIsNotTheTextMemoryAndShowsOnlyWhenRefreshed) {
  FarPtr shadow = Shadow();
  EXPECT_NE(shadow, (FarPtr{kIbmTextSegment, 0}));
  EXPECT_EQ(shadow, machine->ShadowBuffer());
  PutShadow(3, 2, "abc", 0x1E);
  EXPECT_EQ(VisibleRow(2, 3, 3), "   ");
  EXPECT_FALSE(machine->HasDamage());
  Refresh(2 * 80 + 3, 0);  // count 0 shows nothing
  EXPECT_EQ(VisibleRow(2, 3, 3), "   ");
  EXPECT_FALSE(machine->HasDamage());
  // Two of the three cells, so 'c' stays in the shadow buffer alone. The span's columns are
  // inclusive: 3 to 4.
  Refresh(2 * 80 + 3, 2);
  EXPECT_EQ(VisibleRow(2, 3, 3), "ab ");
  EXPECT_EQ(machine->Cell(4, 2), (VisibleCell{'b', 0x1E, 0}));
  EXPECT_EQ(machine->TakeDamage(), (std::vector<DamageSpan>{{2, 3, 4}}));
  EXPECT_FALSE(machine->HasDamage());
  // The refresh with the text memory's address instead of the buffer's shows nothing.
  Registers regs;
  regs.ax = 0xFF00;
  regs.es = kIbmTextSegment;
  // Column 5 of row 2 is where 'c' still waits, so a refresh that accepted this address would turn
  // "ab " into "abc".
  regs.di = static_cast<uint16_t>((2 * 80 + 5) * 2);
  regs.cx = 1;
  Intr(0x10, regs);
  EXPECT_EQ(VisibleRow(2, 3, 3), "ab ");
}

TEST_F(IbmMachine, RefreshPastTheBufferIsCutAtItsEnd) {
  Build(10, 2);
  PutShadow(0, 1, "0123456789");
  // The buffer holds 20 cells, so only cells 15-19 are left to show: columns 5-9 of row 1.
  Refresh(15, 0xFFFF);
  EXPECT_EQ(VisibleRow(1), "     56789");
  Refresh(20, 5);  // starts past the end: nothing
  Registers regs;
  regs.ax = 0xFF00;
  regs.es = machine->ShadowBuffer().segment;
  regs.di = static_cast<uint16_t>(machine->ShadowBuffer().offset - 2);  // before the buffer
  regs.cx = 3;
  Intr(0x10, regs);
  EXPECT_EQ(VisibleRow(0), "          ");
}

TEST_F(IbmMachine, RefreshMarksEachRowItCrossesAndTheRightCell) {
  Build(7, 5);
  Refresh(5, 10);  // cells 5-14: the end of row 0, all of row 1, the start of row 2
  EXPECT_EQ(machine->TakeDamage(), (std::vector<DamageSpan>{{0, 5, 6}, {1, 0, 6}, {2, 0, 0}}));
  // Every single cell of screens up to the largest buffer lands in its own row and column.
  for (uint8_t columns : {3, 80, 255}) {
    // At most 32000 cells, or 64000 bytes, keeps the buffer inside one segment: 255 columns get
    // 125 rows, while 3 and 80 columns stop at 255.
    const uint8_t rows = static_cast<uint8_t>(std::min(255, 32000 / columns));
    Build(columns, rows);
    for (uint32_t cell = 0; cell < uint32_t{columns} * rows; ++cell) {
      Refresh(cell, 1);
      const uint16_t row = static_cast<uint16_t>(cell / columns), col = static_cast<uint16_t>(cell % columns);
      ASSERT_EQ(machine->TakeDamage(), (std::vector<DamageSpan>{{row, col, col}})) << int{columns} << " " << cell;
    }
  }
}

TEST_F(IbmMachine, ScrollMovesBlanksAndClampsItsCorners) {
  struct Case {
    const char* name;
    uint8_t lines, top, left, bottom, right;
    const char* rows[4];  // columns 0-5 of rows 0-3 afterwards
    bool down = false;    // AH=07h
  };
  // Each row's outer letters show which columns moved. In "one line" only columns 1-4 shift, so a,
  // b, c and d stay at the edges. In "corners past the edge" 200 is cut to row 3 and column 5, so
  // "3d" moves up into row 2.
  const Case cases[] = {
      {"one line", 1, 0, 1, 3, 4, {"a1111a", "b2222b", "c3333c", "d    d"}},
      {"two lines", 2, 1, 0, 3, 5, {"a0000a", "d3333d", "      ", "      "}},
      {"zero blanks", 0, 1, 1, 2, 2, {"a0000a", "b  11b", "c  22c", "d3333d"}},
      {"as many as rows", 2, 0, 0, 1, 5, {"      ", "      ", "c2222c", "d3333d"}},
      {"more than rows", 9, 2, 0, 3, 5, {"a0000a", "b1111b", "      ", "      "}},
      {"corners past the edge", 1, 2, 4, 200, 200, {"a0000a", "b1111b", "c2223d", "d333  "}},
      {"inverted", 1, 3, 0, 1, 5, {"a0000a", "b1111b", "c2222c", "d3333d"}},
      {"down, full width", 1, 0, 0, 3, 5, {"      ", "a0000a", "b1111b", "c2222c"}, true},
      {"down, lower rows", 2, 1, 0, 3, 5, {"a0000a", "      ", "      ", "b1111b"}, true},
      {"down, part of the width", 2, 1, 1, 3, 4, {"a0000a", "b    b", "c    c", "d1111d"}, true},
  };
  for (const Case& c : cases) {
    Build(6, 4);
    PutShadow(0, 0, "a0000a");
    PutShadow(0, 1, "b1111b");
    PutShadow(0, 2, "c2222c");
    PutShadow(0, 3, "d3333d");
    Refresh(0, 24);
    machine->TakeDamage();
    Scroll(c.lines, c.top, c.left, c.bottom, c.right, 0x1F, c.down);
    for (uint16_t row = 0; row < 4; ++row) EXPECT_EQ(VisibleRow(row), c.rows[row]) << c.name;
  }
}

TEST_F(IbmMachine, ScrollFillsWithTheAttributeAndMarksTheRectangle) {
  Scroll(0, 1, 2, 3, 4, 0x4E);
  EXPECT_EQ(machine->Cell(2, 1), (VisibleCell{' ', 0x4E, 0}));
  EXPECT_EQ(machine->Cell(5, 1).attr, 0x07);
  EXPECT_EQ(machine->TakeDamage(),
            (std::vector<DamageSpan>{{1, 2, 4}, {2, 2, 4}, {3, 2, 4}}));
  // The row that receives moved text is damage as well as the blanked one.
  Scroll(1, 23, 0, 24, 79);  // full rows
  EXPECT_EQ(machine->TakeDamage(), (std::vector<DamageSpan>{{23, 0, 79}, {24, 0, 79}}));
  // The shadow buffer got it too, so AH=08h reads it back.
  Registers regs;
  // AH=08h reads at the cursor, so the cursor first goes to row 1, column 2, inside the filled
  // rectangle.
  regs.ax = 0x0200;
  regs.dx = 0x0102;
  Intr(0x10, regs);
  regs.ax = 0x0800;
  Intr(0x10, regs);
  EXPECT_EQ(regs.ax, 0x4E20);
}

TEST_F(IbmMachine, CursorShapeAndPlace) {
  struct Observer : MachineObserver {
    int cursor = 0;
    void CursorChanged() override { ++cursor; }
  } observer;
  machine->SetObserver(&observer);
  Registers regs;
  regs.ax = 0x0100;
  // Bit 5 of CH hides the cursor.
  regs.cx = 0x2000;
  Intr(0x10, regs);
  EXPECT_FALSE(machine->Cursor().visible);
  regs.ax = 0x0100;
  regs.cx = 0x0007;
  Intr(0x10, regs);
  MachineCursor cursor = machine->Cursor();
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(cursor.ibmStartLine, 0);
  EXPECT_EQ(cursor.ibmEndLine, 7);
  regs.ax = 0x0200;
  regs.dx = 0x1804;
  Intr(0x10, regs);
  EXPECT_EQ(machine->Cursor().col, 4);
  EXPECT_EQ(machine->Cursor().row, 24);
  regs.ax = 0x0300;
  Intr(0x10, regs);
  EXPECT_EQ(regs.dx, 0x1804);
  EXPECT_EQ(regs.cx, 0x0007);
  // Two shape calls and one move; reading the cursor with AH=03h does not count.
  EXPECT_EQ(observer.cursor, 3);
  regs.ax = 0x0200;
  regs.dx = 0x5050;  // past the screen: kept, but not drawn
  Intr(0x10, regs);
  EXPECT_FALSE(machine->Cursor().visible);
  regs.ax = 0x0800;
  Intr(0x10, regs);  // reads a cell inside the screen
  EXPECT_EQ(regs.al(), ' ');
}

TEST_F(IbmMachine, ConsoleMovesTheColumnByteAndWrapsAtTheLastColumn) {
  struct Observer : MachineObserver {
    std::string out;
    int bells = 0;
    void ConsoleOutput(const uint8_t* bytes, size_t count) override {
      out.append(reinterpret_cast<const char*>(bytes), count);
    }
    void Bell() override { ++bells; }
  } observer;
  // Comes before SetObserver because the observer belongs to the machine it is set on.
  Build(80, 25, 10, 3);
  machine->SetObserver(&observer);
  const uint8_t space = ' ', bs = 0x08;
  WriteConsoleDevice(&space, 1);
  EXPECT_EQ(Column(), 11);
  WriteConsoleDevice(&bs, 1);
  EXPECT_EQ(Column(), 10);
  EXPECT_FALSE(machine->HasDamage());  // the host gets the bytes instead
  EXPECT_EQ(observer.out, " \b");

  Registers regs;
  regs.ax = 0x2900 | 'X';
  Intr(0x29, regs);
  regs.ax = 0x0600;
  // Function 06h writes DL unless it is FFh, which would poll for a key instead.
  regs.dx = 'Y';
  Intr(0x21, regs);
  EXPECT_EQ(VisibleRow(3, 10, 2), "XY");
  EXPECT_EQ(Column(), 12);
  // From column 12 of row 3: CR goes to column 0, 'a' moves to 1, the bell moves nothing, LF goes
  // down to row 4 keeping column 1, the first BS reaches 0 and the second stays there.
  const uint8_t text[] = {'\r', 'a', 0x07, '\n', 0x08, 0x08};
  WriteConsoleDevice(text, sizeof(text));
  EXPECT_EQ(Column(), 0);  // BS stops at column 0
  EXPECT_EQ(PeekByteAt(kIbmCursorRowRef), 4);
  EXPECT_EQ(observer.bells, 1);
  EXPECT_EQ(VisibleRow(3, 0, 1), "a");

  // Starts in the bottom right cell, so one character both wraps and scrolls, which leaves 'Z' on
  // row 23.
  Build(80, 25, 79, 24);
  const uint8_t z = 'Z';
  WriteConsoleDevice(&z, 1);  // last column: the line wraps, the screen scrolls
  EXPECT_EQ(Column(), 0);
  EXPECT_EQ(PeekByteAt(kIbmCursorRowRef), 24);
  EXPECT_EQ(machine->Cell(79, 23).code, 'Z');
  EXPECT_EQ(machine->Cell(79, 24).code, ' ');
}

TEST_F(IbmMachine, ConsoleLineFeedOnTheLastRowScrollsTheScreen) {
  Build(4, 2, 0, 1);
  // LF scrolls "ab" up to row 0 but keeps column 2; without the CR, 'c' would land in column 2.
  const uint8_t text[] = {'a', 'b', '\n', '\r', 'c'};
  WriteConsoleDevice(text, sizeof(text));
  EXPECT_EQ(VisibleRow(0), "ab  ");
  EXPECT_EQ(VisibleRow(1), "c   ");
  EXPECT_EQ(PeekByteAt(kIbmCursorRowRef), 1);
}

TEST_F(IbmMachine, ShiftStateThroughInt16h) {
  machine->SetShiftState(0x03);
  Registers regs;
  regs.ax = 0x1200;
  Intr(0x16, regs);
  EXPECT_EQ(regs.al(), 0x03);
}

TEST_F(IbmMachine, HugeScreenIsCutToOneSegmentOfShadowBuffer) {
  // 255 x 255 cells need 130050 bytes, about twice a segment, so the rows are cut and the columns
  // kept.
  Build(255, 255);
  EXPECT_EQ(machine->ScreenColumns(), 255);
  EXPECT_LE(uint32_t{machine->ScreenRows()} * 255 * 2 + kIbmShadowOffset, 0x10000u);
  EXPECT_EQ(PeekByteAt(kIbmLastRowRef), machine->ScreenRows() - 1);
  // Corners of 255 lie past the last row and column and are clamped, so the blanked line is the
  // real last row. The refresh then shows that the shadow buffer holds the fill there too.
  Scroll(1, 0, 0, 255, 255);
  Refresh(0, 0xFFFF);
  EXPECT_EQ(machine->Cell(254, machine->ScreenRows() - 1).attr, 0x1F);
}

}  // namespace
