// The whole run in a fresh folder: the file protocol, the order of the lines written,
// and every way the run can stop.
#include "converter/conversion_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "converter/settings_store.h"
#include "platform/runtime/file_ops.h"
#include "platform/runtime/program.h"
#include "tests/converter/temp_folder.h"

namespace {

const std::string kTxt = "pxg_temp.txt";
const std::string kBak = "pxg_temp.$$$";
const std::string kStart = "hd\r\nlg0\r\nly0\r\ncn0\r\n";  // header and the first tracker lines

std::string report;
void CollectReport(uint8_t b) { report.push_back(static_cast<char>(b)); }
void RunBody() {
  SetReportWriter(CollectReport);
  ConversionRun();
}

class RunTest : public TempFolderTest {
 protected:
  int Run(const std::vector<std::string>& params = {}) {
    ResetConversionRun();
    report.clear();
    std::vector<const char*> argv = {"pxgconv"};
    for (const std::string& p : params) argv.push_back(p.c_str());
    ::testing::internal::CaptureStderr();
    int code = RunProgram(static_cast<int>(argv.size()), argv.data(), RunBody);
    errorText = ::testing::internal::GetCapturedStderr();
    return code;
  }
  static std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string errorText;
};

TEST_F(RunTest, EmptyFileGivesHeaderAndStartingValues) {
  WriteFile(kTxt, "");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(kTxt), kStart);
  EXPECT_FALSE(Exists(kBak));
  EXPECT_EQ(errorText, "");
  EXPECT_EQ(report, "");
}

TEST_F(RunTest, RewritesEveryLineInOrderWithTrackerLinesFirst) {
  WriteFile(kTxt,
            "# sample\r\n"
            "hd\r\n"
            "HK5\r\n"
            "hq 1 2\r\n"
            "hk5\r\n"
            "lg3\r\n"
            "lg5\r\n"
            "lg5\r\n"
            "  12 34 56 78\r\n"
            "ch 1 2 3 4 \"Ab1\r\n"
            "hn\r\n"
            "lyn\r\n"
            "cnc\r\n"
            "pt 1 2");  // the last line has no line end
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(kTxt),
            kStart +
                "hk  5.0000000000E+00\r\n"
                "lg3\r\nlg3\r\n"
                "lg5\r\nlg5\r\n"
                "lg5\r\n"
                " 1.2000000000E+01  3.4000000000E+01  5.6000000000E+01  7.8000000000E+01\r\n"
                "ch 1.0000000000E+00  2.0000000000E+00  3.0000000000E+00  4.0000000000E+00 \""
                "\x82\x60\x82\x82\x82\x50\r\n"
                "ly0\r\n"  // "lyn" is an "ly" line of value 0: unchanged, no tracker line
                "cn12\r\ncn12\r\n"
                "pt 1.0000000000E+00  2.0000000000E+00\r\n");
  EXPECT_FALSE(Exists(kBak));
}

TEST_F(RunTest, TrackerLineComesBeforeTheTextLineOfItsPass) {
  // a text line leaves the trackers alone; the "lg" of the first pass comes first
  WriteFile(kTxt, "lgb\r\nct 0 0 0 0 \"\r\n");
  EXPECT_EQ(Run(), 0);
  const std::string zeros = " 0.0000000000E+00  0.0000000000E+00  0.0000000000E+00  0.0000000000E+00";
  EXPECT_EQ(ReadFile(kTxt), "hd\r\nlgb\r\nly0\r\ncn0\r\nlgb\r\nct" + zeros + " \"\r\n");
}

struct WidthCase {
  std::vector<std::string> params;
  std::string text;  // converted form of 0x82 0x60 'b'
};

