// The terminal given back at every end (restore, exit chain, signals), and the terminal
// host on a pseudo-terminal: what a tool's run sends, cells drawn in place, the cursor,
// the bell and the keys; the headless host's report after the end.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "base/services.h"
#include "hardware/attributes.h"
#include "hardware/screen_info.h"
#include "hardware/timer.h"
#include "hardware/video.h"
#include "hosts/headless_host.h"
#include "hosts/terminal_host.h"
#include "hosts/terminal_restore.h"
#include "runtime/program.h"
#include "tests/hosts/host_dos_keys.h"
#include "tests/hosts/host_pty.h"

namespace {

TEST(HostRestore, PutsBackExactlyWhatWasChangedOnce) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  TerminalRestore notATerminal;
  EXPECT_FALSE(notATerminal.Take(pipeFds[0], pipeFds[1]));
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);

  Pty pty;
  TerminalRestore restore;
  ASSERT_TRUE(restore.Take(pty.slave, pty.slave));
  ASSERT_TRUE(restore.EnterRawMode());
  const struct termios raw = pty.Modes();
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
  restore.NoteStyleChanged(true);
  restore.NoteCursorShaped(true);
  restore.NoteCursorHidden(true);
  restore.NoteAlternateScreen(true);
  restore.NoteKeyProtocol(true);
  restore.Restore();
  EXPECT_FALSE(restore.active());
  EXPECT_TRUE(SameModes(pty.Modes(), pty.found));
  restore.Restore();
  EXPECT_EQ(pty.Output(), "\x1b[0m\x1b[0 q\x1b[?25h\x1b[<u\x1b[?2004l\x1b[?1049l") << "the second restore sends nothing";

  TerminalRestore quiet;  // nothing changed: nothing to send
  ASSERT_TRUE(quiet.Take(pty.slave, pty.slave));
  quiet.EnterRawMode();
  quiet.Restore();
  EXPECT_EQ(pty.Output(), "");
  EXPECT_TRUE(SameModes(pty.Modes(), pty.found));
}

Pty* chainPty = nullptr;
TerminalRestore* chainRestore = nullptr;

void HaltWithTheTerminalRaw() {
  chainRestore->Take(chainPty->slave, chainPty->slave);
  chainRestore->EnterRawMode();
  chainRestore->NoteCursorHidden(true);
  Halt(3);
}

TEST(HostRestore, TheExitChainGivesTheTerminalBack) {
  Pty pty;
  TerminalRestore restore;
  chainPty = &pty;
  chainRestore = &restore;
  const char* argv[] = {"prog"};
  EXPECT_EQ(RunProgram(1, argv, HaltWithTheTerminalRaw), 3);
  EXPECT_FALSE(restore.active());
  EXPECT_TRUE(SameModes(pty.Modes(), pty.found));
  EXPECT_EQ(pty.Output(), "\x1b[?25h");
  // A second run installs the exit procedure again.
  EXPECT_EQ(RunProgram(1, argv, HaltWithTheTerminalRaw), 3);
  EXPECT_TRUE(SameModes(pty.Modes(), pty.found));
  EXPECT_EQ(pty.Output(), "\x1b[?25h");
}

// In a child: the terminal taken and raw, the cursor hidden.
void TakeTheTerminalRaw(TerminalRestore& restore, const Pty& pty) {
  restore.Take(pty.slave, pty.slave);
  restore.EnterRawMode();
  restore.NoteCursorHidden(true);
}

TEST(HostRestore, SignalsGiveTheTerminalBackThenEndTheProcess) {
  // Every signal whose default ends the process: a broken log pipe, a file too large, a
  // user's signal, a timer, a real-time signal.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                  SIGXCPU, SIGIO, SIGPWR, SIGSYS, SIGABRT, SIGTRAP, SIGRTMIN, SIGRTMAX}) {
    Pty pty;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TerminalRestore restore;
      TakeTheTerminalRaw(restore, pty);
      restore.NoteCursorShaped(true);
      ::raise(sig);
      ::_exit(99);  // not reached: the signal ends the process
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << sig;
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), sig);
    }
    EXPECT_TRUE(SameModes(pty.Modes(), pty.found)) << sig;
    EXPECT_EQ(pty.Output(), "\x1b[0 q\x1b[?25h") << sig;
  }
}

