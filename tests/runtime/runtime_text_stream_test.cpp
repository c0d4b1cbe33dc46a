// Text streams as the runtime drives a device: chunks of bufSize, a flush at the end of
// each statement, refills for reads, and a device's error as the statement's I/O error.
#include <gtest/gtest.h>

#include <string>

#include "runtime/program.h"
#include "runtime/standard_streams.h"

namespace {

std::string calls;        // what the device was asked, in order
std::string written;      // the bytes it took
std::string toRead;       // what reads get, a refill at a time
uint16_t failWith = 0;

uint16_t Write(TextStream& f) {
  calls += "w" + std::to_string(f.bufPos) + ";";
  written.append(reinterpret_cast<const char*>(f.buffer), f.bufPos);
  f.bufPos = 0;
  return failWith;
}
uint16_t Flush(TextStream& f) {
  calls += "f;";
  return Write(f);
}
uint16_t Refill(TextStream& f) {
  calls += "r;";
  const size_t n = std::min<size_t>(toRead.size(), 4);
  toRead.copy(reinterpret_cast<char*>(f.buffer), n);
  toRead.erase(0, n);
  f.bufPos = 0;
  f.bufEnd = static_cast<uint16_t>(n);
  return failWith;
}
uint16_t NoOp(TextStream&) { return 0; }
uint16_t Open(TextStream& f) {
  const bool input = f.mode == StreamMode::Input;
  f.inOut = input ? Refill : Write;
  f.flush = input ? NoOp : Flush;
  f.close = NoOp;
  return 0;
}

class TextStreams : public testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    written.clear();
    toRead.clear();
    failWith = 0;
    stream.open = Open;
    stream.bufSize = 8;
  }
  TextStream stream;
};

TEST_F(TextStreams, WritesPassInChunksAndEachStatementEndsWithAFlush) {
  OpenForWriting(stream);
  WriteTextLine(stream, "0123456789abc");
  WriteText(stream, "x");
  CloseStream(stream);
  EXPECT_EQ(written, "0123456789abc\r\nx");
  EXPECT_EQ(calls, "w8;f;w7;f;w1;w0;");
  EXPECT_EQ(stream.mode, StreamMode::Closed);
}

TEST_F(TextStreams, ReadsRefillAndFollowTheLineRules) {
  toRead = "one\r\ntwo\rthree\x1A" "after";
  OpenForReading(stream);
  Str255 line;
  std::string lines;
  while (!AtEnd(stream)) {
    ReadLine(stream, line);
    lines += std::string(line.view()) + "|";
  }
  EXPECT_EQ(lines, "one|two|three|");
  EXPECT_EQ(ReadChar(stream), 0x1A);  // a character read takes even the mark
  EXPECT_EQ(ReadChar(stream), 'a');
}

TEST_F(TextStreams, ADeviceErrorIsTheStatementsIoError) {
  static TextStream* s;
  s = &stream;
  const char* argv[] = {"test"};
  SetReportWriter([](uint8_t) {});
  EXPECT_EQ(RunProgram(1, argv, [] {
              OpenForWriting(*s);
              failWith = 29;
              WriteText(*s, "x");
            }),
            29);
  EXPECT_EQ(RunProgram(1, argv, [] {
              failWith = 0;
              OpenForReading(*s);
              WriteText(*s, "x");
            }),
            105);
  SetReportWriter(nullptr);
}

}  // namespace
