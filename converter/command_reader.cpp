#include "converter/command_reader.h"

#include <array>
#include <cstring>

#include "converter/settings_store.h"
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/program.h"
#include "platform/runtime/text_file.h"

LineBuffer lineRead;

namespace {

// The whole part of a value for the one-character commands; only 0..15 come out of
// the one-character form, so the 16-bit field always holds it.
int16_t WholeNumber(const Real48& value) {
  int32_t whole = 0;
  if (!WholePartInt32(TruncateReal48(value), whole)) whole = 0;
  return static_cast<int16_t>(whole);
}

// NextValue in the token form followed by NumberOrZero, count times, with the values
// left in place: the token runs from the first byte that is no space up to the next
// space, which NumberOrZero would drop, or to the line's end; the line keeps that space.
// The number is read as far as it goes; when that is not the token's end, the token is
// no number.
void NextValues(LineView& line, Real48* values, int count) {
  const char* const p = reinterpret_cast<const char*>(line.bytes);
  const char* const end = p + line.length;
  const char* const stop = ReadReal48Tokens(p, end, values, count);
  line.bytes = reinterpret_cast<const uint8_t*>(stop);
  line.length = static_cast<size_t>(end - stop);
}

// For each first byte, the codes whose keyword starts with it, in the order recognition
// tries them, so that a line is compared with those only; the first match still wins.
struct KeywordCandidates {
  int8_t codes[16];
  uint8_t count;
};
constexpr auto kCandidatesByFirstByte = [] {
  std::array<KeywordCandidates, 256> table{};
  for (CommandCode code = CommandList::kFirstIndex; code <= CodeLastMatched; ++code) {
    KeywordCandidates& c = table[static_cast<uint8_t>(KeywordTable[code][0])];
    c.codes[c.count++] = static_cast<int8_t>(code);
  }
  return table;
}();
static_assert([] {
  for (const KeywordCandidates& c : kCandidatesByFirstByte)
    if (c.count > sizeof c.codes) return false;
  return kCandidatesByFirstByte['c'].count == 13 && kCandidatesByFirstByte['h'].count == 8;
}());

// A line of the settings store's own, parsed as a block parses its lines; an overflow
// stops the program.
CommandCode RecogniseIntoSettings(std::string_view line) {
  LineParse p{{reinterpret_cast<const uint8_t*>(line.data()), line.size()}, &settings};
  const CommandCode code = RecogniseLine(p);
  if (p.overflow) RunError(kErrorInvalidFloat, kSiteRealToInteger);
  return code;
}

// ParseArguments, inlined into the readers that know the code.
[[gnu::always_inline]] inline void ReadArguments(LineParse& p, CommandCode& code) {
  const CommandEntry& command = CommandTable[code];
  SettingsStore& store = *p.store;
  Real48* values = command.reals != nullptr ? command.reals(store) : nullptr;
  switch (command.read) {
    case ArgumentForm::Nothing:
      break;
    case ArgumentForm::OneCharacter:
      *values = NextValue(p.line, ValueForm::OneCharacter);
      break;
    case ArgumentForm::OneCharacterWhole:
      store.*command.whole = WholeNumber(NextValue(p.line, ValueForm::OneCharacter));
      break;
    case ArgumentForm::Values:
      SkipKeyword(p.line, code);
      NextValues(p.line, values, command.count);
      break;
    case ArgumentForm::WholeValues:
      SkipKeyword(p.line, code);
      for (int i = 0; i < command.count; ++i) {
        int32_t whole = 0;
        StripLeadingSpaces(p.line);
        const uint8_t* token = p.line.bytes;
        if (!WholePartInt32(NextValue(p.line), whole)) {
          p.overflow = true;
          p.overflowToken = {reinterpret_cast<const char*>(token), static_cast<size_t>(p.line.bytes - token)};
          return;
        }
        values[i] = Real48FromInt(whole);
      }
      break;
    case ArgumentForm::ValuesThenMore:
      SkipKeyword(p.line, code);
      NextValues(p.line, values, command.count);
      if (!p.line.empty()) {
        code = CodeCiExtended;
        NextValues(p.line, values + command.count, CommandTable[code].count - command.count);
      }
      break;
    case ArgumentForm::ValuesAndText: {
      SkipKeyword(p.line, code);
      NextValues(p.line, values, command.count);
      std::string_view rest = p.line.view();
      size_t quote = rest.find('"');
      store.textArg.Assign(quote == std::string_view::npos ? rest : rest.substr(quote + 1));
      break;
    }
    case ArgumentForm::LineValues:  // a leading "ld" is a token
      NextValues(p.line, values, command.count);
      break;
  }
}

}  // namespace