// A fault of the program's own (a sanitizer may report it first): the terminal is back
// before the process ends.
TEST(HostRestore, AFaultGivesTheTerminalBack) {
  Pty pty;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);  // the sanitizer's report
    ::dup2(quiet, STDERR_FILENO);
    TerminalRestore restore;
    TakeTheTerminalRaw(restore, pty);
    volatile int* nowhere = nullptr;
    if (::getpid() != 0) nowhere = reinterpret_cast<volatile int*>(static_cast<uintptr_t>(16));
    *nowhere = 1;
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 99);
  EXPECT_TRUE(SameModes(pty.Modes(), pty.found));
  EXPECT_EQ(pty.Output().substr(0, 6), "\x1b[?25h");
}

// In a child: the terminal taken raw, then a stop. Continued: 0 when the terminal is raw
// again and the host hears of the return.
int StopAndComeBack(const Pty& pty) {
  TerminalRestore restore;
  TakeTheTerminalRaw(restore, pty);
  ::raise(SIGTSTP);
  struct termios t {};
  ::tcgetattr(pty.slave, &t);
  const TerminalRestore::Events e = restore.TakeEvents();
  const bool ok = (t.c_lflag & ICANON) == 0 && e.resumed && e.retaken;
  restore.Restore();
  return ok ? 0 : 1;
}

TEST(HostRestore, AStopGivesTheTerminalBackAndAContinueTakesItAgain) {
  Pty pty;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setpgid(0, 0);  // a job of its own, as a shell starts it
    ::_exit(StopAndComeBack(pty));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP) << "stopped by the stop the shell asked for, so it says \"Stopped\"";
  EXPECT_TRUE(SameModes(pty.Modes(), pty.found)) << "the shell's modes while stopped";
  EXPECT_EQ(pty.Output(), "\x1b[?25h");
  ::kill(child, SIGCONT);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameModes(pty.Modes(), pty.found));
}

// A job-control shell in a child: the pty as its controlling terminal, the program a job
// in a process group of its own, stopped, continued in the background (bg) and then in the
// foreground (fg). The exit code says what the shell saw.
int BackgroundThenForeground(const Pty& pty) {
  ::setsid();
  const int tty = ::open(::ptsname(pty.master), O_RDWR);
  if (tty < 0) return 10;
  ::signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal on from the background too
  const pid_t job = ::fork();
  if (job == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(tty, ::getpgrp());
    ::_exit(StopAndComeBack(pty));
  }
  ::setpgid(job, job);
  int status = 0;
  if (::waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) return 11;
  ::tcsetpgrp(tty, ::getpgrp());
  ::kill(job, SIGCONT);  // bg
  if (::waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) return 12;  // stopped again
  if (!SameModes(pty.Modes(), pty.found)) return 13;  // the shell's modes stay
  ::tcsetpgrp(tty, job);
  ::kill(job, SIGCONT);  // fg
  if (::waitpid(job, &status, 0) != job || !WIFEXITED(status)) return 14;
  return WEXITSTATUS(status);
}

TEST(HostRestore, AContinueInTheBackgroundLeavesTheTerminalToTheShell) {
  Pty pty;
  const pid_t shell = ::fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) ::_exit(BackgroundThenForeground(pty));
  int status = 0;
  ASSERT_EQ(::waitpid(shell, &status, 0), shell);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "12: it ran on in the background; 1: not taken again in the foreground";
  EXPECT_EQ(pty.Output(), "\x1b[?25h\x1b[?25h") << "given back at the stop and at the end, nothing between";
  EXPECT_TRUE(SameModes(pty.Modes(), pty.found));
}

