// The diffing renderer: what goes to the terminal when the machine's cells change, the
// attribute bytes as SGR, the cursor moves it picks, wide characters drawn whole, blocks
// of moved rows sent as scrolls, and all of it played through a terminal model.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hosts/screen_renderer.h"
#include "tests/hosts/host_terminal_model.h"

namespace {

// A small screen of cells with a few helpers to write on it.
struct Screen {
  Screen(int columns, int rows, uint8_t attr = 0x07) : columns(columns), rows(rows), cells(columns * rows) {
    for (VisibleCell& c : cells) c = {0x20, attr, 0};
  }
  VisibleCell& at(int col, int row) { return cells[row * columns + col]; }
  void Put(int col, int row, const std::string& bytes, uint8_t attr = 0x07) {
    for (size_t i = 0; i < bytes.size(); ++i) at(col + static_cast<int>(i), row) = {static_cast<uint8_t>(bytes[i]), attr, 0};
  }
  // PC-98: a two-cell JIS character as the plane shows it.
  void PutJis(int col, int row, uint16_t jis, uint8_t attr = 0xE1) {
    at(col, row) = {jis, attr, 1};
    at(col + 1, row) = {jis, attr, 2};
  }
  int columns, rows;
  std::vector<VisibleCell> cells;
};

struct Rig {
  Rig(MachineFamily family, int columns, int rows, int termColumns = 0, int termRows = 0)
      : shown(columns, rows, family == MachineFamily::Pc98 ? 0xE1 : 0x07),
        renderer(family, columns, rows, termColumns ? termColumns : columns, termRows ? termRows : rows) {
    renderer.AssumeShown(shown.cells.data());
  }
  std::string Render(const Screen& want) {
    std::string out;
    renderer.Render(want.cells.data(), out);
    return out;
  }
  Screen shown;
  ScreenRenderer renderer;
};

TEST(HostRenderer, OneChangedCellCostsAMoveAndTheCharacter) {
  Rig rig(MachineFamily::IbmDosV, 80, 25);
  Screen want = rig.shown;
  want.Put(10, 5, "X");
  EXPECT_EQ(rig.Render(want), "\x1b[6;11HX");
  EXPECT_EQ(rig.Render(want), "") << "nothing changed since";
  want.Put(11, 5, "Y");
  EXPECT_EQ(rig.Render(want), "Y") << "the cursor is already there";
  want.Put(11, 5, "Y", 0x1E);
  EXPECT_EQ(rig.Render(want), "\b\x1b[93;44mY") << "only the attribute differs";
}

TEST(HostRenderer, ChangesOnOneRowShareMovesAndStyles) {
  Rig rig(MachineFamily::IbmDosV, 80, 25);
  Screen want = rig.shown;
  want.Put(0, 0, "ab", 0x4F);
  want.Put(3, 0, "c", 0x4F);  // one unchanged blank between: cheaper written than skipped
  want.Put(20, 0, "d", 0x4F);
  want.Put(0, 1, "e");
  EXPECT_EQ(rig.Render(want), "\x1b[H\x1b[97;41mab\x1b[Cc\x1b[21Gd\r\n\x1b[me");
  Screen again = want;
  again.Put(2, 1, "f");  // a blank in the terminal's own style lies between
  EXPECT_EQ(rig.Render(again), " f");
}

TEST(HostRenderer, FullRedrawDrawsEveryCellOnceAndRowsWithoutWrapping) {
  ScreenRenderer renderer(MachineFamily::IbmDosV, 4, 2, 4, 2);
  renderer.ForgetShown();
  Screen want(4, 2);
  want.Put(0, 0, "abcd");
  want.Put(0, 1, "efgh");
  std::string out;
  renderer.Render(want.cells.data(), out);
  EXPECT_EQ(out, "\x1b[Habcd\r\nefgh");
  EXPECT_TRUE(renderer.cursorKnown());
  out.clear();
  renderer.MoveCursor(3, 1, out);
  EXPECT_EQ(out, "\x1b[4G") << "after the last column only an absolute column is safe";
}

TEST(HostRenderer, CursorMovesTakeTheShortestForm) {
  struct Case {
    int fromCol, fromRow, toCol, toRow;
    const char* bytes;
  };
  const Case cases[] = {
      {5, 3, 5, 3, ""},          {5, 3, 0, 3, "\r"},         {5, 3, 4, 3, "\b"},
      {5, 3, 0, 4, "\r\n"},      {5, 3, 5, 4, "\x1b[B"},     {5, 3, 5, 1, "\x1b[2A"},
      {5, 3, 30, 3, "\x1b[31G"}, {5, 3, 7, 3, "\x1b[8G"},    {5, 3, 0, 0, "\x1b[H"},
      {5, 3, 0, 9, "\x1b[10H"},  {5, 3, 61, 20, "\x1b[21;62H"},
  };
  for (const Case& c : cases) {
    ScreenRenderer renderer(MachineFamily::IbmDosV, 80, 25, 80, 25);
    renderer.ForgetShown();  // nothing may be rewritten in place of a move
    renderer.AssumeCursor(c.fromCol, c.fromRow);
    std::string out;
    renderer.MoveCursor(c.toCol, c.toRow, out);
    EXPECT_EQ(out, c.bytes) << c.fromCol << "," << c.fromRow << " -> " << c.toCol << "," << c.toRow;
  }
  ScreenRenderer unknown(MachineFamily::IbmDosV, 80, 25, 80, 25);
  std::string out;
  unknown.MoveCursor(2, 0, out);
  EXPECT_EQ(out, "\x1b[1;3H");
}

TEST(HostRenderer, ShiftJisPairsAreOneWideCharacterDrawnWhole) {
  Rig rig(MachineFamily::IbmDosV, 80, 25);
  Screen want = rig.shown;
  want.Put(4, 0, "\x82\xA0\x82\xA2");  // two hiragana
  EXPECT_EQ(rig.Render(want), "\x1b[1;5H\xE3\x81\x82\xE3\x81\x84");
  // A new trail byte changes the character: both cells go out again.
  want.Put(7, 0, "\xA4");
  EXPECT_EQ(rig.Render(want), "\x1b[7G\xE3\x81\x86");
  // A single byte over the lead byte: the trail byte left over is no character.
  want.Put(4, 0, "a");
  EXPECT_EQ(rig.Render(want), "\x1b[5Ga ");
}

TEST(HostRenderer, ALeadByteShiftsThePairingOfTheRestOfTheRow) {
  Rig rig(MachineFamily::IbmDosV, 10, 1);
  Screen want = rig.shown;
  want.Put(0, 0, "a\x82\xA0");
  EXPECT_EQ(rig.Render(want), "\x1b[Ha\xE3\x81\x82");
  want.Put(0, 0, "\x82");  // now 82 82 pair, A0 alone
  EXPECT_EQ(rig.Render(want), "\r\xEF\xBD\x82 ");
}

TEST(HostRenderer, AmbiguousWidthCharactersArePaddedAndTheNextDrawMovesAbsolutely) {
  Rig rig(MachineFamily::IbmDosV, 80, 25);
  Screen want = rig.shown;
  want.Put(0, 0, "\x87\x40z");  // circled one: one cell on most terminals
  EXPECT_EQ(rig.Render(want), "\x1b[H\xE2\x91\xA0 \x1b[1;3Hz");
}

TEST(HostRenderer, Pc98PlanesShowJisCodesOneCellRowsAndAttributes) {
  Rig rig(MachineFamily::Pc98, 80, 25);
  Screen want = rig.shown;
  want.PutJis(0, 0, 0x2422);
  want.at(2, 0) = {0x2A31, 0xE1, 0};  // one-cell JIS: half-width katakana row
  want.at(3, 0) = {0x2941, 0xE1, 0};  // one-cell JIS: ASCII row
  want.at(4, 0) = {'r', 0x41, 0};     // red
  want.at(5, 0) = {'s', 0xE0, 0};     // secret: not shown
  want.at(6, 0) = {'v', 0xF1, 0};     // vertical line: no terminal form
  EXPECT_EQ(rig.Render(want), "\x1b[H\xE3\x81\x82\xEF\xBD\xB1" "A\x1b[91;40mr\x1b[m v");
  // A right half without its left half is no character.
  want.at(0, 0) = {'x', 0xE1, 0};
  EXPECT_EQ(rig.Render(want), "\rx ");
}

TEST(HostRenderer, OnlyTheCellsInsideTheTerminalAreDrawn) {
  Rig rig(MachineFamily::Pc98, 80, 25, 40, 10);
  Screen want = rig.shown;
  want.Put(50, 2, "x", 0xE1);
  want.Put(5, 20, "y", 0xE1);
  EXPECT_EQ(rig.Render(want), "");
  want.PutJis(39, 3, 0x2422);  // cut by the right edge
  EXPECT_EQ(rig.Render(want), "\x1b[4;40H ");
}

std::string ModelRow(const TerminalModel& terminal, int row, int columns) {
  std::string text;
  for (int c = 0; c < columns; ++c) text += terminal.at(c, row).text;
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A PC-98 screen on a 50x15 terminal: the view follows the cursor to row 20 and column 65,
// the bottom row says what is shown, and a cursor inside the view moves it no more.
TEST(HostRenderer, AViewSmallerThanTheScreenFollowsTheCursor) {
  Rig rig(MachineFamily::Pc98, 80, 25, 50, 15);
  rig.renderer.ViewFollowsCursor();
  ASSERT_TRUE(rig.renderer.cut());
  Screen want = rig.shown;
  want.Put(0, 0, "top", 0xE1);
  want.Put(55, 20, "> typed", 0xE1);
  want.PutJis(62, 20, 0x2422);
  TerminalModel terminal(50, 15);
  terminal.Play(rig.Render(want));
  EXPECT_EQ(ModelRow(terminal, 0, 50), "top") << "the top-left view before the cursor moves";
  EXPECT_EQ(ModelRow(terminal, 14, 50), "-- rows 1-14 of 25, columns 1-50 of 80 --");

  EXPECT_TRUE(rig.renderer.FollowCursor(65, 20));
  std::string out = rig.Render(want);
  rig.renderer.PlaceCursor(65, 20, out);
  terminal.Play(out);
  EXPECT_EQ(rig.renderer.viewColumn(), 16);
  EXPECT_EQ(rig.renderer.viewRow(), 7);
  EXPECT_EQ(ModelRow(terminal, 0, 50), "") << "every cell of the view drawn again";
  EXPECT_EQ(ModelRow(terminal, 13, 50), std::string(39, ' ') + "> typed\xE3\x81\x82");
  EXPECT_EQ(ModelRow(terminal, 14, 50), "-- rows 8-21 of 25, columns 17-66 of 80 --");
  EXPECT_EQ(terminal.col(), 49);
  EXPECT_EQ(terminal.row(), 13) << "the terminal's cursor on the machine's";

  EXPECT_FALSE(rig.renderer.FollowCursor(40, 10)) << "inside the view";
  EXPECT_TRUE(rig.renderer.FollowCursor(0, 0));
  terminal.Play(rig.Render(want));
  EXPECT_EQ(ModelRow(terminal, 0, 50), "top");
  EXPECT_EQ(ModelRow(terminal, 14, 50), "-- rows 1-14 of 25, columns 1-50 of 80 --");
}

TEST(HostRenderer, AScreenThatFitsIsShownWholeWithoutAMarker) {
  for (const auto& [termColumns, termRows] : {std::pair{80, 25}, std::pair{100, 30}}) {
    Rig rig(MachineFamily::Pc98, 80, 25, termColumns, termRows);
    rig.renderer.ViewFollowsCursor();
    EXPECT_FALSE(rig.renderer.cut());
    EXPECT_FALSE(rig.renderer.FollowCursor(79, 24));
    Screen want = rig.shown;
    want.Put(70, 24, "end", 0xE1);
    EXPECT_EQ(rig.Render(want), "\x1b[25;71Hend");
  }
}

TEST(HostRenderer, RawConsoleBytesKeepThePictureTrue) {
  Rig rig(MachineFamily::IbmDosV, 80, 25);
  rig.renderer.AssumeCursor(2, 0);
  const uint8_t probe[] = {' ', 0x08};
  std::string out;
  EXPECT_EQ(rig.renderer.PassRaw(probe, sizeof probe, out), 2u);
  EXPECT_EQ(out, " \b");
  EXPECT_EQ(rig.renderer.cursorCol(), 2);
  Screen want = rig.shown;
  want.Put(2, 0, " ");
  EXPECT_EQ(rig.Render(want), "") << "the space is on the terminal already";
  const uint8_t text[] = {'o', 'k', '\r', '\n', 0x1B, 'z'};
  out.clear();
  EXPECT_EQ(rig.renderer.PassRaw(text, sizeof text, out), 4u) << "up to the escape";
  want.Put(2, 0, "ok", 0x70);  // the machine's cells carry another attribute
  EXPECT_EQ(rig.Render(want), "\x1b[1;3H\x1b[30;47mok");
}

TEST(HostRenderer, RawBytesStopWhereTheTerminalWouldMoveOtherwise) {
  // A PC-98 screen of 80 columns on a wider, taller terminal: the machine wraps at its
  // last column and scrolls at its last row; the terminal would not.
  Rig rig(MachineFamily::Pc98, 80, 25, 100, 30);
  rig.renderer.AssumeCursor(79, 24);
  const uint8_t text[] = {'a', 'b'};
  std::string out;
  EXPECT_EQ(rig.renderer.PassRaw(text, 2, out), 0u);
  const uint8_t lf[] = {'\r', '\n'};
  EXPECT_EQ(rig.renderer.PassRaw(lf, 2, out), 1u) << "the carriage return only";
  rig.renderer.ForgetCursor();
  EXPECT_EQ(rig.renderer.PassRaw(text, 2, out), 0u) << "nothing from an unknown place";
}

TEST(HostRenderer, RawLineFeedOnTheLastRowScrollsThePicture) {
  Rig rig(MachineFamily::IbmDosV, 4, 2);
  Screen want = rig.shown;
  want.Put(0, 1, "ab");
  std::string out = rig.Render(want);
  rig.renderer.AssumeCursor(0, 1);
  const uint8_t lf[] = {'\n'};
  rig.renderer.PassRaw(lf, 1, out);
  // The terminal moved "ab" up; the machine scrolled the same way.
  Screen scrolled(4, 2);
  scrolled.Put(0, 0, "ab");
  EXPECT_EQ(rig.Render(scrolled), "    ") << "the new bottom row is unknown, drawn blank";
}

TEST(HostRenderer, AttributesAsSgr) {
  struct Case {
    MachineFamily family;
    uint8_t attr;
    const char* sgr;  // from the terminal's own style
  };
  const Case cases[] = {
      {MachineFamily::IbmDosV, 0x07, ""},
      {MachineFamily::IbmDosV, 0x0F, "\x1b[97;40m"},
      {MachineFamily::IbmDosV, 0x1E, "\x1b[93;44m"},
      {MachineFamily::IbmDosV, 0x70, "\x1b[30;47m"},
      {MachineFamily::IbmDosV, 0x17, "\x1b[37;44m"},
      {MachineFamily::IbmDosV, 0x01, "\x1b[34;40m"},
      {MachineFamily::IbmDosV, 0x04, "\x1b[31;40m"},
      {MachineFamily::IbmDosV, 0x08, "\x1b[90;40m"},
      {MachineFamily::IbmDosV, 0x00, "\x1b[30;40m"},
      {MachineFamily::IbmDosV, 0x87, "\x1b[5m"},
      {MachineFamily::IbmDosV, 0xE1, "\x1b[34;43;5m"},
      {MachineFamily::Pc98, 0xE1, ""},
      {MachineFamily::Pc98, 0x81, "\x1b[92;40m"},  // green
      {MachineFamily::Pc98, 0x41, "\x1b[91;40m"},  // red
      {MachineFamily::Pc98, 0x21, "\x1b[94;40m"},  // blue
      {MachineFamily::Pc98, 0xC1, "\x1b[93;40m"},  // yellow
      {MachineFamily::Pc98, 0x01, "\x1b[30;40m"},  // black
      {MachineFamily::Pc98, 0xE5, "\x1b[7m"},
      {MachineFamily::Pc98, 0xE9, "\x1b[4m"},
      {MachineFamily::Pc98, 0xE3, "\x1b[5m"},
      {MachineFamily::Pc98, 0xF1, ""},
      {MachineFamily::Pc98, 0xE0, ""},  // secret is drawn as blanks, not as an SGR
      {MachineFamily::Pc98, 0x2F, "\x1b[94;40;5;7;4m"},
      {MachineFamily::Pc98, 0x45, "\x1b[91;40;7m"},  // red reverse: black on red
  };
  for (const Case& c : cases) {
    std::string out;
    AppendSgr(out, TermStyle{}, StyleOf(c.family, c.attr));
    EXPECT_EQ(out, c.sgr) << std::hex << int(c.attr);
  }
  EXPECT_TRUE(StyleOf(MachineFamily::Pc98, 0xE0).secret);
  EXPECT_FALSE(StyleOf(MachineFamily::Pc98, 0xE1).secret);
}

// A terminal's own colour beside a machine colour vanishes on one of the themes (bright
// white on a white background, black on a black one): a cell has both or neither.
TEST(HostRenderer, NoCellMixesAMachineColourWithTheTerminalsOwn) {
  for (const MachineFamily family : {MachineFamily::IbmDosV, MachineFamily::Pc98}) {
    int own = 0;
    for (int a = 0; a < 256; ++a) {
      const TermStyle s = StyleOf(family, static_cast<uint8_t>(a));
      EXPECT_EQ(s.fg < 0, s.bg < 0) << (family == MachineFamily::Pc98 ? "PC-98 " : "IBM ") << std::hex << a;
      own += s.fg < 0;
    }
    EXPECT_EQ(own, family == MachineFamily::Pc98 ? 32 : 2) << "PC-98 white in its 32 styles, IBM 07h and 87h";
  }
}

TEST(HostRenderer, SgrChangesPickTheShorterOfResetAndDifference) {
  const TermStyle plain{};
  const TermStyle yellowOnBlue = StyleOf(MachineFamily::IbmDosV, 0x1E);
  const TermStyle yellowOnRed = StyleOf(MachineFamily::IbmDosV, 0x4E);
  const TermStyle red = StyleOf(MachineFamily::Pc98, 0x41);
  const TermStyle redUnderlined = StyleOf(MachineFamily::Pc98, 0x49);
  const TermStyle blinkReverseUnderline = StyleOf(MachineFamily::Pc98, 0xEF);
  struct Case {
    TermStyle from, to;
    const char* sgr;
  };
  const Case cases[] = {
      {yellowOnBlue, plain, "\x1b[m"},
      {yellowOnBlue, yellowOnRed, "\x1b[41m"},
      {red, redUnderlined, "\x1b[4m"},
      {redUnderlined, red, "\x1b[24m"},
      {blinkReverseUnderline, red, "\x1b[0;91;40m"},
      {red, red, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendSgr(out, c.from, c.to);
    EXPECT_EQ(out, c.sgr);
  }
}

TEST(HostRenderer, CursorShapesAsDecscusr) {
  struct Case {
    MachineFamily family;
    uint8_t startLine, endLine;
    uint8_t form[3];
    int code;
  };
  const Case cases[] = {
      {MachineFamily::IbmDosV, 6, 7, {}, 3},    // lines 6-7 of 8: underline
      {MachineFamily::IbmDosV, 0, 7, {}, 1},    // block
      {MachineFamily::IbmDosV, 4, 7, {}, 5},    // half: bar
      {MachineFamily::IbmDosV, 7, 7, {}, 3},
      {MachineFamily::IbmDosV, 13, 14, {}, 3},  // a 16-line cell
      {MachineFamily::IbmDosV, 2, 15, {}, 1},
      {MachineFamily::IbmDosV, 7, 1, {}, 1},    // wrapped: fills the cell
      {MachineFamily::Pc98, 0, 0, {0x8F, 0x08, 0x7B}, 5},  // lines 8-15 of 16, blinking
      {MachineFamily::Pc98, 0, 0, {0x8F, 0x00, 0x7B}, 1},  // lines 0-15
      {MachineFamily::Pc98, 0, 0, {0x8F, 0x28, 0x7B}, 6},  // lines 8-15, steady
      {MachineFamily::Pc98, 0, 0, {0x8F, 0x0E, 0x7B}, 3},  // lines 14-15
      {MachineFamily::Pc98, 0, 0, {0x8F, 0x2E, 0x7B}, 4},  // lines 14-15, steady
  };
  for (const Case& c : cases) {
    MachineCursor cursor;
    cursor.ibmStartLine = c.startLine;
    cursor.ibmEndLine = c.endLine;
    if (c.family == MachineFamily::Pc98) std::copy(c.form, c.form + 3, cursor.pc98Form);
    EXPECT_EQ(CursorStyleCode(c.family, cursor), c.code)
        << int(c.startLine) << "-" << int(c.endLine) << " " << std::hex << int(c.form[1]);
  }
  MachineCursor a, b;
  b.pc98Form[1] = 0x28;
  EXPECT_TRUE(SameCursorShape(MachineFamily::IbmDosV, a, b)) << "the PC-98 form is no IBM shape";
  EXPECT_FALSE(SameCursorShape(MachineFamily::Pc98, a, b));
  b.ibmStartLine = 0;
  EXPECT_FALSE(SameCursorShape(MachineFamily::IbmDosV, a, b));
}

TEST(HostRenderer, RedrawFiguresForAFullScreenAndOneCell) {
  Screen text(80, 25);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) text.at(c, r) = {static_cast<uint16_t>('!' + (r + c) % 90), 0x07, 0};
  std::string full;
  RenderScreenChange(MachineFamily::IbmDosV, 80, 25, nullptr, text.cells.data(), full);
  // One character per cell, and a CR LF (or a first move) per row.
  EXPECT_EQ(full.size(), 80u * 25 + 2 * 24 + 3);
  Screen one = text;
  one.at(40, 12) = {'#', 0x1E, 0};
  std::string change;
  RenderScreenChange(MachineFamily::IbmDosV, 80, 25, text.cells.data(), one.cells.data(), change);
  EXPECT_EQ(change, "\x1b[13;41H\x1b[93;44m#");
}

// Random screens of the cells that matter: ASCII, blanks, Shift-JIS pairs and lone lead
// bytes, half-width katakana, controls (IBM); ASCII, two-cell and one-cell JIS, halves
// without their partner (PC-98); in a few attributes, secret ones too.
void RandomRow(MachineFamily family, std::mt19937& rng, std::vector<VisibleCell>& cells, int columns, int row) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const uint8_t ibmAttrs[] = {0x07, 0x07, 0x1E, 0x70, 0x4F, 0x87};
  const uint8_t pc98Attrs[] = {0xE1, 0xE1, 0x41, 0xE5, 0xE0, 0x89};
  VisibleCell* r = &cells[size_t(row) * columns];
  for (int c = 0; c < columns; ++c) {
    const uint8_t attr = family == MachineFamily::Pc98 ? pc98Attrs[pick(6)] : ibmAttrs[pick(6)];
    const int kind = pick(10);
    if (family == MachineFamily::Pc98) {
      if (kind < 2 && c + 1 < columns) {
        const uint16_t jis = kind == 0 ? 0x2422 : 0x3021;
        r[c] = {jis, attr, 1};
        r[c + 1] = {jis, attr, 2};
        ++c;
      } else if (kind == 2) {
        r[c] = {0x2941, attr, 0};  // one-cell row: "A"
      } else if (kind == 3) {
        r[c] = {0x2422, attr, static_cast<uint8_t>(1 + pick(2))};  // a lone half
      } else if (kind < 6) {
        r[c] = {0x20, attr, 0};
      } else {
        r[c] = {static_cast<uint16_t>(pick(2) ? 'a' + pick(26) : 0xB1 + pick(10)), attr, 0};
      }
      continue;
    }
    const uint8_t codes[] = {0x82, 0xA0, 0x88, 0x9F, 0x87, 0x40, 0x01, 0xB1};
    uint8_t code = kind < 4 ? 0x20 : kind < 7 ? static_cast<uint8_t>('a' + pick(26)) : codes[pick(8)];
    r[c] = {code, attr, 0};
  }
}

TEST(HostRenderer, PlayedThroughATerminalEveryChangeEndsInTheNewScreen) {
  std::mt19937 rng(20261220);
  for (MachineFamily family : {MachineFamily::IbmDosV, MachineFamily::Pc98}) {
    for (int round = 0; round < 60; ++round) {
      const int columns = 8 + static_cast<int>(rng() % 30), rows = 3 + static_cast<int>(rng() % 12);
      std::vector<VisibleCell> screen(size_t(columns) * rows);
      for (int r = 0; r < rows; ++r) RandomRow(family, rng, screen, columns, r);
      ScreenRenderer renderer(family, columns, rows, columns, rows);
      renderer.ForgetShown();
      renderer.ForgetCursor();
      TerminalModel terminal(columns, rows);
      for (int step = 0; step < 6; ++step) {
        std::string out;
        renderer.Render(screen.data(), out);
        terminal.Play(out);
        const std::vector<ModelCell> want = ExpectedCells(family, screen, columns, rows);
        for (int r = 0; r < rows; ++r)
          for (int c = 0; c < columns; ++c)
            ASSERT_EQ(terminal.at(c, r), want[size_t(r) * columns + c])
                << "round " << round << " step " << step << " cell " << c << "," << r << " after "
                << testing::PrintToString(out);
        // The next screen: rows of a region moved up or down, new rows, a few cells changed.
        const int top = static_cast<int>(rng() % rows), bottom = top + static_cast<int>(rng() % (rows - top));
        const int shift = static_cast<int>(rng() % 3) - 1;
        if (shift != 0 && bottom > top) {
          std::vector<VisibleCell> moved = screen;
          for (int r = top; r <= bottom; ++r) {
            const int from = r + shift;
            if (from >= top && from <= bottom)
              std::copy_n(&screen[size_t(from) * columns], columns, &moved[size_t(r) * columns]);
            else
              RandomRow(family, rng, moved, columns, r);
          }
          screen = moved;
        }
        for (int k = static_cast<int>(rng() % 6); k > 0; --k) {
          std::vector<VisibleCell> row(screen.begin(), screen.end());
          RandomRow(family, rng, row, columns, static_cast<int>(rng() % rows));
          const size_t at = rng() % screen.size();
          screen[at] = row[at];
        }
      }
      std::string out;
      renderer.MoveCursor(columns / 2, rows / 2, out);
      terminal.Play(out);
      EXPECT_EQ(terminal.col(), columns / 2);
      EXPECT_EQ(terminal.row(), rows / 2);
    }
  }
}

TEST(HostRenderer, RowsThatMovedTogetherAreSentAsAScroll) {
  Rig rig(MachineFamily::IbmDosV, 20, 6);
  Screen before = rig.shown;
  for (int r = 0; r < 6; ++r) before.Put(0, r, std::string(18, static_cast<char>('a' + r)));
  rig.Render(before);
  Screen after(20, 6);
  for (int r = 0; r < 5; ++r) after.Put(0, r, std::string(18, static_cast<char>('b' + r)));
  after.Put(0, 5, "new");
  EXPECT_EQ(rig.Render(after), "\r\nnew") << "the whole screen: to the start of the last row, an index";
  // Rows 1-3 move down by one inside a region; the rows outside stay.
  Screen down = after;
  for (int r = 3; r >= 2; --r) down.Put(0, r, std::string(18, static_cast<char>('b' + r - 1)));
  down.Put(0, 1, std::string(18, 'z'));
  EXPECT_EQ(rig.Render(down), "\x1b[2;4r\x1b[2H\x1bM\x1b[r\r\nzzzzzzzzzzzzzzzzzz")
      << "region, reverse index at its top, the whole screen again (the cursor home)";
}

}  // namespace
