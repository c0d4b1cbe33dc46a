// Text files: the line rules of input, CR LF output, and the buffering that keeps both
// to a few system calls.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/file_ops.h"
#include "runtime/text_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

constexpr size_t kBuffer = TextFile::kBufferSize;

class TextFiles : public ScratchFolderTest {
 protected:

  void Store(const std::string& bytes) {
    std::ofstream(Path("in"), std::ios::binary) << bytes;
  }

  std::string Load(const char* name) const {
    return ReadFile(Path(name));
  }

  // Reads the stored file the way a program does: while not at the end, read a line.
  std::vector<std::string> ReadAllLines(const std::string& bytes) {
    Store(bytes);
    TextFile f;
    Assign(f, Path("in"));
    Reset(f);
    std::vector<std::string> lines;
    Str255 line;
    while (!AtEnd(f)) {
      ReadLine(f, line);
      lines.emplace_back(line.view());
      if (lines.size() > bytes.size() + 1) break;  // a reader that never ends
    }
    Close(f);
    return lines;
  }

};

// The rules, spelled out byte by byte, as a reference for generated files.
std::vector<std::string> ModelLines(const std::string& data) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < data.size() && data[i] != '\x1A') {
    std::string line;
    while (i < data.size() && data[i] != '\r' && data[i] != '\x1A') {
      if (line.size() < 255) line += data[i];
      ++i;
    }
    if (i < data.size() && data[i] == '\r') {
      ++i;
      if (i < data.size() && data[i] == '\n') ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

TEST_F(TextFiles, LineRules) {
  const std::string x255(255, 'x'), x256(256, 'x');
  const std::string z300 = std::string(260, 'z') + "\x1A" + std::string(39, 'z') + "\r\nnever\r\n";
  const LineCase cases[] = {
      {"CR ends a line", "ab\rcd\r", {"ab", "cd"}},
      {"one LF after CR is skipped", "ab\r\ncd\r\n", {"ab", "cd"}},
      {"only one LF is skipped", "ab\r\n\ncd\r\n", {"ab", "\ncd"}},
      {"a lone LF is data", "ab\ncd\r\n\n", {"ab\ncd", "\n"}},
      {"CR CR is an empty line", "ab\r\rcd\r", {"ab", "", "cd"}},
      {"Ctrl-Z mid-line ends the input", "ab\r\ncd\x1A" "ef\r\ngh\r\n", {"ab", "cd"}},
      {"Ctrl-Z at a line start", "ab\r\n\x1A" "cd\r\n", {"ab"}},
      {"Ctrl-Z in the skipped part of a long line", z300, {std::string(255, 'z')}},
      {"255 bytes are kept", x255 + "\r\nnext\r\n", {x255, "next"}},
      {"the 256th byte is dropped", x256 + "\r\nnext\r\n", {x255, "next"}},
      {"the last line needs no CR", "ab\r\ncd", {"ab", "cd"}},
      {"a last CR makes no extra line", "ab\r", {"ab"}},
      {"empty file", "", {}},
      {"only Ctrl-Z", "\x1A", {}},
      {"one empty line", "\r\n", {""}},
      {"a NUL byte is data", std::string("a\0b\r", 4), {std::string("a\0b", 3)}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAllLines(c.input), c.lines);
    EXPECT_EQ(ModelLines(c.input), c.lines);  // the reference agrees with the rules
  }
}

TEST_F(TextFiles, AtEndAfterAnOverlongLineWhoseRestHoldsCtrlZ) {
  Store(std::string(300, 'y') + "\x1A\r\nmore\r\n");
  TextFile f;
  Assign(f, Path("in"));
  Reset(f);
  Str255 line;
  ReadLine(f, line);
  EXPECT_EQ(line.size(), 255u);
  EXPECT_TRUE(AtEnd(f));
  ReadLine(f, line);  // past the end a read gives empty lines and stays there
  EXPECT_TRUE(line.empty());
  EXPECT_TRUE(AtEnd(f));
  Close(f);
}

// A file whose line ends fall at the given positions, one of them at each place around
// the buffer's end.
std::string WithCrAt(size_t position, const std::string& tail) {
  std::string data;
  while (data.size() + 101 <= position) data += std::string(99, 'a') + "\r\n";
  data += std::string(position - data.size(), 'b') + "\r" + tail;
  return data;
}

TEST_F(TextFiles, LinesAcrossTheBufferBoundary) {
  for (size_t at = kBuffer - 3; at <= kBuffer + 1; ++at) {
    SCOPED_TRACE(at);
    for (const std::string tail : {"\nnext\r\n", "next\r\n", "\n\x1A" "after", "\x1A", "\n\nlf\r"}) {
      const std::string data = WithCrAt(at, tail);
      EXPECT_EQ(ReadAllLines(data), ModelLines(data));
    }
  }
  // A long line whose kept part and skipped part straddle the boundary, with Ctrl-Z in the skip.
  std::string data(kBuffer - 100, 'c');
  data += "\r\n" + std::string(400, 'd') + "\x1A" + "\r\nnever\r\n";
  std::vector<std::string> lines = ReadAllLines(data);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], std::string(255, 'd'));
  EXPECT_EQ(lines, ModelLines(data));
}

