// Terminal figures of the tool.
//
//   terminal_bench redraw
//     bytes that the terminal host's renderer sends for full 80x25 redraws and for
//     one-cell changes; a one-cell change may cost no more than a cursor move, an SGR
//     where the look changes, and the character itself;
//   terminal_bench host [IDLE_SECONDS]
//     the terminal host on a pseudo-terminal: 10,000 lines of 79 characters scrolling
//     through an 80x25 screen, written through Output, as cells and scrolls, and through the
//     DOS console (bytes sent against the text's, the final screen played through a
//     terminal model), keys typed one by one and echoed (bytes and CPU per key), a wait
//     for a key (CPU, and the timer ticks that came), and a bracketed paste of 100 KB in
//     80-byte lines read by a key-polling loop and by the console's line editor (its time);
//   terminal_bench startup TOOL FILE SCRATCH [RUNS]
//     the time of one run of the tool on a copy of FILE, on a pseudo-terminal that answers
//     the cursor-position query at once, and with no terminal, round by round, /bin/true
//     beside both.
//
// Exits non-zero only when a program fails; a missed target is printed as MISSED.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "base/machine_map.h"
#include "base/services.h"
#include "bench/bench_files.h"
#include "bench/figures.h"
#include "console/console.h"
#include "hardware/screen_info.h"
#include "hardware/video.h"
#include "hosts/screen_renderer.h"
#include "hosts/terminal_host.h"
#include "simulator/machine.h"
#include "tests/hosts/host_dos_keys.h"
#include "tests/hosts/host_terminal_model.h"
#include "tests/support/pseudo_terminal.h"

namespace {

using namespace bench;

// The terminal as its user has it (echo, line editing), its master never blocking the run.
constexpr PtyOptions kBenchTerminal{.quiet = false, .nonblockingMaster = true};

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr const char* kCommandFile = "pxg_temp.txt";
constexpr const char* kCursorQuery = "\x1b[6n";
// The top-left corner, as a terminal says it, and the device attributes asked behind it.
constexpr const char* kCursorAnswer = "\x1b[1;1R\x1b[?62;22c";
constexpr int kRunTimeoutMillis = 10000;

[[noreturn]] void FailRun(const std::string& what) {
  std::fprintf(stderr, "terminal_bench: %s\n", what.c_str());
  std::exit(1);
}

// Control bytes as a reader writes them; UTF-8 text stays as it is.
std::string Escaped(const std::string& bytes) {
  std::string s;
  for (unsigned char b : bytes) {
    if (b == 0x1B) s += "\\e";
    else if (b == '\r') s += "\\r";
    else if (b == '\n') s += "\\n";
    else if (b == '\b') s += "\\b";
    else if (b == '\a') s += "\\a";
    else if (b == '\\') s += "\\\\";
    else if (b < 0x20 || b == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      s += hex;
    } else {
      s += static_cast<char>(b);
    }
  }
  return s;
}

// ---------------------------------------------------------------------------------------
// Redraw

using Screen = std::vector<VisibleCell>;

VisibleCell& At(Screen& s, int col, int row) { return s[static_cast<size_t>(row) * kColumns + col]; }

// Printable ASCII that differs from cell to cell, in one attribute per row.
Screen AsciiScreen(uint8_t (*attrOfRow)(int)) {
  Screen s(static_cast<size_t>(kColumns) * kRows);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      At(s, c, r) = {static_cast<uint16_t>(0x21 + (r * 7 + c) % 94), attrOfRow(r), 0};
  return s;
}

uint8_t PlainAttr(int) { return 0x07; }
// Every row its own foreground and background, none of them the terminal's own.
uint8_t RowColourAttr(int row) { return static_cast<uint8_t>(((row % 7 + 1) << 4) | (8 + row % 8)); }

// Forty Shift-JIS hiragana (82 9F to 82 F1) per row, lead and trail byte in two cells.
Screen FullWidthScreen() {
  Screen s(static_cast<size_t>(kColumns) * kRows);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; c += 2) {
      At(s, c, r) = {0x82, 0x07, 0};
      At(s, c + 1, r) = {static_cast<uint16_t>(0x9F + (r * 3 + c / 2) % 83), 0x07, 0};
    }
  return s;
}