TEST_F(RunTest, FirstParameterExactlySlashHChoosesHalfWidth) {
  const std::vector<WidthCase> cases = {
      {{}, "\x82\x60\x82\x82"},
      {{"/H"}, "\x41" "b"},
      {{"/H", "x"}, "\x41" "b"},
      {{"/h"}, "\x82\x60\x82\x82"},
      {{"-H"}, "\x82\x60\x82\x82"},
      {{"/H "}, "\x82\x60\x82\x82"},
      {{"/HH"}, "\x82\x60\x82\x82"},
      {{"x", "/H"}, "\x82\x60\x82\x82"},
  };
  const std::string head = "ch 0.0000000000E+00  0.0000000000E+00  0.0000000000E+00  0.0000000000E+00 \"";
  for (const WidthCase& c : cases) {
    WriteFile(kTxt, "ch 0 0 0 0 \"\x82\x60" "b\r\n");
    std::string label = c.params.empty() ? "(none)" : c.params[0];
    EXPECT_EQ(Run(c.params), 0) << label;
    EXPECT_EQ(ReadFile(kTxt), kStart + head + c.text + "\r\n") << label;
  }
}

TEST_F(RunTest, LeftoverBackupIsDeletedFirst) {
  WriteFile(kBak, "lg9\r\nold data\r\n");
  WriteFile(kTxt, "lg1\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(kTxt), "hd\r\nlg1\r\nly0\r\ncn0\r\nlg1\r\n");
  EXPECT_FALSE(Exists(kBak));
}

TEST_F(RunTest, MissingFileTouchesNothingAndEndsWithTwo) {
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(errorText, "pxgconv: pxg_temp.txt: file not found\n");
  EXPECT_EQ(report, "");
  EXPECT_TRUE(FolderEntries().empty());

  WriteFile(kBak, "keep me\r\n", 0640);
  EXPECT_EQ(Run(), 2);
  EXPECT_FALSE(Exists(kTxt));
  EXPECT_EQ(ReadFile(kBak), "keep me\r\n");
  EXPECT_EQ(ModeOf(kBak), 0640u);
}

TEST_F(RunTest, UnwritableFileTouchesNothingAndEndsWithTwo) {
  WriteFile(kTxt, "lg5\r\n", 0444);
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(errorText, "pxgconv: pxg_temp.txt: not openable for reading and writing (read-only?)\n");
  EXPECT_EQ(ReadFile(kTxt), "lg5\r\n");
  EXPECT_EQ(ModeOf(kTxt), 0444u);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{kTxt});

  // a folder of that name cannot be opened either
  std::filesystem::remove(kTxt);
  std::filesystem::create_directory(kTxt);
  EXPECT_EQ(Run(), 2);
  EXPECT_NE(errorText.find("not openable"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(kTxt));
}

TEST_F(RunTest, ReadOnlyBackupIsKeptAndTheRenameOntoItFailsWithFive) {
  WriteFile(kTxt, "lg5\r\n");
  WriteFile(kBak, "older\r\n", 0444);
  EXPECT_EQ(Run(), 5);
  EXPECT_EQ(report, "Runtime error 005 at 0001:0060.\r\n");  // the rename's site
  EXPECT_EQ(ReadFile(kTxt), "lg5\r\n");
  EXPECT_EQ(ReadFile(kBak), "older\r\n");
  EXPECT_EQ(ModeOf(kBak), 0444u);
}

TEST_F(RunTest, HcdOverflowStopsWith207AndLeavesBothFiles) {
  const std::string original = "lg5\r\nhcd 1 2147483648\r\nlg6\r\n";
  WriteFile(kTxt, original);
  EXPECT_EQ(Run(), 207);
  EXPECT_EQ(report, "Runtime error 207 at 0002:0010.\r\n");
  EXPECT_EQ(ReadFile(kBak), original);
  std::optional<std::string> partial = ReadFile(kTxt);
  ASSERT_TRUE(partial.has_value());
  const std::string before = "hd\r\nlg5\r\nly0\r\ncn0\r\nlg5\r\n";  // what the run had written
  EXPECT_EQ(before.compare(0, partial->size(), *partial), 0) << *partial;
}

TEST_F(RunTest, NewFileKeepsThePermissionBits) {
  mode_t savedMask = umask(022);
  for (mode_t mode : {0600, 0640, 0664, 0666, 0755, 0604}) {
    WriteFile(kTxt, "lg1\r\n", mode);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ModeOf(kTxt), mode) << std::oct << mode;
  }
  umask(savedMask);
}