// Lines of every kind: short, near 255, over 255, longer than the buffer, with every
// ending, and a Ctrl-Z somewhere in the last part.
std::string GeneratedFile(uint32_t seed, bool withCtrlZ) {
  std::mt19937 random(seed);
  const size_t lengths[] = {0, 1, 7, 80, 254, 255, 256, 300, kBuffer + 5};
  const char* endings[] = {"\r", "\r\n", "\n", "\r\n\n", "\r\r"};
  std::string data;
  while (data.size() < 3 * kBuffer) {
    size_t length = lengths[random() % std::size(lengths)];
    for (size_t i = 0; i < length; ++i) data += static_cast<char>('a' + random() % 26);
    data += endings[random() % std::size(endings)];
  }
  if (withCtrlZ) data[2 * kBuffer + random() % kBuffer] = '\x1A';
  return data;
}

TEST_F(TextFiles, GeneratedFilesReadAsTheRulesSay) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    for (bool withCtrlZ : {false, true}) {
      const std::string data = GeneratedFile(seed, withCtrlZ);
      EXPECT_EQ(ReadAllLines(data), ModelLines(data));
    }
  }
}

// A source that hands over a few bytes per read, as a pipe may.
ssize_t ReadSevenAtMost(int fd, void* buffer, size_t count) {
  return kSystemFileOps.read(fd, buffer, std::min<size_t>(count, 7));
}

TEST_F(TextFiles, ShortReadsChangeNoLine) {
  FileOps ops = fileOps;
  ops.read = ReadSevenAtMost;
  FileFault fault(ops);
  for (bool withCtrlZ : {false, true}) {
    const std::string data = GeneratedFile(11, withCtrlZ).substr(0, kBuffer / 2) + "\r\nend\r";
    EXPECT_EQ(ReadAllLines(data), ModelLines(data));
  }
}

int readCalls, writeCalls;
ssize_t CountedRead(int fd, void* buffer, size_t count) {
  ++readCalls;
  return kSystemFileOps.read(fd, buffer, count);
}
ssize_t CountedWrite(int fd, const void* bytes, size_t count) {
  ++writeCalls;
  return kSystemFileOps.write(fd, bytes, count);
}

TEST_F(TextFiles, WritesLinesWithCrLfAndTheBytesAsGiven) {
  TextFile f;
  Assign(f, Path("out"));
  Rewrite(f);
  WriteBytes(f, "hd");
  WriteLineEnd(f);
  WriteBytes(f, std::string_view("\x82\xa0\n\x1A", 4));  // no byte is translated
  WriteLineEnd(f);
  WriteBytes(f, "");
  Close(f);
  EXPECT_EQ(Load("out"), std::string("hd\r\n\x82\xa0\n\x1A\r\n", 10));
}

