#include "apps/pxgcon/commands.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/pxgcon/session_files.h"
#include "console/console.h"
#include "runtime/program.h"

namespace {

// Where a run-time error asked for by ":error" is reported to have happened.
// Segment 0004: apart from the runtime's own places.
constexpr ErrorSite kSiteErrorCommand{0x0004, 0x0010};

constexpr uint8_t kBell = 0x07;

// The words of a command line after its name: split at spaces.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// A decimal number; one of any length, since every argument takes the nearest value it
// holds, stops growing past what any argument could hold.
std::optional<long> Decimal(std::string_view w) {
  constexpr long kBeyondEveryArgument = 1L << 40;
  bool negative = !w.empty() && w[0] == '-';
  if (negative) w.remove_prefix(1);
  if (w.empty()) return std::nullopt;
  long v = 0;
  for (char c : w) {
    if (c < '0' || c > '9') return std::nullopt;
    v = std::min(v * 10 + (c - '0'), kBeyondEveryArgument);
  }
  return negative ? -v : v;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<uint8_t> HexByte(std::string_view w) {
  if (w.size() != 2 || HexDigit(w[0]) < 0 || HexDigit(w[1]) < 0) return std::nullopt;
  return static_cast<uint8_t>(HexDigit(w[0]) * 16 + HexDigit(w[1]));
}

// TEXT: "\xHH" is the byte HH and "\\" a backslash; any other byte is itself.
std::string Unescape(std::string_view t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (t[i] == '\\' && i + 3 < t.size() && t[i + 1] == 'x' && HexDigit(t[i + 2]) >= 0 &&
               HexDigit(t[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(t[i + 2]) * 16 + HexDigit(t[i + 3]));
      i += 3;
    } else {
      out += t[i];
    }
  }
  return out;
}

// The text after `count` words and the one space that follows them.
std::optional<std::string> TextAfter(std::string_view rest, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count; ++n) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    if (i == rest.size()) return std::nullopt;
    while (i < rest.size() && rest[i] != ' ') ++i;
  }
  if (count > 0) {
    if (i == rest.size()) return std::string();
    ++i;  // the one space before TEXT
  }
  return Unescape(rest.substr(i));
}

// The pending one-line options and the initial text of the next line.
struct NextLine {
  bool initial = false;
  int16_t startPos = 1;
  Str255 text;
};
NextLine nextLine;
std::string hookText;

// The one-line options that commands set. The console takes them at the next edit; that
// edit is the ":initial" command line itself when one follows, so they are given again to
// the edit it asks for.
struct PendingOptions {
  std::optional<uint8_t> lineMax;
  std::optional<KeySet> terminators;
  std::optional<KeySet> accepted;
  bool clearFirst = false;
  bool overwrite = false;

  void Apply() const {
    if (lineMax) LineMax = *lineMax;
    if (terminators) TerminatorKeys = *terminators;
    if (accepted) AcceptedKeys = *accepted;
    if (clearFirst) ClearOnFirstKey = true;
    if (overwrite) InsertMode = false;
  }
};
PendingOptions pending;

void WriteHookText() { WriteStandardOutput(hookText); }

bool Numbers(const std::vector<std::string_view>& words, size_t count, std::vector<long>& out) {
  if (words.size() != count) return false;
  out.clear();
  for (std::string_view w : words) {
    auto v = Decimal(w);
    if (!v) return false;
    out.push_back(*v);
  }
  return true;
}

