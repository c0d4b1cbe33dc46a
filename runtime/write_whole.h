#pragma once
// Every byte of a text to a descriptor, again after an interrupted call. Only write(2) is
// called, so a signal handler may use it too.
#include <unistd.h>

#include <cerrno>
#include <string_view>

// 0, or the errno of the write that failed; a descriptor that takes nothing (a full
// device) is ENOSPC.
inline int WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}
