// The conversion in blocks on worker threads against the line-by-line run: the same bytes
// in the new copy, the same exit code and report, the same old copy, wherever the blocks'
// edges fall: between a CR and its LF, before a lone LF, inside a line over 255 bytes,
// around the lg, ly and cn lines whose repetition crosses an edge, at a Ctrl-Z, at an
// "hcd" overflow, at a full disk, a failing read, and a kill.
#include "converter/block_conversion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "base/shift_jis.h"
#include "bench/command_file_generator.h"
#include "converter/command_reader.h"
#include "converter/conversion_run.h"
#include "converter/line_writer.h"
#include "runtime/file_ops.h"
#include "runtime/program.h"
#include "tests/support/captured_report.h"
#include "tests/support/scratch_folder.h"

namespace {

const std::string kTxt = "pxg_temp.txt";
const std::string kBak = "pxg_temp.$$$";


struct Outcome {
  int code = -1;
  std::string report;
  std::string errors;  // the line on standard error
  std::optional<std::string> newCopy;
  std::optional<std::string> backup;
  std::vector<std::string> writes;  // each write to the new copy's file, as the disk was asked
};

// The writes of the run to its files, recorded on the way to the write in place before.
ssize_t (*recordedWrite)(int, const void*, size_t) = nullptr;
std::vector<std::string>* writesSeen = nullptr;
ssize_t RecordingWrite(int fd, const void* bytes, size_t count) {
  const ssize_t written = recordedWrite(fd, bytes, count);
  if (fd > 2 && written > 0) writesSeen->emplace_back(static_cast<const char*>(bytes), static_cast<size_t>(written));
  return written;
}

// Blocks small enough that a short file has many, on three workers.
BlockLimits Blocks(size_t bytes, size_t lines) { return {0, bytes, lines, 3, 4}; }
constexpr BlockLimits kLineByLine{UINT64_MAX, 1 << 18, 8192, 3, 4};

// The lines of the input by DOS's rules, written down apart from the converter's own
// cutter: a CR ends a line and an LF right after it is skipped, a lone LF is data, the
// first Ctrl-Z ends the input, a line keeps its first 255 bytes less a lead byte those
// would part from its second. Each line then ends in CR LF, so that converting this gives
// what the input must give.
std::string DosLines(const std::string& in) {
  std::string out;
  size_t i = 0;
  while (i < in.size() && in[i] != '\x1A') {
    size_t stop = i;
    while (stop < in.size() && in[stop] != '\r' && in[stop] != '\x1A') ++stop;
    std::string line = in.substr(i, stop - i);
    if (line.size() > 255) {
      size_t kept = 0;
      while (kept < 255) kept += IsCommandTextLead(static_cast<uint8_t>(line[kept])) ? 2 : 1;
      line.resize(kept == 255 ? 255 : 254);
    }
    out += line + "\r\n";
    if (stop == in.size() || in[stop] == '\x1A') break;
    i = stop + 1;
    if (i < in.size() && in[i] == '\n') ++i;
  }
  return out;
}

// The loop as the run's steps spell it, line after line from the file's own reader, with
// no block: the header, each line's pass, the final pass.
std::string LoopOverLines(const std::string& input, bool halfWidth) {
  ResetConversionRun();
  textToHalfWidth = halfWidth;
  {
    std::ofstream("model.in", std::ios::binary) << input;
  }
  TextFile from, to;
  Assign(from, "model.in");
  Reset(from);
  Assign(to, "model.out");
  Rewrite(to);
  WriteHeaderLine(to, KeywordOf(kHeaderKeyword), Str255());
  int16_t* const last[3] = {&lastWrittenLg, &lastWrittenLy, &lastWrittenCn};
  const int16_t SettingsStore::*value[3] = {&SettingsStore::lgValue, &SettingsStore::lyValue, &SettingsStore::cnValue};
  const CommandCode tracked[3] = {CodeLg, CodeLy, CodeCn};
  CommandCode code;
  do {
    code = ReadCommandLine(from);
    ConvertTextArgument(code, settings);
    for (int t = 0; t < 3; ++t) {
      if (*last[t] == settings.*value[t]) continue;
      WriteCommandLine(to, tracked[t]);
      *last[t] = settings.*value[t];
    }
    WriteCommandLine(to, code);
  } while (code != CodeEndOfFile);
  Close(from);
  Close(to);
  std::stringstream all;
  all << std::ifstream("model.out", std::ios::binary).rdbuf();
  std::filesystem::remove("model.in");
  std::filesystem::remove("model.out");
  return all.str();
}

class BlockConversionTest : public CurrentScratchFolderTest {
 protected:
  Outcome Convert(const std::string& input, const BlockLimits& limits, bool halfWidth = false) {
    WriteFile(kTxt, input);
    std::filesystem::remove(kBak);
    ResetConversionRun();
    blockLimits = limits;
    std::vector<const char*> argv = {"pxgconv"};
    if (halfWidth) argv.push_back("/H");
    Outcome o;
    FileOps ops = fileOps;
    recordedWrite = ops.write;
    writesSeen = &o.writes;
    ops.write = RecordingWrite;
    testing::internal::CaptureStderr();
    {
      FileFault fault(ops);
      o.code = RunCapturingReport(ConversionRun, argv);
    }
    o.errors = testing::internal::GetCapturedStderr();
    o.report = capturedReport;
    o.newCopy = ReadFile(kTxt);
    o.backup = ReadFile(kBak);
    return o;
  }

