#pragma once
// A pseudo-terminal as a user's terminal, for the host tests: the test plays the terminal
// on the master side.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// A pseudo-terminal as a user's terminal: the test plays the terminal on the master side.
struct Pty {
  explicit Pty(int columns = 80, int rows = 25) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(::grantpt(master), 0);
    EXPECT_EQ(::unlockpt(master), 0);
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master, TIOCSWINSZ, &size);
    // Found without echo or line editing, so that an answer typed ahead stays as typed.
    struct termios t;
    ::tcgetattr(slave, &t);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    ::tcsetattr(slave, TCSANOW, &t);
    found = Modes();
  }
  ~Pty() {
    ::close(slave);
    ::close(master);
  }
  struct termios Modes() const {
    struct termios t {};
    ::tcgetattr(slave, &t);
    return t;
  }
  void Type(const std::string& keys) const { EXPECT_EQ(::write(master, keys.data(), keys.size()), ssize_t(keys.size())); }
  // What the program wrote so far: everything before a marker the test writes behind it
  // (waited for, however busy the machine).
  std::string Output() const {
    static const std::string kMarker = "\x01<end>";
    EXPECT_EQ(::write(slave, kMarker.data(), kMarker.size()), ssize_t(kMarker.size()));
    std::string got;
    for (int waits = 0; waits < 60 && got.find(kMarker) == std::string::npos; ++waits) {
      struct pollfd p {master, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    const size_t at = got.find(kMarker);
    EXPECT_NE(at, std::string::npos) << "the terminal got: " << testing::PrintToString(got);
    return at == std::string::npos ? got : got.substr(0, at);
  }
  int master = -1, slave = -1;
  struct termios found {};
};

// A terminal over a slow link: it reads the query and answers after `delayMillis`, or
// never (-1). It keeps what it read.
struct SlowTerminal {
  SlowTerminal(const Pty& pty, int delayMillis, std::string answers = kAnswers) : pty(pty) {
    thread = std::thread([this, delayMillis, answers] {
      while (read.find(kQuery) == std::string::npos) {
        struct pollfd p {this->pty.master, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) return;
        char buffer[256];
        const ssize_t n = ::read(this->pty.master, buffer, sizeof buffer);
        if (n <= 0) return;
        read.append(buffer, static_cast<size_t>(n));
      }
      if (delayMillis < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMillis));
      this->pty.Type(answers);
    });
  }
  ~SlowTerminal() { Join(); }
  void Join() {
    if (thread.joinable()) thread.join();
  }
  static constexpr const char* kQuery = "\x1b[6n\x1b[c";
  static constexpr const char* kAnswers = "\x1b[5;3R\x1b[?62;22c";
  const Pty& pty;
  std::string read;
  std::thread thread;
};

inline bool InputWaiting(int fd) {
  int waiting = 0;
  struct pollfd p {fd, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0 || (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting != 0);
}

inline bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace
