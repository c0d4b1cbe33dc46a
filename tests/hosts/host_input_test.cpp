// Keys on a pseudo-terminal as the terminal host hands them to the machine: nothing typed
// or pasted is lost while the machine's keyboard is full, a paste is text, a character
// without Shift-JIS rings the bell, Shift follows the keys or the terminal's own report;
// a resize; a terminal that is gone; a start in the background; and the headless host's
// keys from a descriptor.
#include <fcntl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/machine_map.h"
#include "base/services.h"
#include "hardware/screen_info.h"
#include "hardware/timer.h"
#include "hardware/video.h"
#include "hosts/headless_host.h"
#include "hosts/program_host.h"
#include "hosts/terminal_host.h"
#include "runtime/program.h"
#include "tests/hosts/host_dos_keys.h"
#include "tests/hosts/host_pty.h"
#include "tests/support/machine_row.h"

namespace {

// Keys until `count` came or the polls ran out (past the first hundred empty ones each
// poll may wait for the next timer tick).
std::vector<int> ReadKeys(size_t count, int polls = 200000) {
  std::vector<int> keys;
  while (keys.size() < count && polls-- > 0)
    if (const int k = PollDosKey(); k >= 0) keys.push_back(k);
  return keys;
}

struct InputRig {
  explicit InputRig(bool consoleProgram = false, int shiftHoldMillis = 60000) {
    TerminalHost::Options options;
    options.inFd = options.outFd = pty.slave;
    // The tool's cursor query finds its answers typed ahead; a console program's
    // questions get none.
    options.answerMillis = consoleProgram ? 0 : 5000;
    options.consoleProgram = consoleProgram;
    options.shiftHoldMillis = shiftHoldMillis;
    if (consoleProgram) {
      started = host.Start(options);
    } else {
      const SlowTerminal answering(pty, 0, "\x1b[1;1R\x1b[?62c");  // the tool's cursor query
      started = host.Start(options);
    }
    DetectMachine();
    host.Present();
    pty.Output();
  }
  ~InputRig() { host.Close(); }
  uint8_t ShiftState() { return host.machine()->ReadByte(kIbmShiftStateRef.segment, kIbmShiftStateRef.offset); }
  Pty pty;
  TerminalHost host;
  bool started = false;
};

TEST(HostInput, KeysWaitInTheHostUntilTheKeyboardHasRoom) {
  InputRig rig;
  ASSERT_TRUE(rig.started);
  std::string typed;
  for (int i = 0; i < 60; ++i) typed += static_cast<char>('a' + i % 26);
  rig.pty.Type(typed + "\x1b[15~");
  const std::vector<int> keys = ReadKeys(62);
  std::vector<int> want(typed.begin(), typed.end());
  want.push_back(0);
  want.push_back(0x3F);  // F5
  EXPECT_EQ(keys, want) << "60 keys and F5 through a buffer of 15";
  EXPECT_EQ(rig.host.keysWaiting(), 0u);
}

// Keys typed before the program took the terminal sat in its line mode, which turned the
// Enter key's CR into LF: such an LF is Enter. Typed afterwards, LF is Ctrl-J.
TEST(HostInput, AnEnterTypedBeforeTheStartIsEnter) {
  struct Early {
    bool crToLf;  // the terminal's line mode as found (ICRNL)
    const char* before;
    std::vector<int> keys;
  };
  const Early cases[] = {
      {true, "hello\r", {'h', 'e', 'l', 'l', 'o', 0x0D, 'w', 0x0D, 0x0A}},
      {true, "a\nb\r", {'a', 0x0D, 'b', 0x0D, 'w', 0x0D, 0x0A}},
      {false, "a\nb\r", {'a', 0x0A, 'b', 0x0D, 'w', 0x0D, 0x0A}},
  };
  for (const Early& c : cases) {
    Pty pty;
    struct termios t = pty.Modes();
    if (c.crToLf) t.c_iflag |= ICRNL;
    else t.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &t), 0);
    pty.Type(c.before);
    struct pollfd p {pty.slave, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1) << "typed ahead";
    TerminalHost host;
    TerminalHost::Options options;
    options.inFd = options.outFd = pty.slave;
    options.consoleProgram = true;
    options.answerMillis = 0;  // the played terminal answers no question
    ASSERT_TRUE(host.Start(options));
    DetectMachine();
    pty.Type("w\r\n");
    EXPECT_EQ(ReadKeys(c.keys.size()), c.keys) << c.before;
    host.Close();
  }
}

