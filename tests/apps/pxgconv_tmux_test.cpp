// pxgconv on a real terminal (tmux): the file is converted as without a terminal, the
// terminal gets nothing but the cursor query and the probe's space and backspace, its
// modes are as before and the cursor stands where the probe left it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/apps/tmux_session.h"
#include "tests/support/file_bytes.h"

namespace {

const std::string kProgram = std::string(PXG_BINARY_DIR) + "/pxgconv";

constexpr const char* kCommands =
    "hs 1\r\nlg 3\r\nch \"\xB1\xB2\xB3 abc\r\n; a comment\r\nxx unknown\r\nly 2\r\nmg 10 20\r\n";

TEST(PxgconvOnTmux, ConvertsAndLeavesTheTerminalAsFound) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  const std::string base = testing::TempDir() + "/pxgconv_tmux_" + std::to_string(::getpid());
  const std::string dir = base + "/tty", reference = base + "/plain";
  ASSERT_EQ(std::system(("rm -rf " + base + " && mkdir -p " + dir + " " + reference).c_str()), 0);
  WriteFile(dir + "/pxg_temp.txt", kCommands);
  WriteFile(reference + "/pxg_temp.txt", kCommands);

  // The same conversion without a terminal, for comparison.
  int status = -1;
  RunShell("cd " + reference + " && " + kProgram + " < /dev/null > /dev/null 2>&1", &status);
  ASSERT_EQ(status, 0);
  const std::string expected = ReadFile(reference + "/pxg_temp.txt");
  ASSERT_NE(expected, kCommands);

  // The pane waits until the test records its output, then runs the tool after "AB".
  TmuxSession tmux("cd " + dir + " && tmux wait-for go && stty -g > before && printf AB && " + kProgram +
                   "; echo $? > rc; stty -g > after; tmux wait-for -S done; stty -echo; exec cat > input");
  ASSERT_TRUE(tmux.started());
  tmux.RecordOutput(dir + "/terminal");
  tmux.Signal("go");
  ASSERT_TRUE(tmux.WaitForSignal("done")) << tmux.Capture();

  EXPECT_EQ(ReadFile(dir + "/rc"), "0\n");
  EXPECT_EQ(ReadFile(dir + "/pxg_temp.txt"), expected);
  EXPECT_FALSE(std::ifstream(dir + "/pxg_temp.$$$").good()) << "the old copy is gone";
  const std::string modes = ReadFile(dir + "/before");
  EXPECT_FALSE(modes.empty());
  EXPECT_EQ(modes, ReadFile(dir + "/after"));

  // Byte for byte: the cursor query with the device-attributes request behind it, the
  // space and the backspace. Once recorded, tmux has taken them onto its screen too.
  const std::string sent = "AB\x1b[6n\x1b[c \b";
  const bool recorded = TmuxSession::WaitUntil([&] { return ReadFile(dir + "/terminal").size() >= sent.size(); });
  EXPECT_TRUE(recorded);
  EXPECT_EQ(ReadFile(dir + "/terminal"), sent);

  // Nothing on the screen but "AB" and the probe's blank (no answer echoed there), the
  // cursor back where it was.
  EXPECT_TRUE(tmux.WaitForDisplay("#{cursor_x},#{cursor_y},#{cursor_flag}", "2,0,1"));
  const std::string screen = tmux.Capture();
  EXPECT_EQ(TmuxSession::Line(screen, 0), "AB");
  for (int row = 1; row < 30; ++row) EXPECT_EQ(TmuxSession::Line(screen, row), "") << "row " << row;
  // Nothing of the answers is left for the shell: what the pane's input holds after the
  // end is what the test types now.
  tmux.SendKeys("-l left");
  tmux.SendKeys("Enter");
  EXPECT_TRUE(TmuxSession::WaitUntil([&] { return ReadFile(dir + "/input").find('\n') != std::string::npos; }));
  EXPECT_EQ(ReadFile(dir + "/input"), "left\n");
  tmux.Tmux("pipe-pane");  // closes the recording
  std::system(("rm -rf " + base).c_str());
}

TEST(PxgconvWithoutTerminal, ConvertsAndShowsNothing) {
  const std::string dir = testing::TempDir() + "/pxgconv_plain_" + std::to_string(::getpid());
  ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
  WriteFile(dir + "/pxg_temp.txt", kCommands);
  const std::string out = RunShell("cd " + dir + " && " + kProgram + " < /dev/null 2>&1; echo rc=$?");
  EXPECT_EQ(out, "rc=0\n") << "no probe bytes, no report";
  EXPECT_NE(ReadFile(dir + "/pxg_temp.txt"), kCommands);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
