#include "runtime/dos_errors.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

struct ErrnoToDos {
  int err;
  uint8_t dos;
};

// The one place where Linux's reasons become DOS's numbers.
constexpr ErrnoToDos kErrnoToDos[] = {
    {ENOENT, 2},         // no such file (a missing folder is told apart by the caller: 3)
    {ENOTDIR, 3},        // a part of the path is not a folder
    {ENAMETOOLONG, 3},   // DOS rejects an over-long path as not found
    {ELOOP, 3},          // a path that leads nowhere
    {EMFILE, 4},         // too many open files
    {ENFILE, 4},         // the same, system-wide
    {EACCES, 5},         // access denied
    {EPERM, 5},          // not allowed
    {EEXIST, 5},         // a rename onto an existing name
    {EISDIR, 5},         // a folder opened, written or deleted as a file
    {ENOTEMPTY, 5},      // a folder that still holds entries
    {EMLINK, 5},         // no further name for the file
    {ETXTBSY, 32},       // in use: sharing violation
    {EBUSY, 32},         // in use: sharing violation
    {EAGAIN, 33},        // held by someone else: lock violation
    {EBADF, 6},          // invalid handle
    {ENOMEM, 8},         // insufficient memory
    {EFAULT, 9},         // invalid memory block address
    {EINVAL, 1},         // a call DOS would not accept: invalid function
    {ENOTTY, 1},         // the same for a device
    {ENODEV, 15},        // no such device: invalid drive
    {ENXIO, 15},         // the same
    {EXDEV, 17},         // not the same device
    {EROFS, 19},         // write-protected medium
    {ESPIPE, 25},        // seek error
    {EPIPE, 29},         // nobody reads the other end: write fault
    {EIO, 31},           // the device failed, direction unknown: general failure
    {ENOSPC, 101},       // disk full
    {EDQUOT, 101},       // the user's part of the disk is full
    {EFBIG, 101},        // the file may not grow: the disk takes no more bytes
};
static_assert(sizeof(kErrnoToDos) / sizeof(kErrnoToDos[0]) == 30);

constexpr bool EachErrnoOnce() {
  for (const ErrnoToDos& a : kErrnoToDos) {
    int same = 0;
    for (const ErrnoToDos& b : kErrnoToDos) same += a.err == b.err;
    if (same != 1) return false;
  }
  return true;
}
static_assert(EachErrnoOnce());

}  // namespace

int DosErrorFromErrno(int err) {
  for (const ErrnoToDos& entry : kErrnoToDos) {
    if (entry.err == err) return entry.dos;
  }
  return kErrorGeneralFailure;
}
