// pxgcon on a real terminal (tmux): typing and editing reach the log as the machine's
// bytes, function keys and the key line work, and every end gives the terminal back.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apps/tmux_session.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

const std::string kProgram = std::string(PXG_BINARY_DIR) + "/pxgcon";

// Polls a file until it holds `text`.
bool WaitForFile(const std::string& path, const std::string& text) {
  return TmuxSession::WaitUntil([&] { return ReadFile(path).find(text) != std::string::npos; });
}

class PxgconTmuxTest : public ScratchFolderTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }

  // Starts pxgcon in an 80x25 pane; the pane records stty before and after and the code.
  // `first` runs in the pane before pxgcon, `pipe` takes its standard output.
  void Start(const std::string& extra = "", const std::string& first = "true", const std::string& pipe = "") {
    tmux_ = std::make_unique<TmuxSession>(
        "cd " + folder + " && stty -g > before && " + first + " && { " + kProgram + " --machine=" + GetParam() +
            " --log=log " + extra + "; echo $? > rc; }" + pipe + "; stty -g > after; tmux wait-for -S done; "
            "exec cat > /dev/null",
        80, 25);
    ASSERT_TRUE(tmux_->started());
    if (first != "true") return;
    // The prompt on a cleared screen (capture-pane drops its trailing space).
    ASSERT_TRUE(tmux_->WaitForText(">")) << tmux_->Capture();
  }

  void Keys(const std::string& keys) { tmux_->SendKeys(keys); }
  void Type(const std::string& text) { tmux_->SendKeys("-l " + ShellQuote(text)); }
  bool Logged(const std::string& line) { return WaitForFile(Path("log"), line + "\n"); }
  // Polls until the pane's bottom row shows `text`.
  bool BottomRowShows(const std::string& text) {
    return TmuxSession::WaitUntil(
        [&] { return TmuxSession::Line(tmux_->Capture(), 24).find(text) != std::string::npos; });
  }

  // Waits for the program's end; its exit code, and whether the terminal's modes are back.
  int Ended() {
    EXPECT_TRUE(tmux_->WaitForSignal("done"));
    EXPECT_EQ(ReadFile(Path("before")), ReadFile(Path("after"))) << "stty -g changed";
    const std::string rc = ReadFile(Path("rc"));
    return rc.empty() ? -1 : std::stoi(rc);
  }

  std::unique_ptr<TmuxSession> tmux_;
};

TEST_P(PxgconTmuxTest, TypingAndEditing) {
  Start();
  Type("abc");
  Keys("Enter");
  EXPECT_TRUE(Logged("61 62 63 0D 0A ;0D"));
  EXPECT_TRUE(tmux_->WaitForText("< abc"));

  Type("\xe6\x97\xa5\xe6\x9c\xac\xef\xbd\xb1");  // 日本ｱ
  Keys("Enter");
  EXPECT_TRUE(Logged("93 FA 96 7B B1 0D 0A ;0D"));
  EXPECT_TRUE(tmux_->WaitForText("< \xe6\x97\xa5\xe6\x9c\xac\xef\xbd\xb1"));

  // In the middle: Left twice, Backspace, then Insert (overwrite), Delete, Right, Home.
  Type("abcdef");
  Keys("Left Left BSpace");  // abcef, cursor before e
  Type("X");                 // abcXef
  Keys("IC");                // overwrite
  Type("Y");                 // abcXYf
  Keys("Left Left Left DC");  // abXYf
  Keys("Right Home");         // Home rings, moves nothing
  Keys("Enter");
  EXPECT_TRUE(Logged("61 62 58 59 66 0D 0A ;0D"));

  Type("zap");
  Keys("End");  // clears the line
  Type("ok");
  Keys("Enter");
  EXPECT_TRUE(Logged("6F 6B 0D 0A ;0D"));

  Type(":quit");
  Keys("Enter");
  EXPECT_EQ(Ended(), 0);
}

TEST_P(PxgconTmuxTest, FunctionKeyAndKeyLineWithShift) {
  Start();
  // A CR in the text ends the line on both families.
  Type(":key 1 HELLO\\x0D");
  Keys("Enter");
  Type(":key 11 SHIFT\\x0D");
  Keys("Enter");
  Keys("F1");
  EXPECT_TRUE(Logged("48 45 4C 4C 4F 0D 0A ;0D"));
  EXPECT_TRUE(tmux_->WaitForText("< HELLO"));

  tmux_->RecordOutput(Path("out"));
  Type(":keyline 1");
  Keys("Enter");
  EXPECT_TRUE(BottomRowShows("HELLO")) << tmux_->Capture();
  // A Shift-modified key shows the shift labels for a moment, then the normal ones return.
  Keys("S-Left");
  EXPECT_TRUE(WaitForFile(Path("out"), "SHIFT"));
  EXPECT_TRUE(BottomRowShows("HELLO"));

  Type(":quit 4");
  Keys("Enter");
  EXPECT_EQ(Ended(), 4);
}

