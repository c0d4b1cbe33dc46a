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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "converter/settings_store.h"
#include "runtime/file_ops.h"
#include "runtime/program.h"
#include "runtime/text_file.h"
#include "tests/support/captured_report.h"
#include "tests/support/scratch_folder.h"

namespace {

const std::string kTxt = "pxg_temp.txt";
const std::string kBak = "pxg_temp.$$$";
const std::string kStart = "hd\r\nlg0\r\nly0\r\ncn0\r\n";  // header and the first tracker lines

std::string& report = capturedReport;

class RunTest : public CurrentScratchFolderTest {
 protected:
  int Run(const std::vector<std::string>& params = {}) {
    ResetConversionRun();
    runOptions = options;  // as the program's options leave them, for this run only
    options = RunOptions();
    std::vector<const char*> argv = {"pxgconv"};
    for (const std::string& p : params) argv.push_back(p.c_str());
    ::testing::internal::CaptureStderr();
    int code = RunCapturingReport(ConversionRun, argv);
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
  RunOptions options;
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

TEST_F(RunTest, HcdOverflowStopsWith207NamesTheLineAndGivesTheFolderBack) {
  const std::string original = "lg5\r\nhcd 1 2147483648\r\nlg6\r\n";
  WriteFile(kTxt, original, 0640);
  EXPECT_EQ(Run(), 207);
  EXPECT_EQ(report, "Runtime error 207 at 0002:0010.\r\n");
  EXPECT_EQ(errorText,
            "pxgconv: pxg_temp.txt: line 2: hcd 2147483648 is too large (at most 2147483647); nothing changed\n");
  EXPECT_EQ(ReadFile(kTxt), original);
  EXPECT_EQ(ModeOf(kTxt), 0640u);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{kTxt});
  EXPECT_EQ(Run(), 207);  // and the next run finds it as the first did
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

TEST_F(RunTest, FullDiskStopsWith101AndGivesTheFolderBack) {
  const std::string dataOut =
      " 1.0000000000E+00  2.0000000000E+00  3.0000000000E+00  4.0000000000E+00\r\n";
  const std::vector<FullDiskCase> cases = {
      {"fails at the end", 3, 10},
      {"fails in the loop", 5000, 1000},  // more than one buffer of output
      {"fails once the disk writes", 120000, TextFile::kWriteBackStep + 1000},  // 8.9 MB of output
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
    EXPECT_EQ(errorText, "pxgconv: pxg_temp.txt: No space left on device; nothing changed\n") << c.name;
    EXPECT_EQ(ReadFile(kTxt), original) << c.name;
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{kTxt}) << c.name;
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
  EXPECT_EQ(ReadFile(kTxt), "lg5\r\n");
  EXPECT_FALSE(Exists(kBak));
}

// Enough lines that the new copy is written out several times during the run.
std::string LargeCommandFile() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "lg" + std::to_string(i % 10) + "\r\n" + std::to_string(i) + " 2 3 4\r\n";
  return text;
}

// What a folder holds, entry by entry, by lstat: FIFOs and devices are not opened.
struct FolderEntry {
  std::string name;
  mode_t mode;          // kind and permission bits
  std::string content;  // a regular file's bytes, a link's target
  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};
std::vector<FolderEntry> Snapshot() {
  std::vector<FolderEntry> entries;
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename();
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) continue;
    std::string content;
    if (S_ISREG(st.st_mode)) {
      std::ifstream in(name, std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (S_ISLNK(st.st_mode)) content = std::filesystem::read_symlink(name).string();
    entries.push_back({name, st.st_mode, content});
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return entries;
}
void EmptyFolder() {
  for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
}

const std::string kLeftoverLine =
    "pxgconv: pxg_temp.$$$: may hold the data of an earlier run; move it back with mv 'pxg_temp.$$$' "
    "pxg_temp.txt, or delete it\n";
const std::string kLineFeedLine =
    "pxgconv: pxg_temp.txt: LF line ends only, CR LF needed; convert it with sed -i 's/$/\\r/' pxg_temp.txt\n";

int FailingUnlink(const char*) {
  errno = EACCES;
  return -1;
}
int FailingFchmod(int, mode_t) {
  errno = EIO;
  return -1;
}

// How a run ended and what it left in pxg_temp.txt.
struct Outcome {
  int code;
  std::optional<std::string> file;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// A way a run can stop, or another entry of the old copy's name.
struct LeftoverCase {
  std::string name;
  std::string original;  // the user's file before
  std::function<void(const std::string&)> leave;  // leaves the folder as that stop does
  bool holdsData;  // the advice is then to move it back, else to delete it
  bool givenBack = false;  // a stop that puts the original back, and so leaves nothing to find
};

class LeftoverTest : public RunTest {
 protected:
  // Runs the tool with the table in place; the code of its end.
  int RunWith(const FileOps& ops) {
    FileFault fault(ops);
    return Run();
  }
  // What a run of the tool makes of the file in a folder that holds nothing else.
  Outcome ConvertedAlone(const std::string& original) {
    EmptyFolder();
    WriteFile(kTxt, original);
    Outcome outcome{Run(), ReadFile(kTxt)};
    EmptyFolder();
    return outcome;
  }
};

TEST_F(LeftoverTest, ARunThatFindsTheOldCopyChangesNothingAndSaysWhatToDo) {
  const std::string large = LargeCommandFile();  // output beyond one buffer
  const std::string small = "1 2 3 4\r\n1 2 3 4\r\n1 2 3 4\r\n";
  const std::string overflow = "lg5\r\nhcd 1 2147483648\r\nlg6\r\n";
  auto fullDisk = [this](size_t room) {
    diskRoom = room;
    FileOps ops = kSystemFileOps;
    ops.write = WriteToSmallDisk;
    EXPECT_EQ(RunWith(ops), 101);
  };
  auto failing = [this](FileOps ops, int code) {
    return [this, ops, code](const std::string& original) {
      WriteFile(kTxt, original);
      EXPECT_EQ(RunWith(ops), code) << report;
    };
  };
  FileOps noFsync = kSystemFileOps, noUnlink = kSystemFileOps, noChmod = kSystemFileOps;
  noFsync.fsync = FailingFsync;
  noUnlink.unlink = FailingUnlink;
  noChmod.fchmod = FailingFchmod;
  // A kill leaves what the run had done so far; the files are made as it leaves them.
  auto killed = [this](double written) {
    return [this, written](const std::string& original) {
      WriteFile(kTxt, original);
      ASSERT_EQ(Run(), 0);
      const std::string result = *ReadFile(kTxt);
      WriteFile(kBak, original);
      if (written < 0) std::filesystem::remove(kTxt);  // before the new copy was made
      else WriteFile(kTxt, result.substr(0, static_cast<size_t>(result.size() * written)));
    };
  };
  const std::vector<LeftoverCase> cases = {
      {"disk full in the loop (101)", large, [&](const std::string& o) { WriteFile(kTxt, o); fullDisk(1000); }, true, true},
      {"disk full at the end (101)", small, [&](const std::string& o) { WriteFile(kTxt, o); fullDisk(10); }, true, true},
      {"hcd overflow (207)", overflow, failing(kSystemFileOps, 207), true, true},
      {"new copy not durable (fsync fails)", small, failing(noFsync, 31), true, true},
      {"old copy not deleted at the end", small, failing(noUnlink, 5), true},
      {"permissions not copied", small, failing(noChmod, 31), true, true},
      {"killed in the middle", large, killed(0.5), true},
      {"killed right after the rename", small, killed(-1), true},
      {"killed before the old copy went", large, killed(1), true},
      {"a run through a link stopped (101)", small,
       [&](const std::string& o) {
         WriteFile("target.txt", o);
         ASSERT_EQ(symlink("target.txt", kTxt.c_str()), 0);
         fullDisk(10);  // the old copy is the link itself
       },
       true, true},
      {"a read-only file", small, [this](const std::string& o) { WriteFile(kTxt, o); WriteFile(kBak, "x", 0444); },
       false},
      {"a link that leads nowhere", small,
       [this](const std::string& o) { WriteFile(kTxt, o); ASSERT_EQ(symlink("nowhere", kBak.c_str()), 0); }, false},
      {"a folder", small,
       [this](const std::string& o) { WriteFile(kTxt, o); std::filesystem::create_directory(kBak); }, false},
      {"a FIFO", small, [this](const std::string& o) { WriteFile(kTxt, o); ASSERT_EQ(mkfifo(kBak.c_str(), 0644), 0); },
       false},
  };
  for (const LeftoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome alone = ConvertedAlone(c.original);
    if (c.givenBack) {  // the folder as it was before the stopped run: the original under its name
      c.leave(c.original);
      EXPECT_FALSE(Exists(kBak));
      EXPECT_TRUE(ReadFile(kTxt) == c.original);
      EXPECT_TRUE((Outcome{Run(), ReadFile(kTxt)}) == alone) << errorText << report;
      EmptyFolder();
      continue;
    }
    c.leave(c.original);
    ASSERT_TRUE(Exists(kBak));
    const std::vector<FolderEntry> left = Snapshot();

    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(errorText, kLeftoverLine);
    EXPECT_EQ(report, "");
    EXPECT_TRUE(Snapshot() == left) << "the folder changed";

    // The advice works: the data put back is the original and converts as it would have.
    if (c.holdsData) {
      std::filesystem::rename(kBak, kTxt);
      EXPECT_TRUE(ReadFile(kTxt) == c.original) << "the data put back is not the original";
    } else {
      std::filesystem::remove_all(kBak);
    }
    EXPECT_TRUE((Outcome{Run(), ReadFile(kTxt)}) == alone) << errorText << report;
    EmptyFolder();
  }
}

TEST_F(LeftoverTest, WithoutTheCommandFileTheOldCopyIsNamedAndKept) {
  for (bool asLink : {false, true}) {
    if (asLink) ASSERT_EQ(symlink("nowhere", kBak.c_str()), 0);
    else WriteFile(kBak, "lg5\r\n", 0640);
    const std::vector<FolderEntry> left = Snapshot();
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(errorText, kLeftoverLine);
    EXPECT_TRUE(Snapshot() == left) << "the folder changed";
    EmptyFolder();
  }
}

// The look at the old copy's name is only a look: a name that turns up between it and
// the rename is still never replaced.
int RenameAfterAnotherProgramTookTheName(const char* from, const char* to) {
  std::ofstream(to, std::ios::binary) << "someone else's\r\n";
  return kSystemFileOps.rename(from, to);
}

TEST_F(LeftoverTest, ANameThatTurnsUpAfterTheLookIsNotReplaced) {
  WriteFile(kTxt, "lg5\r\n");
  FileOps ops = kSystemFileOps;
  ops.rename = RenameAfterAnotherProgramTookTheName;
  EXPECT_EQ(RunWith(ops), 5);
  EXPECT_EQ(report, "Runtime error 005 at 0001:0060.\r\n");  // the rename's site
  EXPECT_EQ(ReadFile(kTxt), "lg5\r\n");
  EXPECT_EQ(ReadFile(kBak), "someone else's\r\n");
}

struct LineEndCase {
  std::string name;
  std::string content;
  bool refused;
  std::string converted;  // the new file: at once, or once the advice was followed
};

std::string Repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

// What sed -i 's/$/\r/' makes of a file: a CR at the end of every line.
std::string WithCarriageReturns(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  if (!text.empty() && text.back() != '\n') out += '\r';
  return out;
}

TEST_F(RunTest, AFileOfLineFeedsOnlyIsRefusedAndAnyCarriageReturnConverts) {
  const std::string lg1 = "hd\r\nlg1\r\nly0\r\ncn0\r\nlg1\r\n";
  const std::string ch = "ch 1.0000000000E+00  2.0000000000E+00  3.0000000000E+00  4.0000000000E+00 \"";
  const std::vector<LineEndCase> cases = {
      {"LF only", "hk5\nlg1\nch 1 2 3 4 \"abc\n", true,
       kStart + "hk  5.0000000000E+00\r\nlg1\r\nlg1\r\n" + ch + "\x82\x81\x82\x82\x82\x83\r\n"},
      {"LF only, the last line without", "lg1\nlg2", true, lg1 + "lg2\r\nlg2\r\n"},
      {"one LF", "\n", true, kStart},
      {"LF only, more than a read holds", Repeated("lg1\n", 40000), true, lg1 + Repeated("lg1\r\n", 39999)},
      {"LF only up to a Ctrl-Z", "lg1\nlg2\n\x1A", true, lg1 + "lg2\r\nlg2\r\n"},
      {"CR LF", "lg1\r\nlg2\r\n", false, lg1 + "lg2\r\nlg2\r\n"},
      {"CR only", "lg1\rlg2\r", false, lg1 + "lg2\r\nlg2\r\n"},
      // a lone LF is part of its line
      {"mixed", "lg1\r\nlg2\nlg3\r\n", false, lg1 + "lg0\r\nlg0\r\n"},
      // one line of more than 255 bytes, its first CR beyond the first read
      {"LF, the first CR far on", Repeated("lg1\n", 40000) + "\r\n", false, kStart + "lg0\r\n"},
      {"no line end", "lg1", false, lg1},
      {"empty", "", false, kStart},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(kTxt, c.content, 0640);
    const int code = Run();
    EXPECT_EQ(report, "");
    if (c.refused) {
      EXPECT_EQ(code, 2);
      EXPECT_EQ(errorText, kLineFeedLine);
      EXPECT_TRUE(ReadFile(kTxt) == c.content) << "the file changed";
      EXPECT_EQ(ModeOf(kTxt), 0640u);
      EXPECT_EQ(FolderEntries(), std::vector<std::string>{kTxt});
      // The advice works: the file then converts as its lines would with CR LF.
      ASSERT_EQ(std::system("sed -i 's/$/\\r/' pxg_temp.txt"), 0);
      ASSERT_TRUE(ReadFile(kTxt) == WithCarriageReturns(c.content));
      EXPECT_EQ(Run(), 0) << errorText;
    } else {
      EXPECT_EQ(code, 0) << errorText;
    }
    EXPECT_TRUE(ReadFile(kTxt) == c.converted) << ReadFile(kTxt)->substr(0, 200);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{kTxt});
  }
}

// A UTF-8 file, as a Linux editor saves it, is refused untouched, with the command that
// converts it; the advice works, and --shift-jis converts it as it is.
TEST_F(RunTest, AUtf8FileIsRefusedWithTheCommandThatConvertsIt) {
  const std::string utf8 = "ch 1 2 3 4 \"\xE5\xA3\xB2\xE4\xB8\x8A\r\n";  // 売上
  const std::string cp932 = "ch 1 2 3 4 \"\x94\x84\x8F\xE3\r\n";
  WriteFile(kTxt, utf8, 0640);
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(errorText, "pxgconv: pxg_temp.txt: UTF-8 text, not Shift-JIS; convert it first with iconv -f UTF-8 -t CP932\n");
  EXPECT_EQ(ReadFile(kTxt), utf8);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{kTxt});

  // With LF line ends too, the one line that says both.
  WriteFile(kTxt, "ch 1 2 3 4 \"\xE5\xA3\xB2\xE4\xB8\x8A\n");
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(errorText,
            "pxgconv: pxg_temp.txt: UTF-8 text with LF line ends, not Shift-JIS with CR LF; convert it first with "
            "iconv -f UTF-8 -t CP932 pxg_temp.txt | sed 's/$/\\r/' > pxg_temp.new && mv pxg_temp.new pxg_temp.txt\n");
  ASSERT_EQ(std::system("iconv -f UTF-8 -t CP932 pxg_temp.txt | sed 's/$/\\r/' > pxg_temp.new && mv pxg_temp.new pxg_temp.txt"), 0);
  EXPECT_EQ(ReadFile(kTxt), cp932);
  EXPECT_EQ(Run(), 0) << errorText;
  EXPECT_NE(ReadFile(kTxt)->find("\"\x94\x84\x8F\xE3\r\n"), std::string::npos);

  WriteFile(kTxt, utf8);
  options.anyEncoding = true;
  EXPECT_EQ(Run(), 0) << errorText;
  EXPECT_EQ(ReadFile(kTxt)->rfind("hd\r\n", 0), 0u);
}

// --backup keeps the original beside the result, over an older one; a dry run writes the
// result to standard output and leaves the folder as it is.
TEST_F(RunTest, BackupKeepsTheOriginalAndADryRunTouchesNothing) {
  WriteFile("pxg_temp.txt~", "older");
  WriteFile(kTxt, "lg1\r\n", 0640);
  options.keepOriginal = true;
  EXPECT_EQ(Run(), 0) << errorText;
  EXPECT_EQ(ReadFile(kTxt), "hd\r\nlg1\r\nly0\r\ncn0\r\nlg1\r\n");
  EXPECT_EQ(ReadFile("pxg_temp.txt~"), "lg1\r\n");
  EXPECT_EQ(ModeOf("pxg_temp.txt~"), 0640u);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{kTxt, "pxg_temp.txt~"}));

