#include "platform/runtime/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/runtime/dos_errors.h"
#include "platform/runtime/file_ops.h"
#include "platform/runtime/program.h"

namespace {

// Linux says ENOENT for a missing file and for a missing folder on its path; DOS tells
// them apart (2 and 3).
bool FolderOfNameExists(const std::string& name) {
  size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current folder
  std::string folder = slash == 0 ? std::string("/") : name.substr(0, slash);
  struct stat status;
  return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

int ErrorForName(int err, const std::string& name) {
  if (err == ENOENT) return FolderOfNameExists(name) ? kErrorFileNotFound : kErrorPathNotFound;
  return DosErrorFromErrno(err);
}

int RenameError(int err, const std::string& from, const std::string& to) {
  if (err != ENOENT) return DosErrorFromErrno(err);
  if (!FolderOfNameExists(from)) return kErrorPathNotFound;
  struct stat status;
  if (::lstat(from.c_str(), &status) != 0) return kErrorFileNotFound;
  return FolderOfNameExists(to) ? kErrorFileNotFound : kErrorPathNotFound;
}

// Stop with the error of the errno a failed call left, and name the file after the report.
[[noreturn]] void FailOnErrno(const std::string& name, ErrorSite site) {
  const int err = errno;
  RunFileError(DosErrorFromErrno(err), site, name, err);
}

// The same where a missing file and a missing folder on its path differ (2 and 3).
[[noreturn]] void FailOnName(const std::string& name, ErrorSite site) {
  const int err = errno;
  RunFileError(ErrorForName(err, name), site, name, err);
}

// The DOS number for a file whose mode does not allow the operation.
int WrongStateError(const TextFile& f, FileMode wanted) {
  if (f.mode == FileMode::Closed) return kErrorNotOpen;
  return wanted == FileMode::Input ? kErrorNotOpenForInput : kErrorNotOpenForOutput;
}

void CheckMode(const TextFile& f, FileMode wanted, ErrorSite site) {
  if (f.mode != wanted) RunFileError(WrongStateError(f, wanted), site, f.name, 0);
}

void CheckAssigned(const TextFile& f, ErrorSite site) {
  if (!f.assigned) RunFileError(kErrorNotAssigned, site, f.name, 0);
}

// Writes all bytes; 0 or the DOS error. A disk that takes no more ends in ENOSPC (or a
// write of nothing), which is 101.
int WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = fileOps.write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    if (written == 0) {
      errno = ENOSPC;  // for the report's reason
      return kErrorDiskWrite;
    }
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return 0;
}

// Whole steps only, so that the page being filled is never under write-back (a disk
// with stable pages would make the next write wait for it). The request waits for no
// write and reports nothing: it starts early what the system's own flusher may start at
// any moment, and a write-back that fails is kept by the system for the file and
// reported by the fsync that makes it durable, as without the request.
void PushWriteBack(TextFile& f) {
  const uint64_t end = f.handedOut / TextFile::kWriteBackStep * TextFile::kWriteBackStep;
  if (f.writeBackRefused || end == f.writeBackStart) return;
  const int err = errno;  // left as it was for the reports that read it
  if (::sync_file_range(f.fd, static_cast<off_t>(f.writeBackStart), static_cast<off_t>(end - f.writeBackStart),
                        SYNC_FILE_RANGE_WRITE) != 0)
    f.writeBackRefused = true;
  f.writeBackStart = end;
  errno = err;
}

// cachestat(2), Linux 6.5 on: how many of a file's cached pages are dirty or being
// written. The headers here may predate it; its number and records are the kernel's
// stable ones, alike on these architectures.
#if defined(__NR_cachestat)
constexpr long kCacheStatCall = __NR_cachestat;
#elif defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
constexpr long kCacheStatCall = 451;
#else
constexpr long kCacheStatCall = -1;
#endif
struct CacheStatRange {
  uint64_t offset;
  uint64_t length;  // 0: to the file's end
};
struct CacheStat {
  uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
};

// False also where the kernel cannot tell.
bool AllPagesWritten(int fd) {
  if (kCacheStatCall < 0) return false;
  const CacheStatRange whole{0, 0};
  CacheStat stat{};
  if (::syscall(kCacheStatCall, fd, &whole, &stat, 0) != 0) return false;
  return stat.dirty == 0 && stat.writeback == 0;
}

// The pages before `to` go back; to 0 means to the file's end.
void HandBack(TextFile& f, uint64_t to) {
  ::posix_fadvise(f.fd, static_cast<off_t>(f.handedBackTo), to == 0 ? 0 : static_cast<off_t>(to - f.handedBackTo),
                  POSIX_FADV_DONTNEED);  // returns its error, errno stays
  f.handedBackTo = to;
}

// What ReadBytes read from the handle: got bytes, 0 at the file's end.
void NoteRead(TextFile& f, size_t got) {
  if (got == 0) {
    HandBack(f, 0);
    f.handBack = false;
    return;
  }
  f.readTo += got;
  if (f.readTo - f.handedBackTo >= TextFile::kHandBackStep) HandBack(f, f.readTo);
}

// WriteAll on the file's handle, counting what the handle took.
int WriteOut(TextFile& f, const uint8_t* bytes, size_t count) {
  int error = WriteAll(f.fd, bytes, count);
  if (error != 0) return error;
  f.handedOut += count;
  PushWriteBack(f);
  return 0;
}

int WriteOutBuffer(TextFile& f) {
  int error = WriteOut(f, f.buffer.get(), f.pos);
  f.pos = 0;
  return error;
}

// The standard handles stay open when their streams close, as DOS keeps them.
bool IsStandardHandle(int fd) { return fd >= 0 && fd <= 2; }

// Closes a handle that did not become a file's, keeping the first error's errno.
void Abandon(int fd) {
  int err = errno;
  fileOps.close(fd);
  errno = err;
}

void Refill(TextFile& f) {
  f.pos = 0;
  f.limit = 0;
  if (f.sawEnd) return;
  for (;;) {
    ssize_t got = fileOps.read(f.fd, f.buffer.get(), TextFile::kBufferSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      FailOnErrno(f.name, kSiteRead);
    }
    if (got == 0) f.sawEnd = true;
    f.limit = static_cast<size_t>(got);
    f.buffer[f.limit] = 0;  // in the slack when the buffer is full
    return;
  }
}

}  // namespace

