/*
 * Pins the process to a core, reads and copies files, and lists or empties folders through POSIX
 * calls. Copying and listing end the process through Fail when a checked call goes wrong; pinning
 * and reading carry on quietly. No state is kept between calls.
 */
#pragma once
// File and process helpers that the whole-process benchmarks share.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// Prints the text for errno, so call it before another library call can change that value.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what.c_str(), std::strerror(errno));
  std::exit(1);
}

// Figures from one core are comparable from run to run.
inline void PinToOneCore() {
  int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) == 0) std::printf("pinned to cpu %d\n", cpu);
}

// A file that can't be opened gives an empty string, just as an empty file does.
inline std::string ReadWhole(const std::string& path) {
  std::string s;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) s.append(buffer, static_cast<size_t>(n));
  close(fd);
  return s;
}

// A durable copy, so that no write-back of it falls into a timed run.
inline void CopyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail(from);
  // Dropping the old name first gives the copy a new inode, so other hard links to the old file
  // keep their contents.
  unlink(to.c_str());
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) Fail(to);
  struct stat st;
  fstat(in, &st);
  off_t left = st.st_size;
  while (left > 0) {
    // Null offsets advance both descriptors' own positions, so the loop below can resume where
    // this one stops.
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL)) break;  // by hand below
    if (n <= 0) Fail("copy to " + to);
    left -= n;
  }
  std::vector<char> chunk(1 << 20);
  while (left > 0) {
    ssize_t n = read(in, chunk.data(), chunk.size());
    if (n <= 0) Fail("read " + from);
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, chunk.data() + done, static_cast<size_t>(n - done));
      if (w <= 0) Fail("write " + to);
      done += w;
    }
    left -= n;
  }
  if (fsync(out) != 0) Fail("fsync " + to);
  syncfs(out);
  close(in);
  close(out);
}

inline std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) Fail(folder);
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(dir);
  // readdir promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

inline void ResetFolder(const std::string& folder) {
  // All names are gathered before the first unlink, so deletions don't disturb the scan;
  // subfolders stay, since unlink doesn't remove them.
  for (const std::string& name : FolderEntries(folder)) unlink((folder + "/" + name).c_str());
}

}  // namespace bench