TEST_P(PxgconTmuxTest, CtrlCUnderBreakEndsWithCodeOne) {
  Start();
  Type(":break 1");
  Keys("Enter");
  Type("abc");
  Keys("C-c");
  EXPECT_EQ(Ended(), 1);
}

// Ctrl-Space sends a NUL: on IBM that is Ctrl-C's scan code, and ends the session too;
// PC-98 DOS gives it as a code that the editor does not enter.
TEST_P(PxgconTmuxTest, CtrlSpaceUnderBreakEndsAnIbmSession) {
  Start();
  Type(":break 1");
  Keys("Enter");
  Type("abc");
  Keys("C-Space");
  if (std::string(GetParam()) == "ibm") {
    EXPECT_EQ(Ended(), 1);
    return;
  }
  Type("d");
  Keys("Enter");
  EXPECT_TRUE(Logged("61 62 63 64 0D 0A ;0D"));
  Type(":quit");
  Keys("Enter");
  EXPECT_EQ(Ended(), 0);
}

TEST_P(PxgconTmuxTest, RunTimeErrorIsReportedOnTheRestoredTerminal) {
  Start();
  Type(":error 101");
  Keys("Enter");
  EXPECT_EQ(Ended(), 101);
  EXPECT_TRUE(tmux_->WaitForText("Runtime error 101 at 0004:0010.")) << tmux_->Capture();
}

TEST_P(PxgconTmuxTest, ResizeAndSuspendRedraw) {
  Start();
  Type("before");
  Keys("Enter");
  EXPECT_TRUE(tmux_->WaitForText("< before"));

  tmux_->Tmux("resize-window -x 60 -y 20");
  EXPECT_TRUE(tmux_->WaitForDisplay("#{window_width}", "60"));
  EXPECT_TRUE(tmux_->WaitForText("< before"));
  tmux_->Tmux("resize-window -x 80 -y 25");

  // Stopped, the terminal is the shell's again; continued, the screen comes back.
  // The program is the pane shell's child.
  std::string pid = RunShell("pgrep -x -P " + tmux_->Display("#{pane_pid}") + " pxgcon");
  pid = pid.substr(0, pid.find('\n'));
  ASSERT_FALSE(pid.empty());
  RunShell("kill -TSTP " + pid);
  EXPECT_TRUE(WaitForFile("/proc/" + pid + "/stat", ") T "));
  const bool givenBack = TmuxSession::WaitUntil([&] { return tmux_->Capture().find("< before") == std::string::npos; });
  EXPECT_TRUE(givenBack) << "the stopped program's screen is still shown";
  RunShell("kill -CONT " + pid);
  EXPECT_TRUE(tmux_->WaitForText("< before"));
  Type("after");
  Keys("Enter");
  EXPECT_TRUE(Logged("61 66 74 65 72 0D 0A ;0D"));

  Type(":quit");
  Keys("Enter");
  EXPECT_EQ(Ended(), 0);
}

// Shrunk to 50x15 while the line being typed is on row 20: the view follows the cursor, so
// the text typed and the cursor on it are shown, with a marker in the bottom row; the
// whole screen fits again and the view is the top-left one.
TEST_P(PxgconTmuxTest, ASmallTerminalShowsTheLineBeingTyped) {
  Start();
  Type(":goto 1 20");
  Keys("Enter");
  tmux_->Tmux("resize-window -x 50 -y 15");
  EXPECT_TRUE(tmux_->WaitForDisplay("#{window_width}x#{window_height}", "50x15"));
  const std::string typed = "> hello \xE3\x82\x82\xE3\x81\x97\xE3\x82\x82\xE3\x81\x97";  // もしもし
  Type("hello \xE3\x82\x82\xE3\x81\x97\xE3\x82\x82\xE3\x81\x97");
  ASSERT_TRUE(tmux_->WaitForText(typed)) << tmux_->Capture();
  EXPECT_TRUE(TmuxSession::WaitUntil([&] { return TmuxSession::Line(tmux_->Capture(), 13) == typed; }))
      << tmux_->Capture();
  EXPECT_TRUE(tmux_->WaitForDisplay("#{cursor_x},#{cursor_y}", "16,13")) << "the cursor after the text";
  EXPECT_EQ(TmuxSession::Line(tmux_->Capture(), 14).substr(0, 9), "-- rows 7") << tmux_->Capture();

  tmux_->Tmux("resize-window -x 80 -y 25");
  EXPECT_TRUE(TmuxSession::WaitUntil([&] { return TmuxSession::Line(tmux_->Capture(), 19) == typed; }))
      << tmux_->Capture();
  EXPECT_TRUE(tmux_->WaitForDisplay("#{cursor_x},#{cursor_y}", "16,19"));
  EXPECT_EQ(tmux_->Capture().find("-- rows"), std::string::npos);
  Keys("Enter");
  EXPECT_TRUE(Logged("68 65 6C 6C 6F 20 82 E0 82 B5 82 E0 82 B5 0D 0A ;0D"));
  Type(":quit");
  Keys("Enter");
  EXPECT_EQ(Ended(), 0);
}

