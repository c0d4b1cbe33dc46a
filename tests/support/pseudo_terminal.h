#pragma once
// A pseudo-terminal as a user's terminal, for the tests and the benchmarks: the caller
// plays the terminal on the master side, the program gets the slave side. It needs no
// test framework: a call that fails throws, which fails a test and ends a benchmark.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

struct PtyOptions {
  int columns = 80;
  int rows = 25;
  // Found without echo or line editing, so that an answer typed ahead stays as typed.
  bool quiet = true;
  // The master does not block: a reader takes what is there, a typist waits for room.
  bool nonblockingMaster = false;
};

class Pty {
 public:
  explicit Pty(const PtyOptions& options = {}) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) Fail("posix_openpt");
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) Fail("grantpt/unlockpt");
    const char* name = ::ptsname(master);
    if (name == nullptr) Fail("ptsname");
    slaveName = name;
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    if (::ioctl(master, TIOCSWINSZ, &size) != 0) Fail("TIOCSWINSZ");
    if (options.nonblockingMaster && ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0)
      Fail("O_NONBLOCK");
    // Kept open here, so that the master reads EAGAIN rather than EIO between programs.
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) Fail(name);
    if (options.quiet) {
      struct termios t = Modes();
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
      if (::tcsetattr(slave, TCSANOW, &t) != 0) Fail("tcsetattr");
    }
    found = Modes();
  }
  Pty(Pty&& other) noexcept { *this = std::move(other); }
  Pty& operator=(Pty&& other) noexcept {
    if (this != &other) {
      Close();
      master = std::exchange(other.master, -1);
      slave = std::exchange(other.slave, -1);
      slaveName = std::move(other.slaveName);
      found = other.found;
    }
    return *this;
  }
  ~Pty() { Close(); }

  void Close() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
    master = slave = -1;
  }

  struct termios Modes() const {
    struct termios t {};
    if (::tcgetattr(slave, &t) != 0) Fail("tcgetattr");
    return t;
  }

  // Bytes typed on the terminal, as fast as the terminal takes them.
  void Type(const std::string& bytes) const {
    size_t at = 0;
    while (at < bytes.size()) {
      struct pollfd p {master, POLLOUT, 0};
      ::poll(&p, 1, 100);
      const ssize_t n = ::write(master, bytes.data() + at, bytes.size() - at);
      if (n > 0) at += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) Fail("type on the terminal");
    }
  }

  // What the program wrote so far: everything before a marker written behind it on the
  // slave side (waited for, however busy the machine). Throws, with what came, when the
  // marker does not come: the program left the terminal unable to show it.
  std::string Output() const {
    static const std::string kMarker = "\x01<end>";
    if (::write(slave, kMarker.data(), kMarker.size()) != ssize_t(kMarker.size())) Fail("write the end marker");
    std::string got;
    for (int waits = 0; waits < 60 && got.find(kMarker) == std::string::npos; ++waits) {
      struct pollfd p {master, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    const size_t at = got.find(kMarker);
    if (at == std::string::npos) throw std::runtime_error("the terminal's output has no end; it got: " + Shown(got));
    return got.substr(0, at);
  }

  // Bytes as a C string literal would show them.
  static std::string Shown(const std::string& bytes) {
    std::string s = "\"";
    for (const unsigned char c : bytes) {
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
        s += static_cast<char>(c);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
        s += escaped;
      }
    }
    return s + "\"";
  }

  int master = -1, slave = -1;
  std::string slaveName;
  struct termios found {};

 private:
  [[noreturn]] static void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), "pseudo-terminal: " + what);
  }
};

inline bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Whether input waits at fd, for the shell to read after the program.
inline bool InputWaiting(int fd) {
  int waiting = 0;
  struct pollfd p {fd, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0 || (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting != 0);
}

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
      struct pollfd p {master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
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

// A child's exit code once it ends, or `otherwise` when it did not exit.
inline int ExitCodeOf(pid_t child, int otherwise = -1) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return otherwise;
  return WEXITSTATUS(status);
}

// Runs shell(tty) in a child that plays a job-control shell: a session of its own with the
// pty as its controlling terminal (tty), SIGTTOU ignored so that it may hand the terminal
// on from the background. Returns the child's exit code, or -1 when it did not exit.
template <class Shell>
int RunJobControlShell(const Pty& pty, Shell shell) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::setsid();
    const int tty = ::open(pty.slaveName.c_str(), O_RDWR);
    if (tty < 0) ::_exit(10);
    ::signal(SIGTTOU, SIG_IGN);
    ::_exit(shell(tty));
  }
  return ExitCodeOf(child);
}

// job() in a child in a process group of its own, as a shell starts a job; its exit code
// is what job returns. The pid, or -1.
template <class Job>
pid_t StartJob(Job job) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::_exit(job());
  }
  if (pid > 0) ::setpgid(pid, pid);  // set on both sides, so that neither waits for the other
  return pid;
}

// The shell's part, on its controlling terminal tty: wait until the job stops (false when
// it ends instead), and continue it in the foreground (fg) or the background (bg).
inline bool WaitUntilStopped(pid_t job) {
  int status = 0;
  return ::waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status);
}
inline void ContinueInForeground(int tty, pid_t job) {
  ::tcsetpgrp(tty, job);
  ::kill(job, SIGCONT);
}
inline void ContinueInBackground(int tty, pid_t job) {
  ::tcsetpgrp(tty, ::getpgrp());
  ::kill(job, SIGCONT);
}
