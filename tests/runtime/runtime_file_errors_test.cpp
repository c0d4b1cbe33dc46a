// File failures stop the program with DOS's numbers: real situations first, then the
// ones only the fault seam can bring about; and the probes and durability helpers.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "runtime/dos_errors.h"
#include "runtime/file_ops.h"
#include "runtime/folder_lock.h"
#include "runtime/program.h"
#include "runtime/text_file.h"
#include "tests/support/captured_report.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

// One stopped run's exit code together with its own copy of the report, so a later run that
// refills the shared capturedReport does not change what a test is still checking.
struct Stop {
  int code;
  std::string report;
};

// Runs the body as a whole program and only then copies the report, because the run is what fills
// capturedReport. The body is moved along, not run here directly, so a Halt or RunError in it ends
// that program and not the test.
Stop RunStopping(std::function<void()> body) {
  const int code = RunCapturingReport(std::move(body));
  return {code, capturedReport};
}

// Builds the expected report from the table's own numbers: code 5 at segment 1, offset 0x70 gives
// "Runtime error 005 at 0001:0070." and CR LF. That is 33 characters, well inside the 64 of the
// array.
std::string ReportFor(int code, ErrorSite site) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", code, site.segment, site.offset);
  return text;
}

class FileErrors : public ScratchFolderTest {
 public:
  // The temporary stream is gone at the end of its statement, so the bytes are in the file before
  // chmod runs. The explicit chmod makes the mode exact whatever the umask is, and coming last it
  // lets a 0444 file be filled first.
  void Store(const char* name, const std::string& bytes, mode_t mode = 0644) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    chmod(Path(name).c_str(), mode);
  }
  std::string Load(const char* name) const {
    return ReadFile(Path(name));
  }

};

// The file every case works on; a global because a program body takes no arguments.
TextFile* file;
// The scratch folder for bodies that capture nothing and so cannot reach the fixture. A test has
// to set it before it runs a body that calls At.
std::string folderPath;
std::string At(const char* name) { return folderPath + "/" + name; }

// One stop to provoke: setup prepares the folder outside the program, body runs as the program,
// and code and site say which report must come out. A table that leaves setup null must not call
// it, since calling an empty std::function throws.
struct ErrorCase {
  const char* name;
  std::function<void(const FileErrors&)> setup;
  std::function<void()> body;
  int code;
  ErrorSite site;
};