// The output as a reader scans it: escape sequences and line controls escaped, each run of
// text as <N> characters, cut after `width` bytes of sketch.
std::string Sketch(const std::string& bytes, size_t width) {
  std::string s;
  size_t i = 0;
  while (i < bytes.size() && s.size() < width) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      size_t j = i + 1;
      if (j < bytes.size() && bytes[j] == '[') {
        ++j;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      }
      j = std::min(j + 1, bytes.size());
      s += Escaped(bytes.substr(i, j - i));
      i = j;
    } else if (b < 0x20) {
      s += Escaped(bytes.substr(i, 1));
      ++i;
    } else {
      size_t characters = 0;
      while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 && bytes[i] != 0x7F) {
        if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) ++characters;  // not a UTF-8 tail
        ++i;
      }
      s += '<';
      s += std::to_string(characters);
      s += '>';
    }
  }
  if (i < bytes.size()) s += "...";
  return s;
}

struct FullRedraw {
  const char* name;
  Screen screen;
  size_t characterBytes;  // the UTF-8 of what the screen shows, nothing else
};

void ReportFullRedraws() {
  const FullRedraw cases[] = {
      {"80x25 text, one attribute", AsciiScreen(PlainAttr), kColumns * kRows},
      {"80x25 text, a colour per row", AsciiScreen(RowColourAttr), kColumns * kRows},
      {"80x25 full-width text", FullWidthScreen(), kColumns / 2 * kRows * 3},
  };
  std::printf("Full redraw (nothing known of the terminal; IBM attributes):\n");
  std::printf("%-30s %7s %9s %9s %9s  %s\n", "case", "bytes", "per cell", "text", "controls",
              "what is sent (<n> = n characters)");
  for (const FullRedraw& c : cases) {
    std::string out;
    RenderScreenChange(MachineFamily::IbmDosV, kColumns, kRows, nullptr, c.screen.data(), out);
    std::printf("%-30s %7zu %9.2f %9zu %9zd  %s\n", c.name, out.size(),
                static_cast<double>(out.size()) / (kColumns * kRows), c.characterBytes,
                static_cast<ssize_t>(out.size()) - static_cast<ssize_t>(c.characterBytes),
                Sketch(out, 60).c_str());
  }
}

// What a one-cell change sent, taken apart.
struct Taken {
  int moveRuns = 0;  // runs of cursor controls in a row count as one move
  int lastCupRow = -1, lastCupCol = -1;
  bool relativeMove = false;
  int sgrs = 0;
  int textRuns = 0;
  std::string text;
  bool unknown = false;  // anything else
};

Taken TakeApart(const std::string& bytes) {
  Taken t;
  bool inMove = false, inText = false;
  auto move = [&] {
    if (!inMove) ++t.moveRuns;
    inMove = true;
    inText = false;
  };
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      if (j >= bytes.size()) {
        t.unknown = true;
        break;
      }
      const std::string params = bytes.substr(i + 2, j - i - 2);
      const char final = bytes[j];
      if (final == 'm') {
        ++t.sgrs;
        inMove = inText = false;
      } else if (final == 'H') {
        move();
        int row = 1, col = 1;
        if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &row, &col);
        t.lastCupRow = row - 1;
        t.lastCupCol = col - 1;
      } else if (std::strchr("ABCDG", final)) {
        move();
        t.relativeMove = true;
      } else {
        t.unknown = true;
      }
      i = j + 1;
    } else if (b == '\r' || b == '\n' || b == '\b') {
      move();
      t.relativeMove = true;
      ++i;
    } else if (b >= 0x20 && b != 0x7F) {
      if (!inText) ++t.textRuns;
      inText = true;
      inMove = false;
      t.text += bytes[i];
      ++i;
    } else {
      t.unknown = true;
      ++i;
    }
  }
  return t;
}

struct CellChange {
  const char* name;
  Screen before, after;
  bool cursorThere;   // the terminal cursor stands on the changed cell
  int col, row;       // where the character starts
  std::string sgr;    // the SGR to the new look, where it differs from the terminal's present one
  std::string glyph;  // the character's UTF-8
};

