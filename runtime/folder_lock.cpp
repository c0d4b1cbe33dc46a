#include "runtime/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

#include "runtime/dos_errors.h"
#include "runtime/file_ops.h"

FolderLock::~FolderLock() { UnlockFolder(*this); }

bool LockFolder(FolderLock& lock, std::string_view folder) {
  UnlockFolder(lock);
  const std::string name = folder.empty() ? std::string(".") : std::string(folder);
  int fd = fileOps.open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    const int err = errno;
    RunFileError(err == ENOENT ? kErrorPathNotFound : DosErrorFromErrno(err), kSiteLockFolder, name, err);
  }
  int result;
  do {
    result = fileOps.flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int err = errno;
    fileOps.close(fd);
    if (err == EWOULDBLOCK) return false;
    RunFileError(DosErrorFromErrno(err), kSiteLockFolder, name, err);
  }
  lock.fd = fd;
  return true;
}

// Closing is what releases: a child process forked while the lock is held shares it, and
// an explicit unlock there would take it from the parent too.
void UnlockFolder(FolderLock& lock) {
  if (lock.fd < 0) return;
  fileOps.close(lock.fd);
  lock.fd = -1;
}
