/*
 * Fills the table of system calls with thin wrappers, so that callers going through fileOps reach
 * the kernel unless another table is in place. The wrappers also give each call the exact type of
 * its slot, which the variadic open does not have. Only the rename that must not replace its
 * target has logic of its own.
 */
#include "platform/runtime/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

int SystemOpen(const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); }
ssize_t SystemRead(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
ssize_t SystemWrite(int fd, const void* bytes, size_t count) { return ::write(fd, bytes, count); }
int SystemClose(int fd) { return ::close(fd); }
int SystemFsync(int fd) { return ::fsync(fd); }
int SystemUnlink(const char* name) { return ::unlink(name); }
int SystemFstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int SystemFchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int SystemFtruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int SystemFchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int SystemFlock(int fd, int operation) { return ::flock(fd, operation); }
int SystemReplace(const char* from, const char* to) { return ::rename(from, to); }

// DOS never replaces a file by renaming onto it.
int SystemRename(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // These errors can mean that the flag or the call is not supported, so the link method is tried.
  // Others, EEXIST among them, go to the caller.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  return RenameByLink(from, to);
}

}  // namespace

int RenameByLink(const char* from, const char* to) {
  // link refuses an existing name in one step, so no separate check is needed that another process
  // could overtake. Until the unlink the file has both names.
  if (::link(from, to) != 0) return -1;
  if (::unlink(from) != 0) {
    // The clean-up may change errno, and the caller needs the first failure's.
    int err = errno;
    ::unlink(to);  // leave the file under its old name only
    errno = err;
    return -1;
  }
  return 0;
}

constexpr FileOps kSystemFileOps = {
    SystemOpen,   SystemRead,   SystemWrite,  SystemClose,  SystemFsync,
    SystemRename, SystemUnlink, SystemFstat,  SystemFchmod, SystemFtruncate,
    SystemFchown, SystemFlock,  SystemReplace,
};

// Filled at compile time, so constructors of other globals can already use it.
constinit FileOps fileOps = kSystemFileOps;
