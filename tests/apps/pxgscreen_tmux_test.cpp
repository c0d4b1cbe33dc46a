// pxgscreen on a real terminal (tmux) for every machine: the picture as the terminal shows
// it, the cursor's forms on keys, and the terminal given back at the end.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/apps/tmux_session.h"

namespace {

// Runs the pxgscreen binary in a tmux pane, once per machine name, and checks what the pane holds:
// first the drawn picture, then the cursor as keys are sent, then the terminal after the program
// has quit. The pane's shell line surrounds the program with two records of the terminal modes and
// prints its exit status. The order matters, since each key is sent only after the pane has shown
// the effect of the one before. A second test runs the binary without a terminal and reads the
// picture as plain text.
const std::string kProgram = std::string(PXG_BINARY_DIR) + "/pxgscreen";

struct MachineCase {
  const char* name;
  bool pc98;
};

void PrintTo(const MachineCase& m, std::ostream* os) { *os << m.name; }

class PxgscreenOnTmux : public testing::TestWithParam<MachineCase> {};

TEST_P(PxgscreenOnTmux, ShowsThePictureAndGivesTheTerminalBack) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  const MachineCase& m = GetParam();
  const std::string dir = testing::TempDir();
  const std::string before = dir + "/stty-before-" + m.name, after = dir + "/stty-after-" + m.name;
  TmuxSession tmux("stty -g > " + before + "; " + kProgram + " --machine=" + m.name + "; rc=$?; stty -g > " + after +
                   "; echo rc=$rc; exec cat > /dev/null");
  ASSERT_TRUE(tmux.started());
  // The cursor is placed last.
  ASSERT_TRUE(tmux.WaitForDisplay("#{cursor_x},#{cursor_y},#{cursor_flag},#{alternate_on}", "12,20,1,1"))
      << tmux.Capture();
  const std::string screen = tmux.Capture();
  EXPECT_EQ(TmuxSession::Line(screen, 0), std::string("pxgscreen on ") + m.name);
  EXPECT_EQ(TmuxSession::Line(screen, 2).substr(0, 27), "colours:   0123456789ABCDEF");
  // Double-byte text shown as UTF-8, two cells a character.
  EXPECT_EQ(TmuxSession::Line(screen, 6), "full width: 全角の日本語表示");
  EXPECT_EQ(TmuxSession::Line(screen, 8), "half width: ﾊﾝｶｸ ｶﾀｶﾅ");
  if (m.pc98) {
    EXPECT_EQ(TmuxSession::Line(screen, 7), "one cell:   ABCｱｲｳ");
    EXPECT_NE(TmuxSession::Line(screen, 4).find("secret[      ]"), std::string::npos) << "secret text is not shown";
  } else {
    EXPECT_NE(TmuxSession::Line(screen, 4).find("secret[hidden]"), std::string::npos) << "IBM shows every style";
  }
  // The scroll moved "line 1" out and left a blank row at the bottom of its rectangle.
  EXPECT_EQ(screen.find("line 1"), std::string::npos);
  EXPECT_EQ(TmuxSession::Line(screen, 10).substr(0, 18), "scroll:     line 2");
  EXPECT_EQ(TmuxSession::Line(screen, 12).substr(0, 18), "            line 4");
  EXPECT_EQ(TmuxSession::Line(screen, 13), "");
  // The block.
  EXPECT_EQ(TmuxSession::Line(screen, 10).substr(44), "+---------+");
  EXPECT_EQ(TmuxSession::Line(screen, 11).substr(44), "|  block  |");
  EXPECT_EQ(TmuxSession::Line(screen, 12).substr(44), "+---------+");
  // Colours as the terminal holds them: the full-width text is yellow on the machine's
  // black on both families, whatever the terminal's own background.
  const std::string styled = tmux.CaptureWithStyles();
  EXPECT_NE(styled.find("\x1b[93m\x1b[40m全角"), std::string::npos) << styled;

  tmux.SendKeys("2");
  ASSERT_TRUE(tmux.WaitForText("cursor:     underline"));
  tmux.SendKeys("4");
  ASSERT_TRUE(tmux.WaitForText("cursor:     hidden"));
  EXPECT_TRUE(tmux.WaitForDisplay("#{cursor_flag}", "0")) << "hidden";
  tmux.SendKeys("q");
  ASSERT_TRUE(tmux.WaitForText("rc=0")) << tmux.Capture();
  EXPECT_EQ(tmux.Display("#{cursor_flag},#{alternate_on}"), "1,0") << "cursor shown, normal screen back";
  EXPECT_EQ(tmux.Capture().find("pxgscreen on"), std::string::npos) << "the picture went with the alternate screen";
  const std::string modesBefore = RunShell("cat " + before), modesAfter = RunShell("cat " + after);
  EXPECT_FALSE(modesBefore.empty());
  EXPECT_EQ(modesBefore, modesAfter);
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, PxgscreenOnTmux,
                         testing::Values(MachineCase{"ibm", false}, MachineCase{"pc98-a000", true},
                                         MachineCase{"pc98-e000", true}, MachineCase{"pc98-bios", true}),
                         [](const testing::TestParamInfo<MachineCase>& info) {
                           std::string name = info.param.name;
                           // GoogleTest allows no hyphen in a test name: "pc98-a000" becomes
                           // "pc98_a000".
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(PxgscreenWithoutTerminal, PrintsThePictureAsText) {
  int status = -1;
  // Standard input is /dev/null and standard output a pipe, so neither end is a terminal.
  const std::string out = RunShell(kProgram + " --machine=pc98-bios < /dev/null | cat", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TmuxSession::Line(out, 0), "pxgscreen on pc98-bios");
  EXPECT_EQ(TmuxSession::Line(out, 6), "full width: 全角の日本語表示");
  RunShell(kProgram + " --machine=pc99 2>/dev/null", &status);
  EXPECT_EQ(status, 2);
}

}  // namespace