  // The new copy of a completed run in blocks is the line-by-line one.
  void ExpectSameAsLineByLine(const std::string& input, const std::vector<BlockLimits>& limits,
                              bool halfWidth = false) {
    const Outcome expected = Convert(input, kLineByLine, halfWidth);
    ASSERT_EQ(expected.code, 0) << expected.report;
    Outcome model;
    model.newCopy = LoopOverLines(DosLines(input), halfWidth);
    EXPECT_TRUE(expected.newCopy == model.newCopy) << "not the lines by DOS's rules: " << FirstDifference(expected, model);
    for (const BlockLimits& l : limits) {
      const Outcome got = Convert(input, l, halfWidth);
      EXPECT_EQ(got.code, 0) << got.report;
      EXPECT_TRUE(got.newCopy == expected.newCopy)
          << "blocks of " << l.blockBytes << " bytes, " << l.blockLines << " lines: " << FirstDifference(got, expected);
      EXPECT_FALSE(got.backup.has_value());
    }
  }

  static std::string FirstDifference(const Outcome& a, const Outcome& b) {
    if (!a.newCopy || !b.newCopy) return "a new copy is missing";
    const std::string& x = *a.newCopy;
    const std::string& y = *b.newCopy;
    size_t i = 0;
    while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
    const size_t from = i < 40 ? 0 : i - 40;
    return "at byte " + std::to_string(i) + ": '" + x.substr(from, 80) + "' against '" + y.substr(from, 80) + "'";
  }
};

// Lines of every kind: the benchmark's mix, with the lines around which the carried state
// and the line rules matter put in between.
std::string MixedLines(uint64_t seed, size_t lines) {
  bench::Generator g{bench::Random{seed}, {}, 0};
  static const std::vector<std::string> kEdges = {
      "lg5\r\n", "lg5\r\n", "lgn3\r\n", "lga\r\n", "ly7\r\n", "lyf\r\n", "lyn\r\n", "cnc\r\n", "cn3\r\n",
      "\r\n", "   \r\n", "# note\r\n", "hd\r\n", "1\n2 3 4\r\n",  // a lone LF is data
      "lg2\r", "\n\r\n",                                        // CR alone, then a lone LF line
      "ci 1 2 3 \r\n", "hk5\r\n", "pt 1 2\r\n",
      std::string(300, '7') + "\r\n",                                  // cut at 255 bytes
      "ch 1 2 3 4 \"" + std::string(280, '\xB6') + "\r\n",             // a text cut at 255 bytes
      "  1 2 3 " + std::string(260, ' ') + "4\r\n",
      "hcd 1 -2147483647 3\r\n",
  };
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    if (g.random.Percent(30)) {
      text += kEdges[g.random.Below(static_cast<uint32_t>(kEdges.size()))];
    } else {
      g.line.clear();
      g.Line();
      text += g.line;
    }
  }
  return text;
}

TEST_F(BlockConversionTest, EveryBlockEdgeWritesTheLineByLineBytes) {
  const std::string input = MixedLines(7, 60);
  std::vector<BlockLimits> limits;
  for (size_t bytes = 256; bytes <= 600; ++bytes) limits.push_back(Blocks(bytes, 3));
  for (size_t lines = 1; lines <= 9; ++lines) limits.push_back(Blocks(4096, lines));
  ExpectSameAsLineByLine(input, limits);
}

