// The screen files in their text forms. ".ansi" is what a terminal shows: played back it
// gives the cells, characters and styles of the same picture on tmux, captured with
// `capture-pane -e`. ".svg" places every character on its cell, one <text> per run of
// cells of one style.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "picture/svg_picture.h"
#include "tests/apps/tmux_session.h"
#include "tests/hosts/host_terminal_model.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

// Runs the pxgscreen binary and checks the screen files it writes against a live tmux pane or
// against its own printed text, then calls SvgPicture directly on small hand-built snapshots. In
// the tmux comparison, both the file and the capture go through PlayRows into a TerminalModel, so
// cells and styles are compared rather than the spelling of escape sequences. Tests that need tmux
// skip when it is absent. The SVG tests start no process, so their expected coordinates and
// colours can be worked out by hand.
const std::string kPxgscreen = std::string(PXG_BINARY_DIR) + "/pxgscreen";

// Text of one line per row, each played from the row's first cell.
TerminalModel PlayRows(const std::string& text) {
  // The size has to agree with the tmux pane and with the loops over the cells below.
  TerminalModel model(80, 25);
  const std::vector<std::string> rows = Lines(text);
  // Cursor positions in the sequence count from 1, so r = 6 is played at ESC[7;1H. The style reset
  // before each row keeps a style left open at one line's end out of the next.
  for (size_t r = 0; r < rows.size() && r < 25; ++r)
    model.Play("\x1b[" + std::to_string(r + 1) + ";1H\x1b[0m" + rows[r]);
  return model;
}

// The scratch folder fixture is already a gtest test, so the parameter comes in through
// WithParamInterface instead of TestWithParam, which would bring in a second Test base.
class AnsiForm : public ScratchFolderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AnsiForm, IsWhatTheTerminalShows) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  const std::string machine = GetParam();
  int status = -1;
  RunShell(kPxgscreen + " --machine=" + machine + " --screen=" + Path("s.ansi") + " </dev/null", &status);
  ASSERT_EQ(status, 0);
  const std::string ansi = ReadFile(Path("s.ansi"));
  // The file sets both colours in one sequence, where a tmux capture may use two. This byte check
  // therefore applies to the file alone.
  EXPECT_NE(ansi.find("\x1b[93;40m全角の日本語表示\x1b[m\n"), std::string::npos)
      << "the yellow text is yellow on the machine's black";

  // The trailing cat keeps the pane open if pxgscreen ends early, so a failed wait still has a
  // screen to report.
  TmuxSession tmux(kPxgscreen + " --machine=" + machine + "; exec cat >/dev/null", 80, 25);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForDisplay("#{cursor_x},#{cursor_y},#{alternate_on}", "12,20,1")) << tmux.Capture();
  const TerminalModel shown = PlayRows(tmux.CaptureWithStyles());
  const TerminalModel file = PlayRows(ansi);
  int styled = 0;
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) {
      const ModelCell& a = shown.at(col, row);
      const ModelCell& b = file.at(col, row);
      // tmux cuts the blanks at a line's end, coloured or not: those it does not tell.
      if (a.text == " " && b.text == " " && a.style == TermStyle{}) continue;
      ASSERT_EQ(b.text, a.text) << "cell " << col << "," << row;
      ASSERT_TRUE(b.style == a.style) << "cell " << col << "," << row << " fg " << int(b.style.fg) << " against "
                                      << int(a.style.fg) << ", bg " << int(b.style.bg) << " against "
                                      << int(a.style.bg);
      // Counts the compared cells whose style is not the default, so that a picture without
      // colours cannot pass unnoticed.
      styled += !(a.style == TermStyle{});
    }
  EXPECT_GT(styled, 40) << "the picture's colours were compared";
}

// gtest allows only letters, digits and underscores in these names, so "pc98-a000" becomes
// "pc98_a000".
INSTANTIATE_TEST_SUITE_P(Machines, AnsiForm, ::testing::Values("ibm", "pc98-a000"), [](const auto& info) {
  std::string n = info.param;
  for (char& ch : n)
    if (ch == '-') ch = '_';
  return n;
});

// pxgscreen's file: the text form is what it prints without one; a file that cannot be
// created ends it before anything is drawn; on a terminal the file holds the last screen.
class PxgscreenScreenFile : public ScratchFolderTest {};