TEST(HostRestore, AnIgnoredHangUpStaysIgnored) {
  Pty pty;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);  // as under nohup
    TerminalRestore restore;
    restore.Take(pty.slave, pty.slave);
    restore.EnterRawMode();
    ::raise(SIGHUP);
    restore.Restore();
    ::_exit(7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// A terminal host on the pseudo-terminal, whose terminal answers the cursor query with
// `report` and the answer to the device-attributes request behind it.
struct HostRig {
  explicit HostRig(const std::string& report = "\x1b[5;3R", int columns = 80, int rows = 25) : pty(columns, rows) {
    TerminalHost::Options options;
    options.inFd = options.outFd = pty.slave;
    options.answerMillis = 60000;  // answered as soon as asked, however busy the machine
    SlowTerminal answering(pty, 0, report + "\x1b[?62;22c");
    started = host.Start(options);
    answering.Join();
    asked = answering.read;
  }
  ~HostRig() { host.Close(); }
  // Polls the DOS console for a key the way a program does; 0xFFFF when none came.
  uint16_t PollKey(int polls = 400) {
    for (int i = 0; i < polls; ++i)
      if (const int k = PollDosKey(); k >= 0) return static_cast<uint16_t>(k);
    return 0xFFFF;
  }
  Pty pty;
  TerminalHost host;
  bool started = false;
  std::string asked;  // what the terminal read before it answered: the query
};

TEST(HostTerminal, AToolThatShowsNothingSendsOnlyTheQueryAndTheProbe) {
  HostRig rig;
  ASSERT_TRUE(rig.started);
  EXPECT_TRUE(rig.host.cursorAnswered());
  DetectMachine();
  EXPECT_EQ(screenInfo.isIbmDosV, 1);
  EXPECT_EQ(screenInfo.columns, 80);
  EXPECT_EQ(screenInfo.rows, 25);
  uint8_t col = 0, row = 0;
  GetHardwareCursor(col, row);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(row, 4);
  rig.host.Stop();
  EXPECT_EQ(rig.asked + rig.pty.Output(), "\x1b[6n\x1b[c \b");
  EXPECT_TRUE(SameModes(rig.pty.Modes(), rig.pty.found));
}

// A command typed ahead for the shell while the tool starts is the shell's: the tool
// reads none of it and asks nothing (the answer would come behind those keys); a line
// and a line begun are both left as typed.
TEST(HostTerminal, KeysTypedAheadOfAToolAreLeftForTheShell) {
  for (const std::string typed : {"ls -l\n", "echo hi\nl"}) {
    Pty pty;
    pty.Type(typed);
    struct pollfd p {pty.slave, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1) << "typed ahead";
    TerminalHost host;
    TerminalHost::Options options;
    options.inFd = options.outFd = pty.slave;
    ASSERT_TRUE(host.Start(options));
    EXPECT_FALSE(host.cursorAnswered());
    DetectMachine();
    host.Stop();
    EXPECT_EQ(pty.Output(), " \b") << "no query, only the probe";
    EXPECT_TRUE(SameModes(pty.Modes(), pty.found));
    ASSERT_TRUE(InputWaiting(pty.slave)) << "nothing left for the shell of " << testing::PrintToString(typed);
    std::string left(64, '\0');
    const ssize_t n = ::read(pty.slave, left.data(), left.size());
    EXPECT_EQ(left.substr(0, static_cast<size_t>(std::max<ssize_t>(n, 0))), typed) << "left for the shell";
    host.Close();
  }
}

TEST(HostTerminal, TheMachineTakesTheTerminalsSize) {
  HostRig rig("\x1b[1;1R", 132, 43);
  ASSERT_TRUE(rig.started);
  DetectMachine();
  EXPECT_EQ(screenInfo.columns, 132);
  EXPECT_EQ(screenInfo.rows, 43);
}

TEST(HostTerminal, WithoutAnAnswerTheCursorStaysWhereItIs) {
  Pty pty;
  TerminalHost host;
  TerminalHost::Options options;
  options.inFd = options.outFd = pty.slave;
  options.answerMillis = 0;
  ASSERT_TRUE(host.Start(options));
  EXPECT_FALSE(host.cursorAnswered());
  DetectMachine();
  host.Stop();
  EXPECT_EQ(pty.Output(), "\x1b[6n\x1b[c \b");
  host.Close();
}

// The cursor query over a slow link: the answers are read however late they come within
// the deadline, and read away when they come after it; nothing of them is left for the
// shell, and nothing but the query and the probe reaches the terminal. Without the
// cursor's place the cursor is not moved at all.
TEST(HostTerminal, ASlowTerminalsAnswersAreNeverLeftBehind) {
  struct Link {
    const char* name;
    int delayMillis;  // -1: never
    bool late;        // the host stops waiting first; the answers come during the run
    bool answered;
  };
  const Link links[] = {
      {"at once", 0, false, true},
      {"after 300 ms", 300, false, true},
      {"never", -1, false, false},
      {"after the deadline", -1, true, false},
  };
  for (const Link& link : links) {
    Pty pty;
    SlowTerminal terminal(pty, link.delayMillis);
    TerminalHost host;
    TerminalHost::Options options;
    options.inFd = options.outFd = pty.slave;
    if (link.late) options.answerMillis = 0;
    ASSERT_TRUE(host.Start(options)) << link.name;
    EXPECT_EQ(host.cursorAnswered(), link.answered) << link.name;
    terminal.Join();
    if (link.late) {
      pty.Type(SlowTerminal::kAnswers);
      struct pollfd p {pty.slave, POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 30000), 1) << "the answers reach the program's side";
    }
    const MachineCursor start = host.machine()->Cursor();
    DetectMachine();
    const MachineCursor end = host.machine()->Cursor();
    EXPECT_EQ(end.col, start.col) << link.name;
    EXPECT_EQ(end.row, start.row) << link.name;
    if (link.answered) {
      EXPECT_EQ(end.col, 2) << link.name;
      EXPECT_EQ(end.row, 4) << link.name;
    }
    host.Stop();
    EXPECT_EQ(terminal.read + pty.Output(), "\x1b[6n\x1b[c \b") << link.name;
    EXPECT_FALSE(InputWaiting(pty.slave)) << link.name << ": left for the shell";
    EXPECT_TRUE(SameModes(pty.Modes(), pty.found)) << link.name;
    host.Close();
  }
}