// The most a change may send: a move unless the cursor is there, an SGR where needed, the
// character; and it must be exactly those, landing on the cell.
bool WithinRule(const CellChange& c, const std::string& out, size_t& limit) {
  const std::string cup = "\x1b[" + std::to_string(c.row + 1) + ";" + std::to_string(c.col + 1) + "H";
  limit = (c.cursorThere ? 0 : cup.size()) + c.sgr.size() + c.glyph.size();
  const Taken t = TakeApart(out);
  if (t.unknown || t.textRuns != 1 || t.text != c.glyph) return false;
  if (t.sgrs != (c.sgr.empty() ? 0 : 1)) return false;
  if (c.cursorThere) {
    if (t.moveRuns != 0) return false;
  } else if (t.moveRuns != 1 || t.relativeMove || t.lastCupRow != c.row || t.lastCupCol != c.col) {
    return false;  // with the cursor unknown only an absolute move can be right
  }
  return out.size() <= limit;
}

void ReportCellChanges() {
  constexpr int col = 39, row = 11;
  std::vector<CellChange> cases;
  {
    CellChange c{"same attribute", AsciiScreen(PlainAttr), {}, false, col, row, "", "B"};
    At(c.before, col, row).code = 'A';
    c.after = c.before;
    At(c.after, col, row).code = 'B';
    cases.push_back(c);
  }
  {
    CellChange c{"new attribute (1Eh)", AsciiScreen(PlainAttr), {}, false, col, row, "\x1b[93;44m", "B"};
    At(c.before, col, row).code = 'A';
    c.after = c.before;
    At(c.after, col, row) = {'B', 0x1E, 0};
    cases.push_back(c);
  }
  {
    CellChange c{"at the cursor", AsciiScreen(PlainAttr), {}, true, col, row, "", "B"};
    At(c.before, col, row).code = 'A';
    c.after = c.before;
    At(c.after, col, row).code = 'B';
    cases.push_back(c);
  }
  {
    // Only the trail byte changes, yet the whole character must be drawn again.
    CellChange c{"trail byte of a full-width", FullWidthScreen(), {}, false, col - 1, row, "",
                 "\xE3\x81\x84"};  // 82 A2, U+3044
    c.after = c.before;
    At(c.after, col, row).code = 0xA2;
    if (At(c.before, col, row).code == 0xA2) FailRun("the full-width case changes nothing");
    cases.push_back(c);
  }

  std::printf("\nOne-cell change on a full screen (80x25, the cell at column %d, row %d):\n",
              col + 1, row + 1);
  std::printf("%-30s %7s %7s %-7s  %s\n", "case", "bytes", "limit", "rule", "bytes sent");
  int missed = 0;
  for (const CellChange& c : cases) {
    std::string out;
    if (c.cursorThere) {
      ScreenRenderer r(MachineFamily::IbmDosV, kColumns, kRows, kColumns, kRows);
      r.AssumeShown(c.before.data());
      r.AssumeCursor(c.col, c.row);
      r.Render(c.after.data(), out);
    } else {
      RenderScreenChange(MachineFamily::IbmDosV, kColumns, kRows, c.before.data(), c.after.data(), out);
    }
    size_t limit = 0;
    const bool ok = WithinRule(c, out, limit);
    missed += ok ? 0 : 1;
    std::printf("%-30s %7zu %7zu %-7s  %s\n", c.name, out.size(), limit, ok ? "OK" : "MISSED",
                Escaped(out).c_str());
  }
  std::printf("(rule: one cursor move to the cell unless the cursor is on it, one SGR where the\n"
              " look changes (yellow on blue: \\e[93;44m), then the character and nothing else)\n");
  if (missed) std::printf("%d one-cell case(s) MISSED the rule\n", missed);
}

int Redraw() {
  ReportFullRedraws();
  ReportCellChanges();
  return 0;
}

// ---------------------------------------------------------------------------------------
// Start-up

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;  // fork to the end of wait
  int status = 0;
  int queries = 0;     // cursor-position queries answered
  std::string sent;    // what the program wrote to the terminal
  bool Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Reads what the master has; answers each cursor-position query as soon as it is complete.
