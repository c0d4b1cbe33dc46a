#include "hosts/terminal_restore.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "hosts/write_fully.h"
#include "runtime/program.h"

namespace {

std::atomic<TerminalRestore*> owner{nullptr};

// The exit procedure's place in the runtime's chain.
ExitProcedure savedExitProc = nullptr;
bool exitInstalled = false;

// Every signal whose default action ends the process (terminate or core); with the
// real-time signals, which end it too.
constexpr int kEndingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,  SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM,   SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS,
};
static_assert(sizeof(kEndingSignals) / sizeof(kEndingSignals[0]) == 22);
// A fault of the program's own: given back, the faulting instruction runs again and ends
// the process as it would have.
constexpr int kFaultSignals[] = {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV};
// The stops that give the terminal back.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

bool IsIn(int sig, const int* list, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (list[i] == sig) return true;
  return false;
}
template <size_t N>
bool IsIn(int sig, const int (&list)[N]) {
  return IsIn(sig, list, N);
}

bool EndsTheProcess(int sig) { return IsIn(sig, kEndingSignals) || (sig >= SIGRTMIN && sig <= SIGRTMAX); }
bool Handled(int sig) { return EndsTheProcess(sig) || IsIn(sig, kStopSignals) || sig == SIGCONT || sig == SIGWINCH; }

// What the signals did before the handlers took them, by number; one owner at a time.
struct sigaction previousActions[NSIG];
bool armedSignals[NSIG] = {};

// clock_gettime may be called in a signal handler.
uint64_t MonotonicMicros() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

// Not the controlling terminal (no job control on it): nobody else can be in front.
bool InForeground(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}

}  // namespace

bool TerminalRestore::Take(int inFd, int outFd) {
  struct termios modes;
  if (!::isatty(inFd) || ::tcgetattr(inFd, &modes) != 0) return false;
  if (TerminalRestore* previous = owner.load()) previous->Restore();
  saved_ = modes;
  inFd_ = inFd;
  outFd_ = outFd;
  rawMode_ = 0;
  givenBack_ = 0;
  state_.Forget();
  TakeEvents();
  finalFlush_ = nullptr;
  active_.store(true);
  owner.store(this);
  ArmSignals();
  // An empty chain cannot hold the procedure any more (a new program run).
  if (!exitInstalled || exitProc == nullptr) {
    savedExitProc = exitProc == OnExit ? nullptr : exitProc;
    exitProc = OnExit;
    exitInstalled = true;
  }
  return true;
}

bool TerminalRestore::EnterRawMode() {
  if (!active()) return false;
  struct termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  raw_ = raw;
  rawMode_ = 1;
  return ::tcsetattr(inFd_, TCSANOW, &raw) == 0;
}

size_t TerminalRestore::RestoreSequence(char* out, size_t size) const {
  return state_.UndoSequence(out, size);
}

void TerminalRestore::GiveBack() {
  char bytes[80];
  const size_t n = RestoreSequence(bytes, sizeof bytes);
  WriteFully(outFd_, bytes, n);
  ::tcsetattr(inFd_, TCSANOW, &saved_);
}

void TerminalRestore::Restore() {
  if (!active_.exchange(false)) return;
  if (!givenBack_) GiveBack();  // else the terminal is the shell's, as it has it now
  DisarmSignals();
  TerminalRestore* self = this;
  owner.compare_exchange_strong(self, nullptr);
}

TerminalRestore::Events TerminalRestore::TakeEvents() {
  Events e;
  pendingEvents_.store(false);
  e.resized = resized_.exchange(false);
  e.resumed = resumed_.exchange(false);
  e.retaken = retaken_.exchange(false);
  e.stoppedMicros = stoppedMicros_.exchange(0);
  return e;
}

void TerminalRestore::ArmSignals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!Handled(sig) || armedSignals[sig]) continue;
    struct sigaction previous;
    if (::sigaction(sig, nullptr, &previous) != 0) continue;
    // Ignored (a hang-up under nohup, a broken pipe a caller ignores): stays ignored. A
    // handler of someone else's (a sanitizer's) is kept and called after the restore.
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    if (EndsTheProcess(sig)) {
      action.sa_sigaction = OnSignal;
      action.sa_flags = SA_SIGINFO;
    } else {
      action.sa_handler = sig == SIGCONT ? OnContinue : sig == SIGWINCH ? OnResize : OnStop;
    }
    // The job-control signals wait while a handler gives the terminal back or takes it.
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&action.sa_mask, s);
    action.sa_flags |= SA_RESTART;
    if (::sigaction(sig, &action, &previousActions[sig]) == 0) armedSignals[sig] = true;
  }
}