// Typed while the shell still ran something before the program, in the terminal's line
// mode: that Enter came as LF, and is Enter all the same.
TEST_P(PxgconTmuxTest, AnEnterTypedBeforeTheStartIsEnter) {
  Start("", "mkfifo typed && cat typed");  // waits without reading the terminal
  Type("hello");
  Keys("Enter");
  ASSERT_TRUE(tmux_->WaitForText("hello")) << "echoed by the line mode";
  RunShell("echo > " + Path("typed"));
  EXPECT_TRUE(Logged("68 65 6C 6C 6F 0D 0A ;0D"));
  Type("world");
  Keys("Enter");
  EXPECT_TRUE(Logged("77 6F 72 6C 64 0D 0A ;0D"));
  Type(":quit");
  Keys("Enter");
  EXPECT_EQ(Ended(), 0);
}

// A paste is text: the ESC in it is dropped instead of cancelling the line.
TEST_P(PxgconTmuxTest, APasteIsText) {
  Start();
  WriteFile(Path("paste"), "xy\x1b[Az\r");
  tmux_->Tmux("load-buffer " + ShellQuote(Path("paste")));
  tmux_->Tmux("paste-buffer -p");  // bracketed, as the program asked
  EXPECT_TRUE(Logged("78 79 5B 41 7A 0D 0A ;0D"));
  Type(":quit");
  Keys("Enter");
  EXPECT_EQ(Ended(), 0);
}

// The cursor shape in effect after each step of two lines that toggle Insert alike: the
// same mode shows the same shape on the first line as on the second. A step is an Insert
// (but the first) and a letter, then the letter once more once its echo came: whatever
// the step sent comes before that second echo, and the next step only after it.
TEST_P(PxgconTmuxTest, TheSameEditingModeShowsTheSameCursorShapeOnEveryLine) {
  Start("", "tmux wait-for go");  // recorded from before the first frame
  tmux_->RecordOutput(Path("out"));
  tmux_->Signal("go");
  ASSERT_TRUE(tmux_->WaitForText(">")) << tmux_->Capture();
  // Letters that neither the PC-98 key line nor an escape sequence holds.
  const std::string lines[2] = {"xzw", "XZW"};
  auto nth = [](const std::string& text, char letter, int n) {
    size_t at = std::string::npos;
    for (int i = 0; i < n; ++i) {
      at = text.find(letter, at + 1);
      if (at == std::string::npos) break;
    }
    return at;
  };
  for (const std::string& letters : lines) {
    for (size_t i = 0; i < letters.size(); ++i) {
      if (i > 0) Keys("IC");
      for (int n = 1; n <= 2; ++n) {
        Type(letters.substr(i, 1));
        ASSERT_TRUE(TmuxSession::WaitUntil(
            [&] { return nth(ReadFile(Path("out")), letters[i], n) != std::string::npos; }));
      }
    }
    Keys("Enter");
    ASSERT_TRUE(tmux_->WaitForText("< " + std::string{letters[0], letters[0], letters[1], letters[1], letters[2],
                                                      letters[2]}));
  }
  Type(":quit");
  Keys("Enter");
  EXPECT_EQ(Ended(), 0);

  const std::string out = ReadFile(Path("out"));
  // The DECSCUSR number last sent before `end`; -1 for none (the terminal's own).
  auto shapeBefore = [&out](size_t end) {
    int shape = -1;
    for (size_t at = out.find("\x1b["); at < end; at = out.find("\x1b[", at + 1))
      if (at + 4 < out.size() && out[at + 2] >= '0' && out[at + 2] <= '6' && out.compare(at + 3, 2, " q") == 0)
        shape = out[at + 2] - '0';
    return shape;
  };
  std::vector<int> shapes[2];
  for (int line = 0; line < 2; ++line)
    for (char letter : lines[line]) shapes[line].push_back(shapeBefore(nth(out, letter, 2)));
  EXPECT_EQ(shapes[0], shapes[1]) << "insert, overwrite, insert";
  EXPECT_NE(shapes[0][0], -1) << "the insert cursor is shown as the program set it";
  EXPECT_NE(shapes[0][0], shapes[0][1]);
}

// The log into a pipe that closes: SIGPIPE ends the program, and the terminal is back.
TEST_P(PxgconTmuxTest, ABrokenPipeGivesTheTerminalBack) {
  Start("--log=/dev/stdout", "true", " | head -c 10");
  Type("hello");
  Keys("Enter");
  Type("world");
  Keys("Enter");
  EXPECT_EQ(Ended(), 128 + SIGPIPE);
  EXPECT_EQ(tmux_->Display("#{alternate_on}"), "0");
}

INSTANTIATE_TEST_SUITE_P(Machines, PxgconTmuxTest, ::testing::Values("ibm", "pc98-a000"));

}  // namespace