void ReadMaster(const Pty& pty, Run& run, size_t& scanned) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pty.master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.sent.append(buffer, static_cast<size_t>(n));
    for (size_t at; (at = run.sent.find(kCursorQuery, scanned)) != std::string::npos;) {
      if (write(pty.master, kCursorAnswer, std::strlen(kCursorAnswer)) < 0) Fail("answer the query");
      ++run.queries;
      scanned = at + std::strlen(kCursorQuery);
    }
    const size_t keep = std::strlen(kCursorQuery) - 1;  // a query cut between two reads
    scanned = std::max(scanned, run.sent.size() > keep ? run.sent.size() - keep : 0);
  }
}

Run RunOnTerminal(const std::string& program, const std::string& folder, const Pty& pty) {
  Run run;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    setsid();
    const int fd = open(pty.slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
    if (fd < 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || chdir(folder.c_str()) != 0) _exit(126);
    if (fd > 2) close(fd);
    setenv("TERM", "xterm", 1);  // the terminal this bench plays
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The child's end, as a descriptor to poll beside the master.
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (exited < 0) Fail("pidfd_open");
  size_t scanned = 0;
  for (bool done = false; !done;) {
    pollfd fds[2] = {{pty.master, POLLIN, 0}, {exited, POLLIN, 0}};
    const int ready = poll(fds, 2, kRunTimeoutMillis);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      FailRun(program + " did not end within " + std::to_string(kRunTimeoutMillis) + " ms on the terminal");
    }
    if (fds[0].revents & POLLIN) ReadMaster(pty, run, scanned);
    done = (fds[1].revents & POLLIN) != 0;
  }
  ReadMaster(pty, run, scanned);  // what it wrote last
  if (waitpid(pid, &run.status, 0) != pid) Fail("waitpid");
  run.seconds = Since(start);
  close(exited);
  return run;
}

Run RunWithoutTerminal(const std::string& program, const std::string& folder, const std::string& err) {
  Run run;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    setsid();  // no controlling terminal, as under a batch job
    const int null = open("/dev/null", O_RDWR);
    const int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (null < 0 || fdErr < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(fdErr, 2) < 0 ||
        chdir(folder.c_str()) != 0)
      _exit(126);
    close(null);
    close(fdErr);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (waitpid(pid, &run.status, 0) != pid) Fail("waitpid");
  run.seconds = Since(start);
  return run;
}

struct Series {
  std::vector<double> seconds;
  double Mean() const {
    double sum = 0;
    for (double s : seconds) sum += s;
    return sum / static_cast<double>(seconds.size());
  }
  double Median() const {
    std::vector<double> t = seconds;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }
  double Best() const { return *std::min_element(seconds.begin(), seconds.end()); }
  double Worst() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

struct Startup {
  std::string tool, file, expected;
  std::string work, err;
  Pty pty{kBenchTerminal};
  std::string firstSent;
  bool sentAlike = true;

  void Check(const Run& run, const char* how) {
    const std::vector<std::string> left = FolderEntries(work);
    const bool converted = left.size() == 1 && left[0] == kCommandFile &&
                           ReadWhole(work + "/" + kCommandFile) == expected;
    if (!run.Succeeded() || !converted) {
      std::fprintf(stderr, "terminal_bench: %s %s failed (status %d, %zu files left, %s; stderr in %s)\n",
                   tool.c_str(), how, run.status, left.size(),
                   converted ? "file converted" : "file not as converted without a terminal", err.c_str());
      if (!run.sent.empty()) std::fprintf(stderr, "  it sent: %s\n", Escaped(run.sent).c_str());
      std::exit(1);
    }
  }

  void CheckTerminalGivenBack(const char* program) {
    termios now{};
    if (tcgetattr(pty.slave, &now) != 0) Fail("tcgetattr");
    if (!SameModes(now, pty.found)) FailRun(std::string(program) + " left the terminal modes changed");
    tcflush(pty.slave, TCIOFLUSH);  // nothing of one run reaches the next
  }

  Run ToolOnTerminal() {
    ResetFolder(work);
    CopyFile(file, work + "/" + kCommandFile);
    Run run = RunOnTerminal(tool, work, pty);
    Check(run, "on the terminal");
    if (run.queries == 0)
      FailRun(tool + " asked no cursor position: it did not run on the terminal host (sent: " +
              Escaped(run.sent) + ")");
    CheckTerminalGivenBack(tool.c_str());
    if (firstSent.empty()) firstSent = run.sent;
    else if (run.sent != firstSent) sentAlike = false;
    return run;
  }

