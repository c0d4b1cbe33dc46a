#include "converter/line_writer.h"

#include <cstring>
#include <string_view>

#include "converter/conversion_run.h"
#include "converter/settings_store.h"
#include "platform/runtime/text_file.h"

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
uint8_t* PutHexLike(uint8_t* out, int16_t value) {
  if (value >= 10) {
    *out++ = static_cast<uint8_t>(value + 87);
    return out;
  }
  return PutWhole(out, value);
}

// Each field after a space: "hk", "hs", "hcw", "hch", "hcd".
uint8_t* PutSpacedFields(uint8_t* out, const Real48* values, int count) {
  for (int i = 0; i < count; ++i) {
    *out++ = ' ';
    out = RealField(values[i], out);
  }
  return out;
}

// The first field right after the keyword, its sign byte the only separator; the
// others after a space: "ci", "pt", text commands, data lines.
uint8_t* PutJoinedFields(uint8_t* out, const Real48* values, int count) {
  out = RealField(values[0], out);
  return PutSpacedFields(out, values + 1, count - 1);
}

}  // namespace

uint8_t* RealField(const Real48& value, uint8_t* out) {
  FormatRealField(value, reinterpret_cast<char*>(out));
  return out + kRealFieldLength;
}

void WriteHeaderLine(const KeywordString& keyword, const Str255& text) {
  WriteBytes(newCopy, keyword.data(), keyword.size());
  WriteBytes(newCopy, text.data(), text.size());
  WriteLineEnd(newCopy);
}

void WriteCommandLine(CommandCode code) {
  // Built straight into the output buffer while it has room for the longest line.
  if (uint8_t* room = RoomToBuild(newCopy, kMaxCommandLineLength)) {
    BytesBuilt(newCopy, FormatCommandLine(code, room));
    return;
  }
  uint8_t line[kMaxCommandLineLength];
  size_t length = FormatCommandLine(code, line);
  if (length != 0) WriteBytes(newCopy, line, length);
}

size_t FormatCommandLine(CommandCode code, uint8_t* out) {
  const SettingsStore& s = settings;
  uint8_t* p = out;
  if (code != CodeDataLine) {
    if (code < 0 || code > CodeDataLine || code == 0 || code == 8 || code == 9) return 0;
    p = PutKeyword(p, code);
  }
  switch (code) {
    case 1: p = PutSpacedFields(p, &s.hkValue, 1); break;
    case 2: p = PutSpacedFields(p, &s.hsValues[0], 16); break;
    case 3: p = PutHexLike(p, s.lgValue); break;
    case 4: p = PutHexLike(p, s.lyValue); break;
    case 5: p = PutSpacedFields(p, &s.hcwValues[1], 10); break;
    case 6: p = PutSpacedFields(p, &s.hchValues[1], 10); break;
    case 7: p = PutSpacedFields(p, &s.hcdValues[1], 10); break;
    case 10: p = PutWhole(p, s.ltValue); break;
    case 11: p = PutWhole(p, s.lcValue); break;
    case 12: p = PutWhole(p, s.pnValue); break;
    case 13: p = PutWhole(p, s.cnValue); break;
    case 14: p = PutJoinedFields(p, &s.lineArgs[1], 3); break;
    case CodeCiExtended: p = PutJoinedFields(p, &s.lineArgs[1], 7); break;
    case 26: p = PutJoinedFields(p, &s.lineArgs[1], 2); break;
    case CodeDataLine: p = PutJoinedFields(p, &s.lineArgs[1], 4); break;
    default:  // text commands 16..25
      p = PutJoinedFields(p, &s.lineArgs[1], 4);
      *p++ = ' ';
      *p++ = '"';
      std::memcpy(p, s.textArg.data(), s.textArg.size());
      p += s.textArg.size();
      break;
  }
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<size_t>(p - out);
}