  WriteFile(kTxt, "lg2\r\nhcd 1 2147483648\r\n");
  std::filesystem::remove("pxg_temp.txt~");
  for (int i = 0; i < 2; ++i) {
    options.mode = i == 0 ? RunMode::DryRun : RunMode::Check;
    ::testing::internal::CaptureStdout();
    const int code = Run();
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (i == 0) {
      EXPECT_EQ(code, 207);
      EXPECT_EQ(out, "hd\r\nlg2\r\nly0\r\ncn0\r\nlg2\r\n");  // the lines before the stop
      EXPECT_EQ(errorText, "pxgconv: pxg_temp.txt: line 2: hcd 2147483648 is too large (at most 2147483647)\n");
    } else {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(out, "pxg_temp.txt:2: hcd 2147483648 is too large (at most 2147483647): the run stops here with error 207\n");
    }
    EXPECT_EQ(ReadFile(kTxt), "lg2\r\nhcd 1 2147483648\r\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{kTxt});
  }
}

// On the sample: a dry run writes what the run then writes, and a check lists what the run
// drops, line by line, while neither touches the file.
TEST_F(RunTest, ADryRunAndACheckOfTheSampleChangeNothing) {
  const std::optional<std::string> sample = ReadFile(std::string(PXG_SOURCE_DIR) + "/examples/pxg_temp.txt");
  ASSERT_TRUE(sample.has_value());
  WriteFile(kTxt, *sample);
  std::string outputs[2];
  for (int i = 0; i < 2; ++i) {
    options.mode = i == 0 ? RunMode::DryRun : RunMode::Check;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Run(), i) << errorText;  // 1: the check has something to say
    outputs[i] = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(kTxt), sample);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{kTxt});
  }
  EXPECT_NE(outputs[1].find("pxg_temp.txt:2: comment, dropped\n"), std::string::npos) << outputs[1];
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(kTxt), outputs[0]);
}