TEST_F(TextFiles, BlocksOfEverySizeArriveInOrder) {
  std::string expected;
  TextFile f;
  Assign(f, Path("out"));
  Rewrite(f);
  const size_t sizes[] = {5, kBuffer - 3, 7, 2 * kBuffer + 11, 1, kBuffer, 300};
  char fill = 'a';
  for (int round = 0; round < 3; ++round) {
    for (size_t size : sizes) {
      std::string block(size, fill);
      fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
      WriteBytes(f, block);
      expected += block;
    }
  }
  Close(f);
  EXPECT_EQ(Load("out"), expected);
}

// Lines and blocks of every size, 2.5 write-back steps in all, into f; what was written.
std::string WriteSteps(TextFile& f) {
  const size_t sizes[] = {40, 3, 3 * kBuffer + 7, 255, kBuffer - 1, 1};
  std::string written;
  char fill = 'a';
  for (size_t i = 0; written.size() < 5 * TextFile::kWriteBackStep / 2; ++i) {
    const std::string bytes(sizes[i % std::size(sizes)], fill);
    fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
    WriteBytes(f, bytes);
    WriteLineEnd(f);
    written += bytes + "\r\n";
  }
  return written;
}

// The disk is asked to write each whole step as the file grows (never the step being
// filled); a handle that cannot be asked, such as a pipe, gets the same bytes.
TEST_F(TextFiles, TheDiskWritesAsTheFileGrowsAndEveryByteArrives) {
  constexpr uint64_t kStep = TextFile::kWriteBackStep;
  TextFile f;
  Assign(f, Path("out"));
  Rewrite(f);
  const std::string written = WriteSteps(f);
  EXPECT_EQ(f.handedOut + f.pos, written.size());
  EXPECT_EQ(f.writeBackStart, 2 * kStep);
  EXPECT_FALSE(f.writeBackRefused);
  FlushToDisk(f);
  Close(f);
  EXPECT_TRUE(Load("out") == written);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string arrived;
  std::thread drain([&] {
    char chunk[1 << 16];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) arrived.append(chunk, static_cast<size_t>(got));
    close(ends[0]);
  });
  TextFile toPipe;
  Opened(toPipe, ends[1], FileMode::Output);
  const std::string sent = WriteSteps(toPipe);
  EXPECT_TRUE(toPipe.writeBackRefused);
  Close(toPipe);
  drain.join();
  EXPECT_TRUE(arrived == sent);
}

// How many of the file's pages the page cache holds.
size_t CachedPages(const std::string& path, size_t bytes) {
  const int fd = open(path.c_str(), O_RDONLY);
  void* map = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE)), pages = (bytes + page - 1) / page;
  std::vector<unsigned char> resident(pages);
  const bool told = map != MAP_FAILED && mincore(map, bytes, resident.data()) == 0;
  if (map != MAP_FAILED) munmap(map, bytes);
  if (!told) return SIZE_MAX;
  return static_cast<size_t>(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

// A file read once gives its pages back as it is read where all of them are written; one
// with pages waiting to be written keeps them (giving them back would write them).
TEST_F(TextFiles, ReadPagesGoBackOnlyWhenAllAreWritten) {
  struct statfs where;
  ASSERT_EQ(statfs(Path("").c_str(), &where), 0);
  constexpr long kTmpfs = 0x01021994;  // its pages are never written, so never handed back
  if (where.f_type == kTmpfs) GTEST_SKIP() << "the scratch folder is on tmpfs";
  if (syscall(451, -1, nullptr, nullptr, 0) != 0 && errno == ENOSYS) GTEST_SKIP() << "no cachestat in this kernel";
  constexpr size_t kBytes = 3 * TextFile::kHandBackStep + 12345;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE)), pages = (kBytes + page - 1) / page;
  for (const bool written : {true, false}) {
    SCOPED_TRACE(written ? "written" : "waiting to be written");
    const std::string path = Path(written ? "clean" : "dirty");
    const std::string bytes(kBytes, 'p');
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (written) {
      ASSERT_EQ(fsync(fd), 0);
    }
    close(fd);
    ASSERT_EQ(CachedPages(path, kBytes), pages);

    TextFile f;
    Assign(f, path);
    Reset(f);
    HandBackReadPages(f);
    EXPECT_EQ(f.handBack, written);
    std::vector<uint8_t> chunk(1 << 20);
    size_t total = 0;
    int error = 0;
    for (size_t got; (got = ReadBytes(f, chunk.data(), chunk.size(), error)) > 0;) {
      EXPECT_TRUE(std::all_of(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got), [](uint8_t b) { return b == 'p'; }));
      total += got;
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(total, kBytes);
    Close(f);
    const size_t cached = CachedPages(path, kBytes);
    if (written)
      EXPECT_LT(cached, pages / 8);
    else
      EXPECT_GT(cached, pages * 7 / 8);
    EXPECT_TRUE(ReadFile(path) == bytes);
  }
}