TEST(HostInput, APasteArrivesAsTypedText) {
  InputRig rig;
  ASSERT_TRUE(rig.started);
  rig.pty.Type("\x1b[200~a\x1b[Ab\r\n\t\x03\xE3\x81\x82\x1b[201~\x1b[A");
  EXPECT_EQ(ReadKeys(10), (std::vector<int>{'a', '[', 'A', 'b', 0x0D, 0x09, 0x82, 0xA0, 0, 0x48}))
      << "nothing in the paste is a key but its text, one Enter and the TAB; after it the arrow is";
}

TEST(HostInput, ACharacterWithoutShiftJisRingsTheBellAndIsDropped) {
  InputRig rig;
  ASSERT_TRUE(rig.started);
  rig.pty.Type("\xF0\x9F\x98\x80x\xEF\xBD\xB1");
  EXPECT_EQ(ReadKeys(2), (std::vector<int>{'x', 0xB1}));
  EXPECT_EQ(rig.pty.Output(), "\a");
}

TEST(HostInput, AShiftedKeyHoldsShiftAWhile) {
  {
    InputRig rig;
    ASSERT_TRUE(rig.started);
    rig.pty.Type("\x1b[1;2P");
    EXPECT_EQ(ReadKeys(2), (std::vector<int>{0, 0x54}));
    EXPECT_EQ(rig.ShiftState() & kHeldLeftShift, kHeldLeftShift) << "held while the time runs";
    ReadKeys(1, 110);
    EXPECT_EQ(rig.ShiftState() & kHeldLeftShift, kHeldLeftShift);
  }
  InputRig rig(false, 0);  // no time to hold it
  ASSERT_TRUE(rig.started);
  rig.pty.Type("\x1b[1;2P");
  EXPECT_EQ(ReadKeys(2), (std::vector<int>{0, 0x54}));
  ReadKeys(1, 110);
  EXPECT_EQ(rig.ShiftState() & kHeldLeftShift, 0) << "let go at the next polls";
}

TEST(HostInput, AConsoleProgramAsksForTheKeyProtocolAndGivesItBack) {
  InputRig tool;
  ASSERT_TRUE(tool.started);
  ReadKeys(1, 110);
  tool.host.Present();
  EXPECT_EQ(tool.pty.Output(), "") << "a tool asks for nothing";
  tool.host.Close();

  InputRig rig(true);
  ASSERT_TRUE(rig.started);
  EXPECT_EQ(ReadKeys(1, 110), std::vector<int>{});
  rig.host.Present();
  EXPECT_EQ(rig.pty.Output(), "\x1b[?2004h\x1b[>27u\x1b[?u\x1b[c") << "asked once the program reads keys";
  ::raise(SIGCONT);  // a continue without a stop: nothing was given back
  ReadKeys(1, 2);
  EXPECT_EQ(rig.pty.Output().find("\x1b[>27u"), std::string::npos) << "pushed once, as it is popped once";
  rig.pty.Type("\x1b[?27u\x1b[?62c\x1b[57441;2u");
  ReadKeys(1, 110);
  EXPECT_TRUE(rig.host.modifiersReported());
  EXPECT_EQ(rig.ShiftState() & kHeldLeftShift, kHeldLeftShift) << "Shift pressed";
  rig.pty.Type("\x1b[112;5u\x1b[57441;1:3u");
  EXPECT_EQ(ReadKeys(1), std::vector<int>{0x10}) << "Ctrl-P";
  ReadKeys(1, 110);
  EXPECT_EQ(rig.ShiftState() & kHeldLeftShift, 0) << "and let go";
  rig.host.Stop();
  const std::string end = rig.pty.Output();
  const std::string givenBack = "\x1b[<u\x1b[?2004l";
  ASSERT_GE(end.size(), givenBack.size());
  EXPECT_EQ(end.substr(end.size() - givenBack.size()), givenBack) << "given back at the end";
  EXPECT_TRUE(SameModes(rig.pty.Modes(), rig.pty.found));
}

