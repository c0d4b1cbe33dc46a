#pragma once
// Pseudo-terminal helpers that the terminal benchmarks share: a pty of a given size, keys
// typed on its master side, and a figure printed beside its target.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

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

// Everything a program sends to the terminal, read in a thread of its own as it comes, so
// that the program never blocks on a full terminal.
class MasterReader {
 public:
  explicit MasterReader(int master) : master_(master), thread_([this] { Run(); }) {}
  ~MasterReader() { Stop(); }
  size_t Total() const { return total_; }
  std::string Copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return got_;
  }
  std::string Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(got_);
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    char buffer[65536];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      got_.append(buffer, static_cast<size_t>(n));
      total_ += static_cast<size_t>(n);
    }
  }
  int master_;
  std::mutex mutex_;
  std::string got_;
  std::atomic<size_t> total_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline void Target(const char* what, double value, const char* unit, bool met) {
  std::printf("  %-40s %8.3f %-3s %s\n", what, value, unit, met ? "met" : "MISSED");
}

}  // namespace bench