TEST_F(PxgscreenScreenFile, TextFormIsThePrintedPicture) {
  int status = -1;
  const std::string printed = RunShell(kPxgscreen + " --machine=pc98-e000 </dev/null", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(RunShell(kPxgscreen + " --machine=pc98-e000 --screen=" + Path("s.txt") + " </dev/null", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(Path("s.txt")), printed);
  // Two empty results would also be equal, so this makes sure there was a picture to compare.
  EXPECT_NE(printed.find("one cell:   ABC"), std::string::npos) << printed;
}

TEST_F(PxgscreenScreenFile, ThatCannotBeCreatedEndsWithTwo) {
  int status = -1;
  // Standard error is joined to standard output, so the exact match below also shows that no
  // picture was printed.
  const std::string err = RunShell(kPxgscreen + " --screen=" + Path("missing/s.svg") + " </dev/null 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(err, "pxgscreen: " + Path("missing/s.svg") + ": No such file or directory\n");
}

TEST_F(PxgscreenScreenFile, OnATerminalTheLastScreen) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession tmux(kPxgscreen + " --machine=pc98-a000 --screen=" + Path("s.ansi") + "; echo rc=$?; exec cat >/dev/null",
                   80, 25);
  ASSERT_TRUE(tmux.started());
  ASSERT_TRUE(tmux.WaitForDisplay("#{cursor_x},#{cursor_y},#{alternate_on}", "12,20,1")) << tmux.Capture();
  // The key changes the picture after its first drawing, which lets the file's content tell the
  // last screen from the first.
  tmux.SendKeys("2");
  ASSERT_TRUE(tmux.WaitForText("cursor:     underline"));
  tmux.SendKeys("q");
  // The shell prints rc only after pxgscreen has ended, so the file is read once it is finished.
  ASSERT_TRUE(tmux.WaitForText("rc=0")) << tmux.Capture();
  const std::vector<std::string> rows = Lines(ReadFile(Path("s.ansi")));
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_NE(rows[20].find("underline"), std::string::npos) << rows[20];
}

// The length counts bytes, not characters: "\xE6\x97\xA5" has length 3 and is one code point. A
// double-width character takes two cells with the same text, parts 1 and 2; part 0 is a single
// cell.
SnapshotCell Cell(const char* utf8, uint8_t attr, uint8_t part = 0) {
  SnapshotCell c;
  c.text.length = static_cast<uint8_t>(std::string_view(utf8).size());
  std::copy_n(utf8, c.text.length, c.text.bytes);
  c.codePoint = FirstCodePoint(utf8);
  c.attr = attr;
  c.part = part;
  return c;
}

std::vector<std::string> TextElements(const std::string& svg) {
  std::vector<std::string> found;
  // Stopping at the next "<" works because that character appears as &lt; inside the text.
  const std::regex text("<text [^>]*>[^<]*</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

TEST(SvgForm, OneTextPerRunOfOneStyleOnTheCells) {
  ScreenSnapshot s;
  s.family = MachineFamily::IbmDosV;
  s.columns = 8;
  s.rows = 2;
  s.cursor.visible = false;
  s.cells = {Cell("a", 0x07), Cell("&", 0x07), Cell("\xE6\x97\xA5", 0x0E, 1), Cell("\xE6\x97\xA5", 0x0E, 2),
             Cell("<", 0x0E), Cell(" ", 0x07), Cell(" ", 0x07), Cell(" ", 0x07),
             Cell(" ", 0x07), Cell(" ", 0x07), Cell(" ", 0x07), Cell(" ", 0x07),
             Cell(" ", 0x07), Cell(" ", 0x07), Cell("z", 0x1F), Cell(" ", 0x07)};  // z at column 6 of row 1
  const std::string svg = SvgPicture(s);
  // Cells are 8 by 19 here: 8 columns give 64 and 2 rows give 38.
  EXPECT_NE(svg.find("width=\"64\" height=\"38\""), std::string::npos) << svg;
  const std::vector<std::string> texts = TextElements(svg);
  // The runs of plain blanks yield no text element. In the second run the double-width character
  // starts at 2 * 8 = 16 and "<" at 4 * 8 = 32; the right half at 24 gets no position. The z has
  // its baseline at 19 + 15 = 34.
  ASSERT_EQ(texts.size(), 3u) << svg;
  EXPECT_EQ(texts[0], "<text xml:space=\"preserve\" x=\"0 8\" y=\"15\" fill=\"#AAAAAA\">a&amp;</text>");
  EXPECT_EQ(texts[1], "<text xml:space=\"preserve\" x=\"16 32\" y=\"15\" fill=\"#FFFF55\">\xE6\x97\xA5&lt;</text>");
  EXPECT_EQ(texts[2], "<text xml:space=\"preserve\" x=\"48\" y=\"34\" fill=\"#FFFFFF\">z</text>");
  EXPECT_NE(svg.find("<rect x=\"48\" y=\"19\" width=\"8\" height=\"19\" fill=\"#0000AA\"/>"), std::string::npos)
      << "the blue ground of 1Fh";
}

TEST(SvgForm, Pc98AttributesAndCursor) {
  ScreenSnapshot s;
  s.family = MachineFamily::Pc98;
  s.columns = 4;
  s.rows = 1;
  s.cursor.col = 3;  // the start form: lines 8-15
  // Each cell tries one attribute: underline, vertical line, secret, and reverse in green.
  s.cells = {Cell("u", 0xE9), Cell("v", 0xF1), Cell("s", 0xE0), Cell("r", 0x85)};
  const std::string svg = SvgPicture(s);
  const std::vector<std::string> texts = TextElements(svg);
  ASSERT_EQ(texts.size(), 3u) << "the secret cell has no text: " << svg;
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"15\" width=\"8\" height=\"1\" fill=\"#FFFFFF\"/>"), std::string::npos)
      << "underline: " << svg;
  EXPECT_NE(svg.find("<rect x=\"8\" y=\"0\" width=\"1\" height=\"16\" fill=\"#FFFFFF\"/>"), std::string::npos)
      << "vertical line: " << svg;
  EXPECT_NE(svg.find("<rect x=\"24\" y=\"0\" width=\"8\" height=\"16\" fill=\"#00FF00\"/>"), std::string::npos)
      << "reverse green: " << svg;
  // The secret cell is dropped, so the fourth cell's text is at index 2. Reverse puts black text
  // on the green ground.
  EXPECT_NE(texts[2].find("fill=\"#000000\">r<"), std::string::npos) << texts[2];
  EXPECT_NE(svg.find("<rect x=\"24\" y=\"8\" width=\"8\" height=\"8\" fill=\"#00FF00\" style=\"mix-blend-mode:difference\"/>"),
            std::string::npos)
      << "cursor: " << svg;
}

}  // namespace