// An input method takes the Shift key's release (kitty sends the press and never the
// release): the next key event's modifier field says Shift is up, and the PC-98 key line
// and F1 follow it.
TEST(HostInput, Pc98ShiftFollowsTheModifierFieldOfTheNextKittyKey) {
  Pty pty;
  TerminalHost host;
  TerminalHost::Options options;
  options.inFd = options.outFd = pty.slave;
  options.consoleProgram = true;
  options.answerMillis = 0;
  options.config.family = MachineFamily::Pc98;
  ASSERT_TRUE(host.Start(options));
  DetectMachine();
  Machine& machine = *host.machine();
  auto shifted = [&machine] { return (machine.ReadByteAt(kPc98ShiftStateRef) & kPc98ShiftKey) != 0; };
  auto pollUntil = [](auto done) {
    for (int polls = 0; polls < 200000 && !done(); ++polls) PollDosKey();
    return done();
  };
  const uint16_t keyLine = kPc98ScreenRows - 1;
  EXPECT_EQ(ReadKeys(1, 2), std::vector<int>{});
  pty.Type("\x1b[?27u\x1b[?62c\x1b[57441;2u");  // the protocol with event types, Shift pressed
  ASSERT_TRUE(pollUntil(shifted));
  EXPECT_EQ(MachineRow(machine, keyLine).find("dir"), std::string::npos) << "the shift labels";
  pty.Type("\x1b[13u\x1b[P");  // Enter and F1, neither with Shift
  EXPECT_EQ(ReadKeys(5), (std::vector<int>{0x0D, 'd', 'i', 'r', ' '})) << "F1 is key 1";
  EXPECT_FALSE(shifted());
  EXPECT_NE(MachineRow(machine, keyLine).find("dir"), std::string::npos) << "the normal labels again";
  pty.Type("\x1b[57441;2u\x1b[97;2u");  // a key with Shift keeps it held
  EXPECT_EQ(ReadKeys(1), std::vector<int>{'A'});
  EXPECT_TRUE(shifted());
  host.Close();
}

// A session that ends before the terminal answered the key protocol's question (keys typed
// ahead, a slow link): the answer and the device attributes behind it are read away, not
// left for the shell; with them already read, the end waits for nothing.
TEST(HostInput, AnAnswerToTheKeyProtocolQuestionIsNotLeftForTheShell) {
  for (const bool answeredInSession : {false, true}) {
    InputRig rig(true);
    ASSERT_TRUE(rig.started);
    EXPECT_EQ(ReadKeys(1, 2), std::vector<int>{});
    rig.host.Present();
    EXPECT_EQ(rig.pty.Output(), "\x1b[?2004h\x1b[>27u\x1b[?u\x1b[c") << "the question, then a request every terminal answers";
    rig.pty.Type("\x1b[?27u\x1b[?62;22c");
    struct pollfd p {rig.pty.slave, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1) << "the answers are there";
    if (answeredInSession) {
      ReadKeys(1, 2);
      EXPECT_TRUE(rig.host.modifiersReported());
    }
    rig.host.Stop();
    p.revents = 0;
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "nothing left for the shell; read in the session: " << answeredInSession;
    EXPECT_TRUE(SameModes(rig.pty.Modes(), rig.pty.found));
  }
}