TEST_F(FileErrors, RealSituationsGiveDosNumbers) {
  auto none = [](const FileErrors&) {};
  auto plain = [](const FileErrors& t) { t.Store("plain", "kept\r\n"); };
  // Root passes the kernel's permission check on a 0444 file, so error 5 for root too needs a look
  // at the mode bits and not just a failed open.
  auto readOnly = [](const FileErrors& t) { t.Store("plain", "kept\r\n", 0444); };
  // Linux gives ENOENT both for a missing file and for a missing folder on the way to it, yet the
  // table wants 2 for the one and 3 for the other. The errno alone therefore cannot decide these
  // cases.
  const ErrorCase cases[] = {
      {"Reset of a missing file", none, [] { Assign(*file, At("missing")); Reset(*file); }, 2, kSiteReset},
      {"Reset in a missing folder", none, [] { Assign(*file, At("nodir/x")); Reset(*file); }, 3, kSiteReset},
      {"Reset of a folder", none, [] { Assign(*file, folderPath); Reset(*file); }, 5, kSiteReset},
      {"Rewrite in a missing folder", none, [] { Assign(*file, At("nodir/x")); Rewrite(*file); }, 3, kSiteRewrite},
      {"Rewrite of a read-only file, also for root", readOnly,
       [] { Assign(*file, At("plain")); Rewrite(*file); }, 5, kSiteRewrite},
      {"Rewrite of a folder", none, [] { Assign(*file, folderPath); Rewrite(*file); }, 5, kSiteRewrite},
      {"Rename onto an existing name", plain,
       [] {
         // The source is made here because the setup stores only "plain", which is the target. The
         // check after the run then shows that the target still holds its old bytes.
         std::ofstream(At("other")) << "other";
         Assign(*file, At("other"));
         Rename(*file, At("plain"));
       },
       5, kSiteRename},
      {"Rename of a missing file", none, [] { Assign(*file, At("missing")); Rename(*file, At("new")); }, 2, kSiteRename},
      {"Rename into a missing folder", plain,
       [] { Assign(*file, At("plain")); Rename(*file, At("nodir/new")); }, 3, kSiteRename},
      {"Rename of an open file", plain,
       [] { Assign(*file, At("plain")); Reset(*file); Rename(*file, At("new")); }, 5, kSiteRename},
      {"Erase of a missing file", none, [] { Assign(*file, At("missing")); Erase(*file); }, 2, kSiteErase},
      {"Erase in a missing folder", none, [] { Assign(*file, At("nodir/x")); Erase(*file); }, 3, kSiteErase},
      {"Erase of a folder", none, [] { Assign(*file, folderPath); Erase(*file); }, 5, kSiteErase},
      {"Erase of an open file", plain, [] { Assign(*file, At("plain")); Reset(*file); Erase(*file); }, 5, kSiteErase},
      {"SyncFolder of a missing folder", none, [] { SyncFolder(At("nodir")); }, 3, kSiteSyncFolder},
      {"LockFolder of a missing folder", none, [] { FolderLock lock; LockFolder(lock, At("nodir")); }, 3,
       kSiteLockFolder},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder; otherwise files left by an earlier case, such as
    // "other", would still be there, and a read-only "plain" could not be stored again by an
    // ordinary user.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    folderPath = folder;
    c.setup(*this);
    TextFile f;
    file = &f;
    Stop stop = RunStopping(c.body);
    EXPECT_EQ(stop.code, c.code);
    EXPECT_EQ(stop.report, ReportFor(c.code, c.site));
    // Cases without a stored "plain" have nothing to compare. In the others a failed Rewrite,
    // Rename or Erase must leave both the name and its bytes alone.
    if (std::filesystem::exists(Path("plain"))) {
      EXPECT_EQ(Load("plain"), "kept\r\n");  // nothing replaced or emptied
    }
  }
}

TEST_F(FileErrors, AFileInTheWrongStateStops) {
  folderPath = folder;
  Store("plain", "line\r\n");
  // These capture nothing, but the cases below call them by reference, so they must outlive the
  // table; both live until the test ends.
  auto openForInput = [] { Assign(*file, At("plain")); Reset(*file); };
  auto openForOutput = [] { Assign(*file, At("out")); Rewrite(*file); };
  // 102 is for a file that has no name yet, 103 for one that is not open, 104 for reading a file
  // open for output, and 105 for writing one open for input. Reading or writing a record that was
  // never assigned gives 103, not 102: those calls ask first whether the file is open.
  const ErrorCase cases[] = {
      {"Reset never assigned", nullptr, [] { Reset(*file); }, 102, kSiteReset},
      {"Rewrite never assigned", nullptr, [] { Rewrite(*file); }, 102, kSiteRewrite},
      {"Rename never assigned", nullptr, [] { Rename(*file, At("x")); }, 102, kSiteRename},
      {"Erase never assigned", nullptr, [] { Erase(*file); }, 102, kSiteErase},
      {"Close of a closed file", nullptr, [] { Assign(*file, At("plain")); Close(*file); }, 103, kSiteClose},
      {"ReadLine of a closed file", nullptr, [] { Str255 l; ReadLine(*file, l); }, 103, kSiteRead},
      {"AtEnd of a closed file", nullptr, [] { AtEnd(*file); }, 103, kSiteRead},
      {"WriteBytes to a closed file", nullptr, [] { WriteBytes(*file, "x"); }, 103, kSiteWrite},
      {"FlushToDisk of a closed file", nullptr, [] { FlushToDisk(*file); }, 103, kSiteFlushToDisk},
      {"CopyOwnerAndPermissions with a closed file", nullptr,
       [&] { openForInput(); CopyOwnerAndPermissions(*file, TextFile()); }, 103, kSiteCopyPermissions},
      {"ReadLine of an output file", nullptr, [&] { openForOutput(); Str255 l; ReadLine(*file, l); }, 104, kSiteRead},
      {"AtEnd of an output file", nullptr, [&] { openForOutput(); AtEnd(*file); }, 104, kSiteRead},
      {"WriteBytes to an input file", nullptr, [&] { openForInput(); WriteBytes(*file, "x"); }, 105, kSiteWrite},
      {"WriteLineEnd to an input file", nullptr, [&] { openForInput(); WriteLineEnd(*file); }, 105, kSiteWrite},
      {"FlushToDisk of an input file", nullptr, [&] { openForInput(); FlushToDisk(*file); }, 105, kSiteFlushToDisk},
  };
  // The setup is null throughout this table and is not called. The folder is kept between cases,
  // as none of them changes "plain".
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile f;
    file = &f;
    Stop stop = RunStopping(c.body);
    EXPECT_EQ(stop.code, c.code);
    EXPECT_EQ(stop.report, ReportFor(c.code, c.site));
  }
}