void ForgetHandle(TextFile& f) {
  f.fd = -1;
  f.mode = FileMode::Closed;
  f.pos = 0;
  f.limit = 0;
  f.sawEnd = false;
  f.handedOut = 0;
  f.writeBackStart = 0;
  f.writeBackRefused = false;
  f.handBack = false;
  f.readTo = 0;
  f.handedBackTo = 0;
}

void Opened(TextFile& f, int fd, FileMode mode) {
  ForgetHandle(f);
  f.fd = fd;
  f.mode = mode;
}

TextFile::TextFile() : buffer(new uint8_t[kBufferSize + kBufferSlack]) {
  std::memset(buffer.get() + kBufferSize, 0, kBufferSlack);  // the rest is touched only when used
}

TextFile::~TextFile() {
  if (fd >= 0 && !IsStandardHandle(fd)) fileOps.close(fd);
}

void Assign(TextFile& f, std::string_view name) {
  if (f.mode != FileMode::Closed) Close(f);
  f.name.assign(name);
  f.assigned = true;
}

void Reset(TextFile& f) {
  CheckAssigned(f, kSiteReset);
  if (f.mode != FileMode::Closed) Close(f);
  int fd = fileOps.open(f.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0) FailOnName(f.name, kSiteReset);
  struct stat status;
  if (fileOps.fstat(fd, &status) != 0) {
    Abandon(fd);
    FailOnErrno(f.name, kSiteReset);
  }
  if (S_ISDIR(status.st_mode)) {  // Linux opens a folder for reading, DOS does not
    fileOps.close(fd);
    RunFileError(kErrorAccessDenied, kSiteReset, f.name, EISDIR);
  }
  Opened(f, fd, FileMode::Input);
}