  Run ToolWithoutTerminal() {
    ResetFolder(work);
    CopyFile(file, work + "/" + kCommandFile);
    Run run = RunWithoutTerminal(tool, work, err);
    Check(run, "without a terminal");
    return run;
  }

  Run TrueOnTerminal() {
    Run run = RunOnTerminal("/bin/true", work, pty);
    if (!run.Succeeded()) FailRun("/bin/true failed on the terminal");
    CheckTerminalGivenBack("/bin/true");
    return run;
  }

  Run TrueWithoutTerminal() {
    Run run = RunWithoutTerminal("/bin/true", work, err);
    if (!run.Succeeded()) FailRun("/bin/true failed");
    return run;
  }
};

int StartupFigures(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: terminal_bench startup TOOL FILE SCRATCH [RUNS]\n");
    return 2;
  }
  Startup s;
  s.tool = argv[2];
  s.file = argv[3];
  const std::string scratch = argv[4];
  const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 200;
  s.work = scratch + "/work";
  s.err = scratch + "/stderr";
  if (mkdir(s.work.c_str(), 0755) != 0 && errno != EEXIST) Fail(s.work);

  // What the tool makes of the file without a terminal is what it must make on one too.
  ResetFolder(s.work);
  CopyFile(s.file, s.work + "/" + kCommandFile);
  const Run reference = RunWithoutTerminal(s.tool, s.work, s.err);
  s.expected = ReadWhole(s.work + "/" + kCommandFile);
  if (!reference.Succeeded() || s.expected.empty() || s.expected == ReadWhole(s.file))
    FailRun(s.tool + " did not convert " + s.file + " (stderr in " + s.err + ")");

  PinToOneCore();
  Series onTerminal, without, trueOnTerminal, trueWithout;
  for (int i = 0; i < runs; ++i) {
    onTerminal.seconds.push_back(s.ToolOnTerminal().seconds);
    without.seconds.push_back(s.ToolWithoutTerminal().seconds);
    trueOnTerminal.seconds.push_back(s.TrueOnTerminal().seconds);
    trueWithout.seconds.push_back(s.TrueWithoutTerminal().seconds);
  }

  struct stat st{};
  stat(s.file.c_str(), &st);
  std::printf("\nStart-up on a %lld-byte command file, %d runs each, round by round\n"
              "(fork + exec + wait; on the terminal the cursor query answered at once):\n",
              static_cast<long long>(st.st_size), runs);
  std::printf("%-30s %9s %9s %9s %9s\n", "program", "mean ms", "median ms", "best ms", "worst ms");
  auto row = [](const char* name, const Series& r) {
    std::printf("%-30s %9.3f %9.3f %9.3f %9.3f\n", name, r.Mean() * 1e3, r.Median() * 1e3, r.Best() * 1e3,
                r.Worst() * 1e3);
  };
  row("pxgconv on a terminal", onTerminal);
  row("pxgconv without a terminal", without);
  row("/bin/true on a terminal", trueOnTerminal);
  row("/bin/true without a terminal", trueWithout);
  std::printf("pxgconv sent to the terminal (%zu bytes%s): %s\n", s.firstSent.size(),
              s.sentAlike ? ", every run alike" : ", first run; later runs differed",
              Escaped(s.firstSent).c_str());
  std::printf("every run converted the file and gave the terminal modes back\n");

  std::printf("\nTargets (mean of %d runs, one core):\n", runs);
  Target("start-up on a terminal, < 5", onTerminal.Mean() * 1e3, "ms", onTerminal.Mean() < 5e-3);
  Target("start-up without a terminal, < 3", without.Mean() * 1e3, "ms", without.Mean() < 3e-3);
  return 0;
}

// ---------------------------------------------------------------------------------------
// The terminal host as a console program drives it

// Collects what the program sends to the terminal, taken after a short quiet spell.
class Drain {
 public:
  explicit Drain(int master) : reader_(master) {}
  ~Drain() { Finish(); }
  std::string Take() {
    Settle();
    return reader_.Take();
  }
  void Finish() {
    if (finished_) return;
    Settle();
    reader_.Stop();
    finished_ = true;
  }