// Bytes read through handles opened for reading on the command file's own name: the
// look at its line ends, since the run reads the old copy under the other name.
int lookFd = -1;
size_t lookBytes = 0;
int OpenWatchingTheLook(const char* name, int flags, mode_t mode) {
  const int fd = kSystemFileOps.open(name, flags, mode);
  if (name == kTxt && (flags & O_PATH) == 0 && (flags & O_ACCMODE) == O_RDONLY) lookFd = fd;
  return fd;
}
ssize_t ReadWatchingTheLook(int fd, void* buffer, size_t count) {
  const ssize_t got = kSystemFileOps.read(fd, buffer, count);
  if (fd == lookFd && got > 0) lookBytes += static_cast<size_t>(got);
  return got;
}
int CloseWatchingTheLook(int fd) {
  if (fd == lookFd) lookFd = -1;
  return kSystemFileOps.close(fd);
}

ssize_t ReadFailingForTheLook(int fd, void* buffer, size_t count) {
  if (fd == lookFd) {
    errno = EIO;
    return -1;
  }
  return kSystemFileOps.read(fd, buffer, count);
}

TEST_F(RunTest, AFileThatCannotBeReadForTheLookStopsBeforeAnythingChanges) {
  FileOps ops = kSystemFileOps;
  ops.open = OpenWatchingTheLook;
  ops.read = ReadFailingForTheLook;
  ops.close = CloseWatchingTheLook;
  WriteFile(kTxt, "lg1\r\n");
  int code;
  {
    FileFault fault(ops);
    code = Run();
  }
  EXPECT_EQ(code, 31);
  EXPECT_EQ(report, "Runtime error 031 at 0001:0030.\r\n");  // the read's site
  EXPECT_EQ(ReadFile(kTxt), "lg1\r\n");
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{kTxt});
  EXPECT_EQ(Run(), 0) << "the lock or a handle was kept";
}

