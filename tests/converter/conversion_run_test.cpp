// The whole run in a fresh folder: the file protocol, the order of the lines written,
// and every way the run can stop.
#include "converter/conversion_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstring>
#include <functional>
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
}

// What a name leads to, by lstat: the kind bits of its mode, and the link's target.
struct Entry {
  mode_t kind;
  std::string target;
  friend bool operator==(const Entry&, const Entry&) = default;
};
Entry EntryOf(const std::string& name) {
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return {0, ""};
  std::error_code ec;
  return {st.st_mode & S_IFMT, S_ISLNK(st.st_mode) ? std::filesystem::read_symlink(name, ec).string() : ""};
}

int BindSocket(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

struct KindCase {
  std::string name;
  std::function<void()> make;
  std::string reason;
};

// Opens of the command file's name other than the look that opens nothing.
int accessOpens = 0;
int CountedOpen(const char* name, int flags, mode_t mode) {
  if (name == kTxt && (flags & O_PATH) == 0) ++accessOpens;
  return kSystemFileOps.open(name, flags, mode);
}

TEST_F(RunTest, OnlyARegularFileIsTakenAndNothingElseIsTouched) {
  FileOps ops = kSystemFileOps;
  ops.open = CountedOpen;
  FileFault fault(ops);
  int socketFd = -1;
  const std::vector<KindCase> cases = {
      {"FIFO", [] { ASSERT_EQ(mkfifo(kTxt.c_str(), 0644), 0); }, "a FIFO, not a regular file"},
      {"read-only FIFO", [] { ASSERT_EQ(mkfifo(kTxt.c_str(), 0444), 0); }, "a FIFO, not a regular file"},
      {"socket", [&] { socketFd = BindSocket(kTxt); }, "a socket, not a regular file"},
      {"link to /dev/null", [] { ASSERT_EQ(symlink("/dev/null", kTxt.c_str()), 0); },
       "a character device, not a regular file"},
      {"folder", [] { std::filesystem::create_directory(kTxt); }, "a folder, not a regular file"},
  };
  for (const KindCase& c : cases) {
    c.make();
    WriteFile(kBak, "older\r\n");  // a leftover backup stays too
    const Entry before = EntryOf(kTxt);
    accessOpens = 0;
    EXPECT_EQ(Run(), 2) << c.name;  // and returns at all: nothing blocks on the FIFO
    EXPECT_EQ(accessOpens, 0) << c.name;  // nor is the device opened
    EXPECT_EQ(errorText, "pxgconv: pxg_temp.txt: " + c.reason + "\n") << c.name;
    EXPECT_EQ(report, "") << c.name;
    EXPECT_EQ(EntryOf(kTxt), before) << c.name;
    EXPECT_EQ(ReadFile(kBak), "older\r\n") << c.name;
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{kBak, kTxt})) << c.name;
    std::filesystem::remove_all(kTxt);
    std::filesystem::remove(kBak);
    if (socketFd >= 0) close(socketFd);
    socketFd = -1;
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST_F(RunTest, ALinkNamedLikeTheFileIsReplacedByTheResultAndItsTargetStays) {
  WriteFile("target.txt", "lg1\r\n", 0640);
  ASSERT_EQ(symlink("target.txt", kTxt.c_str()), 0);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(EntryOf(kTxt), (Entry{S_IFREG, ""}));
  EXPECT_EQ(ReadFile(kTxt), "hd\r\nlg1\r\nly0\r\ncn0\r\nlg1\r\n");
  EXPECT_EQ(ModeOf(kTxt), 0640u);  // the target's bits
  EXPECT_EQ(ReadFile("target.txt"), "lg1\r\n");
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{kTxt, "target.txt"}));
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

// Owner and group, as root; everywhere else the process may not give a file away.
struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  friend bool operator==(const Owner&, const Owner&) = default;
};
Owner OwnerOf(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) return {0, 0, 0};
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

