#pragma once
// Bytes typed on a terminal as keys. Text is typed as codes (a character in UTF-8 becomes
// its Shift-JIS bytes); the escape sequences of xterm-like terminals (xterm, VTE, tmux),
// rxvt and the Linux console become named keys with their Shift, Alt and Ctrl, found in
// tables. A bracketed paste is text: its characters, CR, LF and TAB; its other control
// bytes (ESC among them) are dropped, never taken for keys. On a terminal a lone ESC looks
// like the start of a sequence: the host waits briefly and then calls Flush. Without a
// terminal there is no timing, and an ESC not followed by "[" or "O" is the Escape key.
// A line ends with CR on a terminal, where LF is Ctrl-J; in a paste and without a terminal
// (a script is a file of lines) LF and CR LF end it too, as CR.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The keys that terminals send as sequences.
enum class NamedKey : uint8_t {
  None, Up, Down, Right, Left, Home, End, Insert, Delete, PageUp, PageDown, Begin, BackTab,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};
constexpr int kNamedKeyCount = static_cast<int>(NamedKey::F12) + 1;

// Modifiers as the terminals number them (their parameter minus one).
constexpr uint8_t kModShift = 1;
constexpr uint8_t kModAlt = 2;
constexpr uint8_t kModCtrl = 4;

// Modifier keys held, in the IBM shift-state layout (the terminal reports them itself).
constexpr uint8_t kHeldRightShift = 0x01;
constexpr uint8_t kHeldLeftShift = 0x02;
constexpr uint8_t kHeldCtrl = 0x04;
constexpr uint8_t kHeldAlt = 0x08;

struct TerminalKey {
  enum class Kind : uint8_t {
    Code,         // `code` typed; `mods` may hold Alt (ESC before it)
    Named,        // `key` with `mods`
    Held,         // the modifier keys now held: `code` in the kHeld layout
    NoShiftJis,   // a character that Shift-JIS does not have (or broken UTF-8)
    KeyProtocol,  // the terminal's answer to the key-protocol query: `code` its flags
  };
  Kind kind = Kind::Code;
  uint8_t code = 0;
  NamedKey key = NamedKey::None;
  uint8_t mods = 0;
  bool pasted = false;
  friend bool operator==(const TerminalKey&, const TerminalKey&) = default;
};

// The modifier keys as the kitty keyboard protocol reports them. Once the terminal is
// known to report key events (its answer to the protocol question, an event type, a
// modifier key of its own), the modifier field of every key event says which are held, so
// a press whose release never came (an input method took it) is let go at the next key.
struct ModifierReport {
  uint8_t held = 0;          // kHeld layout
  bool fromEvents = false;   // the terminal reports key events
};

class KeyDecoder {
 public:
  // timed: ESC and a byte that came with it is Alt and that byte (a terminal); otherwise
  // an ESC not followed by "[" or "O" is the Escape key.
  explicit KeyDecoder(bool timed = true) : timed_(timed) {}

  // Complete keys are appended in the order typed.
  void Feed(const uint8_t* bytes, size_t count, std::vector<TerminalKey>& keys);
  void Feed(const std::string& bytes, std::vector<TerminalKey>& keys) {
    Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), keys);
  }
  // Nothing more came: a held ESC is the Escape key, what followed it is typed as it is.
  void Flush(std::vector<TerminalKey>& keys);
  // A sequence or character is incomplete.
  bool Holding() const { return !held_.empty() || !utf8_.empty(); }
  bool pasting() const { return pasting_; }
  // The terminal's answers to the cursor query may still come: a cursor report is no key
  // (it looks like a modified F3) until the answer to the device-attributes request, which
  // comes after it, ends the wait.
  void AwaitAnswers(bool await) { awaitingAnswers_ = await; }
  bool awaitingAnswers() const { return awaitingAnswers_; }
  void Reset();

 private:
  void Take(uint8_t byte, std::vector<TerminalKey>& keys);
  void TakeText(uint8_t byte, std::vector<TerminalKey>& keys);
  void TakePasted(uint8_t byte, std::vector<TerminalKey>& keys);
  // Decodes the held sequence when it is complete; false while it may grow.
  bool TryHeld(std::vector<TerminalKey>& keys);
  void EndText(std::vector<TerminalKey>& keys);
  // A terminal's answer that the host still waits for: dropped. True when it was one.
  bool TakeAnswer(const std::string& sequence);
  bool LinesEndInLf() const { return pasting_ || !timed_; }

  bool timed_;
  bool pasting_ = false;
  bool afterCr_ = false;  // the last byte was a CR: an LF after it belongs to it
  bool awaitingAnswers_ = false;
  ModifierReport mods_;   // modifier keys held, as the terminal reported them
  std::string held_;      // an escape sequence so far
  std::string utf8_;      // a character so far
  std::string pasteEnd_;  // part of the paste's end marker so far
};

// One escape sequence without its ESC ("[15~", "OP", "[1;5D"). Complete: the sequence
// ends here; `keys` gets what it means (maybe nothing). Incomplete: more bytes may follow.
// `mods` carries the modifier keys from one sequence to the next.
enum class SequenceResult : uint8_t { Complete, Incomplete };
SequenceResult DecodeSequence(const std::string& sequence, ModifierReport& mods, std::vector<TerminalKey>& keys);

// ESC "[" row ";" col "R" somewhere in `text`: the place (0-based), and the text without it.
bool FindCursorReport(std::string& text, int& col, int& row);
// The answer to the primary device-attributes request (ESC "[c"), ESC "[?" parameters "c",
// somewhere in `text`: true, `text` cut at its start, and what came after it in `after`.
bool FindDeviceAttributes(std::string& text, std::string& after);
