// The PC-98 machine: start bytes per text layout, the BIOS text-mode calls on the planes,
// plane writes as damage, the cursor services and the DOS console with its escapes.
#include <gtest/gtest.h>

#include <string>

#include "base/services.h"
#include "simulator/machine.h"
#include "tests/support/machine_row.h"

namespace {

// Checks the PC-98 machine from both sides: programs reach it through interrupts, ports and memory
// pokes, and the host reads cells, damage and the cursor from the machine object. A screen cell is
// one word in a text plane and one in an attribute plane, at the same offset, and the layout
// decides where the two planes lie. Each test starts in BIOS text mode; one that needs another
// layout or configuration builds a new machine, which is attached in place of the first.
// TakeDamage hands over the changes gathered so far, so what came before the writes under test has
// to be taken first.
class Pc98Machine : public ::testing::Test {
 protected:
  // Family and layout overwrite whatever the given configuration holds; its other settings are
  // kept.
  void Build(Pc98TextLayout layout, MachineConfig config = {}) {
    config.family = MachineFamily::Pc98;
    config.layout = layout;
    machine = Machine::Build(config);
    AttachMachine(machine.get());
  }
  void SetUp() override { Build(Pc98TextLayout::BiosText); }
  void TearDown() override { AttachMachine(nullptr); }

