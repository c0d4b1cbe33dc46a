/*
 * Finds what a conversion would silently drop, cut or read as 0, and prints it with line numbers.
 * Each line is first parsed by the recogniser the conversion itself uses, into a store of its own,
 * then formatted to learn whether anything would be written back. A line that survives is walked
 * again from its start, token by token, because the parse leaves just a 0 where a value failed.
 * That second walk must follow the reader's order and counts. textToHalfWidth has to be set
 * beforehand, since the check for cut texts depends on it.
 */
#include "converter/command_check.h"

#include <string_view>
#include <vector>

#include "converter/conversion_run.h"
#include "converter/keywords.h"
#include "converter/line_writer.h"
#include "converter/width_conversion.h"
#include "runtime/program.h"
#include "runtime/str255.h"
#include "runtime/text_file.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The number grammar without its limits: what reads as 0 only because of its size.
bool SpellsNumber(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  // Digits after the point are optional, so "5." and even "." pass; without a point at least one
  // digit must come first.
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i;
  } else if (digits == 0) {
    return false;
  }
  if (i == t.size()) return true;
  if (t[i] != 'E' && t[i] != 'e') return false;
  ++i;
  // A "$" opens a hexadecimal exponent, as in "1E$1F"; it takes no sign and needs at least one
  // digit.
  if (i < t.size() && t[i] == '$') {
    const size_t first = ++i;
    while (i < t.size() && IsHexDigit(t[i])) ++i;
    return i > first && i == t.size();
  }
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const size_t first = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  return i > first && i == t.size();
}

// Looks at the mantissa alone, to tell a true zero from a value lost to underflow: "0E5" stops at
// the E and gives false, "1E-50" gives true at its first digit.
bool HasNonZeroDigit(std::string_view t) {
  for (char c : t) {
    if (c == 'E' || c == 'e') return false;
    if (c >= '1' && c <= '9') return true;
  }
  return false;
}

std::string Quoted(std::string_view t) {
  std::string quoted(1, '\'');
  quoted.append(t);
  quoted += '\'';
  return quoted;
}

// A value in the token form: the bytes up to the next space; nothing when the line ran out.
void CheckToken(LineView& line, std::vector<std::string>& findings) {
  StripLeadingSpaces(line);
  if (line.empty()) return;
  size_t n = 0;
  while (n < line.length && line[n] != ' ') ++n;
  const std::string_view token = line.view().substr(0, n);
  line.DropFront(n);
  Real48 value;
  if (ParseReal48(token, value)) {
    if (value.IsZero() && HasNonZeroDigit(token))
      findings.push_back(Quoted(token) + " is below the smallest 6-byte real (2.9E-39), read as 0");
    return;
  }
  findings.push_back(Quoted(token) + (SpellsNumber(token)
                                          ? " is beyond the 6-byte real's range (1.7E+38, exponents -63..63), read as 0"
                                          : " is no number, read as 0"));
}

void CheckTokens(LineView& line, int count, std::vector<std::string>& findings) {
  for (int i = 0; i < count; ++i) CheckToken(line, findings);
}

// The one value read with its keyword: exactly one character after it, 0-9 or a-f.
void CheckOneCharacter(LineView line, std::string_view keyword, std::vector<std::string>& findings) {
  StripLeadingSpaces(line);
  if (line.length == keyword.size()) return;  // no value: 0, as any missing value
  const std::string what = Quoted(line.view());
  // The keywords of this form have two letters, so 3 is keyword plus value. "lg5" passes, while
  // "lg 5" and "lg5 " with its trailing space have four bytes and give 0.
  if (line.length != 3) {
    findings.push_back(what + ": only " + std::string(keyword) + " and one character (0-9, a-f) is read; read as 0");
    return;
  }
  const char c = static_cast<char>(line[2]);
  // Capitals are reported as well: the reader maps only a-f to 10..15.
  if (!IsDigit(c) && !(c >= 'a' && c <= 'f')) findings.push_back(what + ": '" + c + "' is no value (0-9, a-f); read as 0");
}

