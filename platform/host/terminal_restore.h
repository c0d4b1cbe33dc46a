#pragma once
// Gives the terminal back as it was found, at every end. One owner holds what was taken;
// its destructor, an exit procedure of the runtime's chain and the handlers of SIGINT,
// SIGTERM and SIGHUP all call the same Restore, which runs once and is safe in a signal
// handler. Nothing is cleared: only what the program changed is put back.
#include <termios.h>

#include <atomic>
#include <csignal>
#include <cstddef>

class TerminalRestore {
 public:
  TerminalRestore() = default;
  ~TerminalRestore() { Restore(); }
  TerminalRestore(const TerminalRestore&) = delete;
  TerminalRestore& operator=(const TerminalRestore&) = delete;

  // Saves the modes of the terminal at inFd (the program writes to outFd) and arms every
  // way back. False, with nothing changed, when inFd is not a terminal. A second owner
  // first gives back what the first one took.
  bool Take(int inFd, int outFd);
  // No echo, no line editing, Ctrl-C and Ctrl-Z as keys, no output processing (a line
  // feed only moves down), and reads that never wait.
  bool EnterRawMode();

  // What the program changed on the terminal since Take, kept so that Restore undoes it.
  void NoteCursorHidden(bool hidden) { cursorHidden_ = hidden; }
  void NoteCursorShaped(bool shaped) { cursorShaped_ = shaped; }
  void NoteStyleChanged(bool changed) { styleChanged_ = changed; }
  void NoteAlternateScreen(bool on) { alternateScreen_ = on; }

  // SGR reset, cursor shape and visibility back, the normal screen back if it was left,
  // then the saved modes. Idempotent.
  void Restore();
  bool active() const { return active_.load(); }
  int inFd() const { return inFd_; }
  int outFd() const { return outFd_; }

  // The bytes Restore sends for the present notes (for tests).
  size_t RestoreSequence(char* out, size_t size) const;

 private:
  static void OnSignal(int sig);
  static void OnExit();
  static void ArmSignals();
  static void DisarmSignals();
  static void DisarmSignal(int sig);

  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  static constexpr int kSignalCount = 3;
  static_assert(sizeof(kSignals) / sizeof(kSignals[0]) == kSignalCount);

  std::atomic<bool> active_{false};
  int inFd_ = -1;
  int outFd_ = -1;
  struct termios saved_ {};
  volatile sig_atomic_t cursorHidden_ = 0;
  volatile sig_atomic_t cursorShaped_ = 0;
  volatile sig_atomic_t styleChanged_ = 0;
  volatile sig_atomic_t alternateScreen_ = 0;
};