TerminalHost* chainHost = nullptr;
const Pty* answeredPty = nullptr;
bool chainConsoleProgram = false;

// Takes the terminal, asks its question (the cursor's place, or the key protocol), and
// ends through the exit chain once the answers, too late for the run, are there.
void EndWithTheAnswersStillAwaited() {
  TerminalHost::Options options;
  options.inFd = options.outFd = answeredPty->slave;
  options.consoleProgram = chainConsoleProgram;
  options.answerMillis = 0;  // the end does not wait: the answers are there
  if (!chainHost->Start(options)) Halt(2);
  DetectMachine();
  if (chainConsoleProgram) PollDosKey();
  answeredPty->Type(chainConsoleProgram ? "\x1b[?27u\x1b[?62;22c" : SlowTerminal::kAnswers);
  struct pollfd p {answeredPty->slave, POLLIN, 0};
  if (::poll(&p, 1, 30000) != 1) Halt(3);
  Halt(0);
}

// A program's end runs the exit chain, not the host's own stop: late answers are read
// away there too, for a tool after its conversion and for a console program that ends
// before its question is answered.
TEST(HostTerminal, AnswersAfterTheDeadlineAreReadAwayAtTheProgramsEnd) {
  for (const bool consoleProgram : {false, true}) {
    Pty pty;
    TerminalHost host;
    chainHost = &host;
    answeredPty = &pty;
    chainConsoleProgram = consoleProgram;
    const char* argv[] = {"prog"};
    EXPECT_EQ(RunProgram(1, argv, EndWithTheAnswersStillAwaited), 0) << consoleProgram;
    EXPECT_FALSE(host.running());
    EXPECT_FALSE(InputWaiting(pty.slave)) << "left for the shell; a console program: " << consoleProgram;
    EXPECT_TRUE(SameModes(pty.Modes(), pty.found));
    host.Close();
  }
}