TEST_F(BlockConversionTest, LargerFilesInBothWidthsWriteTheLineByLineBytes) {
  const std::string input = MixedLines(11, 6000);
  const std::vector<BlockLimits> limits = {Blocks(256, 8192), Blocks(1000, 16), Blocks(1 << 16, 8192),
                                           {0, 1 << 18, 8192, 0, 0}};  // the program's own sizes
  ExpectSameAsLineByLine(input, limits, false);
  ExpectSameAsLineByLine(input, limits, true);
}

TEST_F(BlockConversionTest, TheSampleFileWritesTheLineByLineBytes) {
  const std::optional<std::string> sample = ReadFile(std::string(PXG_SOURCE_DIR) + "/examples/pxg_temp.txt");
  ASSERT_TRUE(sample.has_value());
  std::vector<BlockLimits> limits;
  for (size_t bytes = 256; bytes <= 512; bytes += 7) limits.push_back(Blocks(bytes, 8192));
  ExpectSameAsLineByLine(*sample, limits);
  ExpectSameAsLineByLine(*sample, limits, true);
}

TEST_F(BlockConversionTest, TheEndsOfTheInputAreTheLineByLineEnds) {
  const std::vector<std::string> inputs = {
      "",                             // the first block is empty: the start's tracker lines only
      "\x1A" "lg5\r\n",               // ended before the first line
      "lg5\r\n",                      // one line
      "lg5",                          // a last line without CR
      "lg5\r",                        // and one whose LF never comes
      "lg5\r\n\n",                    // a lone LF after the last line end is a line
      std::string(700, 'x'),          // one line longer than a block, without CR
      std::string(700, 'x') + "\x1A" + "lg5\r\n",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 20));
    ExpectSameAsLineByLine(input, {Blocks(256, 3), Blocks(300, 1)});
  }
}

TEST_F(BlockConversionTest, TheFirstCtrlZEndsTheInputInWhateverBlockItFalls) {
  const std::string input = MixedLines(3, 80);
  for (size_t at : {size_t{0}, size_t{1}, input.size() / 3, input.size() / 2 + 1, input.size() - 1}) {
    SCOPED_TRACE(at);
    std::string cut = input;
    cut.insert(at, "\x1A");
    cut += "\x1A" "lg9\r\n";
    ExpectSameAsLineByLine(cut, {Blocks(256, 4), Blocks(512, 1000), Blocks(4096, 1000), Blocks(1 << 16, 8192)});
  }
}

std::string Joined(const std::vector<std::string>& writes);

// The run's own limits, on three workers, against the run on one.
constexpr BlockLimits kOnCores{0, 256u << 10, 8192, 3, 4};
const std::string kDataLine = "12345.678 23456.789 34567.891 45678.91\r\n";  // 40 bytes

// Bytes up to `length` of data lines, the last one cut short and without its end.
std::string DataUpTo(size_t length) {
  std::string text;
  while (text.size() + kDataLine.size() <= length) text += kDataLine;
  text.append(length - text.size(), '7');
  return text;
}

// A block that ends with CR LF exactly at its edge, and a lone LF first in the next: the
// LF is data, so "\nlc5" is no command.
TEST_F(BlockConversionTest, ALoneLineFeedAfterCrLfAtTheBlockEdgeIsData) {
  std::string input = DataUpTo((256u << 10) - 2) + "\r\n" + "\nlc5\r\n\n7 8 9 10\r\n";
  for (int i = 0; i < 30000; ++i) input += kDataLine;
  ExpectSameAsLineByLine(input, {kOnCores});
  const Outcome got = Convert(input, kOnCores);
  EXPECT_EQ(got.newCopy->find("\nlc5\r\n"), std::string::npos);
  EXPECT_EQ(got.newCopy->find(" 7.0000000000E+00 8.0000000000E+00"), std::string::npos);
}

// Each of the bytes that the line rules care for, at each place around a block's edge by
// bytes and by lines.
TEST_F(BlockConversionTest, EveryLineRuleAtEveryPlaceAroundABlockEdge) {
  const std::vector<std::string> atEdge = {"\r", "\n", "\r\n", "\n\r", "\x1A", "\x88", "\x88\r\n"};
  const std::string after = "\nlc5\r\n\n7 8 9 10\r\nch 1 2 3 4 \"abc\r\n" + kDataLine + kDataLine;
  for (const std::string& bytes : atEdge) {
    for (int offset = -3; offset <= 3; ++offset) {
      SCOPED_TRACE(testing::PrintToString(bytes) + " at " + std::to_string(offset));
      ExpectSameAsLineByLine(DataUpTo((256u << 10) + offset) + bytes + after, {kOnCores});
      std::string lines;  // the 8192nd line end just before, at or after the bytes
      for (int i = 0; i < 8192 + offset; ++i) lines += "1\r\n";
      ExpectSameAsLineByLine(lines + bytes + after, {kOnCores, Blocks(4096, 8192)});
    }
  }
}