  uint16_t Text(uint16_t cell) { return machine->ReadWord(machine->Pc98TextPlane().segment, cell * 2); }
  uint16_t Attr(uint16_t cell) { return machine->ReadWord(machine->Pc98AttrPlane().segment, cell * 2); }
  // The registers go in by value, so results are lost; tests that need an answer call Intr
  // themselves.
  void Int18(uint16_t ax, Registers regs = {}) {
    regs.ax = ax;
    Intr(0x18, regs);
  }
  // AH=28h with the attribute in AL, the byte offset (cell * 2) in BX and the character code in
  // DX.
  void WriteCell(uint16_t offset, uint16_t code, uint8_t attr) {
    Registers regs;
    regs.bx = offset;
    regs.dx = code;
    Int18(static_cast<uint16_t>(0x2800 | attr), regs);
  }
  std::string Row(uint16_t row, uint16_t from = 0, uint16_t count = 80) { return MachineRow(*machine, row, from, count); }
  void Console(const std::string& bytes) {
    WriteConsoleDevice(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  uint8_t Column() { return PeekByteAt(kPc98CursorColumnRef); }

  std::unique_ptr<Machine> machine;
};

TEST_F(Pc98Machine, StartBytesOfEachLayout) {
  struct Case {
    Pc98TextLayout layout;
    // Replaces the layout's own start word when given.
    std::optional<uint16_t> word;
    uint16_t maskedWord;  // word 0000:0500 AND 3801h
    uint16_t textSegment, attrSegment;
  };
  const Case cases[] = {
      {Pc98TextLayout::A000, {}, 0x0000, 0xA000, 0xA200},
      {Pc98TextLayout::E000, {}, 0x0800, 0xE000, 0xE200},
      {Pc98TextLayout::E000, 0x3800, 0x3800, 0xE000, 0xE200},  // not BIOS text mode
      {Pc98TextLayout::BiosText, {}, 0x3000, kPc98BiosTextSegment, 0x2200},
  };
  for (const Case& c : cases) {
    MachineConfig config;
    config.pc98FastClock = true;
    config.pc98LayoutWord = c.word;
    config.rows = 24;
    config.cursorCol = 7;
    config.cursorRow = 9;
    Build(c.layout, config);
    uint16_t word = PeekWordAt(kPc98LayoutWordRef);
    // Only the bits in 3801h are compared; the rest of the word is left open.
    EXPECT_EQ(word & 0x3801, c.maskedWord);
    EXPECT_EQ(PeekByteAt(kPc98ClockByteRef) & 0x80, 0x80);
    EXPECT_EQ(machine->Pc98TextPlane().segment, c.textSegment);
    EXPECT_EQ(machine->Pc98AttrPlane().segment, c.attrSegment);
    // The configured 24 rows are the scrolling area, rows 0 to 23; the screen itself still reports
    // 25.
    EXPECT_EQ(PeekByteAt(kPc98LastScrollRowRef), 23);
    EXPECT_EQ(PeekByteAt(kPc98CursorColumnRef), 7);
    EXPECT_EQ(PeekByteAt(kPc98CursorRowRef), 9);
    EXPECT_EQ(PeekByteAt(kPc98AttributeRef), 0xE1);
    // Cell 1999 is the last of 80 * 25, so the blank filling reaches the end of the plane.
    EXPECT_EQ(PeekWord(c.textSegment, 2 * 1999), 0x0020);
    EXPECT_EQ(PeekWord(c.attrSegment, 0), 0x00E1);
    EXPECT_EQ(machine->ScreenColumns(), 80);
    EXPECT_EQ(machine->ScreenRows(), 25);
  }
}

TEST_F(Pc98Machine, FlagBitsFromTheConfig) {
  for (bool on : {false, true}) {
    MachineConfig config;
    config.pc98ModeBit = on;
    config.pc98CrtBit4 = on;
    config.pc98FastClock = on;
    Build(Pc98TextLayout::E000, config);
    EXPECT_EQ(PeekByteAt(kPc98ModeByteRef) & 0x01, on ? 1 : 0);
    EXPECT_EQ(PeekByteAt(kPc98ClockByteRef) >> 7, on ? 1 : 0);
    Registers regs;
    regs.ax = 0x0B00;
    Intr(0x18, regs);
    EXPECT_EQ(regs.al() & 0x10, on ? 0x10 : 0);
  }
}

TEST_F(Pc98Machine, BiosTextModeGivesItsPlanes) {
  Registers regs;
  regs.ax = 0x2501;
  Intr(0x18, regs);
  EXPECT_EQ(regs.dx, kPc98BiosTextSegment);
  // CX is the distance between the planes in bytes; shifting it by 4 turns it into paragraphs to
  // add to the segment in DX.
  EXPECT_EQ(static_cast<uint16_t>(regs.dx + (regs.cx >> 4)), machine->Pc98AttrPlane().segment);
}

TEST_F(Pc98Machine, BiosWritesOneCellPerSingleByteAndTwoPerJisCode) {
  WriteCell(0, 'A', 0xE1);
  WriteCell(2, 0x2422, 0x41);  // two cells
  WriteCell(6, 0x2A21, 0x81);  // row 2Ah: one cell
  WriteCell(8, 0xB1, 0x21);    // half-width katakana
  EXPECT_EQ(Text(0), 'A');
  // The plane holds the JIS row less 20h in the low byte and the second byte in the high one:
  // 2422h becomes 2204h. The right half has 80h added to the low byte: 2284h.
  EXPECT_EQ(Text(1), 0x2204);
  EXPECT_EQ(Text(2), 0x2284);
  EXPECT_EQ(Text(3), 0x210A);
  EXPECT_EQ(Text(4), 0x00B1);
  EXPECT_EQ(Attr(1), 0x0041);
  EXPECT_EQ(Attr(2), 0x0041);
  // The last number is the cell's part in the character: 1 left half, 2 right half, 0 a character
  // of one cell.
  EXPECT_EQ(machine->Cell(1, 0), (VisibleCell{0x2422, 0x41, 1}));
  EXPECT_EQ(machine->Cell(2, 0), (VisibleCell{0x2422, 0x41, 2}));
  EXPECT_EQ(machine->Cell(3, 0), (VisibleCell{0x2A21, 0x81, 0}));
  EXPECT_EQ(machine->Cell(4, 0), (VisibleCell{0xB1, 0x21, 0}));
  // A span is row, first and last column, both included; neighbouring cells merge into one.
  EXPECT_EQ(machine->TakeDamage(), (std::vector<DamageSpan>{{0, 0, 4}}));
}

TEST_F(Pc98Machine, BiosCellWritesPastThePlaneAreRefused) {
  // Offset 4000 is the first byte behind the 2000 cells. Its value is noted before the writes, to
  // show that they leave it alone.
  uint16_t past = machine->ReadWord(kPc98BiosTextSegment, 4000);
  WriteCell(4000, 'x', 0xE1);
  WriteCell(0xFFFF, 'x', 0xE1);
  WriteCell(3998, 0x2422, 0xE1);  // last cell: the right half has no room
  EXPECT_EQ(machine->ReadWord(kPc98BiosTextSegment, 4000), past);
  EXPECT_EQ(machine->ReadWord(machine->Pc98AttrPlane().segment, 4000), 0);
  // The left half is written all the same; only the right half is dropped.
  EXPECT_EQ(Text(1999), 0x2204);
}

TEST_F(Pc98Machine, BiosBlockCallsClearAndScrollAsTheirCallersSetThem) {
  // Every cell holds the digit of its row, so a moved row shows where it came from.
  for (uint16_t row = 0; row < 5; ++row)
    for (uint16_t col = 0; col < 80; ++col)
      WriteCell(static_cast<uint16_t>((row * 80 + col) * 2), static_cast<uint16_t>('0' + row), 0xE1);
  // ClearRect(2, 1, 4, 2): CL width, CH = BL height, SI the first cell.
  Registers clear;
  clear.bx = 2;
  clear.cx = 0x0203;
  // DH is the attribute and DL the character to fill with.
  clear.dx = 0x4520;
  clear.si = (1 * 80 + 2) * 2;
  Int18(0x2700, clear);
  EXPECT_EQ(Row(1, 0, 6), "11   1");
  EXPECT_EQ(Row(2, 0, 6), "22   2");
  EXPECT_EQ(Row(3, 0, 6), "333333");
  EXPECT_EQ(Attr(1 * 80 + 2), 0x0045);
  // ScrollUp(0, 2, 3, 4, 1): BL lines, CL width, CH rows below the first, SI the second row.
  Registers scroll;
  scroll.bx = 1;
  scroll.cx = 0x0204;
  scroll.dx = 0xA120;
  scroll.si = (3 * 80 + 0) * 2;
  Int18(0x2701, scroll);
  EXPECT_EQ(Row(1, 0, 6), "11   1");
  // Rows 3 and 4 move up to rows 2 and 3 in the first four columns only; the columns to the right
  // keep their digits.
  EXPECT_EQ(Row(2, 0, 6), "3333 2");
  EXPECT_EQ(Row(3, 0, 6), "444433");
  EXPECT_EQ(Row(4, 0, 6), "    44");
  // The row set free at the bottom takes the fill character and the attribute from DX.
  EXPECT_EQ(Attr(4 * 80), 0x00A1);
}

TEST_F(Pc98Machine, BiosBlockCallsStayInsideThePlanes) {
  Registers clear;
  clear.cx = 0xFFFF;  // 255 columns, 255 rows
  clear.dx = 0xE12E;
  clear.si = (24 * 80 + 78) * 2;
  Int18(0x2700, clear);
  // Filling from column 78 stops at the right edge and at the last row, so just two cells of the
  // 255 by 255 are written.
  EXPECT_EQ(Row(24, 76, 4), "  ..");
  EXPECT_EQ(Row(0, 0, 2), "  ");  // nothing wrapped round
  Registers scroll;
  // More lines than the area has rows: nothing is left to move, and both rows are filled.
  scroll.bx = 0xFF;
  scroll.cx = 0xFF50;
  scroll.dx = 0xE12B;
  scroll.si = (24 * 80) * 2;
  Int18(0x2701, scroll);  // rows 23-24, everything moves out
  EXPECT_EQ(Row(23, 0, 3), "+++");
  EXPECT_EQ(Row(24, 77, 3), "+++");
  // SI names the second row, so 0 would put the first row above the plane; the call does nothing.
  scroll.si = 0;  // no row above the first
  Int18(0x2701, scroll);
  EXPECT_EQ(Row(0, 0, 2), "  ");
  EXPECT_EQ(machine->ReadWord(kPc98BiosTextSegment, 4000), 0);
}

TEST_F(Pc98Machine, BiosTextCallsBelongToBiosTextModeOnly) {
  Build(Pc98TextLayout::A000);
  WriteCell(0, 'Q', 0xE1);
  EXPECT_EQ(Text(0), 0x0020);
  Registers regs;
  regs.ax = 0x2501;
  regs.dx = 0x1234;
  Intr(0x18, regs);
  // DX comes back unchanged, so a caller can tell that the call gave no plane.
  EXPECT_EQ(regs.dx, 0x1234);
}

TEST_F(Pc98Machine, PlaneWritesMarkDamageOtherMemoryDoesNot) {
  struct Observer : MachineObserver {
    int screen = 0;
    void ScreenChanged() override { ++screen; }
  } observer;
  Build(Pc98TextLayout::E000);
  machine->SetObserver(&observer);
  PokeWord(0xE000, (3 * 80 + 10) * 2, 0x0041);
  PokeByte(0xE200, (3 * 80 + 12) * 2, 0x45);
  PokeWord(0xE000, 4000, 0x0041);   // past the screen
  PokeWord(0xA000, 0, 0x0041);      // not this layout's plane
  // Writing through the machine object changes memory but marks no damage and calls no observer.
  machine->WriteByte(0xE000, 0, 'z');  // the backdoor
  // The text write at column 10 and the attribute write at column 12 join in one span, which also
  // covers the untouched column 11.
  EXPECT_EQ(machine->TakeDamage(), (std::vector<DamageSpan>{{3, 10, 12}}));
  EXPECT_EQ(observer.screen, 2);  // once per write
  EXPECT_EQ(machine->Cell(10, 3).code, 'A');
  EXPECT_EQ(machine->Cell(12, 3).attr, 0x45);
}

TEST_F(Pc98Machine, CursorThroughIntDChAndTheDisplayController) {
  Registers regs;
  regs.ax = 0x0300;
  regs.cx = 0x0010;
  // DH is the row and DL the column: row 0Ch, column 22h.
  regs.dx = 0x0C22;
  Intr(0xDC, regs);
  EXPECT_EQ(PeekByteAt(kPc98CursorColumnRef), 0x22);
  EXPECT_EQ(PeekByteAt(kPc98CursorRowRef), 0x0C);
  regs.ax = 0x0300;
  regs.dx = 0xFFFF;  // past the screen: kept inside it
  Intr(0xDC, regs);
  EXPECT_EQ(machine->Cursor().col, 79);
  EXPECT_EQ(machine->Cursor().row, 24);

  PortOut(kPc98GdcCommand, 0x49);  // another command's parameters are not the form
  PortOut(kPc98GdcParam, 0x11);
  PortOut(kPc98GdcCommand, kGdcCursorForm);
  // The form is three bytes; the fourth, 99h, changes none of them.
  for (uint8_t p : {0x0F, 0x00, 0x7B, 0x99}) PortOut(kPc98GdcParam, p);
  MachineCursor cursor = machine->Cursor();
  EXPECT_EQ(cursor.pc98Form[0], 0x0F);
  EXPECT_EQ(cursor.pc98Form[1], 0x00);
  EXPECT_EQ(cursor.pc98Form[2], 0x7B);
  EXPECT_FALSE(cursor.visible);  // P1 bit 7 clear
}

TEST_F(Pc98Machine, ConsoleEscapesHideTheCursorAndTheKeyLine) {
  struct Observer : MachineObserver {
    std::string out;
    void ConsoleOutput(const uint8_t* bytes, size_t count) override {
      out.append(reinterpret_cast<const char*>(bytes), count);
    }
  } observer;
  machine->SetObserver(&observer);
  // INT 29h takes one character a call, so the console has to remember a half-read sequence
  // between calls.
  for (char c : std::string("\x1b[>5h")) {
    Registers regs;
    regs.ax = static_cast<uint16_t>(0x2900 | uint8_t(c));
    Intr(0x29, regs);
  }
  EXPECT_FALSE(machine->Cursor().visible);
  EXPECT_EQ(Column(), 0);  // nothing printed
  EXPECT_EQ(observer.out, "") << "a sequence taken one byte a call is no text";
  Console("\x1b[>1h");
  EXPECT_FALSE(machine->Pc98KeyLineShown());
  Console("\x1b[>5l\x1b[>1l");
  EXPECT_TRUE(machine->Cursor().visible);
  EXPECT_TRUE(machine->Pc98KeyLineShown());
  EXPECT_EQ(PeekByteAt(kPc98KeyLineStateRef), 1);
  Console("a\x1b[2Jb\x1b");  // other sequences are swallowed, one may end the write
  Console("[>5hc\r");
  // The swallowed sequence neither cleared the screen nor moved the cursor: 'b' follows 'a'
  // directly.
  EXPECT_EQ(Row(0, 0, 4), "abc ");
  EXPECT_EQ(Column(), 0);
  EXPECT_EQ(observer.out, "abc\r") << "only what the console draws or moves by";
}

TEST_F(Pc98Machine, ConsoleWritesInTheCurrentAttributeAndWrapsAtColumn79) {
  MachineConfig config;
  config.rows = 24;
  config.cursorCol = 78;
  config.cursorRow = 23;
  Build(Pc98TextLayout::A000, config);
  // The console takes the attribute for each character from this BIOS byte, so the poke colours
  // what is written next.
  PokeByteAt(kPc98AttributeRef, 0x45);
  // Drops the damage so far; the check below then speaks only for the space and the backspace.
  machine->TakeDamage();
  Console(" ");
  EXPECT_EQ(Column(), 79);
  Console("\b");
  EXPECT_EQ(Column(), 78);
  EXPECT_FALSE(machine->HasDamage());
  Console("xy");  // y in the last column: the line wraps and the rows above 24 scroll
  EXPECT_EQ(Column(), 0);
  // The cursor already stood in the last scrolling row, so the wrap moves the text up to row 22
  // and the row number stays.
  EXPECT_EQ(PeekByteAt(kPc98CursorRowRef), 23);
  EXPECT_EQ(Row(22, 78, 2), "xy");
  EXPECT_EQ(Attr(22 * 80 + 79), 0x0045);
  EXPECT_EQ(Row(23, 78, 2), "  ");
  EXPECT_EQ(Row(24, 78, 2), "  ");  // the key-line row stays out of it
}

}  // namespace
