#pragma once
// Writes every byte to a descriptor, again after an interrupted call. A terminal or pipe
// that is gone takes nothing more, and there is no one left to tell, so errors end it.
// Only write(2) is called, so a signal handler may use it.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

inline void WriteFully(int fd, const void* data, size_t count) {
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t w = ::write(fd, p, count);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    count -= static_cast<size_t>(w);
  }
}
