#include "converter/line_writer.h"

#include <cstring>
#include <string_view>

#include "converter/settings_store.h"
#include "runtime/text_file.h"

namespace {

uint8_t* PutBytes(uint8_t* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

uint8_t* PutKeyword(uint8_t* out, CommandCode code) { return PutBytes(out, KeywordTable[code]); }

// Decimal, no leading spaces or zeros, "-" first when negative.
uint8_t* PutWhole(uint8_t* out, int16_t value) {
  int32_t n = value;
  if (n < 0) {
    *out++ = '-';
    n = -n;
  }
  uint8_t digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<uint8_t>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// "lg" and "ly": a letter from 10 on ("a" for 10), else decimal.
uint8_t* PutLetterFromTen(uint8_t* out, int16_t value) {
  if (value >= 10) {
    *out++ = static_cast<uint8_t>(value - 10 + 'a');
    return out;
  }
  return PutWhole(out, value);
}

// The first field right after the keyword, its sign byte the only separator; the
// others after a space: "ci", "pt", text commands, data lines.
uint8_t* PutJoinedFields(uint8_t* out, const Real48* values, int count) {
  return reinterpret_cast<uint8_t*>(FormatRealFields(values, count, reinterpret_cast<char*>(out)));
}

// Each field after a space: "hk", "hs", "hcw", "hch", "hcd".
uint8_t* PutSpacedFields(uint8_t* out, const Real48* values, int count) {
  if (count == 0) return out;
  *out++ = ' ';
  return PutJoinedFields(out, values, count);
}

// The line of the code at out; inlined into the writers that know the code.
[[gnu::always_inline]] inline size_t FormatLine(CommandCode code, const SettingsStore& s, uint8_t* out) {
  if (code < CommandList::kFirstIndex || code > CodeLastMatched) return 0;
  const CommandEntry& command = CommandTable[code];
  // The table's accessors take a store to fill; the writer only reads through them.
  const Real48* values = command.reals != nullptr ? command.reals(const_cast<SettingsStore&>(s)) : nullptr;
  uint8_t* p = out;
  switch (command.written) {
    case WrittenForm::Nothing:
      return 0;
    case WrittenForm::SpacedFields:
      p = PutSpacedFields(PutKeyword(p, code), values, command.count);
      break;
    case WrittenForm::JoinedFields:
      p = PutJoinedFields(PutKeyword(p, code), values, command.count);
      break;
    case WrittenForm::JoinedFieldsAndText:
      p = PutJoinedFields(PutKeyword(p, code), values, command.count);
      *p++ = ' ';
      *p++ = '"';
      std::memcpy(p, s.textArg.data(), s.textArg.size());
      p += s.textArg.size();
      break;
    case WrittenForm::FieldsOnly:
      p = PutJoinedFields(p, values, command.count);
      break;
    case WrittenForm::LetterFromTen:
      p = PutLetterFromTen(PutKeyword(p, code), s.*command.whole);
      break;
    case WrittenForm::Decimal:
      p = PutWhole(PutKeyword(p, code), s.*command.whole);
      break;
  }
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<size_t>(p - out);
}

}  // namespace

uint8_t* RealField(const Real48& value, uint8_t* out) {
  FormatRealField(value, reinterpret_cast<char*>(out));
  return out + kRealFieldLength;
}

void WriteHeaderLine(TextFile& to, const KeywordString& keyword, const Str255& text) {
  WriteBytes(to, keyword.data(), keyword.size());
  WriteBytes(to, text.data(), text.size());
  WriteLineEnd(to);
}

void WriteCommandLine(TextFile& to, CommandCode code) {
  // Built straight into the output buffer while it has room for the longest line.
  if (uint8_t* room = RoomToBuild(to, kMaxCommandLineLength)) {
    BytesBuilt(to, FormatCommandLine(code, room));
    return;
  }
  uint8_t line[kMaxCommandLineLength];
  size_t length = FormatCommandLine(code, line);
  if (length != 0) WriteBytes(to, line, length);
}

size_t FormatCommandLine(CommandCode code, uint8_t* out) { return FormatCommandLine(code, settings, out); }

size_t FormatCommandLine(CommandCode code, const SettingsStore& s, uint8_t* out) {
  // The data line, the file's most common, with its code known here, so that its entry
  // is read at compile time and its line written without the table's dispatch.
  if (code == CodeDataLine) [[likely]]
    return FormatLine(CodeDataLine, s, out);
  return FormatLine(code, s, out);
}

