// End-to-end terminal figures of the console's own program, run as a child on an 80x25
// pseudo-terminal with --log and --screen in a scratch folder:
//
//   pxgcon_bench PXGCON SCRATCH [IDLE_SECONDS] [MACHINE...]
//
// per machine (ibm and pc98-a000 unless named):
//   paste   a bracketed paste of 100 KB in 80-byte lines ended by CR: the time from its
//           first byte until the log holds every line, each checked;
//   scroll  10,000 lines of 77 characters that the program writes back as "< " and the
//           line (79 characters) after the prompt "> ", pasted at once and typed line by
//           line (each line's frame waited for): the bytes sent against the text the
//           program put on the screen, and the final screen (the terminal model fed every
//           byte sent beside the program's --screen file, and the last rows as expected);
//   key     letters and Backspaces typed one by one, each frame waited for: bytes and the
//           program's CPU per key;
//   idle    the program's CPU while it waits for a key.
//
// Exits non-zero only when the program fails; a missed target is printed as MISSED.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <thread>
#include <vector>

#include "bench/bench_files.h"
#include "bench/figures.h"
#include "tests/hosts/host_terminal_model.h"
#include "tests/support/pseudo_terminal.h"

namespace {

using namespace bench;

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr double kWaitSeconds = 60;  // longest wait for the program before it counts as hung

[[noreturn]] void FailRun(const std::string& what) {
  std::fprintf(stderr, "pxgcon_bench: %s\n", what.c_str());
  std::exit(1);
}

std::string LineOfText(int n, size_t length) {
  std::string line = std::to_string(n) + ": ";
  while (line.size() < length) line += static_cast<char>('a' + (n + line.size()) % 26);
  return line;
}

// The log line of an entered line: its bytes, CR LF, in hex, then " ;0D".
std::string LogLineOf(const std::string& line) {
  std::string s;
  char hex[4];
  for (unsigned char b : line + "\r\n") {
    std::snprintf(hex, sizeof hex, "%02X ", b);
    s += hex;
  }
  s.pop_back();
  return s + " ;0D";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// One run of the program on its own pseudo-terminal.
class Session {
 public:
  Session(const std::string& program, const std::string& machine, const std::string& folder)
      : folder_(folder), log_(folder + "/log"), screen_(folder + "/screen"), pty_({.columns = kColumns, .rows = kRows, .quiet = false, .nonblockingMaster = true}),
        reader_(pty_.master) {
    unlink(log_.c_str());
    unlink(screen_.c_str());
    const std::string err = folder + "/stderr";
    const std::string machineArg = "--machine=" + machine, logArg = "--log=" + log_,
                      screenArg = "--screen=" + screen_;
    pid_ = fork();
    if (pid_ < 0) Fail("fork");
    if (pid_ == 0) {
      setsid();
      const int fd = open(pty_.slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
      const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || fdErr < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 || dup2(fdErr, 2) < 0) _exit(126);
      setenv("TERM", "xterm", 1);  // a screen terminal
      execl(program.c_str(), program.c_str(), machineArg.c_str(), logArg.c_str(), screenArg.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (clock_getcpuclockid(pid_, &cpuClock_) != 0) Fail("clock_getcpuclockid");
    WaitForKeyWait(1);  // the first prompt drawn
    // The device-attributes request behind the key-protocol question is answered, as a
    // terminal does, before anything is typed; else the program's end waits for it.
    if (AllSent().find("\x1b[c") != std::string::npos) Type("\x1b[?62;22c");
  }
  ~Session() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (logFd_ >= 0) close(logFd_);
  }

  void Type(const std::string& bytes) { pty_.Type(bytes); }
  size_t Sent() const { return reader_.Total(); }
  std::string AllSent() { return reader_.Copy(); }
  const std::string& LogPath() const { return log_; }

  double CpuSeconds() const {
    timespec t{};
    if (clock_gettime(cpuClock_, &t) != 0) Fail("the program's CPU clock");
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }

  // Counts the log's lines as they come, reading only what was added since the last look.
  void WaitForLogLines(size_t lines) {
    const Clock::time_point start = Clock::now();
    while (logLines_ < lines) {
      if (Since(start) > kWaitSeconds) FailRun("the log did not reach " + std::to_string(lines) + " lines");
      if (logFd_ < 0) logFd_ = open(log_.c_str(), O_RDONLY | O_CLOEXEC);
      char buffer[65536];
      ssize_t n = logFd_ < 0 ? 0 : read(logFd_, buffer, sizeof buffer);
      if (n > 0) {
        logLines_ += static_cast<size_t>(std::count(buffer, buffer + n, '\n'));
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  // Waits until the program sleeps waiting for a key with its frame read off the terminal,
  // having sent at least `total` bytes since it started.
  void WaitForKeyWait(size_t total = 0) {
    const Clock::time_point start = Clock::now();
    for (;;) {
      if (Since(start) > kWaitSeconds) FailRun("the program did not come back to waiting for a key");
      const size_t before = Sent();
      if (before >= total && Sleeping() && Unread() == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (Sent() == before && Sleeping() && Unread() == 0) return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

  // Types ":quit" and Enter; the program's exit code and its --screen file.
  std::vector<std::string> Quit() {
    Type(":quit\r");
    const Clock::time_point start = Clock::now();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Since(start) > kWaitSeconds) FailRun("the program did not end on :quit");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      FailRun("the program ended with status " + std::to_string(status) + " (stderr in " + folder_ + ")");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its last bytes read
    return SplitLines(ReadWhole(screen_));
  }

 private:
  bool Sleeping() const {
    const std::string stat = ReadWhole("/proc/" + std::to_string(pid_) + "/stat");
    const size_t at = stat.rfind(')');
    return at != std::string::npos && at + 2 < stat.size() && stat[at + 2] == 'S';
  }
  int Unread() const {
    int n = 0;
    ioctl(pty_.master, FIONREAD, &n);
    return n;
  }

  std::string folder_, log_, screen_;
  Pty pty_;
  MasterReader reader_;
  pid_t pid_ = -1;
  clockid_t cpuClock_{};
  int logFd_ = -1;
  size_t logLines_ = 0;
};

void PasteFigure(const std::string& program, const std::string& machine, const std::string& folder) {
  constexpr int kLines = 1280;  // 80 bytes each with its CR: 100 KB
  std::vector<std::string> lines;
  std::string paste = "\x1b[200~";
  for (int n = 0; n < kLines; ++n) {
    lines.push_back(LineOfText(n, 79));
    paste += lines.back() + "\r";
  }
  paste += "\x1b[201~";
  Session s(program, machine, folder);
  const Clock::time_point start = Clock::now();
  std::thread typist([&] { s.Type(paste); });
  s.WaitForLogLines(kLines);
  const double seconds = Since(start);
  typist.join();
  const std::vector<std::string> log = SplitLines(ReadWhole(s.LogPath()));
  int right = 0;
  for (int n = 0; n < kLines && n < int(log.size()); ++n) right += log[size_t(n)] == LogLineOf(lines[size_t(n)]);
  s.WaitForKeyWait();
  s.Quit();
  std::printf("  paste of %zu bytes in %d lines: all logged after %.3f s, %d of %d log lines right\n",
              paste.size(), kLines, seconds, right, kLines);
  Target("paste of 100 KB logged, < 1", seconds, "s", seconds < 1.0 && right == kLines);
}

// The rows the session must end with: each line after the prompt and written back, then
// the prompt with ":quit".
bool EndsAsExpected(const std::vector<std::string>& screen, const std::vector<std::string>& lines) {
  size_t quitRow = screen.size();
  for (size_t r = 0; r < screen.size(); ++r)
    if (screen[r] == "> :quit") quitRow = r;
  if (quitRow == screen.size() || quitRow + 1 > lines.size() * 2) return false;
  for (size_t r = 0; r < quitRow; ++r) {
    const size_t fromEnd = quitRow - r;  // 1: the last line written back
    const std::string& line = lines[lines.size() - (fromEnd + 1) / 2];
    if (screen[r] != (fromEnd % 2 ? "< " : "> ") + line) return false;
  }
  return true;
}

// The terminal model's rows, trailing spaces cut, beside the program's own screen file.
// GCC 12 sees an overlapping copy in the model's inlined string assignments that cannot
// happen (its -Wrestrict false positive on std::string).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
int RowsUnlikeTheTerminal(const std::string& sent, const std::vector<std::string>& screen) {
  TerminalModel terminal(kColumns, kRows);
  terminal.Play(sent);
  int unlike = 0;
  for (int r = 0; r < kRows; ++r) {
    std::string row;
    for (int c = 0; c < kColumns; ++c) row += terminal.at(c, r).text;
    row.erase(row.find_last_not_of(' ') + 1);
    if (size_t(r) >= screen.size() || screen[size_t(r)] != row) ++unlike;
  }
  return unlike;
}
#pragma GCC diagnostic pop

void ScrollFigure(const std::string& program, const std::string& machine, const std::string& folder, bool pasted) {
  constexpr int kLines = 10000;
  std::vector<std::string> lines;
  for (int n = 0; n < kLines; ++n) lines.push_back(LineOfText(n, 77));
  Session s(program, machine, folder);
  const size_t before = s.Sent();
  const double cpu = s.CpuSeconds();
  const Clock::time_point start = Clock::now();
  if (pasted) {
    std::string paste = "\x1b[200~";
    for (const std::string& line : lines) paste += line + "\r";
    paste += "\x1b[201~";
    std::thread typist([&] { s.Type(paste); });
    s.WaitForLogLines(kLines);
    typist.join();
    s.WaitForKeyWait();
  } else {
    for (const std::string& line : lines) {
      const size_t sent = s.Sent();  // taken first: the frame may come before Type returns
      s.Type(line + "\r");
      s.WaitForKeyWait(sent + 1);
    }
  }
  const double seconds = Since(start), used = s.CpuSeconds() - cpu;
  const size_t sent = s.Sent() - before;
  const std::vector<std::string> screen = s.Quit();
  const std::string all = s.AllSent();
  // Per line: "< " + 77 characters + CR LF and the next prompt "> " through Output, the 77
  // typed characters drawn by the line editor.
  const size_t output = size_t(kLines) * (2 + 77 + 2 + 2), shown = size_t(kLines) * (2 + 77 + 77 + 2);
  std::printf("  %s: %d lines in %.3f s (%.3f s CPU); %zu bytes sent; %zu bytes through Output, "
              "%zu characters shown (with the editor's echo)\n",
              pasted ? "pasted at once" : "typed line by line, each frame waited for", kLines, seconds, used,
              sent, output, shown);
  std::printf("  bytes sent / Output bytes %.3f\n", double(sent) / double(output));
  const double ratio = double(sent) / double(shown);
  Target("bytes sent / characters shown, <= 1.3", ratio, "", ratio <= 1.3);
  const bool ends = EndsAsExpected(screen, lines);
  const int unlike = RowsUnlikeTheTerminal(all, screen);
  std::printf("  final screen: %s; the terminal model %s\n", ends ? "the last lines as expected" : "WRONG",
              unlike ? (std::to_string(unlike) + " row(s) UNLIKE the --screen file").c_str()
                     : "shows the --screen file");
}

void TypedKeyFigure(const std::string& program, const std::string& machine, const std::string& folder) {
  constexpr int kRounds = 3, kLetters = 70;
  Session s(program, machine, folder);
  size_t letterBytes = 0, backspaceBytes = 0;
  double letterCpu = 0, backspaceCpu = 0;
  for (int round = 0; round < kRounds; ++round)
    for (bool letters : {true, false})
      for (int i = 0; i < kLetters; ++i) {
        const size_t sent = s.Sent();
        const double cpu = s.CpuSeconds();
        s.Type(letters ? std::string(1, char('a' + i % 26)) : std::string("\x7f"));
        s.WaitForKeyWait(sent + 1);
        (letters ? letterBytes : backspaceBytes) += s.Sent() - sent;
        (letters ? letterCpu : backspaceCpu) += s.CpuSeconds() - cpu;
      }
  s.Quit();
  const int each = kRounds * kLetters;
  std::printf("  %d letters and %d Backspaces typed one by one, each frame waited for\n", each, each);
  std::printf("  per letter: %.1f bytes sent, %.1f us of the program's CPU\n", double(letterBytes) / each,
              letterCpu / each * 1e6);
  std::printf("  per Backspace: %.1f bytes sent, %.1f us of the program's CPU\n", double(backspaceBytes) / each,
              backspaceCpu / each * 1e6);
}

void IdleFigure(const std::string& program, const std::string& machine, const std::string& folder, double seconds) {
  Session s(program, machine, folder);
  const size_t sent = s.Sent();
  const double cpu = s.CpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double used = s.CpuSeconds() - cpu;
  const size_t bytes = s.Sent() - sent;
  s.Quit();
  std::printf("  waited %.1f s for a key: %.2f ms of CPU, %zu bytes sent meanwhile\n", seconds, used * 1e3, bytes);
  const double perTen = used * 10.0 / seconds * 1e3;
  Target("CPU over 10 s of waiting for a key, <= 50", perTen, "ms", perTen <= 50);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 3) {
    std::fprintf(stderr, "usage: pxgcon_bench PXGCON SCRATCH [IDLE_SECONDS] [MACHINE...]\n");
    return 2;
  }
  const std::string program = argv[1], folder = argv[2];
  const double idleSeconds = argc > 3 ? std::atof(argv[3]) : 10.0;
  std::vector<std::string> machines;
  for (int i = 4; i < argc; ++i) machines.push_back(argv[i]);
  if (machines.empty()) machines = {"ibm", "pc98-a000"};
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) Fail(folder);
  for (const std::string& machine : machines) {
    std::printf("%s on an 80x25 terminal, --machine=%s\n", program.c_str(), machine.c_str());
    PasteFigure(program, machine, folder);
    ScrollFigure(program, machine, folder, true);
    ScrollFigure(program, machine, folder, false);
    TypedKeyFigure(program, machine, folder);
    IdleFigure(program, machine, folder, idleSeconds);
  }
  return 0;
}