TEST_F(RunTest, TheLookAtLineEndsReadsUpToTheFirstCarriageReturnOnly) {
  FileOps ops = kSystemFileOps;
  ops.open = OpenWatchingTheLook;
  ops.read = ReadWatchingTheLook;
  ops.close = CloseWatchingTheLook;
  for (const std::string lineEnd : {"\r\n", "\n"}) {
    const std::string content = Repeated("lg1" + lineEnd, 1 << 18);  // 1 to 1.25 MiB
    WriteFile(kTxt, content);
    lookBytes = 0;
    int code;
    {
      FileFault fault(ops);
      code = Run();
    }
    if (lineEnd == "\n") {
      EXPECT_EQ(code, 2);
      EXPECT_EQ(lookBytes, content.size()) << "an LF file is read whole";
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_GT(lookBytes, 0u);
      EXPECT_LT(lookBytes, content.size() / 8) << "a CR LF file is read far beyond its first line";
    }
    std::filesystem::remove(kTxt);
  }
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
  EXPECT_EQ(ReadFile(kTxt), "lg1\r\n");
  EXPECT_EQ(OwnerOf(kTxt), (Owner{4321, 8765, 0640}));  // the original itself, back
  EXPECT_FALSE(Exists(kBak));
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

  // The next run finds the old copy and leaves both files as the kill left them.
  const std::optional<std::string> partial = ReadFile(kTxt);
  EXPECT_EQ(Run(), 2);
  EXPECT_EQ(errorText, kLeftoverLine);
  EXPECT_TRUE(ReadFile(kBak) == original) << "the backup was touched";
  EXPECT_TRUE(ReadFile(kTxt) == partial) << "the partial file was touched";

  // The lock died with the run: the data put back converts at once.
  std::filesystem::rename(kBak, kTxt);
  EXPECT_EQ(Run(), 0) << errorText;
  EXPECT_TRUE(ReadFile(kTxt) == once) << "pxg_temp.txt not converted once";
  EXPECT_FALSE(Exists(kBak));
}