void Rewrite(TextFile& f) {
  CheckAssigned(f, kSiteRewrite);
  if (f.mode != FileMode::Closed) Close(f);
  const char* name = f.name.c_str();
  int fd = fileOps.open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0 && errno == EEXIST) {
    // An existing file is emptied only once it is known not to be read-only: root may
    // open it for writing, DOS's read-only attribute would refuse.
    fd = fileOps.open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY, 0);
    if (fd < 0) FailOnName(f.name, kSiteRewrite);
    struct stat status;
    if (fileOps.fstat(fd, &status) != 0) {
      Abandon(fd);
      FailOnErrno(f.name, kSiteRewrite);
    }
    if (S_ISREG(status.st_mode)) {
      if ((status.st_mode & S_IWUSR) == 0) {
        fileOps.close(fd);
        RunFileError(kErrorAccessDenied, kSiteRewrite, f.name, EACCES);
      }
      if (fileOps.ftruncate(fd, 0) != 0) {
        Abandon(fd);
        FailOnErrno(f.name, kSiteRewrite);
      }
    }
  }
  if (fd < 0) FailOnName(f.name, kSiteRewrite);
  Opened(f, fd, FileMode::Output);
}

void Close(TextFile& f) {
  if (f.mode == FileMode::Closed) RunFileError(kErrorNotOpen, kSiteClose, f.name, 0);
  int error = f.mode == FileMode::Output ? WriteOutBuffer(f) : 0;
  int err = errno;
  int fd = f.fd;
  ForgetHandle(f);  // the handle is released even when writing it out failed
  if (!IsStandardHandle(fd) && fileOps.close(fd) != 0 && error == 0 && errno != EINTR) {
    err = errno;
    error = DosErrorFromErrno(err);
  }
  if (error != 0) RunFileError(error, kSiteClose, f.name, err);
}

namespace {

// A rename by the given call: the one that never replaces, or the one that does.
void RenameBy(TextFile& f, std::string_view newName, int (*call)(const char*, const char*)) {
  CheckAssigned(f, kSiteRename);
  if (f.mode != FileMode::Closed) RunFileError(kErrorAccessDenied, kSiteRename, f.name, 0);
  std::string to(newName);
  if (call(f.name.c_str(), to.c_str()) != 0) {
    const int err = errno;
    // A rename that replaces nothing stops at the target that exists: that one is named.
    RunFileError(RenameError(err, f.name, to), kSiteRename, err == EEXIST ? to : f.name, err);
  }
  f.name = std::move(to);
}

}  // namespace

void Rename(TextFile& f, std::string_view newName) { RenameBy(f, newName, fileOps.rename); }

void RenameReplacing(TextFile& f, std::string_view newName) { RenameBy(f, newName, fileOps.replace); }

void Erase(TextFile& f) {
  CheckAssigned(f, kSiteErase);
  if (f.mode != FileMode::Closed) RunFileError(kErrorAccessDenied, kSiteErase, f.name, 0);
  if (fileOps.unlink(f.name.c_str()) != 0) FailOnName(f.name, kSiteErase);
}

void Abandon(TextFile& f) {
  const int fd = f.fd;
  ForgetHandle(f);
  if (fd >= 0 && !IsStandardHandle(fd)) Abandon(fd);
}

bool PutBack(std::string_view from, std::string_view to) {
  const std::string source(from), target(to);
  if (fileOps.replace(source.c_str(), target.c_str()) != 0) return false;
  const int fd = fileOps.open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool synced = fileOps.fsync(fd) == 0 || errno == EINVAL;
  Abandon(fd);
  return synced;
}

bool AtEndSlow(TextFile& f) {
  CheckMode(f, FileMode::Input, kSiteRead);
  if (f.pos == f.limit) Refill(f);
  return f.pos == f.limit || f.buffer[f.pos] == kCtrlZ;
}

