// pxgconv on a real terminal (tmux), and on a pseudo-terminal whose answers come late or
// never: the file is converted as without a terminal, the terminal gets nothing but the
// cursor query and the probe's space and backspace, its modes are as before, nothing of
// its answers is left for the shell and the cursor stands where the probe left it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/apps/tmux_session.h"
#include "tests/support/pseudo_terminal.h"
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

// pxgconv itself on a terminal over a slow link (a pseudo-terminal whose far end answers
// late, or never): converted, and after its end nothing of the answers is left for the
// shell, and the terminal got the query and the probe only (so the cursor is where it was).
TEST(PxgconvOnASlowTerminal, LeavesNothingBehind) {
  struct Link {
    const char* name;
    int delayMillis;  // -1: never
  };
  for (const Link& link : {Link{"at once", 0}, Link{"after 300 ms", 300}, Link{"never", -1}}) {
    const std::string dir = testing::TempDir() + "/pxgconv_slow_" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str()), 0);
    WriteFile(dir + "/pxg_temp.txt", kCommands);
    Pty pty;
    SlowTerminal terminal(pty, link.delayMillis);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setsid();
      const int tty = ::open(::ptsname(pty.master), O_RDWR);  // the controlling terminal
      ::dup2(tty, STDIN_FILENO);
      ::dup2(tty, STDOUT_FILENO);
      ::dup2(tty, STDERR_FILENO);
      ::setenv("TERM", "xterm", 1);
      if (::chdir(dir.c_str()) != 0) ::_exit(98);
      ::execl(kProgram.c_str(), "pxgconv", static_cast<char*>(nullptr));
      ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    terminal.Join();
    ASSERT_TRUE(WIFEXITED(status)) << link.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << link.name;
    EXPECT_NE(ReadFile(dir + "/pxg_temp.txt"), kCommands) << link.name;
    EXPECT_EQ(terminal.read + pty.Output(), "\x1b[6n\x1b[c \b") << link.name;
    EXPECT_FALSE(InputWaiting(pty.slave)) << link.name << ": left for the shell";
    EXPECT_TRUE(SameModes(pty.Modes(), pty.found)) << link.name;
    std::system(("rm -rf " + dir).c_str());
  }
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