// A line cut at 255 bytes loses a lead byte that the cut would part from its second, in
// a line of its own and in a text made full width.
TEST_F(BlockConversionTest, ACutNeverPartsADoubleByteCharacter) {
  const std::string kanji = "\x8A\xBF";
  const std::string line = "ch 1 2 3 4 \"" + std::string(242, 'A') + kanji + kanji + "\r\n";
  ASSERT_EQ(line.find(kanji), 254u);  // the 255th byte is a lead byte
  const Outcome half = Convert(line, kLineByLine, true);
  ASSERT_EQ(half.code, 0);
  EXPECT_NE(half.newCopy->find("\"" + std::string(242, 'A') + "\r\n"), std::string::npos) << *half.newCopy;
  const Outcome got = Convert(line, kLineByLine);
  ASSERT_EQ(got.code, 0);
  const std::string& out = *got.newCopy;
  const size_t text = out.find('"', out.find("ch")) + 1;
  const size_t end = out.find("\r\n", text);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(end - text, 254u) << "the text's full width form is cut to whole characters";
  for (size_t i = text; i < end;) {
    ASSERT_TRUE(IsCommandTextLead(static_cast<uint8_t>(out[i]))) << i;
    i += 2;
  }
}

// Two runs that stopped: the same report, line and bytes written, and the folder given back.
void ExpectSameStop(const Outcome& got, const Outcome& lineByLine, const std::string& input) {
  EXPECT_EQ(got.code, lineByLine.code);
  EXPECT_EQ(got.report, lineByLine.report);
  EXPECT_EQ(got.errors, lineByLine.errors);
  EXPECT_TRUE(Joined(got.writes) == Joined(lineByLine.writes)) << "other bytes written";
  EXPECT_TRUE(got.newCopy == input) << "the original is not back";
  EXPECT_FALSE(got.backup.has_value());
}

std::string Joined(const std::vector<std::string>& writes) {
  std::string all;
  for (const std::string& w : writes) all += w;
  return all;
}

TEST_F(BlockConversionTest, AnHcdOverflowStopsWith207AfterNoMoreThanTheLinesBeforeIt) {
  const std::string before = MixedLines(5, 60);
  const std::string input = before + "hcd 1 2147483648\r\n" + MixedLines(6, 60);
  // What the line-by-line run writes before the failing line, which it may not all get out.
  const Outcome full = Convert(before, kLineByLine);
  ASSERT_EQ(full.code, 0);
  const Outcome lineByLine = Convert(input, kLineByLine);
  EXPECT_EQ(lineByLine.code, 207);
  EXPECT_EQ(lineByLine.report, "Runtime error 207 at 0002:0010.\r\n");
  EXPECT_EQ(lineByLine.errors, "pxgconv: pxg_temp.txt: line 61: hcd 2147483648 is too large (at most 2147483647); "
                               "nothing changed\n");
  for (const BlockLimits& l : {Blocks(256, 3), Blocks(4096, 1000)}) {
    const Outcome got = Convert(input, l);
    ExpectSameStop(got, lineByLine, input);
    const std::string written = Joined(got.writes);
    EXPECT_EQ(full.newCopy->compare(0, written.size(), written), 0)
        << "a line the line-by-line run would not have written: " << written.size() << " bytes";
  }
}

// A disk with room for a fixed number of bytes of the files the run writes.
size_t diskRoom = 0;
ssize_t WriteToSmallDisk(int fd, const void* bytes, size_t count) {
  if (fd <= 2) return kSystemFileOps.write(fd, bytes, count);
  if (count > diskRoom) count = diskRoom;
  if (count == 0) return 0;
  ssize_t written = kSystemFileOps.write(fd, bytes, count);
  if (written > 0) diskRoom -= static_cast<size_t>(written);
  return written;
}

