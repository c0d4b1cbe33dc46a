#pragma once
// Pseudo-terminal helpers that the terminal benchmarks share: a pty of a given size, keys
// typed on its master side, and a figure printed beside its target.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_files.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Pty {
  int master = -1;
  int slave = -1;  // kept open here, so the master reads EAGAIN rather than EIO between runs
  std::string slaveName;
  termios found{};
};

// The master side does not block: a reader takes what is there, a typist waits for room.
inline Pty OpenPty(int columns = 80, int rows = 25) {
  Pty p;
  p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.master < 0) Fail("posix_openpt");
  if (grantpt(p.master) != 0 || unlockpt(p.master) != 0) Fail("grantpt/unlockpt");
  const char* name = ptsname(p.master);
  if (!name) Fail("ptsname");
  p.slaveName = name;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (ioctl(p.master, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
  if (fcntl(p.master, F_SETFL, fcntl(p.master, F_GETFL) | O_NONBLOCK) != 0) Fail("O_NONBLOCK");
  p.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (p.slave < 0) Fail(name);
  if (tcgetattr(p.slave, &p.found) != 0) Fail("tcgetattr");
  return p;
}

inline void ClosePty(Pty& p) {
  if (p.master >= 0) close(p.master);
  if (p.slave >= 0) close(p.slave);
  p.master = p.slave = -1;
}

// Bytes typed on the terminal, as fast as the terminal takes them.
inline void TypeOnMaster(int master, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    pollfd p{master, POLLOUT, 0};
    poll(&p, 1, 100);
    const ssize_t n = write(master, bytes.data() + at, bytes.size() - at);
    if (n > 0) at += static_cast<size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR) Fail("type on the terminal");
  }
}

inline void Target(const char* what, double value, const char* unit, bool met) {
  std::printf("  %-40s %8.3f %-3s %s\n", what, value, unit, met ? "met" : "MISSED");
}

}  // namespace bench