TEST(HostInput, WhatChangedIsDrawnWhenTheProgramWaits) {
  InputRig rig;
  ASSERT_TRUE(rig.started);
  InitClockConstants();
  savedTimerVector = GetIntVec(kIntTimer);  // the ticks counted as the console counts them
  SetIntVec(kIntTimer, HandlerAddress(TimerTick));
  PutCells(CellOffset(1, 0), 'w', 0x07, 1);
  EXPECT_EQ(rig.pty.Output(), "") << "no point of drawing yet";
  WaitMillis(1);
  EXPECT_EQ(rig.pty.Output(), " w\r") << "a timed wait is one";
  PutCells(CellOffset(2, 0), 'k', 0x07, 1);
  ReadKeys(1, 2);
  EXPECT_EQ(rig.pty.Output(), " wk\r") << "so is a key poll that finds none twice";
  SetIntVec(kIntTimer, savedTimerVector);
}

TEST(HostInput, AResizeRedrawsWhatTheSmallerTerminalShows) {
  InputRig rig(true);
  ASSERT_TRUE(rig.started);
  PutCells(CellOffset(50, 2), 'x', 0x07, 1);
  PutCells(CellOffset(5, 5), 'y', 0x07, 1);
  rig.host.Present();
  rig.pty.Output();
  struct winsize size {};
  size.ws_col = 40;
  size.ws_row = 10;
  ::ioctl(rig.pty.master, TIOCSWINSZ, &size);
  ::raise(SIGWINCH);
  ReadKeys(1, 110);
  const std::string out = rig.pty.Output();
  EXPECT_EQ(out.substr(0, 11), "\x1b[0m\x1b[H\x1b[2J") << "cleared, then drawn again";
  EXPECT_NE(out.find('y'), std::string::npos);
  EXPECT_EQ(out.find('x'), std::string::npos) << "column 50 is beyond the terminal's 40";
  EXPECT_EQ(rig.host.machine()->ScreenColumns(), 80) << "the machine keeps its size";
}

TEST(HostInput, AResizeUnderAToolRedrawsNothingOfTheUsersScreen) {
  InputRig rig;  // a tool: the terminal's text is the user's
  ASSERT_TRUE(rig.started);
  struct winsize size {};
  size.ws_col = 40;
  size.ws_row = 10;
  ::ioctl(rig.pty.master, TIOCSWINSZ, &size);
  ::raise(SIGWINCH);
  ReadKeys(1, 110);  // key polls that find none: the resize is taken, a point of drawing
  PutCells(CellOffset(3, 0), 'z', 0x07, 1);
  rig.host.Present();
  const std::string out = rig.pty.Output();
  EXPECT_NE(out.find('z'), std::string::npos) << "what the machine changes is drawn";
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "nothing cleared";
  EXPECT_EQ(out.find("    "), std::string::npos) << "no blank cells drawn over the user's text";
}

