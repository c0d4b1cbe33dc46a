// The terminal host on a pseudo-terminal with a PC-98 machine: the console's escape
// sequences change the cursor and reach the terminal as its own sequences, never as text.
#include <gtest/gtest.h>

#include <string>

#include "hardware/attributes.h"
#include "hardware/screen_info.h"
#include "hosts/terminal_host.h"
#include "tests/support/pseudo_terminal.h"

namespace {

class Pc98Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    TerminalHost::Options options;
    options.config.family = MachineFamily::Pc98;
    options.inFd = options.outFd = pty.slave;
    options.answerMillis = 5000;
    const SlowTerminal answering(pty, 0, "\x1b[5;3R\x1b[?62c");  // the answers to the cursor query
    ASSERT_TRUE(host.Start(options));
    DetectMachine();
    host.Present();
    pty.Output();
  }
  void TearDown() override { host.Close(); }

  Pty pty;
  TerminalHost host;
};

// The bytes of the output outside its control sequences (ESC "[" parameters final).
std::string TextOf(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') {
      text += out[i];
      continue;
    }
    if (i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
    } else {
      ++i;
    }
  }
  return text;
}

TEST_F(Pc98Terminal, CursorChangesSendNoText) {
  ASSERT_EQ(screenInfo.isPc98, 1);
  ShowCursor(false);
  host.Present();
  const std::string hidden = pty.Output();
  EXPECT_NE(hidden.find("\x1b[?25l"), std::string::npos) << testing::PrintToString(hidden);
  EXPECT_EQ(TextOf(hidden), "") << testing::PrintToString(hidden);
  ShowCursor(true);
  host.Present();
  const std::string shown = pty.Output();
  EXPECT_NE(shown.find("\x1b[?25h"), std::string::npos) << testing::PrintToString(shown);
  EXPECT_EQ(TextOf(shown), "") << testing::PrintToString(shown);
}

}  // namespace
