// The writer on whatever the reader leaves in the settings store. After each line of the
// bytes is parsed, every code goes through WriteCommandLine into a real new copy, and:
//   - its line fits the writer's room, ends with CR LF and holds no other CR;
//   - codes without an output form write nothing;
//   - the line, read again, is recognised as the same code, and a text command gets back
//     its text (as far as the 255 bytes that a line keeps reach);
//   - the file holds exactly the lines built, in order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "converter/command_reader.h"
#include "converter/conversion_run.h"
#include "converter/line_writer.h"
#include "converter/settings_store.h"
#include "fuzz/fuzz_support.h"
#include "runtime/program.h"
#include "runtime/text_file.h"

namespace {

constexpr CommandCode kFirstCode = CodeMissingFile;
constexpr CommandCode kLastCode = CodeDataLine;

std::string newCopyPath;
std::string_view input;
std::string expected;  // what the new copy must hold

bool WritesNothing(CommandCode code) { return code < 0 || code == CodeHq || code == CodeHn || code == CodeHp; }

bool InWholeRange(int16_t v) { return v >= 0 && v <= 15; }

void CheckLine(CommandCode code, const uint8_t* line, size_t n) {
  if (WritesNothing(code)) {
    fuzz::Check(n == 0, "a code without output form wrote a line");
    return;
  }
  fuzz::Check(n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n', "line without CR LF");
  fuzz::Check(std::memchr(line, '\r', n - 2) == nullptr, "CR inside a written line");

  // Read back, the store kept aside so the next codes see what the parse left.
  const SettingsStore kept = settings;
  const std::string_view text(reinterpret_cast<const char*>(line), n - 2);
  fuzz::Check(ParseCommandText(text) == code, "a written line reads back as another code");
  if (IsTextCommand(code)) {
    // keyword, four fields with a space before each but the first, space, quote, text
    constexpr size_t kTextStart = 2 + 4 * kRealFieldLength + 3 + 2;
    const size_t keptLength = text.size() < 255 ? text.size() : 255;
    const size_t textLength = keptLength > kTextStart ? keptLength - kTextStart : 0;
    fuzz::Check(settings.textArg.view() == kept.textArg.view().substr(0, textLength),
                "a text command's text does not read back");
  }
  settings = kept;
}

void WriteEveryCode() {
  SetReportWriter(fuzz::DiscardReport);
  ResetConversionRun();
  Assign(newCopy, newCopyPath);
  Rewrite(newCopy);
  // Exactly the room the writer promises, so that ASan sees a byte beyond it.
  auto room = std::make_unique<uint8_t[]>(kMaxCommandLineLength);
  for (std::string_view line : fuzz::CommandFileLines(input)) {
    ParseCommandText(line);
    fuzz::Check(InWholeRange(settings.lgValue) && InWholeRange(settings.lyValue) &&
                    InWholeRange(settings.cnValue) && InWholeRange(settings.ltValue) &&
                    InWholeRange(settings.lcValue) && InWholeRange(settings.pnValue),
                "a one-character value outside 0..15");
    for (CommandCode code = kFirstCode; code <= kLastCode; ++code) {
      size_t n = FormatCommandLine(code, room.get());
      fuzz::Check(n <= kMaxCommandLineLength, "line longer than the writer's room");
      CheckLine(code, room.get(), n);
      expected.append(reinterpret_cast<const char*>(room.get()), n);
      WriteCommandLine(newCopy, code);
    }
  }
  Close(newCopy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  newCopyPath = fuzz::ScratchFolder() + "/pxg_temp.txt";
  input = {reinterpret_cast<const char*>(data), size};
  expected.clear();
  int code = fuzz::RunQuietly(WriteEveryCode);
  // 207 is the "hcd" value too large for 32 bits: the parse stops there, as it should.
  fuzz::Check(code == 0 || code == 207, "writer run ended with an unexpected code");
  if (code == 0) fuzz::Check(fuzz::ReadWholeFile(newCopyPath) == expected, "new copy differs from the lines built");
  return 0;
}
