#pragma once
// The system calls of the file layer, in one table that tests can replace to make a
// call fail where no real situation would (a full disk, a failing rename or fsync).
#include <sys/stat.h>
#include <sys/types.h>

struct FileOps {
  int (*open)(const char* name, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* bytes, size_t count);
  int (*close)(int fd);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);  // fails with EEXIST rather than replace
  int (*unlink)(const char* name);
  int (*fstat)(int fd, struct stat* status);
  int (*fchmod)(int fd, mode_t mode);
  int (*ftruncate)(int fd, off_t length);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*flock)(int fd, int operation);
  int (*replace)(const char* from, const char* to);  // rename over an existing target
};

// The table every file operation calls through.
extern FileOps fileOps;
// The real calls, which fileOps holds at start.
extern const FileOps kSystemFileOps;

// The fallback of the real rename where the filesystem cannot refuse an existing target:
// link to the new name (which fails on an existing one), then unlink the old.
int RenameByLink(const char* from, const char* to);

// Puts a changed table in place for its lifetime and the previous one back after.
class FileFault {
 public:
  explicit FileFault(const FileOps& ops) : saved(fileOps) { fileOps = ops; }
  ~FileFault() { fileOps = saved; }
  FileFault(const FileFault&) = delete;
  FileFault& operator=(const FileFault&) = delete;

 private:
  FileOps saved;
};
