// The reader on any bytes as the old copy. Three readings must agree line by line (the
// code and the line that would be written from it) and end the same way:
//   - ReadCommandLine over the bytes as a file;
//   - the same bytes behind a long comment line, placed so that the buffer's edge falls
//     inside them, and behind one that itself runs over the buffer's edge;
//   - the line rules applied plainly, each line handed to ParseCommandText.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/command_reader.h"
#include "converter/conversion_run.h"
#include "converter/line_writer.h"
#include "fuzz/fuzz_support.h"
#include "runtime/program.h"
#include "runtime/text_file.h"

namespace {

struct Reading {
  std::vector<std::string> lines;  // per line read: its code, then its written form
  int exitCode = 0;
};

Reading reading;
std::string oldCopyPath;
std::string_view input;

void Record(CommandCode code) {
  std::string entry(reinterpret_cast<const char*>(&code), sizeof code);
  uint8_t out[kMaxCommandLineLength];
  size_t n = FormatCommandLine(code, out);
  fuzz::Check(n <= kMaxCommandLineLength, "line longer than the writer's room");
  entry.append(reinterpret_cast<const char*>(out), n);
  reading.lines.push_back(std::move(entry));
}

void ReadOldCopy() {
  SetReportWriter(fuzz::DiscardReport);
  ResetConversionRun();
  Assign(oldCopy, oldCopyPath);
  Reset(oldCopy);
  for (;;) {
    const CommandCode code = ReadCommandLine(oldCopy);
    if (code == CodeEndOfFile) break;
    Record(code);
  }
  Close(oldCopy);
}

void ParseByRules() {
  SetReportWriter(fuzz::DiscardReport);
  ResetConversionRun();
  for (std::string_view line : fuzz::CommandFileLines(input)) {
    const CommandCode code = ParseCommandText(line);
    fuzz::Check(code != CodeEndOfFile, "a line read as the end");
    Record(code);
  }
}

Reading ReadFile(const std::string& bytes) {
  fuzz::WriteWholeFile(oldCopyPath, bytes);
  reading = {};
  reading.exitCode = fuzz::RunQuietly(ReadOldCopy);
  return std::move(reading);
}

// The same bytes behind a comment line of the given length (CR LF included).
Reading ReadBehindComment(const std::string& bytes, size_t commentLength) {
  Reading r = ReadFile(std::string(commentLength - 2, '#') + "\r\n" + bytes);
  fuzz::Check(!r.lines.empty() && r.lines.front().substr(0, sizeof(CommandCode)) ==
                  std::string(reinterpret_cast<const char*>(&CodeComment), sizeof(CommandCode)),
              "the leading comment line was not read as one");
  r.lines.erase(r.lines.begin());
  return r;
}

bool SameReading(const Reading& a, const Reading& b) {
  return a.exitCode == b.exitCode && a.lines == b.lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oldCopyPath = fuzz::ScratchFolder() + "/pxg_temp.$$$";
  input = {reinterpret_cast<const char*>(data), size};
  const std::string bytes(input);

  const Reading plain = ReadFile(bytes);
  fuzz::Check(plain.exitCode == 0 || plain.exitCode == 207, "reader ended with an unexpected code");

  reading = {};
  reading.exitCode = fuzz::RunQuietly(ParseByRules);
  fuzz::Check(SameReading(plain, reading), "file reader and line rules disagree");

  // A comment line ending inside the first buffer, so that its edge falls inside the data.
  const size_t into = size == 0 ? 0 : fuzz::Hash(data, size) % (size + 1);
  const size_t before = TextFile::kBufferSize - into;
  const Reading straddling = ReadBehindComment(bytes, before);
  fuzz::Check(SameReading(plain, straddling), "a buffer edge inside the data changes the reading");

  // A comment line that itself crosses the edge: its skipped tail needs a refill.
  const Reading longSkip = ReadBehindComment(bytes, TextFile::kBufferSize + 2 + into);
  fuzz::Check(SameReading(plain, longSkip), "a skipped tail across the buffer edge changes the reading");
  return 0;
}