 private:
  void Settle() {
    for (size_t last = SIZE_MAX;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      const size_t total = reader_.Total();
      if (total == last) return;
      last = total;
    }
  }
  MasterReader reader_;
  bool finished_ = false;
};

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}


// Text at a cursor as the console's character output draws it: a cell at a time, the
// screen scrolled up a row when a line feed passes the bottom.
struct Writer {
  int col = 0, row = 0;
  void NewLine() {
    col = 0;
    if (row == kRows - 1) ScrollUp(0, 0, kColumns - 1, kRows - 1, 1);
    else ++row;
  }
  void Put(uint8_t code) {
    if (code == '\r') {
      NewLine();
    } else {
      PutCells(CellOffset(static_cast<uint8_t>(col), static_cast<uint8_t>(row)), code, 0x07, 1);
      if (++col == kColumns) NewLine();
    }
    SetHardwareCursor(static_cast<uint8_t>(col), static_cast<uint8_t>(row));
  }
};

std::string LineOfText(int n) {
  std::string line = std::to_string(n) + ": ";
  while (line.size() < 79) line += static_cast<char>('a' + (n + line.size()) % 26);
  return line;
}

struct HostRig {
  Pty pty{kBenchTerminal};
  Drain drain{pty.master};
  TerminalHost host;
  HostRig() {
    TerminalHost::Options options;
    options.inFd = options.outFd = pty.slave;
    options.consoleProgram = true;
    if (!host.Start(options)) Fail("the terminal host did not start");
    DetectMachine();
    host.Present();
    drain.Take();  // the start
  }
  ~HostRig() { host.Close(); }
};

bool FinalScreenIsRight(Machine& machine, const std::string& sent) {
  TerminalModel terminal(kColumns, kRows);
  terminal.Play(sent);
  std::vector<VisibleCell> cells(static_cast<size_t>(kColumns) * kRows);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) cells[size_t(r) * kColumns + c] = machine.Cell(uint16_t(c), uint16_t(r));
  const std::vector<ModelCell> want = ExpectedCells(machine.Family(), cells, kColumns, kRows);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c)
      if (!(terminal.at(c, r) == want[size_t(r) * kColumns + c])) return false;
  return true;
}

void ScrollFigures() {
  constexpr int kLines = 10000;
  enum class Path { Output, Cells, DosConsole };
  struct Way {
    const char* name;
    Path path;
    bool everyLine;
  };
  const Way ways[] = {
      {"through Output (the console's write statements)", Path::Output, false},
      {"through Output, drawn after every line", Path::Output, true},
      {"cells and scrolls", Path::Cells, false},
      {"cells and scrolls, drawn after every line", Path::Cells, true},
      {"through the DOS console", Path::DosConsole, false},
  };
  for (const Way& way : ways) {
    HostRig rig;
    if (way.path == Path::Output) {
      exitProc = nullptr;
      ConsoleStart();
    }
    // The screen starts cleared: the terminal model starts so too.
    std::string sent = "\x1b[H\x1b[2J";
    const size_t before = sent.size();
    Writer w;
    size_t text = 0;
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < kLines; ++n) {
      const std::string line = LineOfText(n);
      text += line.size();
      if (way.path == Path::Output) {
        WriteText(StandardOutput(), line + "\r\n");  // one write statement per line
      } else if (way.path == Path::DosConsole) {
        const std::string bytes = line + "\r\n";
        WriteConsoleDevice(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      } else {
        for (char c : line) w.Put(static_cast<uint8_t>(c));
        w.NewLine();
        SetHardwareCursor(0, static_cast<uint8_t>(w.row));
      }
      if (way.everyLine) rig.host.Present();  // as if each line came after a wait
    }
    rig.host.Present();
    const double seconds = Since(start);
    sent += rig.drain.Take();
    const double ratio = double(sent.size() - before) / double(text);
    std::printf("  %s: %d lines of 79 in %.3f s, %zu bytes sent for %zu of text\n", way.name, kLines, seconds,
                sent.size() - before, text);
    Target("bytes sent / text bytes, <= 1.3", ratio, "", ratio <= 1.3);
    const bool right = FinalScreenIsRight(*rig.host.machine(), sent);
    std::printf("  final screen on the terminal model: %s\n", right ? "right" : "WRONG");
  }
}