CommandCode ReadCommandLine(TextFile& from) {
  if (AtEnd(from)) return CodeEndOfFile;
  // Parsed where it lies in the file's buffer; only a line across its edge is copied.
  return RecogniseIntoSettings(ReadLineInPlace(from, lineRead));
}

CommandCode ParseCommandText(std::string_view text) {
  lineRead.Assign(text);
  return RecogniseIntoSettings(lineRead.view());
}

CommandCode RecogniseLine(LineParse& p) {
  StripLeadingSpaces(p.line);
  if (p.line.empty()) return CodeUnrecognised;
  // MatchKeyword's order: the data line test first, then the keywords from -1 up.
  CommandCode code = CodeDataLine;
  if (IsDataLineChar(p.line[0])) [[likely]] {
    // The file's most common line, with its code known here, so that its entry is read
    // at compile time and its values without the table's dispatch.
    ReadArguments(p, code);
    return code;
  }
  const KeywordCandidates& candidates = kCandidatesByFirstByte[p.line[0]];
  int i = 0;
  while (i < candidates.count && !MatchKeyword(p.line, code = candidates.codes[i])) ++i;
  if (i == candidates.count) return CodeUnrecognised;
  ReadArguments(p, code);
  return code;
}

void StripLeadingSpaces(LineView& line) {
  size_t n = 0;
  while (n < line.length && line[n] == ' ') ++n;
  line.DropFront(n);
}

bool MatchKeyword(const LineView& line, CommandCode& code) {
  if (line.empty()) return false;
  if (IsDataLineChar(line[0])) {
    code = CodeDataLine;
    return true;
  }
  // Keywords have one to three bytes: compared in place, without a call per entry.
  std::string_view keyword = KeywordTable[code];
  if (line.length < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (line[i] != static_cast<uint8_t>(keyword[i])) return false;
  return true;
}

void SkipKeyword(LineView& line, CommandCode code) { line.DropFront(KeywordTable[code].size()); }

Real48 NextValue(LineView& line, ValueForm form) {
  if (form == ValueForm::Token) {
    Real48 value;
    NextValues(line, &value, 1);
    return value;
  }
  StripLeadingSpaces(line);
  // p: 1-based place of the first space, 256 when there is none
  const void* space = line.empty() ? nullptr : std::memchr(line.bytes, ' ', line.length);
  size_t p = space ? static_cast<size_t>(static_cast<const uint8_t*>(space) - line.bytes) + 1 : 256;

  Real48 value;
  if (line.length == 3) {
    uint8_t c = line[2];
    if (c >= 'a' && c <= 'f')
      value = Real48FromInt(c - 'a' + 10);
    else
      value = NumberOrZero(std::string_view(reinterpret_cast<const char*>(&c), 1));
  } else {
    // Any other length: the token starts with the keyword, so it is no number and
    // the value is 0.
    size_t tokenLength = p <= line.length ? p : line.length;
    value = NumberOrZero(line.view().substr(0, tokenLength));
  }
  line.DropFront(p - 1);
  return value;
}

Real48 NumberOrZero(std::string_view token) {
  if (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  Real48 value;
  if (!ParseReal48(token, value)) return Real48();
  return value;
}

void ParseArguments(LineParse& p, CommandCode& code) { ReadArguments(p, code); }
