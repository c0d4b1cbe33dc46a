/*
 * Buffers text between the program and a stream's device, by default a DOS handle. Opening sets
 * the mode and runs the device's open, which for a handle installs the other functions. Writes
 * collect bytes that inOut passes on when the buffer fills and flush at the statement's end; reads
 * take bytes through Fill, which calls inOut once the buffer is used up. A nonzero result from the
 * device ends the program through Check, except at shutdown, where it is dropped. A stream must be
 * assigned and opened before it is read or written.
 */
#include "runtime/standard_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/dos_errors.h"
#include "runtime/file_ops.h"
#include "runtime/program.h"
#include "runtime/text_file.h"

namespace {

// Function-local so that they exist before any other global's constructor needs them.
TextStream& InputStream() {
  static TextStream input;
  return input;
}

TextStream& OutputStream() {
  static TextStream output;
  return output;
}

uint16_t HandleNoOp(TextStream&) { return 0; }

uint16_t HandleRead(TextStream& f) {
  f.bufPos = 0;
  f.bufEnd = 0;
  for (;;) {
    ssize_t got = fileOps.read(f.handle, f.buffer, f.bufSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return static_cast<uint16_t>(DosErrorFromErrno(errno));
    // At the end of the input got is 0, so the buffer stays empty and Fill returns false.
    f.bufEnd = static_cast<uint16_t>(got);
    return 0;
  }
}

uint16_t HandleWrite(TextStream& f) {
  const uint8_t* p = f.buffer;
  size_t left = f.bufPos;
  // Emptied before writing, so bytes of a failed write are not sent again by a later close.
  f.bufPos = 0;
  while (left > 0) {
    ssize_t written = fileOps.write(f.handle, p, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return static_cast<uint16_t>(DosErrorFromErrno(errno));
    // A write that takes nothing would otherwise repeat forever. It sets no errno, so Check passes
    // 0 for this error.
    if (written == 0) return kErrorDiskWrite;
    p += written;
    left -= static_cast<size_t>(written);
  }
  return 0;
}

uint16_t HandleOpen(TextStream& f) {
  const bool input = f.mode == StreamMode::Input;
  f.inOut = input ? HandleRead : HandleWrite;
  // Output goes out at the end of each write statement; input keeps its unread bytes for the next
  // read.
  f.flush = input ? HandleNoOp : HandleWrite;
  f.close = HandleNoOp;
  return 0;
}

// What a stream's line after a run-time error calls it.
std::string StreamName(const TextStream& f) {
  if (!f.name.empty()) return std::string(f.name.view());
  if (f.handle == 0) return "standard input";
  if (f.handle == 1) return "standard output";
  return "";
}

void Check(TextStream& f, uint16_t error, ErrorSite site) {
  if (error == 0) return;
  // A handle's device fails with the errno of its call; another device's number stands alone.
  const bool onHandle = f.open == HandleOpen;
  RunFileError(error, site, StreamName(f), onHandle && error != kErrorDiskWrite ? errno : 0);
}

void Open(TextStream& f, StreamMode mode, ErrorSite site) {
  if (f.mode != StreamMode::Closed) CloseStream(f);
  // Set before the device's open runs, because HandleOpen chooses its functions by the mode.
  f.mode = mode;
  f.bufPos = 0;
  f.bufEnd = 0;
  Check(f, f.open(f), site);
}

void CheckReadable(const TextStream& f) {
  if (f.mode == StreamMode::Closed) RunFileError(kErrorNotOpen, kSiteRead, StreamName(f), 0);
  if (f.mode != StreamMode::Input) RunFileError(kErrorNotOpenForInput, kSiteRead, StreamName(f), 0);
}

// True when a byte is there to read, after a refill when the buffer is used up.
bool Fill(TextStream& f) {
  if (f.bufPos < f.bufEnd) return true;
  Check(f, f.inOut(f), kSiteRead);
  return f.bufPos < f.bufEnd;
}

void EndRead(TextStream& f) { Check(f, f.flush(f), kSiteRead); }

// Errors at the end have nowhere to be reported.
void CloseQuietly(TextStream& f) {
  if (f.mode == StreamMode::Closed) return;
  // Sends what a write statement cut short by the program's end left in the buffer.
  if (f.mode != StreamMode::Input && f.inOut) f.inOut(f);
  if (f.close) f.close(f);
  f.mode = StreamMode::Closed;
}

}  // namespace

TextStream& StandardInput() { return InputStream(); }
TextStream& StandardOutput() { return OutputStream(); }

void AssignHandle(TextStream& f, int handle) {
  f.mode = StreamMode::Closed;
  f.bufSize = kStreamChunkBytes;
  f.bufPos = 0;
  f.bufEnd = 0;
  f.buffer = f.ownBuffer;
  f.handle = handle;
  f.open = HandleOpen;
  f.inOut = f.flush = f.close = HandleNoOp;
  f.name.Clear();
}

void OpenForReading(TextStream& f) { Open(f, StreamMode::Input, kSiteReset); }
void OpenForWriting(TextStream& f) { Open(f, StreamMode::Output, kSiteRewrite); }

void CloseStream(TextStream& f) {
  if (f.mode == StreamMode::Closed) RunFileError(kErrorNotOpen, kSiteClose, StreamName(f), 0);
  const bool output = f.mode != StreamMode::Input;
  // Check does not return on an error, so the mode has to change first; CloseQuietly then skips
  // this stream.
  f.mode = StreamMode::Closed;  // closed even when the device fails
  if (output) Check(f, f.inOut(f), kSiteClose);
  Check(f, f.close(f), kSiteClose);
}

void WriteBytes(TextStream& f, const uint8_t* bytes, size_t count) {
  if (f.mode == StreamMode::Closed) RunFileError(kErrorNotOpen, kSiteWrite, StreamName(f), 0);
  if (f.mode == StreamMode::Input) RunFileError(kErrorNotOpenForOutput, kSiteWrite, StreamName(f), 0);
  while (count > 0) {
    size_t n = std::min<size_t>(count, f.bufSize - f.bufPos);
    std::memcpy(f.buffer + f.bufPos, bytes, n);
    f.bufPos = static_cast<uint16_t>(f.bufPos + n);
    bytes += n;
    count -= n;
    // The device must set bufPos back to 0, or n would stay 0 and the loop never end. With a
    // 128-byte buffer, 300 bytes go out as 128 and 128, and 44 wait for the flush.
    if (f.bufPos >= f.bufSize) Check(f, f.inOut(f), kSiteWrite);
  }
}

void WriteLineEnd(TextStream& f) {
  static constexpr uint8_t kLineEnd[2] = {kCarriageReturn, kLineFeed};
  WriteBytes(f, kLineEnd, 2);
}

void EndWrite(TextStream& f) { Check(f, f.flush(f), kSiteWrite); }

void WriteText(TextStream& f, std::string_view text) {
  WriteBytes(f, text);
  EndWrite(f);
}

void WriteTextLine(TextStream& f, std::string_view text) {
  WriteBytes(f, text);
  WriteLineEnd(f);
  EndWrite(f);
}

void ReadLine(TextStream& f, Str255& line) {
  CheckReadable(f);
  line.Clear();
  while (Fill(f)) {
    const uint8_t b = f.buffer[f.bufPos];
    if (b == kCtrlZ) break;  // it stays, so the input stays ended
    ++f.bufPos;
    if (b == kCarriageReturn) {
      // Fill may refill here, so a CR LF split between two reads still ends one line.
      if (Fill(f) && f.buffer[f.bufPos] == kLineFeed) ++f.bufPos;
      break;
    }
    line.Append(b);  // beyond 255 bytes this only skips
  }
  EndRead(f);
}

uint8_t ReadChar(TextStream& f) {
  CheckReadable(f);
  uint8_t b = kCtrlZ;
  if (Fill(f)) b = f.buffer[f.bufPos++];
  EndRead(f);
  return b;
}

bool AtEnd(TextStream& f) {
  CheckReadable(f);
  // Only looks at the byte: bufPos stays, so the next read still gets it.
  return !Fill(f) || f.buffer[f.bufPos] == kCtrlZ;
}

void WriteStandardOutput(std::string_view text) { WriteText(StandardOutput(), text); }
void WriteStandardOutputLine(std::string_view text) { WriteTextLine(StandardOutput(), text); }

void OpenStandardStreams() {
  // Assigning marks the stream closed and empties its buffer, so opening does not first close it
  // and write out bytes of an earlier run.
  AssignHandle(InputStream(), 0);
  AssignHandle(OutputStream(), 1);
  OpenForReading(InputStream());
  OpenForWriting(OutputStream());
}

void CloseStandardStreams() {
  CloseQuietly(OutputStream());
  CloseQuietly(InputStream());
}