void TerminalRestore::DisarmSignal(int sig) {
  if (sig <= 0 || sig >= NSIG || !armedSignals[sig]) return;
  armedSignals[sig] = false;
  ::sigaction(sig, &previousActions[sig], nullptr);
}

void TerminalRestore::DisarmSignals() {
  for (int sig = 1; sig < NSIG; ++sig) DisarmSignal(sig);
}

// The terminal first, then the signal does what it did before (by default: the end).
void TerminalRestore::OnSignal(int sig, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (TerminalRestore* o = owner.load()) o->Restore();
  DisarmSignal(sig);
  // A fault comes again when the instruction runs again; any other signal is raised
  // again, blocked until the handler returns, then delivered with the old action.
  if (!(IsIn(sig, kFaultSignals) && info != nullptr && info->si_code > 0)) ::raise(sig);
  errno = savedErrno;
}

TerminalRestore::HoldStops::HoldStops() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : kStopSignals) sigaddset(&stops, sig);
  ::pthread_sigmask(SIG_BLOCK, &stops, &saved_);
}

TerminalRestore::HoldStops::~HoldStops() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

// The process stops by the signal itself, so that the shell reports the stop it asked
// for. A stop that the system drops (an orphaned process group) is made with SIGSTOP.
void TerminalRestore::StopBy(int sig) {
  struct sigaction standard {}, mine {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(sig, &standard, &mine);
  ::raise(sig);  // held: the handler's own signal (or a job-control one) is blocked here
  sigset_t only, saved;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &only, &saved);  // stopped here until continued
  ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ::sigaction(sig, &mine, nullptr);
  sigset_t pending;
  sigemptyset(&pending);
  // A continue waits behind this handler (SIGCONT is held); without one there was no stop.
  if (::sigpending(&pending) == 0 && !sigismember(&pending, SIGCONT)) ::kill(::getpid(), SIGSTOP);
}

// The terminal as found for the shell (once), then the stop itself.
void TerminalRestore::StopGivenBack(int sig) {
  if (!givenBack_) {
    GiveBack();
    givenBack_ = 1;
    stoppedAt_.store(MonotonicMicros());
  }
  StopBy(sig);
}

void TerminalRestore::OnStop(int sig) {
  const int savedErrno = errno;
  if (TerminalRestore* o = owner.load(); o && o->active()) o->StopGivenBack(sig);
  else StopBy(sig);
  errno = savedErrno;
}

void TerminalRestore::OnContinue(int) {
  const int savedErrno = errno;
  TerminalRestore* o = owner.load();
  if (o && o->active()) {
    // Continued in the background: the terminal stays the shell's, drawn on by nobody, and
    // the process waits stopped for the foreground (the next continue runs this again).
    if (!InForeground(o->inFd_)) {
      o->StopGivenBack(SIGTTOU);  // as a job that wants its terminal in the background
      errno = savedErrno;
      return;
    }
    // A continue without a stop of ours (SIGSTOP, or none) gave nothing back to take again.
    if (const uint64_t at = o->stoppedAt_.exchange(0)) o->stoppedMicros_.fetch_add(MonotonicMicros() - at);
    if (o->givenBack_) {
      if (o->rawMode_) ::tcsetattr(o->inFd_, TCSANOW, &o->raw_);
      o->givenBack_ = 0;
      o->retaken_.store(true);
    }
    o->resumed_.store(true);
    o->pendingEvents_.store(true);
  }
  errno = savedErrno;
}

void TerminalRestore::OnResize(int) {
  if (TerminalRestore* o = owner.load()) {
    o->resized_.store(true);
    o->pendingEvents_.store(true);
  }
}

void TerminalRestore::OnExit() {
  exitProc = savedExitProc;
  exitInstalled = false;
  if (TerminalRestore* o = owner.load()) {
    if (o->finalFlush_ && o->active()) o->finalFlush_(o->flushContext_);
    o->Restore();
  }
}
