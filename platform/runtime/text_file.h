#pragma once
// Text files with DOS's line rules and error numbers. Every failure stops the program
// with a run-time error carrying the DOS error number, as the runtime's checked I/O does.
//   input:  a line ends at CR, one LF right after it is skipped, a lone LF is data,
//           Ctrl-Z ends the input, only the first 255 bytes of a line are kept;
//   output: lines end with CR LF.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/runtime/str255.h"

enum class FileMode : uint8_t { Closed, Input, Output };

struct TextFile {
  static constexpr size_t kBufferSize = 1 << 17;

  std::string name;
  int fd = -1;
  FileMode mode = FileMode::Closed;
  std::unique_ptr<uint8_t[]> buffer;
  size_t pos = 0;    // input: next byte; output: bytes held
  size_t limit = 0;  // input: bytes in the buffer
  bool sawEnd = false;  // input: the file has no more bytes to read

  TextFile();
  ~TextFile();  // closes without reporting; a program closes its files itself
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
};

void Assign(TextFile& f, std::string_view name);
void Reset(TextFile& f);    // open for reading
void Rewrite(TextFile& f);  // create empty for writing
void Close(TextFile& f);    // writes out what is buffered, then closes
void Rename(TextFile& f, std::string_view newName);  // never replaces: an existing target is error 5
void Erase(TextFile& f);

// True when no byte is left or the next byte is Ctrl-Z.
bool AtEnd(TextFile& f);
// Reads one line by the rules above into line.
void ReadLine(TextFile& f, Str255& line);

void WriteBytes(TextFile& f, const uint8_t* bytes, size_t count);
inline void WriteBytes(TextFile& f, std::string_view s) {
  WriteBytes(f, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
void WriteLineEnd(TextFile& f);  // CR LF

// Makes what was written durable: buffered bytes out, then fsync.
void FlushToDisk(TextFile& f);
// Makes the folder's entries (renames, creations) durable.
void SyncFolder(std::string_view folder);
// Gives `to` the permission bits of `from` (both open).
void CopyPermissions(const TextFile& from, const TextFile& to);

// Opens the named file with read and write access and closes it again, reporting no
// error. A file whose owner has no write bit counts as not openable, also for root,
// as DOS's read-only attribute would.
bool CanOpenReadWrite(std::string_view name);

// Hot path: fills out the buffer and hands on only when it is full.
void FlushBuffer(TextFile& f);