TEST(HostInput, AConsoleProgramDrawsOnTheTerminalBehindARedirectedOutput) {
  Pty pty;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setsid();
    const int tty = ::open(::ptsname(pty.master), O_RDWR);  // the controlling terminal: /dev/tty
    ::dup2(tty, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::setenv("TERM", "xterm", 1);
    HostChoice choice;
    choice.consoleProgram = true;
    StartHost(MachineConfig{}, choice);
    const bool onTerminal = CurrentHostKind() == HostKind::Terminal;
    DetectMachine();
    PutCells(CellOffset(3, 1), 'Q', 0x07, 1);
    CloseHost();
    ::_exit(onTerminal ? 0 : 1);
  }
  ::close(out[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "on the terminal, though standard output is a pipe";
  char buffer[64];
  EXPECT_EQ(::read(out[0], buffer, sizeof buffer), 0) << "nothing through standard output";
  ::close(out[0]);
  const std::string drawn = pty.Output();
  EXPECT_EQ(drawn.substr(0, 7), "\x1b[H\x1b[2J") << "a cleared screen";
  EXPECT_NE(drawn.find("\x1b[2;4HQ"), std::string::npos) << testing::PrintToString(drawn);
}

HostChoice dumbChoice;

void StartOnTheTerminal() {
  StartHost(MachineConfig{}, dumbChoice);
  DetectMachine();
  Halt(CurrentHostKind() == HostKind::Headless ? 10 : 11);
}

// A terminal without escape sequences: a tool sends it nothing (its machine runs in
// memory); a program that needs the screen says so in one line and ends with code 2.
TEST(HostInput, ADumbTerminalGetsNothing) {
  struct Dumb {
    const char* term;  // nullptr: no TERM
    bool consoleProgram;
    int code;
    const char* message;
  };
  const Dumb cases[] = {
      {"dumb", false, 10, ""},
      {nullptr, false, 10, ""},
      {"", false, 10, ""},
      {"dumb", true, 2, "prog: needs a screen terminal (TERM is dumb)\n"},
      {nullptr, true, 2, "prog: needs a screen terminal (TERM is not set)\n"},
      {"xterm", true, 11, ""},
  };
  for (const Dumb& c : cases) {
    Pty pty;
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(pty.slave, STDIN_FILENO);
      ::dup2(pty.slave, STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      if (c.term) ::setenv("TERM", c.term, 1);
      else ::unsetenv("TERM");
      dumbChoice = HostChoice{};
      dumbChoice.consoleProgram = c.consoleProgram;
      const char* argv[] = {"/some/where/prog"};
      const int code = RunProgram(1, argv, StartOnTheTerminal);
      CloseHost();
      ::_exit(code);
    }
    ::close(err[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code) << (c.term ? c.term : "no TERM") << " " << c.consoleProgram;
    std::string message;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(err[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<size_t>(n));
    ::close(err[0]);
    EXPECT_EQ(message, c.message);
    if (c.code != 11) {
      EXPECT_EQ(pty.Output(), "") << (c.term ? c.term : "no TERM");
    }
  }
}

// As the console's key reader waits: poll, and between polls tell DOS the program is idle.
int WaitDosKey() {
  for (;;) {
    if (const int k = PollDosKey(); k >= 0) return k;
    Registers r;
    Intr(kIntDosIdle, r);
  }
}

TerminalHost* goneHost = nullptr;
int goneTerminal = -1;
int startedFd = -1;
int goOnFd = -1;

// Starts, waits until the test has closed the terminal, polls (which only asks, so the
// program goes on and says so), then waits for a key.
void WaitAfterTheTerminalIsGone() {
  TerminalHost::Options options;
  options.inFd = options.outFd = goneTerminal;
  options.consoleProgram = true;
  if (!goneHost->Start(options)) Halt(2);
  char byte = 1;
  if (::write(startedFd, &byte, 1) != 1) Halt(3);
  if (::read(goOnFd, &byte, 1) != 1) Halt(4);
  for (int i = 0; i < 110; ++i) PollDosKey();  // past the polls after which the host idles
  if (::write(startedFd, &byte, 1) != 1) Halt(3);
  for (;;) WaitDosKey();
}

TEST(HostInput, ATerminalThatIsGoneEndsTheProgramWhereItWaitsForAKeyUnderAnIgnoredHangUp) {
  Pty pty;
  int ended[2], goOn[2];
  ASSERT_EQ(::pipe(ended), 0);
  ASSERT_EQ(::pipe(goOn), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ended[0]);
    ::close(goOn[1]);
    ::close(pty.master);
    ::signal(SIGHUP, SIG_IGN);  // as under nohup
    TerminalHost host;
    goneHost = &host;
    goneTerminal = pty.slave;
    startedFd = ended[1];
    goOnFd = goOn[0];
    const char* argv[] = {"prog"};
    ::_exit(RunProgram(1, argv, WaitAfterTheTerminalIsGone));
  }
  ::close(ended[1]);
  ::close(goOn[0]);
  struct pollfd p {ended[0], POLLIN, 0};
  char byte = 0;
  ASSERT_EQ(::poll(&p, 1, 60000), 1);
  ASSERT_EQ(::read(ended[0], &byte, 1), 1);
  ::close(pty.master);  // the terminal is gone
  pty.master = -1;
  ASSERT_EQ(::write(goOn[1], &byte, 1), 1);
  p.revents = 0;
  const bool polled = ::poll(&p, 1, 60000) == 1 && ::read(ended[0], &byte, 1) == 1;
  EXPECT_TRUE(polled) << "a poll of a terminal that is gone ended the program";
  p.revents = 0;
  const bool gone = polled && ::poll(&p, 1, 60000) == 1 && ::read(ended[0], &byte, 1) == 0;
  EXPECT_TRUE(gone) << "the program still runs, waiting on a terminal that is gone";
  if (!gone) ::kill(child, SIGKILL);
  ::close(ended[0]);
  ::close(goOn[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the normal end, as when the keys are used up";
}

// A job-control shell in a child (the pty its controlling terminal) starts a console
// program in the background, where taking the terminal stops it, then brings it to the
// foreground. The exit code says what the shell saw.
int StartInTheBackgroundThenForeground(const Pty& pty) {
  ::setsid();
  const int tty = ::open(::ptsname(pty.master), O_RDWR);
  if (tty < 0) return 10;
  ::signal(SIGTTOU, SIG_IGN);  // the shell hands the terminal on from the background too
  int ended[2];
  if (::pipe(ended) != 0) return 11;
  const pid_t job = ::fork();
  if (job == 0) {
    ::close(ended[0]);
    ::setpgid(0, 0);
    ::signal(SIGTTOU, SIG_DFL);
    TerminalHost host;
    TerminalHost::Options options;
    options.inFd = options.outFd = pty.slave;
    options.consoleProgram = true;
    if (!host.Start(options)) ::_exit(2);
    DetectMachine();
    for (int i = 0; i < 10; ++i) PollDosKey();
    const bool ok = host.machine()->NowMicros() < 60000000u;  // the clock went on from its start
    host.Close();
    ::_exit(ok ? 0 : 1);
  }
  ::close(ended[1]);
  ::setpgid(job, job);
  int status = 0;
  if (::waitpid(job, &status, WUNTRACED) != job || !WIFSTOPPED(status)) return 12;
  struct pollfd drawn {pty.master, POLLIN, 0};
  if (::poll(&drawn, 1, 100) != 0) return 13;  // nothing drawn while it stands stopped
  ::tcsetpgrp(tty, job);
  ::kill(job, SIGCONT);  // fg
  struct pollfd gone {ended[0], POLLIN, 0};
  if (::poll(&gone, 1, 60000) != 1) {
    ::kill(job, SIGKILL);
    ::waitpid(job, &status, 0);
    return 14;  // still running
  }
  if (::waitpid(job, &status, 0) != job || !WIFEXITED(status)) return 15;
  return WEXITSTATUS(status);
}

TEST(HostInput, AProgramStartedInTheBackgroundStartsItsClockInTheForeground) {
  Pty pty;
  const pid_t shell = ::fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) ::_exit(StartInTheBackgroundThenForeground(pty));
  int status = 0;
  ASSERT_EQ(::waitpid(shell, &status, 0), shell);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "14: it ran away delivering the stopped time's ticks";
}

int keysFd = -1;
std::vector<int> headlessKeys;

void ReadUntilTheEnd() {
  HeadlessHost host;
  host.Start(MachineConfig{}, 2, keysFd);
  for (;;) headlessKeys.push_back(WaitDosKey());
}

TEST(HostHeadless, KeysFromADescriptorUntilItIsUsedUp) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string script = "ab\x1b[A\x7F\xE3\x81\x82\n\x1bx\x1bOP\r\x1b";
  ASSERT_EQ(::write(fds[1], script.data(), script.size()), ssize_t(script.size()));
  ::close(fds[1]);
  keysFd = fds[0];
  headlessKeys.clear();
  const char* argv[] = {"prog"};
  EXPECT_EQ(RunProgram(1, argv, ReadUntilTheEnd), 0) << "the normal end once the keys are used up";
  ::close(fds[0]);
  EXPECT_EQ(headlessKeys,
            (std::vector<int>{'a', 'b', 0, 0x48, 0x08, 0x82, 0xA0, 0x0D, 0x1B, 'x', 0, 0x3B, 0x0D, 0x1B}))
      << "no timing: ESC and a letter are two keys; LF ends a line as CR; an ESC at the end is the Escape key";
}

// Without a terminal the run ends only where the program needs a key: a poll that only
// asks (the break check, FlushKeys, INT 16h 01h) answers "no key" and the program goes on.
MachineFamily askFamily = MachineFamily::IbmDosV;
int asksAnswered = 0;
bool wentOn = false;

int PollBios() {
  Registers r;
  r.setAh(kIbmKeyStatus);
  Intr(kIntIbmKeyboard, r);
  if (r.flags & kZeroFlag) return -1;
  r.setAh(kIbmReadKey);
  Intr(kIntIbmKeyboard, r);
  return r.al();
}

void AskAfterTheEndThenWait() {
  HeadlessHost host;
  MachineConfig config;
  config.family = askFamily;
  host.Start(config, 2, keysFd);
  while (PollDosKey() >= 0) {
  }
  for (int i = 0; i < 1000; ++i) {
    if (PollDosKey() < 0) ++asksAnswered;
    if (askFamily == MachineFamily::IbmDosV && PollBios() < 0) ++asksAnswered;
  }
  wentOn = true;
  WaitDosKey();
  ADD_FAILURE() << "a key came from nowhere";
}

TEST(HostHeadless, APollOnlyAsksAndTheRunEndsWhereAKeyIsNeeded) {
  struct Case {
    const char* name;
    MachineFamily family;
    int input;  // 0: a used-up pipe, 1: /dev/null, 2: a closed descriptor
  };
  const Case cases[] = {
      {"IBM, pipe", MachineFamily::IbmDosV, 0},
      {"IBM, /dev/null", MachineFamily::IbmDosV, 1},
      {"IBM, closed", MachineFamily::IbmDosV, 2},
      {"PC-98, pipe", MachineFamily::Pc98, 0},
      {"PC-98, /dev/null", MachineFamily::Pc98, 1},
  };
  for (const Case& c : cases) {
    int fds[2] = {-1, -1};
    if (c.input == 0) {
      ASSERT_EQ(::pipe(fds), 0);
      ASSERT_EQ(::write(fds[1], "xy", 2), 2);
      ::close(fds[1]);
      keysFd = fds[0];
    } else if (c.input == 1) {
      keysFd = ::open("/dev/null", O_RDONLY);
    } else {
      keysFd = ::open("/dev/null", O_RDONLY);
      ::close(keysFd);  // a descriptor that is no longer open
    }
    askFamily = c.family;
    asksAnswered = 0;
    wentOn = false;
    const char* argv[] = {"prog"};
    EXPECT_EQ(RunProgram(1, argv, AskAfterTheEndThenWait), 0) << c.name;
    EXPECT_TRUE(wentOn) << c.name;
    EXPECT_EQ(asksAnswered, c.family == MachineFamily::IbmDosV ? 2000 : 1000) << c.name;
    if (c.input != 2) ::close(keysFd);
  }
}

}  // namespace
