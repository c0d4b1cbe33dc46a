#pragma once
// Points a standard handle at a file (or closes it, for an empty path) for the scope, and
// puts it back after.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class RedirectedHandle {
 public:
  RedirectedHandle(int handle, const std::string& path, int flags) : handle_(handle) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_ = ::dup(handle);
    if (path.empty()) {
      ::close(handle);
      return;
    }
    const int fd = ::open(path.c_str(), flags, 0600);
    ::dup2(fd, handle);
    ::close(fd);
  }
  ~RedirectedHandle() {
    ::dup2(saved_, handle_);
    ::close(saved_);
  }
  RedirectedHandle(const RedirectedHandle&) = delete;
  RedirectedHandle& operator=(const RedirectedHandle&) = delete;

 private:
  int handle_;
  int saved_;
};
