#pragma once
// Text files with DOS's line rules and error numbers. Every failure stops the program
// with a run-time error carrying the DOS error number, as the runtime's checked I/O does.
//   input:  a line ends at CR, one LF right after it is skipped, a lone LF is data,
//           Ctrl-Z ends the input, only the first 255 bytes of a line are kept (the rest
//           up to the CR is skipped); a last line without CR is still a line;
//   output: lines end with CR LF.
// A file used in the wrong state stops with 102 (never assigned), 103 (not open),
// 104 (not open for input) or 105 (not open for output).
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <string>
#include <string_view>

#include "base/shift_jis.h"
#include "platform/runtime/str255.h"

enum class FileMode : uint8_t { Closed, Input, Output };

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCtrlZ = 0x1A;

struct TextFile {
  static constexpr size_t kBufferSize = 1 << 17;
  // Readable bytes after the buffer's end, so that a line can be scanned and parsed where
  // it lies with loads of a word or a vector at a time. Input: the byte right after the
  // last byte read is always 0, so a line that ends at the file's end is followed by a
  // byte that is no part of a number; the other values do not matter.
  static constexpr size_t kBufferSlack = 64;
  // Output: each time a whole step more has been written, the disk is asked to start
  // writing it, so that it works while the file grows and the fsync that makes the file
  // durable has only the tail left to write.
  static constexpr uint64_t kWriteBackStep = 8u << 20;
  // Input read once (HandBackReadPages): each time a whole step more has been read, the
  // page cache of what was read is handed back.
  static constexpr uint64_t kHandBackStep = 8u << 20;

  std::string name;
  bool assigned = false;
  int fd = -1;
  FileMode mode = FileMode::Closed;
  std::unique_ptr<uint8_t[]> buffer;
  size_t pos = 0;    // input: next byte; output: bytes held
  size_t limit = 0;  // input: bytes in the buffer
  bool sawEnd = false;  // input: the file has no more bytes to read
  uint64_t handedOut = 0;         // output: bytes the handle has taken
  uint64_t writeBackStart = 0;    // output: the first byte the disk was not asked to write yet
  bool writeBackRefused = false;  // output: the handle takes no write-back request (a pipe, a device)
  bool handBack = false;          // input: pages read are handed back
  uint64_t readTo = 0;            // input, handing back: the handle's place in the file
  uint64_t handedBackTo = 0;      // input, handing back: pages before this place are handed back
  size_t lineLength = 0;          // input: the length of the line read last, before its cut to 255

  TextFile();
  // Closes without reporting and without writing out what is buffered, as DOS does with
  // the handles of an ended program; a program closes its files itself.
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
};

void Assign(TextFile& f, std::string_view name);  // an open file is closed first
void Reset(TextFile& f);    // open for reading; an open file is closed first
void Rewrite(TextFile& f);  // create empty for writing; a read-only file is error 5
void Close(TextFile& f);    // writes out what is buffered, then closes
// Rename and Erase take a closed file; an open one is error 5, as a shared DOS file
// would be (and on Linux its handle would go on writing to a name that is gone).
void Rename(TextFile& f, std::string_view newName);  // never replaces: an existing target is error 5
void Erase(TextFile& f);  // a missing file is error 2
// Renames a closed file over whatever has the new name (a backup kept in its place).
void RenameReplacing(TextFile& f, std::string_view newName);
// Drops the handle without writing out what is buffered and without a report, for an
// end that gives up a file half written.
void Abandon(TextFile& f);
// Puts the file of one name back under another, over what is there, and makes the
// folder's entries durable; false, with errno set, when that fails. Reports nothing: for
// the exit chain, when a stop must give the folder back.
bool PutBack(std::string_view from, std::string_view to);

// True when no byte is left or the next byte is Ctrl-Z.
bool AtEnd(TextFile& f);
// Reads one line by the rules above into line.
void ReadLine(TextFile& f, Str255& line);
// The same line where it lies: its first 255 bytes, followed by at least kBufferSlack
// readable bytes. A line that does not lie whole in the buffer is read into spare
// (which must have that much room after it too) and given from there. Valid until the
// next read of the file.
std::string_view ReadLineInPlace(TextFile& f, Str255& spare);
// Up to count bytes of the file, read straight into `into` (for a reader that cuts the
// input itself), the buffered ones first; 0 at the file's end. It never stops the
// program: a failure gives 0 bytes and its DOS number in error (0 otherwise), for a
// reader on a thread of its own whose caller stops the program in its place.
size_t ReadBytes(TextFile& f, uint8_t* into, size_t count, int& error);

