#include "converter/command_reader.h"

#include <cassert>
#include <cstring>
#include <functional>

#include "converter/conversion_run.h"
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

void ReadCommandLine() {
  if (AtEnd(oldCopy)) {
    status = CodeEndOfFile;
    return;
  }
  ReadLine(oldCopy, lineRead);
  parseLine = {lineRead.data(), lineRead.size()};
  RecogniseLine();
}

void ParseCommandText(std::string_view text) {
  lineRead.Assign(text);
  parseLine = {lineRead.data(), lineRead.size()};
  RecogniseLine();
}

void RecogniseLine() {
  StripLeadingSpaces();
  CommandCode code = KeywordList::kFirstIndex;
  while (code <= CodeLastMatched && !MatchKeyword(code)) ++code;
  if (code > CodeLastMatched) {
    status = CodeUnrecognised;
    return;
  }
  ParseArguments(code);
  status = code;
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
  SettingsStore& s = settings;
  switch (code) {
    case 1:  // "hk"
      s.hkValue = NextValue(ValueForm::OneCharacter);
      break;
    case 2:  // "hs"
      SkipKeyword(code);
      NextValues(&s.hsValues[0], 16);
      break;
    case 3:  // "lg"
      s.lgValue = WholeNumber(NextValue(ValueForm::OneCharacter));
      break;
    case 4:  // "ly"
      s.lyValue = WholeNumber(NextValue(ValueForm::OneCharacter));
      break;
    case 5:  // "hcw"
      SkipKeyword(code);
      NextValues(&s.hcwValues[1], 10);
      break;
    case 6:  // "hch"
      SkipKeyword(code);
      NextValues(&s.hchValues[1], 10);
      break;
    case 7:  // "hcd": whole numbers, which must fit 32 bits
      SkipKeyword(code);
      for (int i = 1; i <= 10; ++i) {
        int32_t whole = 0;
        if (!WholePartInt32(NextValue(), whole)) RunError(kErrorInvalidFloat, kSiteRealToInteger);
        s.hcdValues[i] = Real48FromInt(whole);
      }
      break;
    case 10:  // "lt"
      s.ltValue = WholeNumber(NextValue(ValueForm::OneCharacter));
      break;
    case 11:  // "lc"
      s.lcValue = WholeNumber(NextValue(ValueForm::OneCharacter));
      break;
    case 12:  // "pn"
      s.pnValue = WholeNumber(NextValue(ValueForm::OneCharacter));
      break;
    case 13:  // "cn"
      s.cnValue = WholeNumber(NextValue(ValueForm::OneCharacter));
      break;
    case 14:  // "ci": three numbers, seven when anything follows the third
      SkipKeyword(code);
      NextValues(&s.lineArgs[1], 3);
      if (!parseLine.empty()) {
        NextValues(&s.lineArgs[4], 4);
        code = CodeCiExtended;
      }
      break;
    case 16: case 17: case 18: case 19: case 20:
    case 21: case 22: case 23: case 24: case 25: {  // text commands
      SkipKeyword(code);
      NextValues(&s.lineArgs[1], 4);
      std::string_view rest = parseLine.view();
      size_t quote = rest.find('"');
      s.textArg.Assign(quote == std::string_view::npos ? rest : rest.substr(quote + 1));
      break;
    }
    case 26:  // "pt"
      SkipKeyword(code);
      NextValues(&s.lineArgs[1], 2);
      break;
    case CodeDataLine:  // read from the line's start: a leading "ld" is a token
      NextValues(&s.lineArgs[1], 4);
      break;
    default:  // "#", "hq", "hn", "hp": nothing after the keyword is read
      break;
  }
}