// A line that ends at the file's end is followed by a 0, not by what an earlier read
// left in the buffer.
TEST_F(TextFiles, TheByteAfterTheLastByteReadIsZero) {
  Store(std::string(kBuffer - 2, 'a') + "\r\n123");
  TextFile f;
  Assign(f, Path("in"));
  Reset(f);
  Str255 line;
  ReadLine(f, line);
  ASSERT_EQ(f.limit, kBuffer);
  EXPECT_EQ(f.buffer[f.limit], 0);  // the slack
  ASSERT_FALSE(AtEnd(f));           // the second read
  ASSERT_EQ(f.limit, 3u);
  EXPECT_EQ(f.buffer[3], 0);
  EXPECT_EQ(f.buffer[4], 'a');  // the first read's bytes beyond
  ReadLine(f, line);
  EXPECT_EQ(line.view(), "123");
  EXPECT_TRUE(AtEnd(f));
  Close(f);
}

TEST_F(TextFiles, LinesCostNoSystemCallEach) {
  FileOps ops = fileOps;
  ops.read = CountedRead;
  ops.write = CountedWrite;
  FileFault fault(ops);
  readCalls = writeCalls = 0;

  const std::string line = std::string(38, 'l');
  const size_t lineCount = 40000;  // 1.6 MB, 13 buffers
  TextFile out;
  Assign(out, Path("out"));
  Rewrite(out);
  for (size_t i = 0; i < lineCount; ++i) {
    WriteBytes(out, line);
    WriteLineEnd(out);
  }
  Close(out);
  const size_t total = lineCount * 40;
  EXPECT_EQ(writeCalls, static_cast<int>((total + kBuffer - 1) / kBuffer));

  TextFile in;
  Assign(in, Path("out"));
  Reset(in);
  Str255 read;
  size_t lines = 0;
  while (!AtEnd(in)) {
    ReadLine(in, read);
    ASSERT_EQ(read.view(), line);
    ++lines;
  }
  Close(in);
  EXPECT_EQ(lines, lineCount);
  EXPECT_EQ(readCalls, static_cast<int>(total / kBuffer + 2));  // the last read finds the end
}

TEST_F(TextFiles, ResetOfAnOpenFileStartsItAgainAndRewriteEmptiesIt) {
  Store("first\r\nsecond\r\n");
  TextFile f;
  Assign(f, Path("in"));
  Reset(f);
  Str255 line;
  ReadLine(f, line);
  Reset(f);
  ReadLine(f, line);
  EXPECT_EQ(line.view(), "first");
  Close(f);

  Rewrite(f);
  WriteBytes(f, "x");
  Rewrite(f);  // the open copy is closed first, its byte written out, then emptied
  Close(f);
  EXPECT_EQ(Load("in"), "");
}

TEST_F(TextFiles, RenameMovesTheFileAndTheRecordFollows) {
  Store("data\r\n");
  TextFile f;
  Assign(f, Path("in"));
  Rename(f, Path("moved"));
  EXPECT_FALSE(std::filesystem::exists(Path("in")));
  EXPECT_EQ(f.name, Path("moved"));
  Reset(f);
  Str255 line;
  ReadLine(f, line);
  EXPECT_EQ(line.view(), "data");
  Close(f);
  Erase(f);
  EXPECT_FALSE(std::filesystem::exists(Path("moved")));
}

}  // namespace