// A number beyond what the argument holds is taken as the nearest value it can hold, so
// that 256 asks for no less than 255.
template <typename T>
T InRange(long v) {
  return static_cast<T>(std::clamp<long>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

uint8_t Byte(long v) { return InRange<uint8_t>(v); }

// One command line (its ":" taken off); false when it is not a command this program knows.
bool RunCommand(std::string_view line) {
  const size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  const std::vector<std::string_view> words = Words(rest);
  std::vector<long> n;

  if (name == "write") {
    auto text = TextAfter(rest, 0);
    WriteStandardOutput(*text);
  } else if (name == "window" && Numbers(words, 4, n)) {
    SetWindow(Byte(n[0]), Byte(n[1]), Byte(n[2]), Byte(n[3]));
  } else if (name == "full" && words.empty()) {
    FullScreenWindow();
  } else if (name == "cls" && words.empty()) {
    ClearWindow();
  } else if (name == "goto" && Numbers(words, 2, n)) {
    SetCursorPos(InRange<int16_t>(n[0]), InRange<int16_t>(n[1]));
  } else if (name == "where" && words.empty()) {
    int16_t x = 0, y = 0;
    GetCursorPos(x, y);
    WriteStandardOutput(std::to_string(x) + " " + std::to_string(y) + "\r\n");
  } else if (name == "colour" && Numbers(words, 1, n)) {
    SetColour(Byte(n[0]));
  } else if (name == "style" && Numbers(words, 1, n)) {
    SetStyle(InRange<uint16_t>(n[0]));
  } else if (name == "key" && !words.empty() && Decimal(words[0])) {
    SetFunctionKey(InRange<uint16_t>(*Decimal(words[0])), Str255(*TextAfter(rest, 1)));
  } else if (name == "keyline" && Numbers(words, 1, n)) {
    SetKeyLine(Byte(n[0]));
  } else if (name == "break" && Numbers(words, 1, n)) {
    consoleState.breakCheck = n[0] != 0 ? 1 : 0;
  } else if (name == "linemax" && Numbers(words, 1, n)) {
    pending.lineMax = Byte(n[0]);
    pending.Apply();
  } else if (name == "term") {
    KeySet keys;
    for (std::string_view w : words) {
      auto b = HexByte(w);
      if (!b) return false;
      keys.Add(*b);
    }
    pending.terminators = keys;
    pending.Apply();
  } else if (name == "accept" && words.size() == 2 && HexByte(words[0]) && HexByte(words[1])) {
    KeySet keys;
    keys.AddRange(*HexByte(words[0]), *HexByte(words[1]));
    pending.accepted = keys;
    pending.Apply();
  } else if (name == "clearfirst" && words.empty()) {
    pending.clearFirst = true;
    pending.Apply();
  } else if (name == "overwrite" && words.empty()) {
    pending.overwrite = true;
    pending.Apply();
  } else if (name == "initial" && !words.empty() && Decimal(words[0])) {
    nextLine.initial = true;
    nextLine.startPos = InRange<int16_t>(*Decimal(words[0]));
    nextLine.text = Str255(*TextAfter(rest, 1));
    pending.Apply();
  } else if (name == "keys" && Numbers(words, 1, n)) {
    std::vector<uint8_t> keys;
    for (long i = 0; i < n[0]; ++i) keys.push_back(ReadChar(KeyFile));  // one key, not shown
    LogKeys(keys);
  } else if (name == "hook") {
    hookText = *TextAfter(rest, 0);
    EditHook = WriteHookText;
  } else if (name == "error" && Numbers(words, 1, n)) {
    RunError(Byte(n[0]), kSiteErrorCommand);
  } else if (name == "quit" && (words.empty() || Numbers(words, 1, n))) {
    Halt(words.empty() ? 0 : Byte(n[0]));
  } else {
    return false;
  }
  return true;
}

// One line read from Input, without its CR LF.
std::string ReadInputLine() {
  Str255 line;
  TextStream& input = StandardInput();
  ReadLine(input, line);
  // A Ctrl-Z typed into a line ends the text there; the rest of that line is dropped, so
  // the next read edits a new line instead of meeting the end mark again.
  if (input.bufPos < input.bufEnd && input.buffer[input.bufPos] == 0x1A) input.bufPos = input.bufEnd;
  return std::string(line.view());
}

// The next line: an ":initial" one edited in place, or one read from Input.
std::string NextEditedLine() {
  if (nextLine.initial) {
    nextLine.initial = false;
    EditLine(nextLine.text, nextLine.startPos);
    LogEditedLine();
    // The line as Input would have given it: the text before its CR LF.
    const int16_t length = EditBuffer.lineLength;
    return std::string(reinterpret_cast<const char*>(EditBuffer.lineBytes), length >= 2 ? length - 2 : 0);
  }
  // What is left of an edited line (after a CR that came as a trail byte) is read without
  // a new edit, so it gets no log line of its own.
  const TextStream& input = StandardInput();
  const bool edits = input.bufPos >= input.bufEnd;
  std::string line = ReadInputLine();
  if (edits) LogEditedLine();
  return line;
}

}  // namespace

void RunSession() {
  for (;;) {
    WriteStandardOutput("> ");
    const std::string line = NextEditedLine();
    if (line.rfind(":initial ", 0) != 0) pending = {};
    if (!line.empty() && line[0] == ':') {
      if (!RunCommand(std::string_view(line).substr(1))) WriteStandardOutput(std::string(1, static_cast<char>(kBell)));
    } else {
      WriteStandardOutput("< " + line + "\r\n");
    }
  }
}
