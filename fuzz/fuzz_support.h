#pragma once
// What the fuzz targets share: a scratch folder of their own, small file helpers, the
// line rules of the command file written out plainly as a reference for the reader,
// and a way to run a piece of the converter as a whole program (so that a run-time
// error ends that piece, not the fuzzer).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/program.h"

namespace fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

inline std::vector<std::string> FolderEntries(const std::string& folder);
inline void EmptyFolder(const std::string& folder);

// A folder made once per process, in memory where the machine has /dev/shm, and removed
// at a normal end (after a crash it stays, with the evidence). It holds files and at
// most one level of folders.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/pxg-fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
    return pattern;
  }();
  static const bool removedAtExit = [] {
    std::atexit([] {
      for (const std::string& name : FolderEntries(folder)) {
        std::string path = folder + "/" + name;
        if (unlink(path.c_str()) != 0) {
          EmptyFolder(path);
          rmdir(path.c_str());
        }
      }
      rmdir(folder.c_str());
    });
    return true;
  }();
  (void)removedAtExit;
  return folder;
}

inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("open for writing");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Fail("write");
    done += static_cast<size_t>(n);
  }
  close(fd);
}

inline std::string ReadWholeFile(const std::string& path) {
  std::string bytes;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) Fail("open for reading");
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) Fail("read");
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  return bytes;
}

inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) Fail("opendir");
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.push_back(e->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

inline void EmptyFolder(const std::string& folder) {
  for (const std::string& name : FolderEntries(folder)) unlink((folder + "/" + name).c_str());
}

// The lines of a command file by its rules, written plainly: a line ends at CR (one LF
// right after it is skipped) or at Ctrl-Z, which ends the input wherever it stands;
// a lone LF is data; only the first 255 bytes of a line count.
inline std::vector<std::string_view> CommandFileLines(std::string_view file) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < file.size() && file[pos] != '\x1A') {
    size_t start = pos;
    while (pos < file.size() && file[pos] != '\r' && file[pos] != '\x1A') ++pos;
    lines.push_back(file.substr(start, std::min<size_t>(pos - start, 255)));
    if (pos < file.size() && file[pos] == '\r') {
      ++pos;
      if (pos < file.size() && file[pos] == '\n') ++pos;
    }
  }
  return lines;
}

inline uint64_t Hash(const uint8_t* data, size_t size) {
  uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3ull;
  return h;
}

inline void DiscardReport(uint8_t) {}

// Runs body as a whole program, its run-time error report discarded; returns the exit code.
inline int RunQuietly(void (*body)(), bool halfWidth = false) {
  static const char* const kFull[] = {"pxgconv"};
  static const char* const kHalf[] = {"pxgconv", "/H"};
  return halfWidth ? RunProgram(2, kHalf, body) : RunProgram(1, kFull, body);
}

}  // namespace fuzz