void WriteBytes(TextFile& f, const uint8_t* bytes, size_t count);
inline void WriteBytes(TextFile& f, std::string_view s) {
  WriteBytes(f, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
void WriteLineEnd(TextFile& f);  // CR LF

// Makes what was written durable: buffered bytes out, then fsync. The disk has been
// writing the bytes out all along (see kWriteBackStep), so this waits for the tail only.
void FlushToDisk(TextFile& f);
// Makes the folder's entries (renames, creations) durable; an empty name is the
// current folder.
void SyncFolder(std::string_view folder);
// Gives `to` the owner, group and permission bits of `from` (both open). Owner and
// group only where the process may set them (root, or a group it belongs to); where it
// may not, `to` keeps what it has, without a report.
void CopyOwnerAndPermissions(const TextFile& from, const TextFile& to);

// What a name leads to (a symbolic link is followed).
enum class FileKind : uint8_t { Missing, Regular, Folder, Fifo, CharacterDevice, BlockDevice, Socket, Other };

struct FileProbe {
  FileKind kind = FileKind::Missing;
  bool readWrite = false;  // a regular file that opens with read and write access, not read-only
};

// Tells what the name leads to from a handle on it that opens nothing (no FIFO waits,
// no device is opened), and for a regular file whether that same file opens with read
// and write access; reports no error. A file whose owner has no write bit is not
// readWrite, also for root, as DOS's read-only attribute would be.
FileProbe ProbeFile(std::string_view name);

// Opens the named file with read and write access and closes it again, reporting no
// error. A file whose owner has no write bit counts as not openable, also for root,
// as DOS's read-only attribute would; so do an empty name and a folder.
bool CanOpenReadWrite(std::string_view name);

// For a file that is read once from here on with ReadBytes and then deleted: the page
// cache of what has been read is handed back as the reading goes on (from the file's
// start), so that deleting the file has little left to free. Only where the kernel tells
// that no page of the file waits to be written: handing such pages back would start
// writes of data that is about to be deleted. Changes nothing in the file; reports no
// error.
void HandBackReadPages(TextFile& f);

// Writes out the bytes the buffer holds (error at the write site).
void FlushBuffer(TextFile& f);
// The same without a report, for an end that is under way; false when it failed.
bool FlushQuietly(TextFile& f);

// The record's side of a handle, for the streams that open on the standard handles:
// Opened takes fd in the mode with an empty buffer, ForgetHandle drops it (closes nothing).
void Opened(TextFile& f, int fd, FileMode mode);
void ForgetHandle(TextFile& f);

// The slow halves of the hot paths below: state checks, refills, full buffers.
bool AtEndSlow(TextFile& f);
void ReadLineSlow(TextFile& f, Str255& line);
void WriteBytesSlow(TextFile& f, const uint8_t* bytes, size_t count);

// The first CR or Ctrl-Z in [p, end), or end: both looked for in one pass. The bytes up
// to 63 past end must be readable (a buffer's slack).
#if defined(__SSE2__)
inline uint64_t LineStopBits(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kCarriageReturn))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kCtrlZ))))));
}
#endif
inline const uint8_t* FindLineStop(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  // 64 bytes a step: most lines end in the first, so the loop's end is foreseen, where
  // in steps of 16 which step a line ends in is at random.
  for (; p < end; p += 64) {
    const uint64_t hits = LineStopBits(p) | LineStopBits(p + 16) << 16 | LineStopBits(p + 32) << 32 |
                          LineStopBits(p + 48) << 48;
    if (hits != 0) {
      const uint8_t* stop = p + __builtin_ctzll(hits);
      return stop < end ? stop : end;
    }
  }
  return end;
#else
  for (; p < end; ++p)
    if (*p == kCarriageReturn || *p == kCtrlZ) return p;
  return end;
#endif
}

// DOS's line rules on bytes in memory: the one cutter of every reader of the command file,
// the file's own line reads and the blocks of the conversion on the processor's cores.
// A line stops at its first CR or Ctrl-Z (FindLineStop); of its bytes the first 255 count.