// A disk with room for a fixed number of bytes, as Linux fills one: a short write,
// then ENOSPC.
size_t diskRoom;
// With room for 1000 bytes, a request for 5000 writes 1000 and returns 1000; the next request
// finds no room and fails. A writer has to go on after the short count to meet the error at all.
ssize_t WriteToSmallDisk(int fd, const void* bytes, size_t count) {
  if (diskRoom == 0) {
    errno = ENOSPC;
    return -1;
  }
  size_t taken = std::min(count, diskRoom);
  diskRoom -= taken;
  return kSystemFileOps.write(fd, bytes, taken);
}
// Returns 0 without setting errno. A loop that merely tried again would never end, so the writer
// has to take zero progress as a full disk.
ssize_t WriteNothing(int, const void*, size_t) { return 0; }

TEST_F(FileErrors, AFullDiskIsError101AndTheHandleIsReleased) {
  folderPath = folder;
  struct Case {
    const char* name;
    size_t room;
    size_t lineCount;  // lines of 100 bytes
    ErrorSite site;
  };
  // 2000 lines are 200,000 bytes, more than one buffer, so the failure comes during a write. 50
  // lines are 5000 bytes, which stay in the buffer until Close. The last case passes a whole
  // write-back step before the room runs out, 1000 bytes into the next one.
  const Case cases[] = {
      {"when the buffer is full", 1000, 2000, kSiteWrite},
      {"when Close writes out the rest", 1000, 50, kSiteClose},
      {"when nothing fits", 0, 5, kSiteClose},
      {"after the disk was asked to write", TextFile::kWriteBackStep + 1000,
       TextFile::kWriteBackStep / 100 + 2000, kSiteWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a copy of the current table keeps the other calls real, so only write
    // misbehaves.
    FileOps ops = fileOps;
    ops.write = WriteToSmallDisk;
    FileFault fault(ops);
    diskRoom = c.room;
    // Static, so that the body can use it without capturing; it is therefore assigned anew in each
    // round.
    static size_t lines;
    lines = c.lineCount;
    TextFile f;
    file = &f;
    Stop stop = RunStopping([] {
      Assign(*file, At("out"));
      Rewrite(*file);
      for (size_t i = 0; i < lines; ++i) {
        WriteBytes(*file, std::string(98, 'w'));
        WriteLineEnd(*file);
      }
      Close(*file);
    });
    EXPECT_EQ(stop.code, 101);
    EXPECT_EQ(stop.report, ReportFor(101, c.site));
    std::string written;
    for (size_t i = 0; i < c.lineCount; ++i) written += std::string(98, 'w') + "\r\n";
    // With room for 1000 bytes the file holds exactly the first ten lines of 100; with room for
    // none it is empty.
    EXPECT_EQ(Load("out"), written.substr(0, c.room));  // what the disk took stays
    // A Close that fails must still give up its descriptor. When the stop comes from a write,
    // Close was never reached, so nothing is claimed about the handle there.
    if (c.site == kSiteClose) {
      EXPECT_EQ(f.fd, -1);
    }
  }
  FileOps ops = fileOps;
  ops.write = WriteNothing;  // a device that takes no byte
  FileFault fault(ops);
  TextFile f;
  file = &f;
  Stop stop = RunStopping([] {
    Assign(*file, At("out"));
    Rewrite(*file);
    WriteBytes(*file, "x");
    Close(*file);
  });
  EXPECT_EQ(stop.code, 101);
}

// The errno that the failing calls below report; the loop sets it before each run.
int failWith;
ssize_t FailingRead(int, void*, size_t) {
  errno = failWith;
  return -1;
}
int FailingFsync(int) {
  errno = failWith;
  return -1;
}
int FailingRename(const char*, const char*) {
  errno = failWith;
  return -1;
}
// The descriptor is really closed, so the test leaks none. errno is set afterwards because the
// real close may change it.
int FailingClose(int fd) {
  kSystemFileOps.close(fd);
  errno = failWith;
  return -1;
}

TEST_F(FileErrors, FailingCallsCarryTheirErrnoAsDosNumber) {
  folderPath = folder;
  Store("plain", "line\r\n");
  struct Case {
    const char* name;
    // A plain function pointer, which the lambdas convert to because they capture nothing. Each
    // replaces one entry of the table and leaves the rest of the path to the failing call real.
    void (*install)(FileOps&);
    int err;
    std::function<void()> body;
    int code;
    ErrorSite site;
  };
  // The same errno gives the same number whichever call meets it: EIO is 31 from a read, a file's
  // fsync and a folder's fsync. Only the site in the report tells them apart.
  const Case cases[] = {
      {"read EIO", [](FileOps& o) { o.read = FailingRead; }, EIO,
       [] { Assign(*file, At("plain")); Reset(*file); Str255 l; ReadLine(*file, l); }, 31, kSiteRead},
      {"fsync EIO", [](FileOps& o) { o.fsync = FailingFsync; }, EIO,
       [] { Assign(*file, At("out")); Rewrite(*file); WriteBytes(*file, "x"); FlushToDisk(*file); }, 31,
       kSiteFlushToDisk},
      {"fsync of the folder EIO", [](FileOps& o) { o.fsync = FailingFsync; }, EIO, [] { SyncFolder(folderPath); },
       31, kSiteSyncFolder},
      {"rename across devices", [](FileOps& o) { o.rename = FailingRename; }, EXDEV,
       [] { Assign(*file, At("plain")); Rename(*file, At("new")); }, 17, kSiteRename},
      {"close of a full network disk", [](FileOps& o) { o.close = FailingClose; }, ENOSPC,
       [] { Assign(*file, At("out")); Rewrite(*file); Close(*file); }, 101, kSiteClose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileOps ops = fileOps;
    c.install(ops);
    FileFault fault(ops);
    failWith = c.err;
    TextFile f;
    file = &f;
    Stop stop = RunStopping(c.body);
    EXPECT_EQ(stop.code, c.code);
    EXPECT_EQ(stop.report, ReportFor(c.code, c.site));
  }
}

TEST(DosErrors, EveryErrnoHasANumberAndUnknownOnesAreGeneralFailure) {
  EXPECT_EQ(DosErrorFromErrno(ENOENT), kErrorFileNotFound);
  EXPECT_EQ(DosErrorFromErrno(EACCES), kErrorAccessDenied);
  EXPECT_EQ(DosErrorFromErrno(ENOSPC), kErrorDiskWrite);
  EXPECT_EQ(DosErrorFromErrno(0), kErrorGeneralFailure);
  EXPECT_EQ(DosErrorFromErrno(EHOSTDOWN), kErrorGeneralFailure);
  // Linux numbers its errors from 1 to 133. The upper bound of 101 lets a full disk through but
  // keeps out 102 to 105, which are kept for files in the wrong state.
  for (int err = 1; err < 134; ++err) {
    int dos = DosErrorFromErrno(err);
    EXPECT_TRUE(dos >= 1 && dos <= 101) << err;  // never a wrong-state number
  }
}

TEST_F(FileErrors, CanOpenReadWrite) {
  Store("plain", "x");
  Store("readonly", "x", 0444);
  Store("writeonly", "x", 0200);  // root may read it: only the owner's write bit counts
  struct Case {
    std::string name;
    bool openable;
  };
  // Root ignores missing read permission, so the answer for the 0200 file depends on who runs the
  // test. The 0444 file is refused for everyone.
  const Case cases[] = {
      {Path("plain"), true},        {Path("readonly"), false}, {Path("writeonly"), geteuid() == 0},
      {"", false},                  {folder, false},           {Path("missing"), false},
      {Path("nodir/plain"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CanOpenReadWrite(c.name), c.openable);
  }
}

TEST_F(FileErrors, AFolderLockHasOneHolderAndLeavesNoFile) {
  FolderLock first, second;
  EXPECT_TRUE(LockFolder(first, folder));
  // Both locks belong to this one process, so the lock must tell holders apart inside a process; a
  // lock owned by the process as a whole would be granted twice.
  EXPECT_FALSE(LockFolder(second, folder));
  EXPECT_EQ(second.fd, -1);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  UnlockFolder(first);
  EXPECT_TRUE(LockFolder(second, folder));
  {
    // A refused lock that goes out of scope has nothing to give back.
    FolderLock third;
    EXPECT_FALSE(LockFolder(third, folder));
  }
  UnlockFolder(second);
  {
    FolderLock fourth;  // given back when it goes
    EXPECT_TRUE(LockFolder(fourth, folder));
  }
  // Succeeds only if the end of the block above released the lock without a call to UnlockFolder.
  // It also shows that a lock record can be used again.
  EXPECT_TRUE(LockFolder(first, folder));
}

int syncedFiles, syncedFolders;
// fsync gets only a descriptor, so fstat is asked whether it is a folder or a file. The real call
// follows, so the helpers under test still do their work.
int CountedFsync(int fd) {
  struct stat status;
  fstat(fd, &status);
  ++(S_ISDIR(status.st_mode) ? syncedFolders : syncedFiles);
  return kSystemFileOps.fsync(fd);
}

TEST_F(FileErrors, DurabilityHelpersReachTheDisk) {
  FileOps ops = fileOps;
  ops.fsync = CountedFsync;
  FileFault fault(ops);
  syncedFiles = syncedFolders = 0;

  TextFile f;
  Assign(f, Path("out"));
  Rewrite(f);
  WriteBytes(f, "durable");
  WriteLineEnd(f);
  FlushToDisk(f);
  EXPECT_EQ(Load("out"), "durable\r\n");  // out of the buffer before Close
  EXPECT_EQ(syncedFiles, 1);

  SyncFolder(folder);
  SyncFolder("");
  EXPECT_EQ(syncedFolders, 2);

  Store("model", "m", 0640);
  TextFile model;
  Assign(model, Path("model"));
  Reset(model);
  // Comes before both Close calls because a closed file here stops the program with 103. The first
  // argument is the model, the second the file that is changed.
  CopyOwnerAndPermissions(model, f);
  Close(model);
  Close(f);
  EXPECT_EQ(std::filesystem::status(Path("out")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
}

TEST_F(FileErrors, RenameNeverReplacesWithEitherMethod) {
  // Both ways of renaming must keep the same promise, so they go through the same steps.
  for (int (*rename)(const char*, const char*) : {kSystemFileOps.rename, RenameByLink}) {
    Store("a", "a");
    Store("b", "b");
    // Cleared so that EEXIST can only come from the call below and not from an earlier round.
    errno = 0;
    EXPECT_EQ(rename(Path("a").c_str(), Path("b").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Load("a"), "a");
    EXPECT_EQ(Load("b"), "b");
    EXPECT_EQ(rename(Path("a").c_str(), Path("c").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("a")));
    EXPECT_EQ(Load("c"), "a");
    // "c" has to go before the second round, whose rename to that name would otherwise be refused;
    // "a" has already moved away.
    std::filesystem::remove(Path("b"));
    std::filesystem::remove(Path("c"));
  }
}

}  // namespace
