#pragma once
// Gives the terminal back as it was found, at every end. One owner holds what was taken;
// its destructor, an exit procedure of the runtime's chain and the handlers of every
// signal whose default ends the process (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ,
// SIGUSR1, a fault, ...) all call the same Restore, which runs once and is safe in a
// signal handler; then the signal does what it did before. Nothing is cleared: only what
// the program asked of the terminal (its TerminalState) is undone.
// SIGTSTP, SIGTTIN and SIGTTOU give the terminal back for as long as the process is
// stopped, and the process stops by that same signal (the shell reports it as stopped);
// SIGCONT takes it again in the foreground, and in the background (bg) stops the process
// again until it is brought to the foreground. SIGWINCH and the return are noted for the
// host, which redraws at its next chance.
#include <termios.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include "hosts/terminal_state.h"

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

  // While one lives, a stop waits: bytes that change the terminal and the note of that
  // change are not split by a stop's restore (which would undo a change not yet made,
  // and the change be made twice after the return).
  class HoldStops {
   public:
    HoldStops();
    ~HoldStops();
    HoldStops(const HoldStops&) = delete;
    HoldStops& operator=(const HoldStops&) = delete;

   private:
    sigset_t saved_;
  };

  // What the program asked of the terminal since Take, kept so that Restore undoes it.
  TerminalState& state() { return state_; }
  const TerminalState& state() const { return state_; }

  // Called by the exit procedure before the restore (never by a signal handler), so that
  // what the program drew last reaches the terminal at a normal end.
  void SetFinalFlush(void (*flush)(void*), void* context) {
    finalFlush_ = flush;
    flushContext_ = context;
  }

  // What the state notes undone (SGR reset, cursor shape and visibility back, the key
  // flags popped, bracketed paste off, the normal screen back), then the saved modes.
  // Idempotent.
  void Restore();
  bool active() const { return active_.load(); }
  int inFd() const { return inFd_; }
  // The modes the terminal had when it was taken.
  const struct termios& foundModes() const { return saved_; }
  int outFd() const { return outFd_; }

  // Events from the signal handlers since the last call, for the host to act on.
  struct Events {
    bool resized = false;
    bool resumed = false;          // continued: the screen may have been drawn over
    bool retaken = false;          // the terminal was given back for a stop and is taken again
    uint64_t stoppedMicros = 0;    // how long the process stood stopped
  };
  Events TakeEvents();
  bool HasEvents() const { return pendingEvents_.load(std::memory_order_relaxed); }

  // The bytes Restore sends for the present notes (for tests).
  size_t RestoreSequence(char* out, size_t size) const;

 private:
  static void OnSignal(int sig, siginfo_t* info, void*);
  static void OnStop(int sig);
  static void OnContinue(int sig);
  static void OnResize(int sig);
  static void OnExit();
  static void ArmSignals();
  static void DisarmSignals();
  static void DisarmSignal(int sig);
  // Sends the restore sequence and puts the saved modes back, keeping the ownership.
  void GiveBack();
  // Gives the terminal back unless it is already, then stops the process by `sig`.
  void StopGivenBack(int sig);
  static void StopBy(int sig);

  std::atomic<bool> active_{false};
  int inFd_ = -1;
  int outFd_ = -1;
  struct termios saved_ {};
  struct termios raw_ {};
  volatile sig_atomic_t rawMode_ = 0;
  volatile sig_atomic_t givenBack_ = 0;  // stopped, or continued in the background: the shell's
  TerminalState state_;

  void (*finalFlush_)(void*) = nullptr;
  void* flushContext_ = nullptr;
  std::atomic<bool> pendingEvents_{false};
  std::atomic<bool> resized_{false};
  std::atomic<bool> resumed_{false};
  std::atomic<bool> retaken_{false};
  std::atomic<uint64_t> stoppedMicros_{0};
  std::atomic<uint64_t> stoppedAt_{0};
};
