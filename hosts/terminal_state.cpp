/*
 * Turns the modes noted for a terminal into the bytes that undo them, and keeps track of questions
 * still awaiting answers, all in fixed arrays.
 */
#include "hosts/terminal_state.h"

#include <cstring>

#include "hosts/terminal_sequences.h"

std::string_view TerminalState::UndoOf(TerminalMode mode) {
  switch (mode) {
    case TerminalMode::Style: return term::kResetStyle;
    case TerminalMode::CursorShape: return term::kDefaultCursorStyle;
    case TerminalMode::CursorHidden: return term::kShowCursor;
    case TerminalMode::KeyFlags: return term::kPopKeyFlags;
    case TerminalMode::BracketedPaste: return term::kBracketedPasteOff;
    case TerminalMode::AlternateScreen: return term::kAlternateScreenOff;
  }
  return {};
}

void TerminalState::Ask(TerminalQuestion question) {
  asked_[static_cast<size_t>(question)] = 1;
  awaiting_ = 1;
}

size_t TerminalState::UndoSequence(char* out, size_t size) const {
  size_t n = 0;
  for (size_t i = 0; i < kTerminalModes; ++i) {
    if (!modes_[i]) continue;
    const std::string_view undo = UndoOf(static_cast<TerminalMode>(i));
    // A sequence goes in whole or not at all, since half of one would garble the terminal; the
    // first that does not fit ends the loop, and later modes stay set.
    if (n + undo.size() > size) break;
    std::memcpy(out + n, undo.data(), undo.size());
    n += undo.size();
  }
  return n;
}

void TerminalState::Forget() {
  for (auto& m : modes_) m = 0;
  for (auto& q : asked_) q = 0;
  awaiting_ = 0;
}
