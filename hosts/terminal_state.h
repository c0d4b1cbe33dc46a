#pragma once
// What the program asked of the terminal since it took it: the modes it set (each undone at
// every end, and only those) and the questions whose answers may still come (a late answer
// is no key). The restore owns one; the host notes in it what it sends, the decoder what the
// terminal answered. Read by signal handlers: plain flags, no allocation.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Set by one sequence, undone by another; in the order of the undoing.
enum class TerminalMode : uint8_t {
  Style,            // an SGR other than the terminal's own: reset
  CursorShape,      // a DECSCUSR style: the terminal's own shape again
  CursorHidden,     // shown again
  KeyFlags,         // the kitty keyboard flags pushed: popped
  BracketedPaste,   // off again
  AlternateScreen,  // the normal screen again
};
constexpr size_t kTerminalModes = 6;

enum class TerminalQuestion : uint8_t { Cursor, KeyFlags, DeviceAttributes };
constexpr size_t kTerminalQuestions = 3;

class TerminalState {
 public:
  void Note(TerminalMode mode, bool set) { modes_[Index(mode)] = set ? 1 : 0; }
  bool Has(TerminalMode mode) const { return modes_[Index(mode)] != 0; }
  // The sequence that undoes `mode`.
  static std::string_view UndoOf(TerminalMode mode);

  // Asked; every answer is due until the device attributes' answer, which every terminal
  // sends after the answers to what was asked before it.
  void Ask(TerminalQuestion question);
  void AnswersCame() { awaiting_ = 0; }
  bool AwaitingAnswers() const { return awaiting_ != 0; }
  bool WasAsked(TerminalQuestion question) const { return asked_[static_cast<size_t>(question)] != 0; }

  // The bytes that undo every mode noted, in the order of TerminalMode (a signal handler's
  // buffer: cut, never grown). Nothing noted: nothing.
  size_t UndoSequence(char* out, size_t size) const;
  // A new take: nothing asked yet.
  void Forget();

 private:
  static size_t Index(TerminalMode mode) { return static_cast<size_t>(mode); }
  volatile sig_atomic_t modes_[kTerminalModes] = {};
  volatile sig_atomic_t asked_[kTerminalQuestions] = {};
  volatile sig_atomic_t awaiting_ = 0;
};
