#pragma once
// One holder at a time per folder: an exclusive advisory lock on the folder itself, so
// that no file is left behind in it and the kernel drops the lock when its process dies.
#include <string_view>

#include "runtime/program.h"

// The lock's own place in a run-time error report, beside the file layer's.
constexpr ErrorSite kSiteLockFolder{0x0001, 0x00B0};
static_assert([] {
  for (const ErrorSite& site : kErrorSites)
    if (site == kSiteLockFolder) return false;
  return true;
}(), "a location must name one operation");

struct FolderLock {
  int fd = -1;  // the folder, open while the lock is held

  FolderLock() = default;
  ~FolderLock();  // releases without a report
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
};

// Takes the lock on the folder (empty: the current one) without waiting; false when
// another holder has it. A folder that cannot be opened stops with its DOS number.
bool LockFolder(FolderLock& lock, std::string_view folder);
// Gives the lock back; nothing when it is not held.
void UnlockFolder(FolderLock& lock);