// Every free space in a band, one step a page, and a few beyond: the same stop each way.
TEST_F(BlockConversionTest, AFullDiskStopsAtTheSamePlaceEachWayAndGivesTheFolderBack) {
  const std::string input = MixedLines(9, 3000);
  const Outcome expected = Convert(input, kLineByLine);
  ASSERT_EQ(expected.code, 0);
  const size_t size = expected.newCopy->size();
  std::vector<size_t> rooms = {10, size - 1};
  for (size_t room = 0; room < 3 * TextFile::kBufferSize && room < size; room += 4096) rooms.push_back(room);
  for (size_t room : rooms) {
    SCOPED_TRACE(room);
    FileOps ops = kSystemFileOps;
    ops.write = WriteToSmallDisk;
    Outcome lineByLine, got;
    {
      FileFault fault(ops);
      diskRoom = room;
      lineByLine = Convert(input, kLineByLine);
      diskRoom = room;
      got = Convert(input, Blocks(2000, 8192));
    }
    EXPECT_EQ(lineByLine.code, 101);
    EXPECT_EQ(lineByLine.report.rfind("Runtime error 101 at 0001:", 0), 0u) << lineByLine.report;
    EXPECT_EQ(lineByLine.errors, "pxgconv: pxg_temp.txt: No space left on device; nothing changed\n");
    EXPECT_EQ(Joined(lineByLine.writes), expected.newCopy->substr(0, room));
    ExpectSameStop(got, lineByLine, input);
  }
}

int failedReads = 0;
ssize_t ReadFailingAtSecond(int fd, void* into, size_t count) {
  if (fd > 2 && ++failedReads == 2) {
    errno = EIO;
    return -1;
  }
  return kSystemFileOps.read(fd, into, count);
}

TEST_F(BlockConversionTest, AFailingReadStopsWithItsErrorAndTheOriginalStays) {
  const std::string input = MixedLines(2, 3000);
  FileOps ops = kSystemFileOps;
  ops.read = ReadFailingAtSecond;
  for (const BlockLimits& l : {kLineByLine, Blocks(2000, 8192)}) {
    failedReads = 0;
    Outcome got;
    {
      FileFault fault(ops);
      got = Convert(input, l);
    }
    const std::string& errors = got.errors;
    EXPECT_EQ(got.code, 31);  // a failed device: DOS's general failure
    EXPECT_EQ(got.report, "Runtime error 031 at 0001:0030.\r\n");
    EXPECT_NE(errors.find("pxg_temp.$$$: Input/output error; nothing changed"), std::string::npos) << errors;
    EXPECT_TRUE(got.newCopy == input);
    EXPECT_FALSE(got.backup.has_value());
  }
}

// The child tells the test where it stands, then waits on a pipe nobody writes.
int readyPipe[2], holdPipe[2];
int writesBeforeHold = 0;
ssize_t WriteThenHold(int fd, const void* bytes, size_t count) {
  if (fd > 2 && writesBeforeHold-- == 0) {
    char byte = 1;
    if (write(readyPipe[1], &byte, 1) != 1) _exit(99);
    if (read(holdPipe[0], &byte, 1) < 0) _exit(98);
  }
  return kSystemFileOps.write(fd, bytes, count);
}

TEST_F(BlockConversionTest, ARunKilledWhileBlocksAreWrittenLeavesTheWholeData) {
  const std::string input = MixedLines(4, 12000);
  const Outcome expected = Convert(input, kLineByLine);
  ASSERT_EQ(expected.code, 0);
  ASSERT_GT(expected.newCopy->size(), 4 * TextFile::kBufferSize);  // written out several times
  for (int writes : {0, 2}) {  // at the first write of the new copy, and with blocks written
    SCOPED_TRACE(writes);
    WriteFile(kTxt, input);
    std::filesystem::remove(kBak);  // the last round's kill left it, and a run refuses to start over it
    ASSERT_EQ(pipe(readyPipe), 0);
    ASSERT_EQ(pipe(holdPipe), 0);
    const pid_t child = fork();
    if (child == 0) {
      ResetConversionRun();
      blockLimits = Blocks(2000, 8192);
      writesBeforeHold = writes;
      fileOps.write = WriteThenHold;
      const char* argv[] = {"pxgconv"};
      _exit(RunProgram(1, argv, ConversionRun));
    }
    close(readyPipe[1]);
    close(holdPipe[0]);
    char byte = 0;
    const ssize_t got = read(readyPipe[0], &byte, 1);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(readyPipe[0]);
    close(holdPipe[1]);
    ASSERT_EQ(got, 1) << "the run ended before it wrote";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(ReadFile(kBak) == input) << "the old copy is not the whole original";
    const std::optional<std::string> partial = ReadFile(kTxt);
    ASSERT_TRUE(partial.has_value());
    EXPECT_EQ(expected.newCopy->compare(0, partial->size(), *partial), 0) << "not a start of the result";
  }
}

}  // namespace
