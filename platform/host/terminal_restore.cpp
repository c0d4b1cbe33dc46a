/*
 * Keeps a terminal's saved modes and undoes the program's changes to it. Take makes an object the
 * single process-wide owner and hooks the signals and the exit chain; EnterRawMode works from the
 * modes saved there. Destructor, signal handler and exit procedure then meet in Restore, where an
 * atomic flag lets just one of them through to send the undo sequences, set the modes and unhook
 * the signals.
 */
#include "platform/host/terminal_restore.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/write_fully.h"
#include "platform/runtime/program.h"

namespace {

std::atomic<TerminalRestore*> owner{nullptr};

// The exit procedure's place in the runtime's chain.
ExitProcedure savedExitProc = nullptr;
bool exitInstalled = false;

// What the signals did before the handlers took them; one owner at a time.
struct sigaction previousActions[3];
bool armedSignals[3] = {};

// A sequence goes in whole or not at all, so the terminal is not sent half an escape.
size_t Append(char* out, size_t at, size_t size, const char* text) {
  const size_t n = std::strlen(text);
  if (at + n > size) return at;
  std::memcpy(out + at, text, n);
  return at + n;
}

}  // namespace

bool TerminalRestore::Take(int inFd, int outFd) {
  struct termios modes;
  if (!::isatty(inFd) || ::tcgetattr(inFd, &modes) != 0) return false;
  if (TerminalRestore* previous = owner.load()) previous->Restore();
  saved_ = modes;
  inFd_ = inFd;
  outFd_ = outFd;
  cursorHidden_ = 0;
  cursorShaped_ = 0;
  styleChanged_ = 0;
  alternateScreen_ = 0;
  active_.store(true);
  owner.store(this);
  ArmSignals();
  // An empty chain cannot hold the procedure any more (a new program run).
  if (!exitInstalled || exitProc == nullptr) {
    // Linking to OnExit itself would make the chain run in a circle.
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
  // With both at zero a read returns at once, with 0 bytes when no key waits.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return ::tcsetattr(inFd_, TCSANOW, &raw) == 0;
}

size_t TerminalRestore::RestoreSequence(char* out, size_t size) const {
  size_t n = 0;
  if (styleChanged_) n = Append(out, n, size, "\x1b[0m");
  if (cursorShaped_) n = Append(out, n, size, "\x1b[0 q");
  if (cursorHidden_) n = Append(out, n, size, "\x1b[?25h");
  if (alternateScreen_) n = Append(out, n, size, "\x1b[?1049l");
  return n;
}

void TerminalRestore::Restore() {
  if (!active_.exchange(false)) return;
  char bytes[64];
  const size_t n = RestoreSequence(bytes, sizeof bytes);
  WriteFully(outFd_, bytes, n);
  ::tcsetattr(inFd_, TCSANOW, &saved_);
  DisarmSignals();
  // The exchange overwrites its first argument on failure, hence the copy. A newer owner is left
  // in place.
  TerminalRestore* self = this;
  owner.compare_exchange_strong(self, nullptr);
}

void TerminalRestore::ArmSignals() {
  static_assert(sizeof(previousActions) / sizeof(previousActions[0]) == kSignalCount);
  for (int i = 0; i < kSignalCount; ++i) {
    // Arming twice would save OnSignal as the previous action, and the re-raised signal would come
    // back here.
    if (armedSignals[i]) continue;
    struct sigaction previous;
    if (::sigaction(kSignals[i], nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;  // e.g. under nohup: stays ignored
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(kSignals[i], &action, &previousActions[i]) == 0) armedSignals[i] = true;
  }
}

void TerminalRestore::DisarmSignal(int sig) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] != sig || !armedSignals[i]) continue;
    armedSignals[i] = false;
    ::sigaction(sig, &previousActions[i], nullptr);
  }
}

void TerminalRestore::DisarmSignals() {
  for (int sig : kSignals) DisarmSignal(sig);
}

// The terminal first, then the signal does what it did before (by default: the end).
void TerminalRestore::OnSignal(int sig) {
  const int savedErrno = errno;
  if (TerminalRestore* o = owner.load()) o->Restore();
  // Restore skips its disarming when it has already run, and is not called without an owner, so
  // the old action is put back here before the raise.
  DisarmSignal(sig);
  ::raise(sig);  // blocked until the handler returns, then delivered with the old action
  errno = savedErrno;
}

void TerminalRestore::OnExit() {
  // Unlinked first, so the chain goes on with the procedure that was there before Take.
  exitProc = savedExitProc;
  exitInstalled = false;
  if (TerminalRestore* o = owner.load()) o->Restore();
}