// In a forked child, a program on the terminal host that signals `ready`, waits for `go`,
// then polls for keys (the host takes the signals' events there) and ends.
struct HostChild {
  HostChild(const Pty& pty, bool consoleProgram, int pollsBefore = 3) {
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    pid = ::fork();
    if (pid != 0) return;
    ::setpgid(0, 0);
    TerminalHost host;
    TerminalHost::Options options;
    options.inFd = options.outFd = pty.slave;
    options.consoleProgram = consoleProgram;
    // A tool's query is answered as soon as it is asked, however busy the machine; a
    // console program's question gets no answer.
    options.answerMillis = consoleProgram ? 0 : 60000;
    if (!host.Start(options)) ::_exit(2);
    DetectMachine();
    for (int i = 0; i < pollsBefore; ++i) PollDosKey();
    if (::write(ready[1], "r", 1) != 1) ::_exit(3);
    char c = 0;
    ssize_t n;
    do n = ::read(go[0], &c, 1);
    while (n < 0 && errno == EINTR);
    // As the console's end does: the key line's cursor away and back, the start's shape.
    uint8_t col = 0, row = 0;
    GetHardwareCursor(col, row);
    SetHardwareCursor(0, 24);
    SetHardwareCursor(col, row);
    SetCursorShape(0x0607);
    for (int i = 0; i < 3; ++i) PollDosKey();
    host.Stop();
    ::_exit(0);
  }
  bool Ready() {
    struct pollfd p {ready[0], POLLIN, 0};
    char c = 0;
    return ::poll(&p, 1, 30000) == 1 && ::read(ready[0], &c, 1) == 1;
  }
  // Stopped by SIGTSTP as a shell's Ctrl-Z does it, then continued.
  void StopAndContinue(const std::function<void()>& whileStopped = {}) {
    ::kill(pid, SIGTSTP);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    if (whileStopped) whileStopped();
    ::kill(pid, SIGCONT);
  }
  int End() {
    EXPECT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid = -1;
  int ready[2] = {-1, -1}, go[2] = {-1, -1};
};

// A tool shows nothing, whatever happens to the terminal while it runs: a resize, a stop
// and the return leave the user's text and cursor alone.
TEST(HostTerminal, AResizeOrAStopWhileAToolRunsSendsNothing) {
  Pty pty;
  SlowTerminal answering(pty, 0, "\x1b[1;3R\x1b[?62c");  // "AB" before the prompt's end, the cursor after it
  HostChild child(pty, false);
  ASSERT_GE(child.pid, 0);
  ASSERT_TRUE(child.Ready());
  answering.Join();
  EXPECT_EQ(answering.read + pty.Output(), "\x1b[6n\x1b[c \b");
  struct winsize size {};
  size.ws_col = 40;
  size.ws_row = 10;
  ::ioctl(pty.master, TIOCSWINSZ, &size);
  ::kill(child.pid, SIGWINCH);
  child.StopAndContinue();
  size.ws_col = 80;
  size.ws_row = 25;
  ::ioctl(pty.master, TIOCSWINSZ, &size);
  ::kill(child.pid, SIGWINCH);
  EXPECT_EQ(child.End(), 0);
  EXPECT_EQ(pty.Output(), "") << "a tool sends nothing but its probe";
  EXPECT_TRUE(SameModes(pty.Modes(), pty.found));
}

// The key protocol is a stack on the terminal: a stop right after the program pushed it
// pops it once, the return pushes it once more, and the end pops it: none is left.
TEST(HostTerminal, AStopRightAfterTheStartLeavesNoKeyProtocolPushed) {
  Pty pty;
  HostChild child(pty, true, 1);  // the first poll asks for the key protocol
  ASSERT_GE(child.pid, 0);
  ASSERT_TRUE(child.Ready());
  std::string out;
  child.StopAndContinue([&] {
    out += pty.Output();
    EXPECT_TRUE(SameModes(pty.Modes(), pty.found)) << "the shell's modes while stopped";
  });
  const std::string whileStopped = out;
  EXPECT_EQ(child.End(), 0);
  out += pty.Output();
  auto depth = [](const std::string& bytes) {
    int d = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes.compare(i, 6, "\x1b[>27u") == 0) ++d;
      if (bytes.compare(i, 4, "\x1b[<u") == 0) d = std::max(0, d - 1);
    }
    return d;
  };
  EXPECT_EQ(depth(whileStopped), 0) << testing::PrintToString(whileStopped);
  EXPECT_NE(whileStopped.find("\x1b[>27u"), std::string::npos) << "pushed before the stop";
  EXPECT_EQ(depth(out), 0) << testing::PrintToString(out);
  EXPECT_TRUE(SameModes(pty.Modes(), pty.found));
}

