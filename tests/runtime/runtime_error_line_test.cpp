// After the report of a run-time error on a file, standard error gets one line that says
// which file and why; and the standard handles a program starts without are kept on
// /dev/null, so that no file it opens takes their place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/file_ops.h"
#include "runtime/folder_lock.h"
#include "runtime/program.h"
#include "runtime/standard_streams.h"
#include "runtime/text_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/redirected_handle.h"
#include "tests/support/scratch_folder.h"

namespace {

// Run stores the body here and hands RunProgram the capture-free CurrentBody, so a body may still
// capture. It must be set before RunProgram starts: calling an empty std::function throws
// std::bad_function_call.
std::function<void()> currentBody;
void CurrentBody() { currentBody(); }

struct Stop {
  int code;
  std::string errors;  // the report and the line, as standard error got them
};

class ErrorLine : public ScratchFolderTest {
 protected:
  // Handle 2 points at a file in the scratch folder only while the program runs. The inner scope
  // ends the redirection before the file is read back, and O_TRUNC keeps a second Run in the same
  // folder from seeing the first one's report.
  Stop Run(std::function<void()> body, const char* programName = "pxgconv") {
    currentBody = std::move(body);
    const char* argv[] = {programName};
    int code;
    {
      RedirectedHandle errors(2, Path("stderr"), O_WRONLY | O_CREAT | O_TRUNC);
      code = RunProgram(1, argv, CurrentBody);
    }
    return {code, ReadFile(Path("stderr"))};
  }
};

// The capture-free bodies reach their file through this pointer. It refers to a local of the case
// loop, so it is good only until that pass ends.
TextFile* file;
// Must be set before At is called. The case table calls At for its expected texts while it is
// being built, not only when the bodies run.
std::string folderPath;
std::string At(const char* name) { return folderPath + "/" + name; }

// Zero bytes taken and errno left alone: the expected reason, "No space left on device", has to
// come from the runtime and not from this call.
ssize_t WriteNothing(int, const void*, size_t) { return 0; }
// A result of -1 carries no reason by itself; errno supplies it, and EIO is what becomes
// "Input/output error" in the expected line.
ssize_t ReadFails(int, void*, size_t) {
  errno = EIO;
  return -1;
}

TEST_F(ErrorLine, NamesTheFileAndTheReasonAfterTheReport) {
  folderPath = folder;
  struct Case {
    const char* name;
    std::function<void()> body;
    std::string errors;
  };
  auto plain = [] { WriteFile(At("plain"), "kept\r\n"); };
  const Case kCases[] = {
      {"a missing file", [] { Assign(*file, At("missing")); Reset(*file); },
       "Runtime error 002 at 0001:0010.\r\npxgconv: " + At("missing") + ": No such file or directory\n"},
      {"a missing folder", [] { Assign(*file, At("nodir/x")); Rewrite(*file); },
       "Runtime error 003 at 0001:0020.\r\npxgconv: " + At("nodir/x") + ": No such file or directory\n"},
      {"a folder read as a file", [] { Assign(*file, folderPath); Reset(*file); },
       "Runtime error 005 at 0001:0010.\r\npxgconv: " + folderPath + ": Is a directory\n"},
      {"a read-only file rewritten",
       [] {
         WriteFile(At("plain"), "kept\r\n");
         ::chmod(At("plain").c_str(), 0444);
         Assign(*file, At("plain"));
         Rewrite(*file);
       },
       "Runtime error 005 at 0001:0020.\r\npxgconv: " + At("plain") + ": Permission denied\n"},
      // The name that exists is the one a rename that replaces nothing stops at.
      {"a rename onto an existing name",
       [&] {
         plain();
         WriteFile(At("other"), "other");
         Assign(*file, At("other"));
         Rename(*file, At("plain"));
       },
       "Runtime error 005 at 0001:0060.\r\npxgconv: " + At("plain") + ": File exists\n"},
      {"a rename of a missing file", [] { Assign(*file, At("missing")); Rename(*file, At("new")); },
       "Runtime error 002 at 0001:0060.\r\npxgconv: " + At("missing") + ": No such file or directory\n"},
      {"an erase of a missing file", [] { Assign(*file, At("missing")); Erase(*file); },
       "Runtime error 002 at 0001:0070.\r\npxgconv: " + At("missing") + ": No such file or directory\n"},
      {"a file in the wrong state", [] { Assign(*file, At("plain")); WriteBytes(*file, "x"); },
       "Runtime error 103 at 0001:0040.\r\npxgconv: " + At("plain") + ": file not open\n"},
      {"a file never assigned", [] { Reset(*file); }, "Runtime error 102 at 0001:0010.\r\npxgconv: file not assigned\n"},
      {"a disk that takes nothing",
       [] {
         // Copying the table and replacing one entry leaves the other calls real, so Rewrite can
         // still create the file. The expected site is 0050, not the 0040 of the WriteBytes case
         // above: the single byte is accepted first and the failure surfaces at Close.
         FileOps ops = fileOps;
         ops.write = WriteNothing;
         FileFault fault(ops);
         Assign(*file, At("out"));
         Rewrite(*file);
         WriteBytes(*file, "x");
         Close(*file);
       },
       "Runtime error 101 at 0001:0050.\r\npxgconv: " + At("out") + ": No space left on device\n"},
      {"a read that fails",
       [&] {
         plain();
         FileOps ops = fileOps;
         ops.read = ReadFails;
         FileFault fault(ops);
         Assign(*file, At("plain"));
         Reset(*file);
         Str255 line;
         ReadLine(*file, line);
       },
       "Runtime error 031 at 0001:0030.\r\npxgconv: " + At("plain") + ": Input/output error\n"},
      {"a folder to sync that is missing", [] { SyncFolder(At("nodir")); },
       "Runtime error 003 at 0001:0090.\r\npxgconv: " + At("nodir") + ": No such file or directory\n"},
      {"a folder to lock that is missing", [] { FolderLock lock; LockFolder(lock, At("nodir")); },
       "Runtime error 003 at 0001:00B0.\r\npxgconv: " + At("nodir") + ": No such file or directory\n"},
      // An error of no file has its report alone.
      {"no file", [] { RunError(207, kSiteRealToInteger); }, "Runtime error 207 at 0002:0010.\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder. Otherwise the read-only "plain" of one case would
    // still be there when the rename case writes its own. The folder must exist again before Run,
    // which creates its stderr file in it.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    TextFile f;
    file = &f;
    const Stop stop = Run(c.body);
    EXPECT_EQ(stop.errors, c.errors);
  }
}

TEST_F(ErrorLine, StartsWithTheProgramsNameWithoutItsFolder) {
  // The error is raised directly, with no file touched. Code 5 is padded to 005 in the report but
  // returned as plain 5.
  const Stop stop = Run([] { RunFileError(5, kSiteErase, "pxg_temp.$$$", EACCES); }, "/usr/local/bin/pxgcon");
  EXPECT_EQ(stop.code, 5);
  EXPECT_EQ(stop.errors, "Runtime error 005 at 0001:0070.\r\npxgcon: pxg_temp.$$$: Permission denied\n");
}

TEST_F(ErrorLine, NamesStandardOutputWhenItsWriteFails) {
  // Declared outside the scope so that the checks run after handle 1 is restored; a failure
  // message printed earlier would go to /dev/full as well.
  Stop stop;
  {
    RedirectedHandle output(1, "/dev/full", O_WRONLY);
    stop = Run([] { WriteStandardOutputLine("Unknown Computer type."); });
  }
  EXPECT_EQ(stop.code, 101);
  EXPECT_EQ(stop.errors, "Runtime error 101 at 0001:0040.\r\npxgconv: standard output: No space left on device\n");
}

int openedFd;
TEST_F(ErrorLine, ClosedStandardHandlesAreOnDevNullBeforeTheProgramRuns) {
  folderPath = folder;
  struct stat devNull;
  ASSERT_EQ(::stat("/dev/null", &devNull), 0);
  for (int handle : {0, 2}) {
    SCOPED_TRACE(handle);
    // Zeroed so that a failing fstat leaves a mode that is no character device, and the checks
    // below fail.
    struct stat found {};
    openedFd = -1;
    {
      RedirectedHandle closed(handle, "", 0);
      const char* argv[] = {"pxgconv"};
      RunProgram(1, argv, [] {
        // open returns the lowest free descriptor. Were handle 0 still closed, the file would get
        // 0, so a number above 2 shows that all three standard handles were occupied.
        openedFd = ::open(At("file").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ::close(openedFd);
      });
      ::fstat(handle, &found);
    }
    EXPECT_GT(openedFd, 2);
    // st_rdev identifies the device a node stands for, while st_dev would only name the file
    // system holding it.
    EXPECT_EQ(found.st_rdev, devNull.st_rdev);
    EXPECT_TRUE(S_ISCHR(found.st_mode));
  }
}

}  // namespace