TEST_F(RunTest, FileExistsOnlyForAFileOpenForReadingAndWriting) {
  WriteFile("rw", "");
  WriteFile("ro", "", 0444);
  std::filesystem::create_directory("dir");
  EXPECT_TRUE(FileExists(Str255("rw")));
  EXPECT_FALSE(FileExists(Str255("ro")));
  EXPECT_FALSE(FileExists(Str255("dir")));
  EXPECT_FALSE(FileExists(Str255("absent")));
  EXPECT_FALSE(FileExists(Str255()));
}

// A disk with room for a fixed number of bytes of the files the test writes.
size_t diskRoom = 0;
ssize_t WriteToSmallDisk(int fd, const void* bytes, size_t count) {
  if (fd <= 2) return kSystemFileOps.write(fd, bytes, count);
  if (count > diskRoom) count = diskRoom;
  if (count == 0) return 0;  // the disk takes no more
  ssize_t written = kSystemFileOps.write(fd, bytes, count);
  if (written > 0) diskRoom -= static_cast<size_t>(written);
  return written;
}

struct FullDiskCase {
  std::string name;
  int dataLines;
  size_t room;
};

TEST_F(RunTest, FullDiskStopsWith101AndTheDataStaysInTheBackup) {
  const std::string dataOut =
      " 1.0000000000E+00  2.0000000000E+00  3.0000000000E+00  4.0000000000E+00\r\n";
  const std::vector<FullDiskCase> cases = {
      {"fails at the end", 3, 10},
      {"fails in the loop", 5000, 1000},  // more than one buffer of output
  };
  for (const FullDiskCase& c : cases) {
    std::string original, expected = kStart;
    for (int i = 0; i < c.dataLines; ++i) {
      original += "1 2 3 4\r\n";
      expected += dataOut;
    }
    WriteFile(kTxt, original);
    diskRoom = c.room;
    FileOps ops = kSystemFileOps;
    ops.write = WriteToSmallDisk;
    int code;
    {
      FileFault fault(ops);
      code = Run();
    }
    EXPECT_EQ(code, 101) << c.name;
    EXPECT_EQ(report.rfind("Runtime error 101 at 0001:", 0), 0u) << c.name << ": " << report;
    EXPECT_EQ(ReadFile(kBak), original) << c.name;
    EXPECT_EQ(ReadFile(kTxt), expected.substr(0, c.room)) << c.name;
    std::filesystem::remove(kBak);
  }
}

// The new file and the folder are made durable before the old copy goes.
std::vector<std::string> callLog;
int LoggedFsync(int fd) {
  struct stat st;
  fstat(fd, &st);
  callLog.push_back(S_ISDIR(st.st_mode) ? "fsync folder" : "fsync file");
  return kSystemFileOps.fsync(fd);
}
int LoggedUnlink(const char* name) {
  callLog.push_back(std::string("unlink ") + name);
  return kSystemFileOps.unlink(name);
}
int FailingFsync(int) {
  errno = EIO;
  return -1;
}

TEST_F(RunTest, NewCopyIsDurableBeforeTheBackupIsDeleted) {
  WriteFile(kTxt, "lg5\r\n");
  FileOps ops = kSystemFileOps;
  ops.fsync = LoggedFsync;
  ops.unlink = LoggedUnlink;
  callLog.clear();
  {
    FileFault fault(ops);
    EXPECT_EQ(Run(), 0);
  }
  EXPECT_EQ(callLog, (std::vector<std::string>{"fsync file", "fsync folder", "unlink " + kBak}));

  // when the new copy cannot be made durable, the old one stays
  WriteFile(kTxt, "lg5\r\n");
  ops = kSystemFileOps;
  ops.fsync = FailingFsync;
  int code;
  {
    FileFault fault(ops);
    code = Run();
  }
  EXPECT_NE(code, 0);
  EXPECT_EQ(report.rfind("Runtime error ", 0), 0u) << report;
  EXPECT_EQ(ReadFile(kBak), "lg5\r\n");
}

}  // namespace
