#include "converter/command_reader.h"

#include <cassert>
#include <cstring>
#include <functional>

#include "converter/settings_store.h"
#include "platform/runtime/dos_errors.h"
#include "platform/runtime/program.h"
#include "platform/runtime/text_file.h"

LineBuffer lineRead;
LineView parseLine;

namespace {

// The whole part of a value for the one-character commands; only 0..15 come out of
// the one-character form, so the 16-bit field always holds it.
int16_t WholeNumber(const Real48& value) {
  int32_t whole = 0;
  if (!WholePartInt32(TruncateReal48(value), whole)) whole = 0;
  return static_cast<int16_t>(whole);
}

// The number reader loads ahead of the bytes it reads, which only lineRead has room for.
[[maybe_unused]] bool IsWindowOnLineRead(const LineView& v) {
  const std::less_equal<const uint8_t*> notAfter;
  return v.empty() || (notAfter(lineRead.data(), v.bytes) &&
                       notAfter(v.bytes + v.length, lineRead.data() + Str255::kCapacity));
}

// NextValue in the token form followed by NumberOrZero, with the value left in place:
// the token runs from the first byte that is no space up to the next space, which
// NumberOrZero would drop, or to the line's end; the line keeps that space. The number
// is read as far as it goes; when that is not the token's end, the token is no number.
inline void TakeValue(Real48& value) {
  const char* p = reinterpret_cast<const char*>(parseLine.bytes);
  const char* const end = p + parseLine.length;
  assert(IsWindowOnLineRead(parseLine));
  while (p != end && *p == ' ') ++p;
  const char* stop = end;
  if (p == end) {
    value = Real48();
  } else {
    stop = ParseReal48Prefix(p, end, value);
    if (stop != end && *stop != ' ') {
      value = Real48();
      const void* space = std::memchr(stop, ' ', static_cast<size_t>(end - stop));
      stop = space != nullptr ? static_cast<const char*>(space) : end;
    }
  }
  parseLine.bytes = reinterpret_cast<const uint8_t*>(stop);
  parseLine.length = static_cast<size_t>(end - stop);
}

void NextValues(Real48* values, int count) {
  for (int i = 0; i < count; ++i) TakeValue(values[i]);
}

}  // namespace

CommandCode ReadCommandLine(TextFile& from) {
  if (AtEnd(from)) return CodeEndOfFile;
  ReadLine(from, lineRead);
  parseLine = {lineRead.data(), lineRead.size()};
  return RecogniseLine();
}

CommandCode ParseCommandText(std::string_view text) {
  lineRead.Assign(text);
  parseLine = {lineRead.data(), lineRead.size()};
  return RecogniseLine();
}

CommandCode RecogniseLine() {
  StripLeadingSpaces();
  CommandCode code = CommandList::kFirstIndex;
  while (code <= CodeLastMatched && !MatchKeyword(code)) ++code;
  if (code > CodeLastMatched) return CodeUnrecognised;
  ParseArguments(code);
  return code;
}

void StripLeadingSpaces() {
  size_t n = 0;
  while (n < parseLine.length && parseLine[n] == ' ') ++n;
  parseLine.DropFront(n);
}

bool MatchKeyword(CommandCode& code) {
  if (parseLine.empty()) return false;
  if (IsDataLineChar(parseLine[0])) {
    code = CodeDataLine;
    return true;
  }
  // Keywords have one to three bytes: compared in place, without a call per entry.
  std::string_view keyword = KeywordTable[code];
  if (parseLine.length < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (parseLine[i] != static_cast<uint8_t>(keyword[i])) return false;
  return true;
}

void SkipKeyword(CommandCode code) { parseLine.DropFront(KeywordTable[code].size()); }

Real48 NextValue(ValueForm form) {
  if (form == ValueForm::Token) {
    Real48 value;
    TakeValue(value);
    return value;
  }
  StripLeadingSpaces();
  // p: 1-based place of the first space, 256 when there is none
  const void* space = parseLine.empty() ? nullptr : std::memchr(parseLine.bytes, ' ', parseLine.length);
  size_t p = space ? static_cast<size_t>(static_cast<const uint8_t*>(space) - parseLine.bytes) + 1 : 256;

  Real48 value;
  if (parseLine.length == 3) {
    uint8_t c = parseLine[2];
    if (c >= 'a' && c <= 'f')
      value = Real48FromInt(c - 'a' + 10);
    else
      value = NumberOrZero(std::string_view(reinterpret_cast<const char*>(&c), 1));
  } else {
    // Any other length: the token starts with the keyword, so it is no number and
    // the value is 0.
    size_t tokenLength = p <= parseLine.length ? p : parseLine.length;
    value = NumberOrZero(parseLine.view().substr(0, tokenLength));
  }
  parseLine.DropFront(p - 1);
  return value;
}

Real48 NumberOrZero(std::string_view token) {
  if (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  Real48 value;
  if (!ParseReal48(token, value)) return Real48();
  return value;
}

void ParseArguments(CommandCode& code) {
  const CommandEntry& command = CommandTable[code];
  Real48* values = command.reals != nullptr ? command.reals(settings) : nullptr;
  switch (command.read) {
    case ArgumentForm::Nothing:
      break;
    case ArgumentForm::OneCharacter:
      *values = NextValue(ValueForm::OneCharacter);
      break;
    case ArgumentForm::OneCharacterWhole:
      settings.*command.whole = WholeNumber(NextValue(ValueForm::OneCharacter));
      break;
    case ArgumentForm::Values:
      SkipKeyword(code);
      NextValues(values, command.count);
      break;
    case ArgumentForm::WholeValues:
      SkipKeyword(code);
      for (int i = 0; i < command.count; ++i) {
        int32_t whole = 0;
        if (!WholePartInt32(NextValue(), whole)) RunError(kErrorInvalidFloat, kSiteRealToInteger);
        values[i] = Real48FromInt(whole);
      }
      break;
    case ArgumentForm::ValuesThenMore:
      SkipKeyword(code);
      NextValues(values, command.count);
      if (!parseLine.empty()) {
        code = CodeCiExtended;
        NextValues(values + command.count, CommandTable[code].count - command.count);
      }
      break;
    case ArgumentForm::ValuesAndText: {
      SkipKeyword(code);
      NextValues(values, command.count);
      std::string_view rest = parseLine.view();
      size_t quote = rest.find('"');
      settings.textArg.Assign(quote == std::string_view::npos ? rest : rest.substr(quote + 1));
      break;
    }
    case ArgumentForm::LineValues:  // a leading "ld" is a token
      NextValues(values, command.count);
      break;
  }
}