TEST_F(RunTest, AnotherUsersFileKeepsOwnerGroupAndModeWhenConvertedByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  // 02750: the set-group-id bit, which a change of owner clears, set again after it
  for (const Owner& owner : {Owner{4321, 8765, 0640}, Owner{4321, 0, 0600}, Owner{0, 8765, 02750}}) {
    WriteFile(kTxt, "lg1\r\n", owner.mode);
    ASSERT_EQ(chown(kTxt.c_str(), owner.uid, owner.gid), 0);
    ASSERT_EQ(chmod(kTxt.c_str(), owner.mode), 0);
    EXPECT_EQ(Run(), 0) << errorText << report;
    EXPECT_EQ(OwnerOf(kTxt), owner) << owner.uid << ":" << owner.gid << " " << std::oct << owner.mode;
    EXPECT_EQ(ReadFile(kTxt), "hd\r\nlg1\r\nly0\r\ncn0\r\nlg1\r\n");
  }
}

int chownError = 0;
std::vector<std::string> chownCalls;
int RefusedFchown(int, uid_t uid, gid_t gid) {
  chownCalls.push_back(std::to_string(static_cast<int>(uid)) + ":" + std::to_string(static_cast<int>(gid)));
  errno = chownError;
  return -1;
}

TEST_F(RunTest, AnOwnerThatMayNotBeSetIsLeftSilentlyAndOtherFailuresStop) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another owner is made as root";
  FileOps ops = kSystemFileOps;
  ops.fchown = RefusedFchown;
  FileFault fault(ops);

  WriteFile(kTxt, "lg1\r\n", 0640);
  ASSERT_EQ(chown(kTxt.c_str(), 4321, 8765), 0);
  chownError = EPERM;
  chownCalls.clear();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(errorText, "");
  EXPECT_EQ(report, "");
  EXPECT_EQ(chownCalls, (std::vector<std::string>{"4321:8765", "-1:8765"}));  // then the group alone
  EXPECT_EQ(OwnerOf(kTxt), (Owner{0, 0, 0640}));  // what the process could keep: the mode
  EXPECT_FALSE(Exists(kBak));

  WriteFile(kTxt, "lg1\r\n", 0640);
  ASSERT_EQ(chown(kTxt.c_str(), 4321, 8765), 0);
  chownError = EIO;
  EXPECT_EQ(Run(), 31);
  EXPECT_EQ(report, "Runtime error 031 at 0001:00A0.\r\n");
  EXPECT_EQ(ReadFile(kBak), "lg1\r\n");
}

// A whole run in a child process of the test; its standard error comes back through a pipe.
struct Child {
  pid_t pid = -1;
  int errorPipe = -1;
};

Child StartRun(const FileOps& ops = kSystemFileOps) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    fileOps = ops;
    ResetConversionRun();
    const char* argv[] = {"pxgconv"};
    _exit(RunProgram(1, argv, ConversionRun));
  }
  close(fds[1]);
  child.errorPipe = fds[0];
  return child;
}

struct Ended {
  int code = -1;  // the exit code, or -1 for a process ended by a signal
  int signal = 0;
  std::string errorText;
};

Ended WaitFor(Child& child) {
  Ended ended;
  char buffer[256];
  for (ssize_t n; (n = read(child.errorPipe, buffer, sizeof buffer)) > 0;) ended.errorText.append(buffer, n);
  close(child.errorPipe);
  int status = 0;
  EXPECT_EQ(waitpid(child.pid, &status, 0), child.pid);
  if (WIFEXITED(status)) ended.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

const std::string kBusyLine = "pxgconv: pxg_temp.txt: another conversion is running in this folder\n";

// Enough lines that the new copy is written out several times during the run.
std::string LargeCommandFile() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "lg" + std::to_string(i % 10) + "\r\n" + std::to_string(i) + " 2 3 4\r\n";
  return text;
}

// Called once, at the first write to a file (not a standard handle) of the run.
std::function<void()> atFirstWrite;
ssize_t WriteWithHook(int fd, const void* bytes, size_t count) {
  if (fd > 2 && atFirstWrite) {
    std::function<void()> hook = std::move(atFirstWrite);
    atFirstWrite = nullptr;
    hook();
  }
  return kSystemFileOps.write(fd, bytes, count);
}

class TwoRunsTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    original = LargeCommandFile();
    WriteFile(kTxt, original);
    ASSERT_EQ(Run(), 0);
    once = *ReadFile(kTxt);
    ASSERT_EQ(Run(), 0);
    twice = *ReadFile(kTxt);
    WriteFile(kTxt, original);
  }

  std::string original, once, twice;
};

