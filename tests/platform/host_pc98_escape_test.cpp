// The terminal host on a pseudo-terminal with a PC-98 machine: the console's escape
// sequences change the cursor and reach the terminal as its own sequences, never as text.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "hardware/attributes.h"
#include "hardware/screen_info.h"
#include "platform/host/terminal_host.h"

namespace {

// The test plays the terminal on the master side of a pseudo-terminal.
class Pc98Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct winsize size {};
    size.ws_col = 80;
    size.ws_row = 25;
    ::ioctl(master, TIOCSWINSZ, &size);
    const std::string answer = "\x1b[5;3R";  // the cursor report, typed ahead
    ASSERT_EQ(::write(master, answer.data(), answer.size()), ssize_t(answer.size()));
    TerminalHost::Options options;
    options.config.family = MachineFamily::Pc98;
    options.inFd = options.outFd = slave;
    options.answerMillis = 5000;
    ASSERT_TRUE(host.Start(options));
    DetectMachine();
    Output();
  }
  void TearDown() override {
    host.Close();
    ::close(slave);
    ::close(master);
  }
  // What reached the terminal so far: everything before a marker written behind it.
  std::string Output() {
    const std::string marker = "\x01<end>";
    EXPECT_EQ(::write(slave, marker.data(), marker.size()), ssize_t(marker.size()));
    std::string got;
    for (int waits = 0; waits < 50 && got.find(marker) == std::string::npos; ++waits) {
      struct pollfd p {master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    const size_t at = got.find(marker);
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? got : got.substr(0, at);
  }

  TerminalHost host;
  int master = -1, slave = -1;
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
  const std::string hidden = Output();
  EXPECT_NE(hidden.find("\x1b[?25l"), std::string::npos) << testing::PrintToString(hidden);
  EXPECT_EQ(TextOf(hidden), "") << testing::PrintToString(hidden);
  ShowCursor(true);
  const std::string shown = Output();
  EXPECT_NE(shown.find("\x1b[?25h"), std::string::npos) << testing::PrintToString(shown);
  EXPECT_EQ(TextOf(shown), "") << testing::PrintToString(shown);
}

}  // namespace