// The kept length of a line of n bytes: n up to 255; beyond, 255 less a lead byte that the
// cut would part from its second byte, read from the line's start.
size_t KeptLengthOfLongLine(const uint8_t* line);
inline size_t KeptLineLength(const uint8_t* line, size_t n) {
  return n <= Str255::kCapacity ? n : KeptLengthOfLongLine(line);
}

// Where the next line starts after the one that stops at `stop` in [.., end): past the CR
// and one LF right after it; a Ctrl-Z (or end) stays, so the input stays ended. A CR that
// is the last byte before end leaves its LF to the caller, who has not seen it yet
// (crAtEnd): the next bytes' first LF is then skipped.
inline const uint8_t* NextLineStart(const uint8_t* stop, const uint8_t* end, bool& crAtEnd) {
  crAtEnd = false;
  if (stop == end || *stop != kCarriageReturn) return stop;
  ++stop;
  if (stop == end) {
    crAtEnd = true;
    return stop;
  }
  return *stop == kLineFeed ? stop + 1 : stop;
}

// The LF of a CR that ended the bytes before p, when p starts with it.
inline const uint8_t* SkipCarriedLineFeed(const uint8_t* p, const uint8_t* end, bool crAtEnd) {
  return crAtEnd && p < end && *p == kLineFeed ? p + 1 : p;
}

// Hot paths: a line that lies whole inside the buffer, and bytes that fit the buffer,
// cost a scan and a copy and no call.
inline bool AtEnd(TextFile& f) {
  if (f.mode == FileMode::Input && f.pos < f.limit) return f.buffer[f.pos] == kCtrlZ;
  return AtEndSlow(f);
}

// The line at the buffer's read place when it ends inside the buffer, its kept length,
// with the place moved past it; false (nothing moved) for the slow path: a line that runs
// to the buffer's end, or a CR there whose LF cannot be seen yet.
inline bool TakeBufferedLine(TextFile& f, const uint8_t*& bytes, size_t& length) {
  if (f.mode != FileMode::Input) return false;
  const uint8_t* start = f.buffer.get() + f.pos;
  const uint8_t* end = f.buffer.get() + f.limit;
  const uint8_t* stop = FindLineStop(start, end);
  if (stop == end) return false;
  bool crAtEnd;
  const uint8_t* next = NextLineStart(stop, end, crAtEnd);
  if (crAtEnd && !f.sawEnd) return false;
  bytes = start;
  f.lineLength = static_cast<size_t>(stop - start);
  length = KeptLineLength(start, f.lineLength);
  f.pos = static_cast<size_t>(next - f.buffer.get());
  return true;
}
inline void ReadLine(TextFile& f, Str255& line) {
  const uint8_t* bytes;
  size_t n;
  if (TakeBufferedLine(f, bytes, n)) {
    std::memcpy(line.bytes, bytes, n);
    line.length = static_cast<uint8_t>(n);
    return;
  }
  ReadLineSlow(f, line);
}

inline std::string_view ReadLineInPlace(TextFile& f, Str255& spare) {
  const uint8_t* bytes;
  size_t n;
  if (!TakeBufferedLine(f, bytes, n)) {
    ReadLineSlow(f, spare);
    bytes = spare.data();
    n = spare.size();
  }
  return {reinterpret_cast<const char*>(bytes), n};
}

inline void WriteBytes(TextFile& f, const uint8_t* bytes, size_t count) {
  if (f.mode == FileMode::Output && count <= TextFile::kBufferSize - f.pos) {
    if (count != 0) std::memcpy(f.buffer.get() + f.pos, bytes, count);
    f.pos += count;
    return;
  }
  WriteBytesSlow(f, bytes, count);
}

// Room for count bytes at the end of the output buffer, for a writer that builds them
// in place and then counts them with BytesBuilt; nullptr when the buffer holds less (or
// the file is not open for output), and then WriteBytes takes them.
inline uint8_t* RoomToBuild(TextFile& f, size_t count) {
  if (f.mode == FileMode::Output && count <= TextFile::kBufferSize - f.pos) return f.buffer.get() + f.pos;
  return nullptr;
}
inline void BytesBuilt(TextFile& f, size_t count) { f.pos += count; }

inline void WriteLineEnd(TextFile& f) {
  static constexpr uint8_t kLineEnd[2] = {kCarriageReturn, kLineFeed};
  WriteBytes(f, kLineEnd, 2);
}