void ReadLineSlow(TextFile& f, Str255& line) {
  CheckMode(f, FileMode::Input, kSiteRead);
  line.Clear();
  size_t length = 0;  // the whole line's, of which the first 255 bytes are held
  for (;;) {
    if (f.pos == f.limit) {
      Refill(f);
      if (f.pos == f.limit) break;  // the end of the file ends the last line
    }
    const uint8_t* start = f.buffer.get() + f.pos;
    const uint8_t* end = f.buffer.get() + f.limit;
    const uint8_t* stop = FindLineStop(start, end);
    line.Append(start, stop - start);  // beyond 255 bytes this only skips
    length += static_cast<size_t>(stop - start);
    if (stop == end) {
      f.pos = f.limit;
      continue;
    }
    bool crAtEnd;
    f.pos = NextLineStart(stop, end, crAtEnd) - f.buffer.get();
    if (crAtEnd) {
      Refill(f);
      f.pos = SkipCarriedLineFeed(f.buffer.get(), f.buffer.get() + f.limit, true) - f.buffer.get();
    }
    break;
  }
  f.lineLength = length;
  line.length = static_cast<uint8_t>(KeptLineLength(line.bytes, length));
}

size_t KeptLengthOfLongLine(const uint8_t* line) {
  size_t i = 0;
  while (i < Str255::kCapacity) i += IsCommandTextLead(line[i]) ? 2 : 1;
  return i == Str255::kCapacity ? i : Str255::kCapacity - 1;  // 256: the last lead byte lost its pair
}

size_t ReadBytes(TextFile& f, uint8_t* into, size_t count, int& error) {
  error = 0;
  if (f.mode != FileMode::Input) {
    error = WrongStateError(f, FileMode::Input);
    return 0;
  }
  if (f.pos < f.limit) {
    size_t n = std::min(count, f.limit - f.pos);
    std::memcpy(into, f.buffer.get() + f.pos, n);
    f.pos += n;
    return n;
  }
  if (f.sawEnd || count == 0) return 0;
  for (;;) {
    ssize_t got = fileOps.read(f.fd, into, count);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = DosErrorFromErrno(errno);
      return 0;
    }
    if (got == 0) f.sawEnd = true;
    if (f.handBack) NoteRead(f, static_cast<size_t>(got));
    return static_cast<size_t>(got);
  }
}

void HandBackReadPages(TextFile& f) {
  if (f.mode != FileMode::Input || f.sawEnd) return;
  const int err = errno;  // left as it was for the reports that read it
  const off_t at = ::lseek(f.fd, 0, SEEK_CUR);
  if (at >= 0 && AllPagesWritten(f.fd)) {
    f.handBack = true;
    f.readTo = static_cast<uint64_t>(at);
    f.handedBackTo = 0;
  }
  errno = err;
}

void FlushBuffer(TextFile& f) {
  CheckMode(f, FileMode::Output, kSiteWrite);
  int error = WriteOutBuffer(f);
  if (error != 0) RunFileError(error, kSiteWrite, f.name, errno);
}

// What is handed to the disk always ends at a whole number of buffers from the file's
// start, however the bytes come: so a full disk stops a run at the same byte and the same
// site however its output was put together. Whole buffers of a large piece go out
// without a copy.
bool FlushQuietly(TextFile& f) { return f.mode == FileMode::Output && WriteOutBuffer(f) == 0; }

void WriteBytesSlow(TextFile& f, const uint8_t* bytes, size_t count) {
  CheckMode(f, FileMode::Output, kSiteWrite);
  const size_t room = TextFile::kBufferSize - f.pos;
  if (count > room) {
    std::memcpy(f.buffer.get() + f.pos, bytes, room);
    f.pos += room;
    bytes += room;
    count -= room;
    FlushBuffer(f);
    const size_t whole = count / TextFile::kBufferSize * TextFile::kBufferSize;
    if (whole > 0) {
      int error = WriteOut(f, bytes, whole);
      if (error != 0) RunFileError(error, kSiteWrite, f.name, errno);
      bytes += whole;
      count -= whole;
    }
  }
  if (count != 0) std::memcpy(f.buffer.get() + f.pos, bytes, count);
  f.pos += count;
}