TEST_F(TwoRunsTest, ASecondRunWhileOneConvertsChangesNothingAndEndsWithTwo) {
  Ended loser;
  std::optional<std::string> backupMeanwhile;
  std::vector<std::string> entriesMeanwhile;
  atFirstWrite = [&] {  // the first run holds the folder, half its new copy unwritten
    Child second = StartRun();
    loser = WaitFor(second);
    backupMeanwhile = ReadFile(kBak);
    entriesMeanwhile = FolderEntries();
  };
  FileOps ops = kSystemFileOps;
  ops.write = WriteWithHook;
  int code;
  {
    FileFault fault(ops);
    code = Run();
  }
  EXPECT_EQ(loser.code, 2);
  EXPECT_EQ(loser.errorText, kBusyLine);
  EXPECT_TRUE(backupMeanwhile == original) << "the backup was touched";  // the whole data stays
  EXPECT_EQ(entriesMeanwhile, (std::vector<std::string>{kBak, kTxt}));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ReadFile(kTxt) == once) << "pxg_temp.txt not converted once";
  EXPECT_FALSE(Exists(kBak));
}

TEST_F(TwoRunsTest, TwoRunsStartedTogetherConvertOnceOrOneAfterTheOther) {
  int overlapped = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    WriteFile(kTxt, original);
    Child a = StartRun();
    Child b = StartRun();
    Ended first = WaitFor(a);
    Ended second = WaitFor(b);
    EXPECT_FALSE(Exists(kBak));
    if (first.code == 2 || second.code == 2) {
      ++overlapped;
      const Ended& loser = first.code == 2 ? first : second;
      const Ended& winner = first.code == 2 ? second : first;
      EXPECT_EQ(winner.code, 0);
      EXPECT_EQ(winner.errorText, "");
      EXPECT_EQ(loser.errorText, kBusyLine);
      EXPECT_TRUE(ReadFile(kTxt) == once) << "pxg_temp.txt not converted once";
    } else {  // the second began after the first had ended: a conversion of the result
      EXPECT_EQ(first.code, 0);
      EXPECT_EQ(second.code, 0);
      EXPECT_TRUE(ReadFile(kTxt) == twice) << "pxg_temp.txt not converted twice";
    }
  }
  RecordProperty("overlapped", overlapped);
}

// The child tells the test where it stands, then waits on a pipe nobody writes.
int readyPipe[2], holdPipe[2];
ssize_t WriteThenHold(int fd, const void* bytes, size_t count) {
  if (fd > 2) {
    char byte = 1;
    if (write(readyPipe[1], &byte, 1) != 1) _exit(99);
    if (read(holdPipe[0], &byte, 1) < 0) _exit(98);
  }
  return kSystemFileOps.write(fd, bytes, count);
}

TEST_F(TwoRunsTest, ARunKilledWhileItHoldsTheFolderLeavesTheDataAndNoLock) {
  ASSERT_EQ(pipe(readyPipe), 0);
  ASSERT_EQ(pipe(holdPipe), 0);
  FileOps ops = kSystemFileOps;
  ops.write = WriteThenHold;
  Child child = StartRun(ops);
  close(readyPipe[1]);  // a child that ends early gives an end here rather than a wait
  close(holdPipe[0]);
  char byte = 0;
  const ssize_t got = read(readyPipe[0], &byte, 1);  // at its first write of the new copy
  kill(child.pid, SIGKILL);
  Ended killed = WaitFor(child);
  close(readyPipe[0]);
  close(holdPipe[1]);
  ASSERT_EQ(got, 1) << "the run ended before it wrote: " << killed.code << " " << killed.errorText;
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_TRUE(ReadFile(kBak) == original) << "the backup is not the whole original";
  ASSERT_TRUE(ReadFile(kTxt).has_value());
  EXPECT_EQ(once.compare(0, ReadFile(kTxt)->size(), *ReadFile(kTxt)), 0) << "not a start of the result";

  // The lock died with the run: the data put back converts at once.
  std::filesystem::rename(kBak, kTxt);
  EXPECT_EQ(Run(), 0) << errorText;
  EXPECT_TRUE(ReadFile(kTxt) == once) << "pxg_temp.txt not converted once";
  EXPECT_FALSE(Exists(kBak));
}

}  // namespace