// The values of a recognised line, walked as the reader takes them.
void CheckValues(const LineView& whole, CommandCode code, const SettingsStore& store, std::vector<std::string>& findings) {
  // The extended entry's own form is Nothing, which would end the walk unchecked; the plain "ci"
  // entry has the form both share.
  const CommandEntry& command = CommandTable[code == CodeCiExtended ? CodeCi : code];
  LineView line = whole;
  StripLeadingSpaces(line);
  switch (command.read) {
    case ArgumentForm::Nothing:
      return;
    case ArgumentForm::OneCharacter:
    case ArgumentForm::OneCharacterWhole:
      CheckOneCharacter(line, command.keyword, findings);
      return;
    case ArgumentForm::LineValues:
      // With the keyword left on, "ld 1 2 3 4" yields the tokens ld, 1, 2 and 3: ld is reported
      // and the 4 is not reached.
      CheckTokens(line, command.count, findings);
      return;
    case ArgumentForm::Values:
    case ArgumentForm::WholeValues:
      SkipKeyword(line, code);
      CheckTokens(line, command.count, findings);
      return;
    case ArgumentForm::ValuesThenMore:
      SkipKeyword(line, code);
      CheckTokens(line, command.count, findings);
      if (code == CodeCiExtended) CheckTokens(line, CommandTable[CodeCiExtended].count - command.count, findings);
      return;
    case ArgumentForm::ValuesAndText: {
      SkipKeyword(line, code);
      CheckTokens(line, command.count, findings);
      // Only full width can grow a text past its capacity; half width keeps it or shrinks it.
      bool cut = false;
      if (!textToHalfWidth) ToFullWidth(store.textArg, &cut);
      if (cut) findings.push_back("text cut at 255 bytes in full width");
      return;
    }
  }
}

}  // namespace

void FindingsOfLine(std::string_view kept, size_t fullLength, std::vector<std::string>& findings) {
  if (fullLength > kept.size())
    findings.push_back("line of " + std::to_string(fullLength) + " bytes; only its first " +
                       std::to_string(kept.size()) + " are read" +
                       (kept.size() < Str255::kCapacity ? " (a double-byte character would be cut)" : ""));
  SettingsStore store;
  LineBuffer copy;  // with the room the number reader reads ahead into
  copy.Assign(kept);
  // The parse advances its own copy of this view, so line still starts at the first byte for the
  // second walk.
  const LineView line{copy.data(), copy.size()};
  LineParse parse{line, &store};
  const CommandCode code = RecogniseLine(parse);
  // Tested before formatting, because the reader gave up at this number and left the store partly
  // filled.
  if (parse.overflow) {
    findings.push_back("hcd " + std::string(parse.overflowToken) +
                       " is too large (at most 2147483647): the run stops here with error 207");
    return;
  }
  uint8_t written[kMaxCommandLineLength];
  if (FormatCommandLine(code, store, written) == 0) {
    LineView rest = line;
    StripLeadingSpaces(rest);
    // Has to come before the table lookup: code -2 lies below the table's first index, -1.
    if (code == CodeUnrecognised)
      findings.push_back(rest.empty() ? "empty line, dropped" : "unknown line, dropped");
    else
      findings.push_back(code == CodeComment ? "comment, dropped" : Quoted(KeywordTable[code]) + " line, dropped");
    return;
  }
  CheckValues(line, code, store, findings);
}

size_t CheckCommandFile(const char* name) {
  TextFile file;
  Assign(file, name);
  Reset(file);
  size_t count = 0;
  std::vector<std::string> findings;
  for (size_t number = 1; !AtEnd(file); ++number) {
    const std::string_view kept = ReadLineInPlace(file, lineRead);
    // FindingsOfLine only appends, so the previous line's findings must go first.
    findings.clear();
    FindingsOfLine(kept, file.lineLength, findings);
    for (const std::string& what : findings) WriteStandardOutputWhole(std::string(name) + ":" + std::to_string(number) + ": " + what + "\n");
    count += findings.size();
  }
  Close(file);
  return count;
}