void FlushToDisk(TextFile& f) {
  CheckMode(f, FileMode::Output, kSiteFlushToDisk);
  int error = WriteOutBuffer(f);
  if (error != 0) RunFileError(error, kSiteFlushToDisk, f.name, errno);
  // EINVAL: a device or pipe, which has nothing to make durable.
  if (fileOps.fsync(f.fd) != 0 && errno != EINVAL) FailOnErrno(f.name, kSiteFlushToDisk);
}

void SyncFolder(std::string_view folder) {
  std::string name = folder.empty() ? std::string(".") : std::string(folder);
  int fd = fileOps.open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    const int err = errno;
    RunFileError(err == ENOENT ? kErrorPathNotFound : DosErrorFromErrno(err), kSiteSyncFolder, name, err);
  }
  if (fileOps.fsync(fd) != 0 && errno != EINVAL) {
    Abandon(fd);
    FailOnErrno(name, kSiteSyncFolder);
  }
  fileOps.close(fd);
}

namespace {

// Root gives the file away; another user may still give it a group of its own.
void CopyOwner(const TextFile& to, const struct stat& model, const struct stat& current) {
  const int fd = to.fd;
  if (model.st_uid == current.st_uid && model.st_gid == current.st_gid) return;
  if (fileOps.fchown(fd, model.st_uid, model.st_gid) == 0) return;
  if (errno == EPERM && model.st_gid != current.st_gid &&
      fileOps.fchown(fd, static_cast<uid_t>(-1), model.st_gid) == 0)
    return;
  // EPERM: not the process's to set; EINVAL: an owner this namespace cannot name.
  if (errno != EPERM && errno != EINVAL) FailOnErrno(to.name, kSiteCopyPermissions);
}

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISCHR(mode)) return FileKind::CharacterDevice;
  if (S_ISBLK(mode)) return FileKind::BlockDevice;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  return FileKind::Other;
}

}  // namespace

void CopyOwnerAndPermissions(const TextFile& from, const TextFile& to) {
  if (from.mode == FileMode::Closed || to.mode == FileMode::Closed)
    RunFileError(kErrorNotOpen, kSiteCopyPermissions, from.mode == FileMode::Closed ? from.name : to.name, 0);
  struct stat model, current;
  if (fileOps.fstat(from.fd, &model) != 0) FailOnErrno(from.name, kSiteCopyPermissions);
  if (fileOps.fstat(to.fd, &current) != 0) FailOnErrno(to.name, kSiteCopyPermissions);
  CopyOwner(to, model, current);  // first: a change of owner clears the set-id bits
  if (fileOps.fchmod(to.fd, model.st_mode & 07777) != 0) FailOnErrno(to.name, kSiteCopyPermissions);
}

FileProbe ProbeFile(std::string_view name) {
  FileProbe probe;
  if (name.empty()) return probe;
  const std::string path(name);
  // O_PATH: a handle on what the name leads to without opening that itself, so no FIFO
  // waits for a writer and no device learns of an open.
  int look = fileOps.open(path.c_str(), O_PATH | O_CLOEXEC, 0);
  if (look < 0) return probe;
  struct stat found;
  const bool known = fileOps.fstat(look, &found) == 0;
  fileOps.close(look);
  if (!known) return probe;
  probe.kind = KindOf(found.st_mode);
  if (probe.kind != FileKind::Regular) return probe;
  // Non-blocking still: what is opened must be the file looked at, or it counts as not openable.
  int fd = fileOps.open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return probe;
  struct stat opened;
  const bool same = fileOps.fstat(fd, &opened) == 0 && opened.st_dev == found.st_dev && opened.st_ino == found.st_ino;
  fileOps.close(fd);
  probe.readWrite = same && (opened.st_mode & S_IWUSR) != 0;
  return probe;
}

bool CanOpenReadWrite(std::string_view name) {
  if (name.empty()) return false;
  std::string path(name);
  // O_NONBLOCK: a pipe with no writer must not hold the probe up.
  int fd = fileOps.open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return false;
  struct stat status;
  bool writable = fileOps.fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode) && (status.st_mode & S_IWUSR) != 0;
  fileOps.close(fd);
  return writable;
}