void TypedKeyFigures() {
  HostRig rig;
  constexpr int kKeys = 400;
  std::atomic<bool> done{false};
  std::thread typist([&] {
    for (int i = 0; i < kKeys && !done; ++i) {
      rig.pty.Type(std::string(1, static_cast<char>('a' + i % 26)));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  Writer w;
  const double cpu = ThreadCpuSeconds();
  int got = 0;
  while (got < kKeys) {
    const int k = PollDosKey();
    if (k < 0) continue;
    w.Put(static_cast<uint8_t>(k));
    ++got;
  }
  const double used = ThreadCpuSeconds() - cpu;
  done = true;
  typist.join();
  rig.host.Present();
  const std::string sent = rig.drain.Take();
  std::printf("  %d keys typed 3 ms apart and echoed\n", kKeys);
  Target("bytes sent per typed key", double(sent.size()) / kKeys, "", true);
  Target("CPU per typed key, us", used / kKeys * 1e6, "us", true);
}

void IdleFigures(double seconds) {
  HostRig rig;
  Machine& m = *rig.host.machine();
  const FarPtr at = kIbmTimerTicksRef;
  auto ticks = [&] {
    return m.ReadWord(at.segment, at.offset) | uint32_t{m.ReadWord(at.segment, static_cast<uint16_t>(at.offset + 2))} << 16;
  };
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    rig.pty.Type("x");
  });
  const uint32_t ticksBefore = ticks();
  const double cpu = ThreadCpuSeconds();
  const Clock::time_point start = Clock::now();
  while (PollDosKey() < 0) {
  }
  const double used = ThreadCpuSeconds() - cpu, waited = Since(start);
  const uint32_t came = ticks() - ticksBefore;
  typist.join();
  std::printf("  waited %.2f s for a key: %.1f ms of CPU; %u timer ticks came, %.0f were due\n", waited, used * 1e3,
              came, waited * 1e6 / kIbmTickMicros);
  const double perTen = used * 10.0 / waited * 1e3;
  Target("CPU over 10 s of waiting for a key, <= 50", perTen, "ms", perTen <= 50);
}

void PasteFigures() {
  constexpr int kLines = 1280;  // 80 bytes each: 100 KB
  std::string paste = "\x1b[200~";
  for (int n = 0; n < kLines; ++n) paste += LineOfText(n) + "\r";
  paste += "\x1b[201~";
  for (bool editor : {false, true}) {
    HostRig rig;
    if (editor) {
      exitProc = nullptr;
      ConsoleStart();
    }
    Writer w;
    int lines = 0;
    size_t bytes = 0;
    const Clock::time_point start = Clock::now();
    std::thread typist([&] { rig.pty.Type(paste); });
    while (lines < kLines) {
      if (editor) {  // each line through the console's line editor, as a program reads Input
        Str255 line;
        ReadLine(StandardInput(), line);
        bytes += line.size() + 1;
        ++lines;
        continue;
      }
      const int k = PollDosKey();
      if (k < 0) continue;
      w.Put(static_cast<uint8_t>(k));
      ++bytes;
      if (k == '\r') ++lines;
    }
    const double seconds = Since(start);
    typist.join();
    std::printf("  a paste of %zu bytes in %d lines, %zu bytes read %s\n", paste.size(), kLines, bytes,
                editor ? "as lines through the line editor" : "by a loop that polls keys and echoes them");
    Target("paste of 100 KB read, < 1", seconds, "s", seconds < 1.0 && bytes == size_t(kLines) * 80);
  }
}

int HostFigures(int argc, char** argv) {
  const double idleSeconds = argc >= 3 ? std::atof(argv[2]) : 10.0;
  ScrollFigures();
  TypedKeyFigures();
  IdleFigures(idleSeconds);
  PasteFigures();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2 && std::strcmp(argv[1], "redraw") == 0) return Redraw();
  if (argc >= 2 && std::strcmp(argv[1], "startup") == 0) return StartupFigures(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "host") == 0) return HostFigures(argc, argv);
  std::fprintf(stderr, "usage: terminal_bench redraw | host [IDLE_SECONDS] | startup TOOL FILE SCRATCH [RUNS]\n");
  return 2;
}
