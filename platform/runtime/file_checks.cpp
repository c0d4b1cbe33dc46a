/*
 * Answers questions about names and files through the fileOps table, changing nothing. NameTaken
 * reports any failure as false, while FindLineEnds ends the program through RunError when opening
 * or reading fails. Each handle opened here is closed before the result is given or the error
 * raised.
 */
#include "platform/runtime/file_checks.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/runtime/dos_errors.h"
#include "platform/runtime/file_ops.h"
#include "platform/runtime/program.h"
#include "platform/runtime/text_file.h"

bool NameTaken(std::string_view name) {
  if (name.empty()) return false;
  const std::string path(name);
  // O_PATH with O_NOFOLLOW: a handle on the entry itself, link or FIFO, that opens nothing.
  int fd = fileOps.open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return false;
  fileOps.close(fd);
  return true;
}

LineEnds FindLineEnds(std::string_view name, std::string* start) {
  constexpr size_t kChunk = kLookedAtBytes;
  const std::string path(name);
  // Non-blocking: a FIFO put in the file's place must not hold the look up.
  int fd = fileOps.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) RunError(DosErrorFromErrno(errno), kSiteReset);
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
  bool sawLineFeed = false;
  for (;;) {
    ssize_t got = fileOps.read(fd, chunk.get(), kChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Closing may change errno, so the read's error is kept first.
      const int err = errno;
      fileOps.close(fd);
      RunError(DosErrorFromErrno(err), kSiteRead);
    }
    if (got == 0) break;
    const size_t n = static_cast<size_t>(got);
    // Only what still fits is added: with 40000 bytes held, a read of 65536 adds 25536.
    if (start != nullptr && start->size() < kChunk)
      start->append(reinterpret_cast<const char*>(chunk.get()), std::min(n, kChunk - start->size()));
    // One CR settles the answer, so start may hold less than its limit even when the file is
    // longer.
    if (std::memchr(chunk.get(), kCarriageReturn, n) != nullptr) {
      fileOps.close(fd);
      return LineEnds::CarriageReturn;
    }
    // An LF settles nothing yet, since a CR may follow in a later chunk.
    if (!sawLineFeed) sawLineFeed = std::memchr(chunk.get(), kLineFeed, n) != nullptr;
  }
  fileOps.close(fd);
  return sawLineFeed ? LineEnds::LineFeedOnly : LineEnds::None;
}