// Called once, at the first open that the predicate picks.
std::function<bool(const std::string&, int)> isLook;
std::function<void()> atLook;
int OpenWithHook(const char* name, int flags, mode_t mode) {
  if (atLook && isLook(name, flags)) {
    std::function<void()> hook = std::move(atLook);
    atLook = nullptr;
    hook();
  }
  return kSystemFileOps.open(name, flags, mode);
}

struct LookCase {
  std::string name;
  std::function<void()> make;
  std::function<bool(const std::string&, int)> isLook;
  std::string refusal;
};

TEST_F(RunTest, TheLooksBeforeTheRenameAreMadeUnderTheFolderLock) {
  const std::vector<LookCase> cases = {
      {"old copy still there", [] { WriteFile(kTxt, "lg1\r\n"); WriteFile(kBak, "older\r\n"); },
       [](const std::string& name, int flags) { return name == kBak && (flags & O_NOFOLLOW) != 0; }, kLeftoverLine},
      {"LF only", [] { WriteFile(kTxt, "lg1\nlg2\n"); },
       [](const std::string& name, int flags) {
         return name == kTxt && (flags & O_PATH) == 0 && (flags & O_ACCMODE) == O_RDONLY;
       },
       kLineFeedLine},
  };
  FileOps ops = kSystemFileOps;
  ops.open = OpenWithHook;
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const std::vector<FolderEntry> before = Snapshot();
    Ended second;
    bool looked = false;
    isLook = c.isLook;
    atLook = [&] {  // a second run started while the first looks
      looked = true;
      Child child = StartRun();
      second = WaitFor(child);
    };
    int code;
    {
      FileFault fault(ops);
      code = Run();
    }
    EXPECT_TRUE(looked);
    EXPECT_EQ(second.code, 2);
    EXPECT_EQ(second.errorText, kBusyLine);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(errorText, c.refusal);
    EXPECT_TRUE(Snapshot() == before) << "the folder changed";
    // and the refusal gave the lock back
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(errorText, c.refusal);
    EmptyFolder();
  }
}

}  // namespace