TEST(HostTerminal, CellsCursorAndBellReachTheTerminal) {
  HostRig rig;
  ASSERT_TRUE(rig.started);
  DetectMachine();
  InitClockConstants();
  rig.host.Present();
  rig.pty.Output();  // the query and the probe

  PutCells(CellOffset(0, 0), 'A', 0x1E, 1);
  EXPECT_EQ(rig.pty.Output(), "") << "nothing before a point of drawing";
  rig.host.Present();
  EXPECT_EQ(rig.pty.Output(), "\x1b[H\x1b[93;44mA\x1b[5;3H") << "drawn, then the cursor back";
  PutCells(CellOffset(2, 4), 0x82, 0x07, 1);
  rig.host.Present();
  PutCells(CellOffset(3, 4), 0xA0, 0x07, 1);
  rig.host.Present();
  // The lead byte alone is no character yet; with its trail byte the pair is one.
  EXPECT_EQ(rig.pty.Output(), "\x1b[m \b\xE3\x81\x82\x1b[3G");
  SetCursorShape(kHiddenCursorShape);
  rig.host.Present();
  EXPECT_EQ(rig.pty.Output(), "\x1b[?25l");
  SetCursorShape(0x0007);
  rig.host.Present();
  EXPECT_EQ(rig.pty.Output(), "\x1b[?25h\x1b[1 q");
  SetCursorShape(0x0607);  // the shape found at the start, now shown as what it is
  rig.host.Present();
  EXPECT_EQ(rig.pty.Output(), "\x1b[3 q");
  SetHardwareCursor(10, 0);
  SetHardwareCursor(3, 3);
  rig.host.Present();
  EXPECT_EQ(rig.pty.Output(), "\x1b[4;4H") << "only where the cursor ended";
  SetHardwareCursor(10, 0);
  rig.host.Present();
  EXPECT_EQ(rig.pty.Output(), "\x1b[1;11H");
  SetHardwareCursor(20, 7);
  SetHardwareCursor(10, 0);
  rig.host.Present();
  EXPECT_EQ(rig.pty.Output(), "") << "a move that ends where it began sends nothing";
  ToneOn(1760);
  ToneOff();
  Registers bel;
  bel.setAh(0x06);
  bel.setDl(0x07);
  Intr(0x21, bel);
  EXPECT_EQ(rig.pty.Output(), "\a\a") << "one bell per tone, one per BEL, at once";
  PutCells(CellOffset(5, 5), 'x', 0x4F, 1);
  rig.host.Stop();
  EXPECT_EQ(rig.pty.Output(), "\x1b[6;6H\x1b[97;41mx\x1b[1;11H\x1b[0m\x1b[0 q");
  EXPECT_TRUE(SameModes(rig.pty.Modes(), rig.pty.found));
  PutCells(CellOffset(6, 5), 'y', 0x07, 1);
  EXPECT_EQ(rig.pty.Output(), "") << "nothing is drawn after the end";
}

TEST(HostTerminal, ConsoleBytesGoRawAndTheRestIsDrawnFromTheCells) {
  HostRig rig;
  ASSERT_TRUE(rig.started);
  DetectMachine();
  rig.host.Present();
  rig.pty.Output();
  const uint8_t text[] = {'o', 'k', 0x07, '!', 0x82, 0xA0, 'z'};
  WriteConsoleDevice(text, sizeof text);
  rig.host.Present();
  // The bell rung, "ok!" as it is, the Shift-JIS pair and what follows drawn as UTF-8.
  EXPECT_EQ(rig.pty.Output(), "\aok!\xE3\x81\x82z");
  rig.host.Stop();
  const uint8_t report[] = {'R', '\r', '\n'};
  WriteConsoleDevice(report, sizeof report);
  // The modes are back: the terminal's own output processing turns LF into CR LF.
  EXPECT_EQ(rig.pty.Output(), "R\r\r\n") << "after the end the console's bytes still reach the terminal";
}

TEST(HostTerminal, KeysTypedAreTheMachinesKeys) {
  HostRig rig("x\x1b[5;3R");  // a key typed before the terminal answered
  ASSERT_TRUE(rig.started);
  DetectMachine();
  EXPECT_EQ(rig.PollKey(), 'x');
  rig.pty.Type("\x1b[A\x1bOPq\x03");
  EXPECT_EQ(rig.PollKey(), 0x00);
  EXPECT_EQ(rig.PollKey(), 0x48);
  EXPECT_EQ(rig.PollKey(), 0x00);
  EXPECT_EQ(rig.PollKey(), 0x3B);
  EXPECT_EQ(rig.PollKey(), 'q');
  EXPECT_EQ(rig.PollKey(), 0x03) << "Ctrl-C is a key, not a signal";
  EXPECT_EQ(rig.PollKey(1), 0xFFFF);
}

TEST(HostTerminal, APictureProgramUsesTheAlternateScreenAndGivesItBack) {
  Pty pty;
  TerminalHost host;
  TerminalHost::Options options;
  options.inFd = options.outFd = pty.slave;
  options.picture = true;
  options.config.family = MachineFamily::Pc98;
  ASSERT_TRUE(host.Start(options));
  DetectMachine();
  EXPECT_EQ(screenInfo.isPc98, 1);
  PutCells(CellOffset(1, 0), 0x2422, 0x41, 1);
  host.Stop();
  // The planes are written a word at a time; only the end is shown.
  const std::string out = pty.Output();
  EXPECT_EQ(out.substr(0, 17), "\x1b[?1049h\x1b[H\x1b[2J \b") << "the screen cleared, the probe";
  EXPECT_NE(out.find(" \x1b[91;40m\xE3\x81\x82"), std::string::npos) << "red hiragana at column 1";
  // The machine's start screen beyond the cleared blanks: the DOS function-key line.
  EXPECT_NE(out.find("dir"), std::string::npos);
  const std::string end = "\x1b[0m\x1b[?1049l";  // given back
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
  host.Close();
}

// The PC-98 console's start sets the cursor form that the machine starts with, and the
// editor's insert form is that one too: a program that owns the screen shows it from the
// first form set (a blinking bar), as it shows every later one; a tool shows nothing.
TEST(HostTerminal, AProgramsFirstCursorFormIsShownEvenWhenItIsTheStartForm) {
  for (const bool ownScreen : {true, false}) {
    Pty pty;
    TerminalHost host;
    TerminalHost::Options options;
    options.inFd = options.outFd = pty.slave;
    options.picture = ownScreen;
    options.answerMillis = 0;
    options.config.family = MachineFamily::Pc98;
    ASSERT_TRUE(host.Start(options));
    DetectMachine();
    host.Present();
    const std::string before = pty.Output();
    EXPECT_EQ(before.find(" q"), std::string::npos) << "no shape before the program sets one";
    SetCursorForm(0x18C3);  // the insert form: lines 8-15, blinking, as at the start
    host.Present();
    EXPECT_EQ(pty.Output(), ownScreen ? "\x1b[5 q" : "") << "own screen: " << ownScreen;
    SetCursorForm(0x20C3);  // overwrite: a block
    host.Present();
    EXPECT_EQ(pty.Output(), "\x1b[1 q");
    SetCursorForm(0x18C3);
    host.Present();
    EXPECT_EQ(pty.Output(), "\x1b[5 q") << "the same form, the same shape";
    host.Close();
  }
}

HeadlessHost* reportHost = nullptr;
int reportFd = -1;

void ReportThroughTheConsole(uint8_t byte) {
  Registers r;
  r.setAh(0x06);
  r.setDl(byte);
  Intr(0x21, r);
}

void FailAfterConsoleOutput() {
  reportHost->Start(MachineConfig{}, reportFd);
  const uint8_t during[] = {'x'};
  WriteConsoleDevice(during, 1);
  SetReportWriter(ReportThroughTheConsole);
  RunError(2, kSiteReset);
}

TEST(HostHeadless, TheReportAfterTheEndGoesToStandardError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  HeadlessHost host;
  reportHost = &host;
  reportFd = fds[1];
  const char* argv[] = {"prog"};
  EXPECT_EQ(RunProgram(1, argv, FailAfterConsoleOutput), 2);
  EXPECT_TRUE(host.ended());
  ::close(fds[1]);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(got, "Runtime error 002 at 0001:0010.\r\n");
  host.Close();
}

TEST(HostHeadless, TheScreenInMemoryReadsAsText) {
  HeadlessHost host;
  MachineConfig config;
  config.family = MachineFamily::Pc98;
  host.Start(config);
  DetectMachine();
  PutCells(CellOffset(0, 0), 'A', 0xE1, 1);
  PutCells(CellOffset(1, 0), 0x2422, 0xE1, 1);
  PutCells(CellOffset(3, 0), 0x2A31, 0xE1, 1);
  PutCells(CellOffset(4, 0), 'S', 0xE0, 1);  // secret
  PutCells(CellOffset(5, 0), 0xB1, 0xE1, 1);
  PutCells(CellOffset(0, 1), 'z', 0xE1, 1);
  const std::string text = ScreenText(*host.machine());
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "A\xE3\x81\x82\xEF\xBD\xB1 \xEF\xBD\xB1\nz\n");
  host.Close();
}

}  // namespace
